#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSError.h"

class NSValue;

// The size of an ad: a width and height kept as 32-bit floats, and flags that
// say how the device works the real size out.
struct GADAdSize {
    CGSize size;
    std::uint32_t flags = 0;
};

enum GADAdSizeFlag : std::uint32_t {
    GADAdSizeFlagCustom = 0x01,
    GADAdSizeFlagFullWidth = 0x02,
    GADAdSizeFlagSkinny = 0x04,
    GADAdSizeFlagLandscape = 0x08,
    GADAdSizeFlagAutoHeight = 0x10,
    GADAdSizeFlagFluid = 0x20,
};

inline constexpr const char* kGADAdSizeObjCType = "{GADAdSize={CGSize=ff}I}";

inline constexpr GADAdSize kGADAdSizeBanner{{320, 50}, 0};
inline constexpr GADAdSize kGADAdSizeLargeBanner{{320, 100}, 0};
inline constexpr GADAdSize kGADAdSizeMediumRectangle{{300, 250}, 0};
inline constexpr GADAdSize kGADAdSizeFullBanner{{468, 60}, 0};
inline constexpr GADAdSize kGADAdSizeLeaderboard{{728, 90}, 0};
inline constexpr GADAdSize kGADAdSizeSkyscraper{{120, 600}, 0};
inline constexpr GADAdSize kGADAdSizeSmartBannerPortrait{{0, 0}, 0x12};
inline constexpr GADAdSize kGADAdSizeSmartBannerLandscape{{0, 0}, 0x1a};
inline constexpr GADAdSize kGADAdSizeSmartBannerSkinnyPortrait{{0, 0}, 0x16};
inline constexpr GADAdSize kGADAdSizeSmartBannerSkinnyLandscape{{0, 0}, 0x1e};
inline constexpr GADAdSize kGADAdSizeFluid{{0, 0}, 0x20};
inline constexpr GADAdSize kGADAdSizeInvalid{{-1, -1}, 0};

// The standard constant of that width and height, else a custom size.
GADAdSize GADAdSizeForCGSize(CGSize size);
GADAdSize GADAdSizeMakeFluid(CGFloat width, CGFloat height);
// Flags, width and height all equal, the sizes compared as 32-bit floats.
bool GADAdSizeIsEqual(GADAdSize a, GADAdSize b);
bool GADAdSizeIsFluid(GADAdSize size);
bool GADAdSizeIsFullWidth(GADAdSize size);
bool GADAdSizeIsAutoHeight(GADAdSize size);

// The size on this device; reads the key window, the status bar and the
// device, so main thread only.
CGSize GADAdSizeToCGSize(GADAdSize size);
// A full-width size for the idiom and the portrait screen; zero otherwise.
CGSize GADSmartBannerSize(std::uint32_t flags, long idiom, CGFloat portraitWidth, CGFloat portraitHeight);
// Fits the portrait screen in either orientation (fluid sizes always do).
bool GADAdSizeIsValid(GADAdSize size, NSError* error = nullptr);
// The constant's name, or a text by kind.
std::string GADAdSizeDescription(GADAdSize size);

std::shared_ptr<NSValue> GADAdSizeBoxValue(GADAdSize size);
// kGADAdSizeInvalid for anything but a boxed ad size.
GADAdSize GADAdSizeUnboxValue(const std::shared_ptr<NSValue>& value);

// "320x50" as a size; nothing readable (or no text) gives the zero size.
CGSize GADCGSizeFromSizeString(const std::optional<std::string>& text);
