/*
 * Reads, writes, seeks and truncates through one POSIX descriptor; the kernel's file offset is the
 * only position, and nothing is buffered between calls. The factories open or adopt a descriptor,
 * and the path is kept just to name the file in errors. Failed calls that take an error turn errno
 * into an NSError through fileerror. Successful writes and truncations end by stamping the file
 * with the device clock.
 */
#include "platform/foundation/NSFileHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <limits>

#include "platform/foundation/NSFileManager.h"

// Offsets arrive as 64-bit values and are cast to off_t after a check against its maximum, so a
// narrower off_t would shrink the files that can be addressed.
static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

std::shared_ptr<NSFileHandle> NSFileHandle::open(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_shared<NSFileHandle>(fd, true, path);
}

std::shared_ptr<NSFileHandle> NSFileHandle::fileHandleForReadingAtPath(const std::string& path) {
    return open(path, O_RDONLY);
}

std::shared_ptr<NSFileHandle> NSFileHandle::fileHandleForWritingAtPath(const std::string& path) {
    return open(path, O_WRONLY);
}

std::shared_ptr<NSFileHandle> NSFileHandle::fileHandleForUpdatingAtPath(const std::string& path) {
    return open(path, O_RDWR);
}

// An adopted descriptor has no path, so its errors carry an empty one. With closeOnDealloc false
// the destructor leaves it open, but an explicit closeFile() still closes it.
std::shared_ptr<NSFileHandle> NSFileHandle::fileHandleWithFileDescriptor(int fd, bool closeOnDealloc) {
    if (fd < 0) return nullptr;
    return std::make_shared<NSFileHandle>(fd, closeOnDealloc);
}

NSFileHandle::NSFileHandle(int fd, bool closeOnDealloc, std::string path)
    : fd_(fd), closeOnDealloc_(closeOnDealloc), path_(std::move(path)) {}

NSFileHandle::~NSFileHandle() {
    if (closeOnDealloc_) closeFile();
}

Data NSFileHandle::readDataOfLength(std::size_t length, NSError* error) {
    Data data;
    std::uint8_t buf[64 * 1024];
    while (data.size() < length) {
        // For 100000 bytes the first pass asks for 65536 and, if that is filled, the second for
        // 34464.
        const std::size_t want = std::min(sizeof buf, length - data.size());
        const ssize_t n = ::read(fd_, buf, want);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            setError(error, fileerror::make(fileerror::readCode(errno), path_, errno));
            // Bytes gathered before the failure are dropped, though the offset has already moved
            // past them.
            return {};
        }
        data.insert(data.end(), buf, buf + n);
    }
    return data;
}

Data NSFileHandle::readDataToEndOfFile(NSError* error) {
    // The largest size_t never limits the loop in practice; it ends at end of file or on an error.
    return readDataOfLength(static_cast<std::size_t>(-1), error);
}

bool NSFileHandle::writeData(const Data& data, NSError* error) {
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    // Even an empty write must fail on a closed handle.
    if (fd_ < 0) {
        setError(error, fileerror::make(NSFileWriteUnknownError, path_, EBADF));
        return false;
    }
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            setError(error, fileerror::make(fileerror::writeCode(errno), path_, errno));
            return false;
        }
        // write() may accept part of the buffer, so continue from the first unwritten byte.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    filetime::stampWithDeviceClock(fd_);
    return true;
}

std::uint64_t NSFileHandle::offsetInFile() const {
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

bool NSFileHandle::seekToFileOffset(std::uint64_t offset, NSError* error) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ||
        ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        // An oversized offset skips lseek, leaving errno meaningless; report EINVAL instead.
        const int err = offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) ? EINVAL : errno;
        setError(error, fileerror::make(NSFileReadUnknownError, path_, err));
        return false;
    }
    return true;
}

std::uint64_t NSFileHandle::seekToEndOfFile() {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

bool NSFileHandle::truncateFileAtOffset(std::uint64_t offset, NSError* error) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        setError(error, fileerror::make(NSFileWriteUnknownError, path_, EINVAL));
        return false;
    }
    // ftruncate leaves the offset alone. Cutting to 100 while at 500 would otherwise make the next
    // write land at 500, after a gap of zeros.
    if (::ftruncate(fd_, static_cast<off_t>(offset)) != 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        setError(error, fileerror::make(fileerror::writeCode(errno), path_, errno));
        return false;
    }
    filetime::stampWithDeviceClock(fd_);
    return true;
}

bool NSFileHandle::synchronizeFile(NSError* error) {
    if (::fsync(fd_) != 0) {
        setError(error, fileerror::make(NSFileWriteUnknownError, path_, errno));
        return false;
    }
    return true;
}

void NSFileHandle::closeFile() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close, or the destructor's, a no-op; the old number may by then belong to
    // another file.
    fd_ = -1;
}
