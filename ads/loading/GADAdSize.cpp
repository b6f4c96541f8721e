/*
 * Converts ad sizes, which are a width and height plus flag bits, to and from screen sizes, names,
 * boxed bytes and text. Dimensions are compared at float precision throughout. GADAdSizeToCGSize
 * does the central work: standard sizes give their own numbers, while full-width sizes and fluid
 * ones without dimensions are resolved against the screen or key window at the time of the call,
 * so their result should not be kept across a rotation. GADAdSizeIsValid judges most sizes by that
 * result. kGADAdSizeInvalid doubles as the failure value when unboxing.
 */
#include "ads/loading/GADAdSize.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "ads/foundation/GADDevice.h"
#include "ads/foundation/NSError+GADInternalErrorAdditions.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/foundation/NSValue.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIGeometry.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Pairs a constant with the text GADAdSizeDescription returns for it.
struct NamedSize {
    const GADAdSize* size;
    const char* name;
};

// The order matters only for sizes that are equal, and no two constants are.
constexpr std::array<NamedSize, 12> kNamedSizes{{
    {&kGADAdSizeBanner, "kGADAdSizeBanner"},
    {&kGADAdSizeLargeBanner, "kGADAdSizeLargeBanner"},
    {&kGADAdSizeMediumRectangle, "kGADAdSizeMediumRectangle"},
    {&kGADAdSizeFullBanner, "kGADAdSizeFullBanner"},
    {&kGADAdSizeLeaderboard, "kGADAdSizeLeaderboard"},
    {&kGADAdSizeSkyscraper, "kGADAdSizeSkyscraper"},
    {&kGADAdSizeSmartBannerSkinnyPortrait, "kGADAdSizeSmartBannerSkinnyPortrait"},
    {&kGADAdSizeSmartBannerSkinnyLandscape, "kGADAdSizeSmartBannerSkinnyLandscape"},
    {&kGADAdSizeSmartBannerPortrait, "kGADAdSizeSmartBannerPortrait"},
    {&kGADAdSizeSmartBannerLandscape, "kGADAdSizeSmartBannerLandscape"},
    {&kGADAdSizeFluid, "kGADAdSizeFluid"},
    {&kGADAdSizeInvalid, "kGADAdSizeInvalid"},
}};

// Entries must have no flags: isStandard rejects a flagged size before it looks at this table,
// though GADAdSizeForCGSize would still return it.
constexpr std::array<const GADAdSize*, 6> kStandardSizes{&kGADAdSizeBanner,      &kGADAdSizeLargeBanner,
                                                         &kGADAdSizeMediumRectangle, &kGADAdSizeFullBanner,
                                                         &kGADAdSizeLeaderboard, &kGADAdSizeSkyscraper};

// A value beyond what a float holds becomes an infinity of its sign, as
// the hardware rounds it (converting it as it is would be undefined).
float asFloat(CGFloat v) {
    constexpr CGFloat most = std::numeric_limits<float>::max();
    if (v > most) return std::numeric_limits<float>::infinity();
    if (v < -most) return -std::numeric_limits<float>::infinity();
    // A NaN fails both tests above and stays NaN, so sameSize is false for it, even against
    // itself.
    return static_cast<float>(v);
}

// Rounding first lets a computed width such as 320.000001 match 320, which is the nearest float to
// it.
bool sameSize(CGSize a, CGSize b) { return asFloat(a.width) == asFloat(b.width) && asFloat(a.height) == asFloat(b.height); }

// Dimensions are rounded on the way in, so boxing, which stores 32-bit floats, loses nothing more.
GADAdSize make(CGFloat width, CGFloat height, std::uint32_t flags) {
    return GADAdSize{CGSizeMake(asFloat(width), asFloat(height)), flags};
}

// The flags must be zero as well: a size with a standard width and height but the custom flag is
// not standard.
bool isStandard(GADAdSize size) {
    if (size.flags != 0) return false;
    for (const GADAdSize* s : kStandardSizes) {
        if (sameSize(s->size, size.size)) return true;
    }
    return false;
}

}  // namespace

GADAdSize GADAdSizeForCGSize(CGSize size) {
    if (sameSize(size, kGADAdSizeInvalid.size)) return kGADAdSizeInvalid;
    for (const GADAdSize* s : kStandardSizes) {
        // Returns the constant itself, so the result has its exact numbers and no custom flag.
        if (sameSize(size, s->size)) return *s;
    }
    return make(size.width, size.height, GADAdSizeFlagCustom);
}

// With 0 by 0, GADAdSizeToCGSize takes the width from the key window; with either one non-zero it
// returns the pair as given.
GADAdSize GADAdSizeMakeFluid(CGFloat width, CGFloat height) { return make(width, height, GADAdSizeFlagFluid); }

bool GADAdSizeIsEqual(GADAdSize a, GADAdSize b) { return a.flags == b.flags && sameSize(a.size, b.size); }

bool GADAdSizeIsFluid(GADAdSize size) { return (size.flags & GADAdSizeFlagFluid) != 0; }
bool GADAdSizeIsFullWidth(GADAdSize size) { return (size.flags & GADAdSizeFlagFullWidth) != 0; }
bool GADAdSizeIsAutoHeight(GADAdSize size) { return (size.flags & GADAdSizeFlagAutoHeight) != 0; }

// Works only from its arguments, which describe the screen held upright. A 320 by 568 phone gives
// 320 by 50, or 568 by 32 with the landscape flag. A 768 by 1024 pad gives 768 by 90, or 768 by 66
// with the skinny flag, which phones ignore. Other idioms, or a missing full-width flag, give
// zero.
CGSize GADSmartBannerSize(std::uint32_t flags, long idiom, CGFloat portraitWidth, CGFloat portraitHeight) {
    if (!(flags & GADAdSizeFlagFullWidth)) return CGSizeZero;
    const bool landscape = (flags & GADAdSizeFlagLandscape) != 0;
    const CGFloat width = landscape ? portraitHeight : portraitWidth;
    if (idiom == static_cast<long>(UIUserInterfaceIdiom::Phone)) return CGSizeMake(width, landscape ? 32 : 50);
    if (idiom == static_cast<long>(UIUserInterfaceIdiom::Pad)) {
        return CGSizeMake(width, (flags & GADAdSizeFlagSkinny) ? 66 : 90);
    }
    return CGSizeZero;
}

// The order of the tests decides for sizes with several flags: fluid wins over full width, and
// full width over custom.
CGSize GADAdSizeToCGSize(GADAdSize size) {
    if (isStandard(size)) return CGSizeMake(size.size.width, size.size.height);
    if (GADAdSizeIsFluid(size)) {
        if (size.size.width != 0 || size.size.height != 0) return size.size;
        auto application = UIApplication::sharedApplication();
        auto window = application->keyWindow();
        // Without a key window the width is 0 and the result is 0 by 1.
        const CGRect bounds = window ? window->bounds() : CGRectZero;
        CGFloat width = bounds.size.width;
        const auto orientation = static_cast<int>(application->statusBarOrientation());
        // Before iOS 8 a window's bounds did not turn with the interface. In the landscape
        // orientations, 3 and 4, the visible width is therefore the bounds' height.
        if (!GADDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(8, 0, 0) && (orientation == 3 || orientation == 4)) {
            width = bounds.size.height;
        }
        return CGSizeMake(width, 1.0);
    }
    if (GADAdSizeIsFullWidth(size)) {
        const CGRect portrait = GADDevice::sharedInstance()->standardizedPortraitScreenBounds();
        const CGSize smart =
            GADSmartBannerSize(size.flags, static_cast<long>(UIDevice::currentDevice()->userInterfaceIdiom()),
                               portrait.size.width, portrait.size.height);
        if (GADAdSizeIsAutoHeight(size)) return smart;
        // The width comes from the screen and the height from the caller: height 100 on an upright
        // phone 320 wide gives 320 by 100. With neither flag there is no source for a height,
        // hence the zero below.
        if (size.flags & GADAdSizeFlagCustom) return CGSizeMake(smart.width, size.size.height);
        return CGSizeZero;
    }
    if (size.flags & GADAdSizeFlagCustom) return size.size;
    return CGSizeZero;
}

// `error` may be null and is written only on failure.
bool GADAdSizeIsValid(GADAdSize size, NSError* error) {
    if (GADAdSizeIsEqual(size, kGADAdSizeInvalid)) {
        if (error) *error = gad_errorWithCode(GADInternalErrorCodeInvalidArgument, std::string("Invalid ad size."));
        return false;
    }
    // Fluid sizes pass without being measured against the screen.
    if (GADAdSizeIsFluid(size)) return true;
    const CGSize cg = GADAdSizeToCGSize(size);
    const CGSize screen = GADDevice::sharedInstance()->standardizedPortraitScreenBounds().size;
    const CGFloat w = std::fabs(cg.width), h = std::fabs(cg.height);
    // Fitting in either orientation is enough. On a 320 by 568 screen, 480 by 300 passes through
    // the second pair, while 400 by 400 fails both.
    if ((w <= screen.width && h <= screen.height) || (w <= screen.height && h <= screen.width)) return true;
    if (error) {
        *error = gad_errorWithCode(
            GADInternalErrorCodeInvalidArgument,
            stringWithFormat("Not enough space to show ad with custom size, %@. Please use a size that fits the "
                             "current screen bounds of %@.",
                             NSStringFromCGSize(cg), NSStringFromCGSize(screen)));
    }
    return false;
}

std::string GADAdSizeDescription(GADAdSize size) {
    // Exact constants come first, since the flag tests below would otherwise describe some of them
    // in general terms.
    for (const auto& named : kNamedSizes) {
        if (GADAdSizeIsEqual(*named.size, size)) return named.name;
    }
    // Leaves out the stored width, as a full-width size takes its width from the screen.
    if (GADAdSizeIsFullWidth(size)) return stringWithFormat("Full width GADAdSize with height: %f", size.size.height);
    if (size.flags & GADAdSizeFlagCustom) return stringWithFormat("Custom GADAdSize: %@", NSStringFromCGSize(size.size));
    if (GADAdSizeIsFluid(size)) return stringWithFormat("Fluid GADAdSize: %@", NSStringFromCGSize(size.size));
    return stringWithFormat("GADAdSize: %@, %lx", NSStringFromCGSize(size.size), static_cast<unsigned long>(size.flags));
}

std::shared_ptr<NSValue> GADAdSizeBoxValue(GADAdSize size) {
    // The structure's own layout: two 32-bit floats, then the 32-bit flags.
    const float width = asFloat(size.size.width), height = asFloat(size.size.height);
    std::vector<std::uint8_t> bytes(12);
    std::memcpy(bytes.data(), &width, 4);
    std::memcpy(bytes.data() + 4, &height, 4);
    std::memcpy(bytes.data() + 8, &size.flags, 4);
    // GADAdSizeUnboxValue accepts only this type string with exactly 12 bytes, so the two
    // functions must change together.
    return std::make_shared<NSValue>(kGADAdSizeObjCType, std::move(bytes));
}

GADAdSize GADAdSizeUnboxValue(const std::shared_ptr<NSValue>& value) {
    // Checking the length here keeps the copies below within the buffer.
    if (!value || value->objCType() != kGADAdSizeObjCType || value->bytes().size() != 12) return kGADAdSizeInvalid;
    float width = 0, height = 0;
    std::uint32_t flags = 0;
    std::memcpy(&width, value->bytes().data(), 4);
    std::memcpy(&height, value->bytes().data() + 4, 4);
    std::memcpy(&flags, value->bytes().data() + 8, 4);
    return GADAdSize{CGSizeMake(width, height), flags};
}

// Reads text such as "320x50": the x becomes a comma and braces are added, so CGSizeFromString
// sees "{320,50}". Only a lower-case x is replaced. Missing text gives zero.
CGSize GADCGSizeFromSizeString(const std::optional<std::string>& text) {
    if (!text) return CGSizeZero;
    std::string commas = *text;
    for (char& c : commas) {
        if (c == 'x') c = ',';
    }
    const CGSize size = CGSizeFromString("{" + commas + "}");
    // A width or height beyond what a float holds is no size either.
    if (!std::isfinite(asFloat(size.width)) || !std::isfinite(asFloat(size.height))) return CGSizeZero;
    return size;
}
