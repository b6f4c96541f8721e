#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"

class GADRequest;

inline constexpr const char* kGADErrorDomain = "com.vozodo.ads";

enum GADRequestErrorCode : long {
    GADRequestErrorCodeInvalidRequest = 0,
    GADRequestErrorCodeNoFill = 1,
    GADRequestErrorCodeNetworkError = 2,
    GADRequestErrorCodeServerError = 3,
    GADRequestErrorCodeOSVersionTooLow = 4,
    GADRequestErrorCodeTimeout = 5,
    GADRequestErrorCodeInterstitialAlreadyUsed = 6,
    GADRequestErrorCodeInvalidMediationResponse = 7,
    GADRequestErrorCodeMediationAdapterNotFound = 8,
    GADRequestErrorCodeMediationNoFill = 9,
    GADRequestErrorCodeIncompatibleAdType = 10,
    GADRequestErrorCodeInternalError = 11,
    GADRequestErrorCodeInvalidArgument = 12,
    GADRequestErrorCodeInvalidResponse = 13,
};

// The only error the library hands to a host's delegates: domain
// "com.vozodo.ads", a code and its fixed message (or a custom one) under both
// message keys. May be made on any thread of a device.
class GADRequestError : public NSError {
public:
    // The designated initializer. An underlying error is kept only when the
    // value holds an NSError; a status of 0 or less adds no "HttpStatus".
    GADRequestError(long code, const std::shared_ptr<GADRequest>& request, long httpStatusCode,
                    const std::optional<std::string>& customMessage, const Value& underlyingError);

    // NSError's own initializer: whatever was asked for becomes the
    // underlying error of an internal error (code 11).
    static GADRequestError errorWithDomainCodeUserInfo(std::string domain, long code, Dictionary userInfo);

    static GADRequestError errorWithCodeRequestHTTPStatusCodeCustomMessageUnderlyingError(
        long code, const std::shared_ptr<GADRequest>& request, long httpStatusCode,
        const std::optional<std::string>& customMessage, const Value& underlyingError);
    static GADRequestError errorWithCodeRequestHTTPStatusCodeCustomMessage(long code,
                                                                          const std::shared_ptr<GADRequest>& request,
                                                                          long httpStatusCode,
                                                                          const std::optional<std::string>& customMessage);
    static GADRequestError errorWithCodeRequestHTTPStatusCode(long code, const std::shared_ptr<GADRequest>& request,
                                                              long httpStatusCode);
    static GADRequestError errorWithCodeRequest(long code, const std::shared_ptr<GADRequest>& request);
    static GADRequestError errorWithCode(long code);
    static GADRequestError errorWithCodeCustomMessage(long code, const std::optional<std::string>& customMessage);
    static GADRequestError errorWithCodeUnderlyingError(long code, const std::optional<NSError>& underlyingError);

    // The request error a plain error stands for: one of this domain as it
    // is, any other as the underlying error of an internal error (code 11).
    static GADRequestError fromError(const NSError& error);

    // A plain NSError with the same domain, code and user information.
    NSError error() const { return NSError{domain, code, userInfo}; }
};
