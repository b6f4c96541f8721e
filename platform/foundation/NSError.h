#pragma once

#include <optional>
#include <stdexcept>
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

// The platform's exception: a name and a reason. Raised on misuse where the
// platform would raise; library code catches it before it reaches a host.
class NSException : public std::runtime_error {
public:
    NSException(std::string name, std::string reason)
        : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}
    const std::string& name() const { return name_; }
    const std::string& reason() const { return reason_; }

private:
    std::string name_;
    std::string reason_;
};

inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* NSRangeException = "NSRangeException";
inline constexpr const char* NSInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* NSInvalidUnarchiveOperationException = "NSInvalidUnarchiveOperationException";
inline constexpr const char* NSMallocException = "NSMallocException";
inline constexpr const char* NSGenericException = "NSGenericException";
