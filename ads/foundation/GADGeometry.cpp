/*
 * Turns rectangles into dictionaries and into the interface orientation, and builds and tests
 * orientation masks. The two conversions ask the shared GADDevice for the system version, so its
 * version must have been read before they are called. The mask functions use no shared state.
 */
#include "ads/foundation/GADGeometry.h"

#include "ads/foundation/GADDevice.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"

Dictionary GADDictionaryFromRect(CGRect rect) {
    CGRect r = CGRectStandardize(rect);
    return Dictionary{{"x", Value(static_cast<float>(r.origin.x))},
                      {"y", Value(static_cast<float>(r.origin.y))},
                      {"w", Value(static_cast<float>(r.size.width))},
                      {"h", Value(static_cast<float>(r.size.height))}};
}

CGRect GADRectForOrientation(CGRect rect, long orientation, CGRect screenBounds) {
    if (GADDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(8, 0, 0)) return rect;
    // On a 320 by 480 screen, a rectangle at x 10, y 20, sized 100 by 50, leaves a right gap of
    // 210 and a bottom gap of 410. Orientation 3 turns it into x 20, y 210, 50 by 100.
    const CGFloat rightGap = screenBounds.size.width - CGRectGetMaxX(rect);
    const CGFloat bottomGap = screenBounds.size.height - CGRectGetMaxY(rect);
    const CGFloat w = rect.size.width, h = rect.size.height;
    switch (orientation) {
    case 2: return CGRectMake(rightGap, bottomGap, w, h);
    case 3: return CGRectMake(CGRectGetMinY(rect), rightGap, h, w);
    case 4: return CGRectMake(bottomGap, CGRectGetMinX(rect), h, w);
    default: return rect;
    }
}

CGRect GADRectInInterfaceOrientation(CGRect rect) {
    if (GADDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(8, 0, 0)) return rect;
    auto orientation = UIApplication::sharedApplication()->statusBarOrientation();
    return GADRectForOrientation(rect, static_cast<long>(orientation), UIScreen::mainScreen()->bounds());
}

// Bit n stands for orientation n: 6 has bits 1 and 2, 24 has bits 3 and 4, and 30 has all four.
unsigned GADOrientationMaskFromString(std::string_view word) {
    if (word == "any") return 30;
    if (word == "portrait") return 6;
    if (word == "landscape") return 24;
    return 0;
}

bool GADOrientationMaskContainsOrientation(unsigned mask, long orientation) {
    // A negative orientation would shift by a negative amount.
    if (orientation < 0 || orientation >= 32) return false;
    return (mask & (1u << orientation)) != 0;
}
