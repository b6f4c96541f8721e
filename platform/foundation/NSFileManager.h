#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// The platform's file error codes, in NSCocoaErrorDomain.
enum : long {
    NSFileNoSuchFileError = 4,
    NSFileReadUnknownError = 256,
    NSFileReadNoPermissionError = 257,
    NSFileReadNoSuchFileError = 260,
    NSFileWriteUnknownError = 512,
    NSFileWriteNoPermissionError = 513,
    NSFileWriteFileExistsError = 516,
    NSFileWriteOutOfSpaceError = 640,
};

inline constexpr const char* NSFilePathErrorKey = "NSFilePath";

// File attribute keys and values.
inline constexpr const char* NSFileSize = "NSFileSize";
inline constexpr const char* NSFileType = "NSFileType";
inline constexpr const char* NSFileModificationDate = "NSFileModificationDate";
inline constexpr const char* NSFilePosixPermissions = "NSFilePosixPermissions";
inline constexpr const char* NSFileReferenceCount = "NSFileReferenceCount";
inline constexpr const char* NSFileSystemFileNumber = "NSFileSystemFileNumber";
inline constexpr const char* NSFileTypeRegular = "NSFileTypeRegular";
inline constexpr const char* NSFileTypeDirectory = "NSFileTypeDirectory";
inline constexpr const char* NSFileTypeSymbolicLink = "NSFileTypeSymbolicLink";
inline constexpr const char* NSFileTypeUnknown = "NSFileTypeUnknown";
inline constexpr const char* NSFileSystemSize = "NSFileSystemSize";
inline constexpr const char* NSFileSystemFreeSize = "NSFileSystemFreeSize";
inline constexpr const char* NSFileSystemNodes = "NSFileSystemNodes";
inline constexpr const char* NSFileSystemFreeNodes = "NSFileSystemFreeNodes";

// Building the errors of file operations.
namespace fileerror {
// An error of the given code for the path, with the POSIX error behind it
// (0 for none) as a {domain, code, description} dictionary under
// NSUnderlyingErrorKey.
NSError make(long code, const std::string& path, int posixError = 0);
// The code a failed read or write reports for an errno value.
long readCode(int posixError);
long writeCode(int posixError);
}  // namespace fileerror

namespace filetime {
// Sets an open file's access and modification times to the current device's
// wall clock; does nothing when no device is running.
void stampWithDeviceClock(int fd);
}  // namespace filetime

// The file system as an application sees it. Writes made while a device is
// current carry that device's wall-clock time as their modification date, so
// file dates agree with the simulated clock.
class NSFileManager : public NSObject {
public:
    // The current device's shared file manager.
    static std::shared_ptr<NSFileManager> defaultManager();
    std::string className() const override { return "NSFileManager"; }

    // Follows symbolic links, as the platform does. These two questions about
    // absolute paths outside the sandbox (and the simulator's folders) are
    // answered from Device::systemRootDirectory(), never from the host.
    bool fileExistsAtPath(const std::string& path, bool* isDirectory = nullptr) const;
    bool isReadableFileAtPath(const std::string& path) const;
    bool isWritableFileAtPath(const std::string& path) const;
    bool isDeletableFileAtPath(const std::string& path) const;

    // An existing folder is an error (516) unless intermediate folders are
    // asked for; an existing file in the way always is.
    bool createDirectoryAtPath(const std::string& path, bool withIntermediateDirectories, NSError* error = nullptr);
    // Writes (replacing) the file atomically; attributes may carry
    // NSFileModificationDate and NSFilePosixPermissions.
    bool createFileAtPath(const std::string& path, const Data& contents, const Dictionary& attributes = {});
    std::optional<Data> contentsAtPath(const std::string& path) const;
    // Names in the folder (not paths), sorted by bytes, without "." and "..".
    std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path,
                                                                      NSError* error = nullptr) const;
    // Removes a file, a link or a whole folder; a missing item is error 4.
    bool removeItemAtPath(const std::string& path, NSError* error = nullptr);
    // A missing source is error 4 (move) or 260 (copy); an existing
    // destination is 516. Copies keep permissions and modification dates.
    bool moveItemAtPath(const std::string& source, const std::string& destination, NSError* error = nullptr);
    bool copyItemAtPath(const std::string& source, const std::string& destination, NSError* error = nullptr);

    // The item itself, not what a link points to: NSFileSize (unsigned),
    // NSFileType, NSFileModificationDate, NSFilePosixPermissions,
    // NSFileReferenceCount, NSFileSystemFileNumber. Missing: error 260.
    std::optional<Dictionary> attributesOfItemAtPath(const std::string& path, NSError* error = nullptr) const;
    // Applies NSFileModificationDate and NSFilePosixPermissions.
    bool setAttributesOfItemAtPath(const Dictionary& attributes, const std::string& path, NSError* error = nullptr);
    // NSFileSystemSize, NSFileSystemFreeSize, NSFileSystemNodes,
    // NSFileSystemFreeNodes (unsigned) of the volume holding the path.
    std::optional<Dictionary> attributesOfFileSystemForPath(const std::string& path, NSError* error = nullptr) const;
};

// The platform's readers of an attributes dictionary.
std::uint64_t fileSize(const Dictionary& attributes);
std::string fileType(const Dictionary& attributes);
std::optional<Date> fileModificationDate(const Dictionary& attributes);

// The platform's data-object file operations.
std::optional<Data> dataWithContentsOfFile(const std::string& path, NSError* error = nullptr);
// Atomically: written to a temporary file in the same folder, then renamed
// over the target, so a reader never sees half a file.
bool writeToFile(const Data& data, const std::string& path, bool atomically, NSError* error = nullptr);
