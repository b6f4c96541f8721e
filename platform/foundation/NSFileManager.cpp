/*
 * Carries out file operations with POSIX calls and std::filesystem, and reports failures as
 * Cocoa-style errors that wrap the errno behind them. Methods usually probe the path first, then
 * act, then pass any failure to fail(), which fills the error and returns false. The errno value
 * has to be saved before any cleanup call that could change it. Content written by writeToFile()
 * and folders made by createDirectoryAtPath() get the current device's time, while copies keep the
 * times of their source. The manager holds no state of its own here; what it works on is the disk
 * and the current device.
 */
#include "platform/foundation/NSFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

namespace {

// Builds the user-visible sentence from the item's last path component. Codes without a case, such
// as NSFileWriteUnknownError, get the general "couldn't be saved" text, so a new read code needs
// its own case.
std::string describeCode(long code, const std::string& name) {
    const std::string quoted = "\u201c" + name + "\u201d";
    switch (code) {
    case NSFileNoSuchFileError: return "The file " + quoted + " doesn\u2019t exist.";
    case NSFileReadNoSuchFileError:
        return "The file " + quoted + " couldn\u2019t be opened because there is no such file.";
    case NSFileReadNoPermissionError:
        return "The file " + quoted + " couldn\u2019t be opened because you don\u2019t have permission to view it.";
    case NSFileReadUnknownError: return "The file " + quoted + " couldn\u2019t be opened.";
    case NSFileWriteNoPermissionError: return "You don\u2019t have permission to save the file " + quoted + ".";
    case NSFileWriteFileExistsError:
        return "The file " + quoted + " couldn\u2019t be saved because a file with the same name already exists.";
    case NSFileWriteOutOfSpaceError:
        return "The file " + quoted + " couldn\u2019t be saved because there isn\u2019t enough space.";
    default: return "The file " + quoted + " couldn\u2019t be saved.";
    }
}

// Splits a date into whole seconds and nanoseconds. Floor keeps the nanoseconds non-negative
// before 1970 too: -1.25 becomes -2 s plus 750000000 ns. A date that is not finite becomes the
// epoch, since casting it to an integer would be undefined.
timespec toTimespec(Date date) {
    const double unix = date.unixTime();
    timespec ts{};
    if (!std::isfinite(unix)) return ts;
    const double secs = std::floor(unix);
    ts.tv_sec = static_cast<time_t>(secs);
    // Rounding a fraction such as 0.9999999999 gives 1000000000, which is outside the range a
    // timespec allows, hence the cap.
    ts.tv_nsec = std::min(999999999L, static_cast<long>(std::llround((unix - secs) * 1e9)));
    return ts;
}

Date fromTimespec(const timespec& ts) {
    return Date::fromUnix(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9);
}

// Writes all n bytes, resuming after short writes and interruptions. On false, errno holds the
// cause and part of the data may already be in the file.
bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Closes without disturbing errno, which callers read afterwards.
void closeKeepingErrno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

bool fail(NSError* error, long code, const std::string& path, int posixError) {
    setError(error, fileerror::make(code, path, posixError));
    return false;
}

// Copies one item (recursively for folders) to a destination that does not
// exist yet; errno tells why it failed.
bool copyTree(const std::string& from, const std::string& to) {
    struct stat st {};
    // lstat describes a link itself, so links are recreated with the same target text instead of
    // being followed.
    if (::lstat(from.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(from, ec);
        if (ec) {
            // Callers read errno, so error_code results are carried over into it.
            errno = ec.value();
            return false;
        }
        return ::symlink(target.c_str(), to.c_str()) == 0;
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (S_ISDIR(st.st_mode)) {
        // Starts with owner-only access so that children can be created even when the source
        // folder is read-only; the real mode follows once they are in place.
        if (::mkdir(to.c_str(), 0700) != 0) return false;
        std::error_code ec;
        // Names are collected before recursing, so the directory is no longer being iterated while
        // its children are copied.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(from, ec))
            names.push_back(entry.path().filename().string());
        if (ec) {
            errno = ec.value();
            return false;
        }
        // The children go first because creating entries changes the folder's modification time,
        // which is restored afterwards. The first failure stops the copy and leaves what exists
        // for the caller to remove.
        for (const auto& name : names)
            if (!copyTree(from + "/" + name, to + "/" + name)) return false;
        ::chmod(to.c_str(), st.st_mode & 07777);
        ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
        return true;
    }
    // Sockets, pipes and devices are refused; opening a pipe to read could block.
    if (!S_ISREG(st.st_mode)) {
        errno = ENOTSUP;
        return false;
    }
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_EXCL makes the open fail if something has appeared at the destination, so it is never
    // overwritten. Mode 0600 keeps the content private until the source's mode is applied.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        closeKeepingErrno(in);
        return false;
    }
    std::uint8_t buf[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (!writeAll(out, buf, static_cast<std::size_t>(n))) {
            ok = false;
            break;
        }
    }
    // Times are set after the last write, which would otherwise replace them with the host's
    // current time.
    if (ok) {
        ::fchmod(out, st.st_mode & 07777);
        ::futimens(out, times);
    }
    closeKeepingErrno(in);
    closeKeepingErrno(out);
    return ok;
}

}  // namespace

namespace fileerror {

// The message shows just the file's name, while userInfo keeps the full path. A posixError of 0
// leaves the underlying error out.
NSError make(long code, const std::string& path, int posixError) {
    NSError e = NSError::make(NSCocoaErrorDomain, code, describeCode(code, lastPathComponent(path)));
    e.userInfo[NSFilePathErrorKey] = Value(path);
    if (posixError != 0) {
        e.userInfo[NSUnderlyingErrorKey] = Value(Dictionary{
            {"domain", Value(NSPOSIXErrorDomain)},
            {"code", Value(posixError)},
            {NSLocalizedDescriptionKey, Value(std::generic_category().message(posixError))},
        });
    }
    return e;
}

// ENOTDIR counts as missing: in "a.txt/b" with a.txt a regular file, b cannot exist.
long readCode(int posixError) {
    switch (posixError) {
    case ENOENT:
    case ENOTDIR: return NSFileReadNoSuchFileError;
    case EACCES:
    case EPERM: return NSFileReadNoPermissionError;
    default: return NSFileReadUnknownError;
    }
}

// A missing item yields 4 here but 260 from readCode(), so the choice between the two functions
// decides which code an application sees.
long writeCode(int posixError) {
    switch (posixError) {
    case ENOENT:
    case ENOTDIR: return NSFileNoSuchFileError;
    case EACCES:
    case EPERM:
    case EROFS: return NSFileWriteNoPermissionError;
    case EEXIST: return NSFileWriteFileExistsError;
    case ENOSPC:
    case EDQUOT: return NSFileWriteOutOfSpaceError;
    default: return NSFileWriteUnknownError;
    }
}

}  // namespace fileerror

namespace filetime {

void stampWithDeviceClock(int fd) {
    if (!Device::current()) return;
    const timespec now = toTimespec(dateNow());
    const timespec times[2] = {now, now};
    ::futimens(fd, times);
}

}  // namespace filetime

std::shared_ptr<NSFileManager> NSFileManager::defaultManager() {
    return Device::require("NSFileManager defaultManager").shared<NSFileManager>();
}

namespace {
// An absolute path outside the simulator's folders names a file of the
// device's own system, never one of the host running the simulation.
std::string onDevice(const std::string& path) {
    Device* device = Device::current();
    if (!device || path.empty() || path[0] != '/') return path;
    const std::string root = device->simulator().root().string();
    // The added slash makes the match end at a folder boundary: with root "/tmp/sim", the path
    // "/tmp/simple" is not inside it.
    if (path == root || path.rfind(root + "/", 0) == 0) return path;
    // The leading slash must go, because joining an absolute path with operator/ would discard the
    // system root.
    return (device->systemRootDirectory() / path.substr(1)).string();
}
}  // namespace

// A link whose target is missing counts as not existing. On false, *isDirectory is left untouched.
bool NSFileManager::fileExistsAtPath(const std::string& path, bool* isDirectory) const {
    struct stat st {};
    if (::stat(onDevice(path).c_str(), &st) != 0) return false;
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool NSFileManager::isReadableFileAtPath(const std::string& path) const {
    return ::access(onDevice(path).c_str(), R_OK) == 0;
}

bool NSFileManager::isWritableFileAtPath(const std::string& path) const {
    return ::access(path.c_str(), W_OK) == 0;
}

// Removing an entry needs write and search permission on its folder, not on the item, so the
// parent is tested. lstat lets a dangling link count as present.
bool NSFileManager::isDeletableFileAtPath(const std::string& path) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    std::string parent = stringByDeletingLastPathComponent(path);
    // A bare name such as "a.txt" has no parent part and lives in the working directory.
    if (parent.empty()) parent = ".";
    return ::access(parent.c_str(), W_OK | X_OK) == 0;
}

bool NSFileManager::createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories, NSError* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        // An existing folder is accepted as it is, without a new time stamp.
        if (withIntermediateDirectories && S_ISDIR(st.st_mode)) return true;
        return fail(error, NSFileWriteFileExistsError, path, EEXIST);
    }
    if (withIntermediateDirectories) {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec) return fail(error, fileerror::writeCode(ec.value()), path, ec.value());
    } else if (::mkdir(path.c_str(), 0755) != 0) {
        return fail(error, fileerror::writeCode(errno), path, errno);
    }
    // Stamping needs a descriptor, so the new folder is opened briefly. If that fails, the folder
    // still exists and the call still succeeds.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        filetime::stampWithDeviceClock(fd);
        ::close(fd);
    }
    return true;
}

bool NSFileManager::createFileAtPath(const std::string& path, const Data& contents, const Dictionary& attributes) {
    if (!writeToFile(contents, path, true)) return false;
    // Attributes come after the write, whose own stamp and 0644 mode would otherwise replace them.
    // If applying them fails the result is false, though the file has been written.
    return attributes.empty() || setAttributesOfItemAtPath(attributes, path);
}

std::optional<Data> NSFileManager::contentsAtPath(const std::string& path) const {
    return dataWithContentsOfFile(path);
}

std::optional<std::vector<std::string>> NSFileManager::contentsOfDirectoryAtPath(const std::string& path,
                                                                                 NSError* error) const {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        // Saved at once because the stat below may overwrite it.
        const int err = errno;
        // A file where a folder was expected is not a missing item.
        struct stat st {};
        // ENOTDIR has two causes. If the path itself is a file, stat succeeds and the code is 256;
        // if a parent is a file, stat fails too and readCode() gives 260.
        const bool isFile = err == ENOTDIR && ::stat(path.c_str(), &st) == 0;
        fail(error, isFile ? NSFileReadUnknownError : fileerror::readCode(err), path, err);
        return std::nullopt;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    // readdir returns entries in no fixed order; sorting makes the result repeatable. By bytes,
    // "B" comes before "a".
    std::sort(names.begin(), names.end());
    return names;
}

bool NSFileManager::removeItemAtPath(const std::string& path, NSError* error) {
    struct stat st {};
    // remove_all treats a missing path as success, so absence has to be detected here. Like
    // remove_all, lstat does not follow a link.
    if (::lstat(path.c_str(), &st) != 0) return fail(error, fileerror::writeCode(errno), path, errno);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec) return fail(error, fileerror::writeCode(ec.value()), path, ec.value());
    return true;
}

bool NSFileManager::moveItemAtPath(const std::string& source, const std::string& destination, NSError* error) {
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0) return fail(error, fileerror::writeCode(errno), source, errno);
    // rename would silently replace an existing file, so the destination is checked first.
    if (::lstat(destination.c_str(), &st) == 0) return fail(error, NSFileWriteFileExistsError, destination, EEXIST);
    if (::rename(source.c_str(), destination.c_str()) == 0) return true;
    if (errno != EXDEV) return fail(error, fileerror::writeCode(errno), destination, errno);
    // Another volume: copy, then remove the original.
    if (!copyTree(source, destination)) {
        // Keep the copy's errno; removing the partial destination may change it.
        const int err = errno;
        std::error_code ec;
        std::filesystem::remove_all(destination, ec);
        return fail(error, fileerror::writeCode(err), destination, err);
    }
    // Reached only after a complete copy. If the original cannot be removed, the error concerns
    // the source and the finished copy stays.
    return removeItemAtPath(source, error);
}

bool NSFileManager::copyItemAtPath(const std::string& source, const std::string& destination, NSError* error) {
    struct stat st {};
    // A missing source counts as a read failure here, 260, unlike the 4 that a move reports.
    if (::lstat(source.c_str(), &st) != 0) return fail(error, fileerror::readCode(errno), source, errno);
    if (::lstat(destination.c_str(), &st) == 0) return fail(error, NSFileWriteFileExistsError, destination, EEXIST);
    if (!copyTree(source, destination)) {
        const int err = errno;
        // Leave no half copy behind.
        if (::lstat(destination.c_str(), &st) == 0) {
            std::error_code ec;
            std::filesystem::remove_all(destination, ec);
        }
        return fail(error, fileerror::writeCode(err), destination, err);
    }
    return true;
}

std::optional<Dictionary> NSFileManager::attributesOfItemAtPath(const std::string& path, NSError* error) const {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        fail(error, fileerror::readCode(errno), path, errno);
        return std::nullopt;
    }
    const char* type = S_ISREG(st.st_mode)   ? NSFileTypeRegular
                       : S_ISDIR(st.st_mode) ? NSFileTypeDirectory
                       : S_ISLNK(st.st_mode) ? NSFileTypeSymbolicLink
                                             : NSFileTypeUnknown;
    return Dictionary{
        {NSFileSize, Value(static_cast<std::uint64_t>(st.st_size))},
        {NSFileType, Value(type)},
        {NSFileModificationDate, Value(fromTimespec(st.st_mtim))},
        {NSFilePosixPermissions, Value(static_cast<std::uint64_t>(st.st_mode & 07777))},
        {NSFileReferenceCount, Value(static_cast<std::uint64_t>(st.st_nlink))},
        {NSFileSystemFileNumber, Value(static_cast<std::uint64_t>(st.st_ino))},
    };
}

// Applies permissions first, then the date, and ignores other keys. A failure on the date leaves
// the new permissions in place. Unlike attributesOfItemAtPath(), it follows links.
bool NSFileManager::setAttributesOfItemAtPath(const Dictionary& attributes, const std::string& path, NSError* error) {
    if (auto it = attributes.find(NSFilePosixPermissions); it != attributes.end()) {
        // The mask keeps the permission, setuid, setgid and sticky bits and drops any file-type
        // bits.
        const auto mode = static_cast<mode_t>(it->second.unsignedIntegerValue() & 07777);
        if (::chmod(path.c_str(), mode) != 0) return fail(error, fileerror::writeCode(errno), path, errno);
    }
    if (auto it = attributes.find(NSFileModificationDate); it != attributes.end()) {
        const auto date = it->second.date();
        if (!date) return fail(error, NSFileWriteUnknownError, path, EINVAL);
        // UTIME_OMIT keeps the access time as it is; the second entry is the modification time.
        const timespec times[2] = {{0, UTIME_OMIT}, toTimespec(*date)};
        if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
            return fail(error, fileerror::writeCode(errno), path, errno);
    }
    return true;
}

std::optional<Dictionary> NSFileManager::attributesOfFileSystemForPath(const std::string& path,
                                                                       NSError* error) const {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) {
        fail(error, fileerror::readCode(errno), path, errno);
        return std::nullopt;
    }
    // statvfs counts blocks in f_frsize units, so 1000 blocks of 4096 make 4096000 bytes. f_bsize
    // stands in when that field is zero.
    const std::uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    return Dictionary{
        {NSFileSystemSize, Value(static_cast<std::uint64_t>(vfs.f_blocks) * unit)},
        {NSFileSystemFreeSize, Value(static_cast<std::uint64_t>(vfs.f_bavail) * unit)},
        {NSFileSystemNodes, Value(static_cast<std::uint64_t>(vfs.f_files))},
        {NSFileSystemFreeNodes, Value(static_cast<std::uint64_t>(vfs.f_ffree))},
    };
}

// A missing key yields 0, the same as an empty file.
std::uint64_t fileSize(const Dictionary& attributes) {
    auto it = attributes.find(NSFileSize);
    return it == attributes.end() ? 0 : it->second.unsignedIntegerValue();
}

std::string fileType(const Dictionary& attributes) {
    auto it = attributes.find(NSFileType);
    return it == attributes.end() ? std::string() : it->second.stringValue();
}

std::optional<Date> fileModificationDate(const Dictionary& attributes) {
    auto it = attributes.find(NSFileModificationDate);
    return it == attributes.end() ? std::nullopt : it->second.date();
}

// Reads until read() returns 0 instead of relying on the reported size, which may be 0 or change
// meanwhile. An empty file gives empty Data, a failure nullopt.
std::optional<Data> dataWithContentsOfFile(const std::string& path, NSError* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail(error, fileerror::readCode(errno), path, errno);
        return std::nullopt;
    }
    struct stat st {};
    // Opening a folder read-only succeeds, so it has to be caught here before any read.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail(error, NSFileReadUnknownError, path, EISDIR);
        return std::nullopt;
    }
    Data data;
    // The size just avoids reallocations; if fstat failed it is still zero.
    if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            fail(error, fileerror::readCode(err), path, err);
            return std::nullopt;
        }
        data.insert(data.end(), buf, buf + n);
    }
    ::close(fd);
    return data;
}

bool writeToFile(const Data& data, const std::string& path, bool atomically, NSError* error) {
    if (!atomically) {
        // O_TRUNC empties the old file at once, so a failure later in this branch does not bring
        // its content back.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return fail(error, fileerror::writeCode(errno), path, errno);
        if (!writeAll(fd, data.data(), data.size())) {
            const int err = errno;
            ::close(fd);
            return fail(error, fileerror::writeCode(err), path, err);
        }
        filetime::stampWithDeviceClock(fd);
        ::close(fd);
        return true;
    }
    std::string folder = stringByDeletingLastPathComponent(path);
    if (folder.empty()) folder = ".";
    // For "docs/a.txt" the template is "docs/.a.txt.XXXXXX". Staying in the same folder keeps the
    // rename on one volume, where it replaces the target in a single step.
    std::string temp = stringByAppendingPathComponent(folder, "." + lastPathComponent(path) + ".XXXXXX");
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return fail(error, fileerror::writeCode(errno), path, errno);
    // mkostemp creates the file with mode 0600; fchmod gives it the same 0644 that the direct
    // branch asks for.
    bool ok = writeAll(fd, data.data(), data.size()) && ::fchmod(fd, 0644) == 0;
    // Taken before stamping and closing, which may change errno; it is used only when ok is false.
    int err = errno;
    // Stamped before the rename, so the file already has the device's date when it appears under
    // its final name.
    if (ok) filetime::stampWithDeviceClock(fd);
    ::close(fd);
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(error, fileerror::writeCode(err), path, err);
    }
    return true;
}
