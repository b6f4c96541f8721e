/*
 * Keeps a stack of drawing contexts, shared through the current device, whose top is where UIKit
 * drawing goes. Begin and end handle bitmap contexts made here, push and pop those supplied by a
 * caller. Each removes only its own kind from the top, so a mismatched call leaves the stack as it
 * is.
 */
#include "platform/uikit/UIGraphics.h"

#include <cmath>
#include <vector>

#include "platform/sim/Device.h"
#include "platform/uikit/UIImage.h"

namespace {

struct UIGraphicsContextStack {
    struct Entry {
        CGContextRef context;  // null for an image context that could not be made
        CGFloat scale = 1;
        // Decides whether end or pop may remove the entry, and whether an image can be made from
        // it.
        bool imageContext = false;
    };
    std::vector<Entry> entries;
};

UIGraphicsContextStack& stack() { return *Device::require("UIGraphics").shared<UIGraphicsContextStack>(); }

// Pixels for a length in points; a hair of slack so that 767.9999999 from
// floating-point arithmetic stays 768.
std::size_t pixelsFor(CGFloat points, CGFloat scale) {
    CGFloat px = std::ceil(points * scale - 1e-6);
    // Zero means no usable bitmap: not finite, under one pixel or over the limit. Otherwise part
    // of a pixel counts as a whole one: 10.2 points at scale 2 are 20.4, so 21.
    if (!std::isfinite(px) || px < 1 || px > static_cast<CGFloat>(kCGImageMaxDimension)) return 0;
    return static_cast<std::size_t>(px);
}

}  // namespace

void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1.0); }

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale) {
    Device& device = Device::require("UIGraphicsBeginImageContext");
    // Written as a negation so that NaN is caught along with zero and negative scales.
    if (!(scale > 0) || !std::isfinite(scale)) scale = device.facts().screenScale;
    UIGraphicsContextStack::Entry entry{nullptr, scale, true};
    std::size_t w = pixelsFor(size.width, scale), h = pixelsFor(size.height, scale);
    if (w && h) {
        entry.context = CGBitmapContextCreate(
            nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(),
            (opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst) | kCGBitmapByteOrder32Host);
        if (entry.context) {
            // Points, origin at the top left.
            CGContextTranslateCTM(entry.context, 0, static_cast<CGFloat>(h));
            // Together with the translation this maps y to h - scale * y. At scale 2 and 200
            // pixels high, y 0 lands on 200, the top edge, and y 100 on 0.
            CGContextScaleCTM(entry.context, scale, -scale);
        }
    }
    stack().entries.push_back(std::move(entry));
}

CGContextRef UIGraphicsGetCurrentContext() {
    auto& s = stack();
    return s.entries.empty() ? nullptr : s.entries.back().context;
}

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext() {
    auto& s = stack();
    if (s.entries.empty() || !s.entries.back().imageContext || !s.entries.back().context) return nullptr;
    const auto& top = s.entries.back();
    return UIImage::imageWithCGImageScaleOrientation(CGBitmapContextCreateImage(top.context), top.scale,
                                                     UIImageOrientation::Up);
}

void UIGraphicsEndImageContext() {
    auto& s = stack();
    if (!s.entries.empty() && s.entries.back().imageContext) s.entries.pop_back();
}

void UIGraphicsPushContext(const CGContextRef& context) { stack().entries.push_back({context, 1, false}); }

void UIGraphicsPopContext() {
    auto& s = stack();
    if (!s.entries.empty() && !s.entries.back().imageContext) s.entries.pop_back();
}
