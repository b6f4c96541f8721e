/*
 * Builds the library's errors: a code is turned into a message, and the message, an optional
 * underlying error, request parameters and an HTTP status go into the user information. The
 * factories differ in which arguments they fill in and end in the one constructor, passing no
 * request, status 0 or an empty value for what was not given. Errors of another domain are wrapped
 * under code 11, while those already in this domain keep their code and user information.
 */
#include "ads/foundation/GADRequestError.h"

#include <array>

#include "ads/foundation/GADDevice.h"
#include "ads/loading/GADRequest.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIDevice.h"

namespace {

// Indexed by error code, so the order must follow GADRequestErrorCode. The null at 4 must not
// reach a std::string, which is why defaultMessage handles that code before it uses the table.
constexpr std::array<const char*, 14> kDefaultMessages{
    "Request Error: Invalid ad request parameter(s). Check the Xcode console for details.",
    "Request Error: No ad to show.",
    "Request Error: A network error occurred.",
    "Request Error: Server error processing the request.",
    nullptr,  // code 4: filled once per process with the device's system version
    "Request Error: The Vozodo Ad request was unable to be fulfilled before a timeout occurred.",
    "Request Error: Will not send request because interstitial object has been used.",
    "Request Error: The mediation response was invalid.",
    "Request Error: Cannot find an ad network adapter for mediation.",
    "Request Error: No ad to show from all configured ad networks.",
    "Request Error: Incompatible ad type requested.",
    "Request Error: Internal error.",
    "Request Error: Invalid argument.",
    "Request Error: Received invalid response.",
};

// The code-4 message, filled once per process.
struct GADRequestErrorProcessState {
    dispatch_once_t once;
    std::string osVersionMessage;
};

std::string defaultMessage(long code) {
    auto& state = *Device::require("GADRequestError").shared<GADRequestErrorProcessState>();
    // Runs on the first default message of any code, not just code 4; other threads asking
    // meanwhile wait here until the text is complete.
    dispatch_once(state.once, [&] {
        // The text is fixed for the process, and an error can come before the
        // device's static facts are cached: then the device is asked directly.
        const std::string version =
            GADDevice::sharedInstance()->systemVersion().value_or(UIDevice::currentDevice()->systemVersion());
        state.osVersionMessage = stringWithFormat(
            "Request Error: This device's OS is %@. It is below the minimum of %ld.%ld.", version, 6L, 0L);
    });
    if (code == GADRequestErrorCodeOSVersionTooLow) {
        return state.osVersionMessage.empty() ? kDefaultMessages[0] : state.osVersionMessage;
    }
    // An unknown code, such as -1 or 14, gets the message of code 0, but the error keeps the code
    // it was given.
    if (code < 0 || code >= static_cast<long>(kDefaultMessages.size())) return kDefaultMessages[0];
    return kDefaultMessages[static_cast<std::size_t>(code)];
}

}  // namespace

GADRequestError::GADRequestError(long code, const std::shared_ptr<GADRequest>& request, long httpStatusCode,
                                 const std::optional<std::string>& customMessage, const Value& underlyingError)
    : NSError{kGADErrorDomain, code, {}} {
    // An empty custom message still counts as given; only an absent one brings in the default.
    std::string message = customMessage ? *customMessage : defaultMessage(code);
    userInfo[NSLocalizedDescriptionKey] = Value(message);
    userInfo[NSLocalizedFailureReasonErrorKey] = Value(message);
    if (NSErrorFromValue(underlyingError)) userInfo[NSUnderlyingErrorKey] = underlyingError;
    if (code == GADRequestErrorCodeInvalidRequest && request) {
        // Off the main thread the opaque parameter would wait for the main
        // queue, which may be waiting for this thread: the persistent
        // parameters are all that such an error carries.
        const Dictionary parameters = isMainThread() ? request->parameters() : request->persistentParameters();
        // Parameters are copied after the messages, so one with the same key replaces what was set
        // above; "HttpStatus", when there is a status, is written later and wins over a parameter
        // of that name.
        for (const auto& [key, value] : parameters) userInfo[key] = value;
    }
    if (httpStatusCode >= 1) {
        userInfo["HttpStatus"] = Value(stringWithFormat("HTTP status %ld: %@", httpStatusCode,
                                                        NSHTTPURLResponse::localizedStringForStatusCode(httpStatusCode)));
    }
}

GADRequestError GADRequestError::errorWithDomainCodeUserInfo(std::string domain, long code, Dictionary userInfo) {
    // The outer error is given no message of its own, so it shows the default of code 11; the
    // domain, code and user information asked for survive only inside the underlying error.
    return GADRequestError(GADRequestErrorCodeInternalError, nullptr, 0, std::nullopt,
                           NSErrorValue(NSError{std::move(domain), code, std::move(userInfo)}));
}

GADRequestError GADRequestError::fromError(const NSError& error) {
    if (error.domain != kGADErrorDomain) return errorWithDomainCodeUserInfo(error.domain, error.code, error.userInfo);
    GADRequestError same = errorWithCode(error.code);
    // Replaces the default message that errorWithCode has just put in, so the copy carries exactly
    // what the source carried, even when that has no message.
    same.userInfo = error.userInfo;
    return same;
}

GADRequestError GADRequestError::errorWithCodeRequestHTTPStatusCodeCustomMessageUnderlyingError(
    long code, const std::shared_ptr<GADRequest>& request, long httpStatusCode,
    const std::optional<std::string>& customMessage, const Value& underlyingError) {
    return GADRequestError(code, request, httpStatusCode, customMessage, underlyingError);
}

GADRequestError GADRequestError::errorWithCodeRequestHTTPStatusCodeCustomMessage(
    long code, const std::shared_ptr<GADRequest>& request, long httpStatusCode,
    const std::optional<std::string>& customMessage) {
    return GADRequestError(code, request, httpStatusCode, customMessage, Value());
}

GADRequestError GADRequestError::errorWithCodeRequestHTTPStatusCode(long code, const std::shared_ptr<GADRequest>& request,
                                                                    long httpStatusCode) {
    return GADRequestError(code, request, httpStatusCode, std::nullopt, Value());
}

GADRequestError GADRequestError::errorWithCodeRequest(long code, const std::shared_ptr<GADRequest>& request) {
    return GADRequestError(code, request, 0, std::nullopt, Value());
}

GADRequestError GADRequestError::errorWithCode(long code) {
    return GADRequestError(code, nullptr, 0, std::nullopt, Value());
}

GADRequestError GADRequestError::errorWithCodeCustomMessage(long code, const std::optional<std::string>& customMessage) {
    return GADRequestError(code, nullptr, 0, customMessage, Value());
}

GADRequestError GADRequestError::errorWithCodeUnderlyingError(long code, const std::optional<NSError>& underlyingError) {
    if (!underlyingError) return GADRequestError(code, nullptr, 0, std::nullopt, Value());
    // The underlying error's own description becomes the message, so a host sees the cause and not
    // the fixed text of the code.
    return GADRequestError(code, nullptr, 0, underlyingError->localizedDescription(), NSErrorValue(*underlyingError));
}
