#pragma once

// The ad framework's errors.
inline constexpr const char* ADErrorDomain = "ADErrorDomain";
enum : long {
    ADErrorUnknown = 0,
    ADErrorServerFailure = 1,
    ADErrorLoadingThrottled = 2,
    ADErrorInventoryUnavailable = 3,
    // The request cannot be served on this device (a phone asking for an
    // interstitial below system 7.0).
    ADErrorConfigurationError = 4,
    ADErrorBannerVisibleWithoutContent = 5,
    ADErrorApplicationInactive = 6,
    ADErrorAdUnloaded = 7,
};
