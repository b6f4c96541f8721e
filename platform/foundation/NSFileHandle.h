#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// An open file, read and written at a current offset (64-bit). The file
// closes when the handle goes away or on closeFile(); any operation after
// that fails with a POSIX EBADF underlying error. Writes made while a device
// is current stamp the file with that device's clock.
class NSFileHandle : public NSObject {
public:
    // nullptr when the file cannot be opened. None of them creates the file.
    static std::shared_ptr<NSFileHandle> fileHandleForReadingAtPath(const std::string& path);
    static std::shared_ptr<NSFileHandle> fileHandleForWritingAtPath(const std::string& path);
    static std::shared_ptr<NSFileHandle> fileHandleForUpdatingAtPath(const std::string& path);
    // Adopts an open descriptor.
    static std::shared_ptr<NSFileHandle> fileHandleWithFileDescriptor(int fd, bool closeOnDealloc = true);

    NSFileHandle(int fd, bool closeOnDealloc, std::string path = {});
    ~NSFileHandle() override;
    NSFileHandle(const NSFileHandle&) = delete;
    NSFileHandle& operator=(const NSFileHandle&) = delete;
    std::string className() const override { return "NSFileHandle"; }

    // -1 once closed.
    int fileDescriptor() const { return fd_; }

    // Up to `length` bytes; fewer only at the end of the file, none there.
    // On a failure the result is empty and the error is set.
    Data readDataOfLength(std::size_t length, NSError* error = nullptr);
    Data readDataToEndOfFile(NSError* error = nullptr);
    bool writeData(const Data& data, NSError* error = nullptr);

    std::uint64_t offsetInFile() const;
    bool seekToFileOffset(std::uint64_t offset, NSError* error = nullptr);
    // The new offset, which is the file's length.
    std::uint64_t seekToEndOfFile();
    // Cuts or extends the file to `offset` and moves the offset there.
    bool truncateFileAtOffset(std::uint64_t offset, NSError* error = nullptr);
    bool synchronizeFile(NSError* error = nullptr);
    void closeFile();

private:
    static std::shared_ptr<NSFileHandle> open(const std::string& path, int flags);

    int fd_;
    bool closeOnDealloc_;
    std::string path_;
};
