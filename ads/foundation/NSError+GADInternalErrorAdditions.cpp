/*
 * Builds error values and supplies standard texts for some internal codes. The two are separate:
 * creating an error without a description does not look up the standard one.
 */
#include "ads/foundation/NSError+GADInternalErrorAdditions.h"

NSError gad_errorWithDomain(std::string domain, long code, const std::optional<std::string>& description) {
    NSError e{std::move(domain), code, {}};
    // Without a description the user info stays empty, so readers must expect both keys to be
    // missing.
    if (description) {
        e.userInfo[NSLocalizedDescriptionKey] = Value(*description);
        e.userInfo[NSLocalizedFailureReasonErrorKey] = Value(*description);
    }
    return e;
}

NSError gad_errorWithCode(long code, const std::optional<std::string>& description) {
    return gad_errorWithDomain(kGADInternalErrorDomain, code, description);
}

std::optional<std::string> gad_localizedDescriptionForErrorCode(long code) {
    switch (code) {
    case GADInternalErrorCodeFileReadFailure: return "File could not be read.";
    case GADInternalErrorCodeInternal: return "Internal error.";
    case GADInternalErrorCodeInvalidArgument: return "Invalid argument.";
    // GADInternalErrorCodeInvalidResponse (11) ends here too and has no standard text.
    default: return std::nullopt;
    }
}
