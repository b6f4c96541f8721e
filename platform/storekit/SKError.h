#pragma once

// The store's errors.
inline constexpr const char* SKErrorDomain = "SKErrorDomain";
enum : long {
    SKErrorUnknown = 0,
    SKErrorClientInvalid = 1,
    // The person cancelled the payment.
    SKErrorPaymentCancelled = 2,
    SKErrorPaymentInvalid = 3,
    SKErrorPaymentNotAllowed = 4,
    SKErrorStoreProductNotAvailable = 5,
};
