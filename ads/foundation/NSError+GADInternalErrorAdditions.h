#pragma once

#include <optional>
#include <string>

#include "platform/foundation/NSError.h"

// Errors below the public classes. They never reach a host's delegates as
// they are: the public classes wrap them into a GADRequestError.
inline constexpr const char* kGADInternalErrorDomain = "com.vozodo.ads.private";

enum GADInternalErrorCode : long {
    GADInternalErrorCodeFileReadFailure = 1,
    GADInternalErrorCodeInternal = 2,
    GADInternalErrorCodeInvalidArgument = 3,
    GADInternalErrorCodeInvalidResponse = 11,
};

// The description goes under both message keys; no description, no user info.
NSError gad_errorWithDomain(std::string domain, long code, const std::optional<std::string>& description);
NSError gad_errorWithCode(long code, const std::optional<std::string>& description);
// The standard description of codes 1 to 3.
std::optional<std::string> gad_localizedDescriptionForErrorCode(long code);
