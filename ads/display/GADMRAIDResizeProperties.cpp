/*
 * Reads a page's resize request and does the geometry around it. The dictionary reader only
 * parses, so an object it returns may still hold unusable numbers; hasUsableGeometry and the frame
 * test are separate checks that the caller must make. The close square links the two halves: its
 * side is the smallest content allowed, and its place decides whether content may hang off the
 * screen.
 */
#include "ads/display/GADMRAIDResizeProperties.h"

#include <cmath>
#include <map>

#include "platform/foundation/NSStringFormat.h"
#include "platform/uikit/UIKitTypes.h"

namespace {

const std::map<std::string, std::int32_t, std::less<>> kClosePositionCodes = {
    {"top-right", GADMRAIDResizeProperties::TopRight},     {"top-center", GADMRAIDResizeProperties::TopCenter},
    {"top-left", GADMRAIDResizeProperties::TopLeft},       {"center", GADMRAIDResizeProperties::Center},
    {"bottom-right", GADMRAIDResizeProperties::BottomRight}, {"bottom-center", GADMRAIDResizeProperties::BottomCenter},
    {"bottom-left", GADMRAIDResizeProperties::BottomLeft},
};

// A page's value as text; anything but a string reads as empty.
std::string resizeText(const Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    const std::string* s = it != d.end() ? it->second.string() : nullptr;
    return s ? *s : std::string();
}

}  // namespace

std::shared_ptr<GADMRAIDResizeProperties> GADMRAIDResizeProperties::MRAIDResizePropertiesWithDictionary(
    const Dictionary& d) {
    // Only presence is tested. A key whose value is not a string passes here and is then read as
    // empty text.
    for (const char* key : {"width", "height", "offsetX", "offsetY", "customClosePosition", "allowOffscreen"}) {
        if (d.find(key) == d.end()) return nullptr;
    }
    auto p = std::make_shared<GADMRAIDResizeProperties>();
    p->size_ = CGSize{valueconv::stringDoubleValue(resizeText(d, "width")), valueconv::stringDoubleValue(resizeText(d, "height"))};
    p->offset_ = CGVector{valueconv::stringDoubleValue(resizeText(d, "offsetX")),
                          valueconv::stringDoubleValue(resizeText(d, "offsetY"))};
    // Names match exactly, case included, and anything unknown becomes top-right, so "Bottom-Left"
    // gives top-right. The codes stored are therefore always 0 to 6.
    auto code = kClosePositionCodes.find(resizeText(d, "customClosePosition"));
    p->customClosePosition_ = code != kClosePositionCodes.end() ? code->second : TopRight;
    p->allowOffscreen_ = valueconv::stringBoolValue(resizeText(d, "allowOffscreen"));
    return p;
}

std::string GADMRAIDResizeProperties::description() const {
    return stringWithFormatArgs("<%@: size %@x%@, offset (%@, %@), close %@, offscreen %@>",
                                {FormatArg(className()), FormatArg(valueconv::formatDouble(size_.width)),
                                 FormatArg(valueconv::formatDouble(size_.height)),
                                 FormatArg(valueconv::formatDouble(offset_.dx)), FormatArg(valueconv::formatDouble(offset_.dy)),
                                 FormatArg(static_cast<long>(customClosePosition_)), FormatArg(allowOffscreen_ ? "YES" : "NO")});
}

CGRect GADMRAIDResizeProperties::closeButtonRectForPositionContentFrame(long position, CGRect f) {
    const CGFloat side = kCloseButtonSide;
    // The mid and max values are origins of the square, already moved back by half or all of its
    // side. For a frame at (10, 20) of 300 by 250, x is 10, 135 or 260 and y is 20, 120 or 220, so
    // code 3 gives (135, 120) and code 4 gives (260, 220).
    const CGFloat minX = CGRectGetMinX(f), midX = CGRectGetMidX(f) - side / 2, maxX = CGRectGetMaxX(f) - side;
    const CGFloat minY = CGRectGetMinY(f), midY = CGRectGetMidY(f) - side / 2, maxY = CGRectGetMaxY(f) - side;
    switch (position) {
        case 0: return CGRectMake(maxX, minY, side, side);
        case 1: return CGRectMake(midX, minY, side, side);
        case 2: return CGRectMake(minX, minY, side, side);
        case 3: return CGRectMake(midX, midY, side, side);
        case 4: return CGRectMake(maxX, maxY, side, side);
        case 5: return CGRectMake(midX, maxY, side, side);
        case 6: return CGRectMake(minX, maxY, side, side);
        default: return CGRectMake(minX, minY, side, side);
    }
}

unsigned GADMRAIDResizeProperties::autoresizingMaskForClosePosition(long position) {
    constexpr unsigned left = UIViewAutoresizingFlexibleLeftMargin, right = UIViewAutoresizingFlexibleRightMargin;
    constexpr unsigned top = UIViewAutoresizingFlexibleTopMargin, bottom = UIViewAutoresizingFlexibleBottomMargin;
    // A flexible margin is the one that gives way, so each case names the sides opposite to those
    // the square sticks to: top-right frees left and bottom. A centred axis frees both of its
    // margins. The cases must stay in step with those of the square's rectangle above.
    switch (position) {
        case 0: return left | bottom;
        case 1: return left | right | bottom;
        case 2: return right | bottom;
        case 3: return left | right | top | bottom;
        case 4: return left | top;
        case 5: return left | right | top;
        case 6: return right | top;
        default: return 0;
    }
}

bool GADMRAIDResizeProperties::isContentFrameValidForBoundsAllowOffscreenClosePosition(CGRect content, CGRect bounds,
                                                                                      bool allowOffscreen,
                                                                                      long position) {
    const CGRect inner = allowOffscreen ? closeButtonRectForPositionContentFrame(position, content) : content;
    // A rectangle lies inside the bounds exactly when cutting it to them changes nothing; touching
    // an edge is fine. In bounds 320 wide, a 300-wide content at x = 100 is cut to 220 and
    // refused. With offscreen allowed, its top-left square, 100 to 150, fits across, but its
    // top-right one, 350 to 400, does not.
    return CGRectEqualToRect(CGRectIntersection(inner, bounds), inner);
}

bool GADMRAIDResizeProperties::hasUsableGeometry() const {
    // An infinite side would pass the size test below, and the offsets have no other test here, so
    // all four numbers are checked.
    for (CGFloat v : {size_.width, size_.height, offset_.dx, offset_.dy}) {
        if (!std::isfinite(v)) return false;
    }
    // Both sides must reach 50: 50 by 50 passes, 49 by 300 does not.
    return size_.width >= kCloseButtonSide && size_.height >= kCloseButtonSide;
}
