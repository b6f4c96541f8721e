#pragma once

// The ad server the library talks to: it serves the SDK-core page and is the
// host an ad request's token may go to when the server names no other.
inline constexpr const char* kGADAdServerHost = "mads.vozodo.com";
inline constexpr const char* kGADSDKCorePagePath = "/mads/static/sdk/native/sdk-core-v40.html";
// "https://" + host + path.
inline constexpr const char* kGADSDKCorePageURL = "https://mads.vozodo.com/mads/static/sdk/native/sdk-core-v40.html";
// The conversion-tracking host: automatic purchase reports go to
// "https://" + host + "/pagead/conversion/".
inline constexpr const char* kGADConversionHost = "conversion.vozodo.com";
