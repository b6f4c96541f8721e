#pragma once

#include <optional>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>
#include <string>

#include "platform/foundation/Value.h"

inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr const char* NSUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* NSPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* NSURLErrorDomain = "NSURLErrorDomain";

// An error with a domain, a code and user information.
struct NSError {
    std::string domain;
    long code = 0;
    Dictionary userInfo;

    static NSError make(std::string domain, long code, std::string description = {});
    // The description from the user information, else the platform's generic text.
    std::string localizedDescription() const;
    friend bool operator==(const NSError& a, const NSError& b) {
        return a.domain == b.domain && a.code == b.code && a.userInfo == b.userInfo;
    }
};

// An error held by reference inside a Value, as the user information of
// another error holds its underlying error.
class NSErrorObject : public NSObject {
public:
    explicit NSErrorObject(NSError error) : error_(std::move(error)) {}
    std::string className() const override { return "NSError"; }
    // "Error Domain=<domain> Code=<code> "<description>"".
    std::string description() const override;
    const NSError& error() const { return error_; }

private:
    NSError error_;
};
Value NSErrorValue(NSError error);
// The error a Value holds; nothing for any other value.
std::optional<NSError> NSErrorFromValue(const Value& value);

// Fills an optional error out-parameter.
inline void setError(NSError* out, NSError err) {
    if (out) *out = std::move(err);
}

// The platform's exception: a name and a reason, and the return addresses of
// the call stack where it was made. Raised on misuse where the platform would
// raise; library code catches it before it reaches a host.
class NSException : public std::runtime_error {
public:
    NSException(std::string name, std::string reason);
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }
    // Innermost first, starting with the frame that made the exception.
    const std::vector<std::uintptr_t>& callStackReturnAddresses() const { return callStackReturnAddresses_; }

private:
    std::string name_;
    std::string reason_;
    std::vector<std::uintptr_t> callStackReturnAddresses_;
};

// What the dynamic loader knows of a code address: the file of the image
// that holds it and the nearest exported symbol (demangled), if any.
struct NSCodeAddressInfo {
    std::string imagePath;
    std::optional<std::string> symbolName;
};
std::optional<NSCodeAddressInfo> NSLookUpCodeAddress(std::uintptr_t address);

inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSRangeException = "NSRangeException";
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* NSInvalidUnarchiveOperationException = "NSInvalidUnarchiveOperationException";
inline constexpr const char* NSMallocException = "NSMallocException";
inline constexpr const char* NSGenericException = "NSGenericException";
