#pragma once

#include <string>
#include <string_view>

#include "platform/coregraphics/CGGeometry.h"

// Insets from a rectangle's four edges (positive values shrink it).
struct UIEdgeInsets {
    CGFloat top = 0;
    CGFloat left = 0;
    CGFloat bottom = 0;
    CGFloat right = 0;
    friend bool operator==(const UIEdgeInsets&, const UIEdgeInsets&) = default;
};

inline UIEdgeInsets UIEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
    return {top, left, bottom, right};
}

inline constexpr UIEdgeInsets UIEdgeInsetsZero{};

inline CGRect UIEdgeInsetsInsetRect(CGRect rect, UIEdgeInsets insets) {
    rect = CGRectStandardize(rect);
    return CGRectMake(rect.origin.x + insets.left, rect.origin.y + insets.top,
                      rect.size.width - insets.left - insets.right, rect.size.height - insets.top - insets.bottom);
}

// "{width, height}" with the shortest number texts, as the platform writes them.
std::string NSStringFromCGSize(CGSize size);
// Reads "{width, height}"; anything it cannot read (or a number that is not
// finite) gives the zero size.
CGSize CGSizeFromString(std::string_view text);
