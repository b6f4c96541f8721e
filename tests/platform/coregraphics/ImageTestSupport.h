#pragma once

// Pictures for image tests: made by the test, compared pixel by pixel.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "platform/coregraphics/CGContext.h"
#include "platform/coregraphics/CGImage.h"
#include "platform/uikit/UIImage.h"

namespace imagetest {

// The platform's eight orientations, in their raw order.
inline constexpr UIImageOrientation kAllOrientations[] = {
    UIImageOrientation::Up,         UIImageOrientation::Down,         UIImageOrientation::Left,
    UIImageOrientation::Right,      UIImageOrientation::UpMirrored,   UIImageOrientation::DownMirrored,
    UIImageOrientation::LeftMirrored, UIImageOrientation::RightMirrored,
};

using Pixel = CGImage::Pixel;

inline constexpr Pixel kRed{255, 0, 0, 255};
inline constexpr Pixel kGreen{0, 255, 0, 255};
inline constexpr Pixel kBlue{0, 0, 255, 255};
inline constexpr Pixel kYellow{255, 255, 0, 255};
inline constexpr Pixel kWhite{255, 255, 255, 255};
inline constexpr Pixel kBlack{0, 0, 0, 255};
inline constexpr Pixel kClear{0, 0, 0, 0};

inline CGImageRef makeImage(std::size_t w, std::size_t h, const std::function<Pixel(std::size_t, std::size_t)>& at) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(w * h * 4);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            Pixel p = at(x, y);
            rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
        }
    }
    return CGImage::createWithRGBA(w, h, rgba);
}

// Big pictures quickly: four quadrants of solid colour (top left red, top
// right green, bottom left blue, bottom right yellow), drawn by the engine.
inline CGImageRef makeQuadrants(std::size_t w, std::size_t h) {
    auto ctx = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Host);
    const double W = static_cast<double>(w), H = static_cast<double>(h);
    struct Q {
        CGRect r;  // in the context's y-up space
        Pixel p;
    } quads[] = {{CGRectMake(0, H / 2, W / 2, H / 2), kRed},
                 {CGRectMake(W / 2, H / 2, W / 2, H / 2), kGreen},
                 {CGRectMake(0, 0, W / 2, H / 2), kBlue},
                 {CGRectMake(W / 2, 0, W / 2, H / 2), kYellow}};
    for (const auto& q : quads) {
        CGContextSetRGBFillColor(ctx, q.p.r / 255.0, q.p.g / 255.0, q.p.b / 255.0, 1);
        CGContextFillRect(ctx, q.r);
    }
    return CGBitmapContextCreateImage(ctx);
}

// A picture of noise from a seed. Noise does not compress, so its PNG's size,
// and with it an item's chunk count, follows the pixel count.
inline std::shared_ptr<UIImage> noiseImage(std::size_t w, std::size_t h, bool alpha, unsigned seed,
                                           UIImageOrientation orientation = UIImageOrientation::Up) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> px(4 * w * h);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3 && !alpha) ? 255 : static_cast<std::uint8_t>(rng());
    return UIImage::imageWithCGImageScaleOrientation(CGImage::createWithRGBA(w, h, px), 1.0, orientation);
}

// Where the bitmap's pixel (u, v) shows in the upright picture, for a
// bitmap of w × h pixels, by what each orientation means: Right is a photo
// taken with the phone held upright, whose bitmap must turn a quarter
// clockwise; the mirrored ones are flipped across the named axis or diagonal.
struct Position {
    std::size_t x, y;
};
inline Position shownAt(UIImageOrientation o, std::size_t u, std::size_t v, std::size_t w, std::size_t h) {
    switch (o) {
        case UIImageOrientation::Up: return {u, v};
        case UIImageOrientation::Down: return {w - 1 - u, h - 1 - v};
        case UIImageOrientation::Left: return {v, w - 1 - u};
        case UIImageOrientation::Right: return {h - 1 - v, u};
        case UIImageOrientation::UpMirrored: return {w - 1 - u, v};
        case UIImageOrientation::DownMirrored: return {u, h - 1 - v};
        case UIImageOrientation::LeftMirrored: return {v, u};
        case UIImageOrientation::RightMirrored: return {h - 1 - v, w - 1 - u};
    }
    return {u, v};
}

inline bool quarterTurned(UIImageOrientation o) {
    return o == UIImageOrientation::Left || o == UIImageOrientation::Right || o == UIImageOrientation::LeftMirrored ||
           o == UIImageOrientation::RightMirrored;
}

// The bitmap that, shown with orientation o, is the upright picture.
inline CGImageRef storedFor(const CGImageRef& upright, UIImageOrientation o) {
    const std::size_t W = upright->width(), H = upright->height();
    const std::size_t w = quarterTurned(o) ? H : W, h = quarterTurned(o) ? W : H;
    return makeImage(w, h, [&](std::size_t u, std::size_t v) {
        Position p = shownAt(o, u, v, w, h);
        return upright->pixelAt(p.x, p.y);
    });
}

// A 4 × 2 picture whose eight pixels all differ, corners most of all.
inline CGImageRef asymmetricPicture() {
    return makeImage(4, 2, [](std::size_t x, std::size_t y) {
        if (x == 0 && y == 0) return kRed;
        if (x == 3 && y == 0) return kGreen;
        if (x == 0 && y == 1) return kBlue;
        if (x == 3 && y == 1) return kYellow;
        auto c = static_cast<std::uint8_t>(40 + 60 * x + 20 * y);
        return Pixel{c, c, c, 255};
    });
}

inline ::testing::AssertionResult samePixels(const CGImageRef& actual, const CGImageRef& expected, int tolerance = 0) {
    if (!actual) return ::testing::AssertionFailure() << "no image";
    if (actual->width() != expected->width() || actual->height() != expected->height())
        return ::testing::AssertionFailure() << "size " << actual->width() << "x" << actual->height() << ", expected "
                                             << expected->width() << "x" << expected->height();
    for (std::size_t y = 0; y < expected->height(); ++y) {
        for (std::size_t x = 0; x < expected->width(); ++x) {
            Pixel a = actual->pixelAt(x, y), e = expected->pixelAt(x, y);
            auto off = [tolerance](int p, int q) { return p - q > tolerance || q - p > tolerance; };
            if (off(a.r, e.r) || off(a.g, e.g) || off(a.b, e.b) || off(a.a, e.a))
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << a << ", expected " << e;
        }
    }
    return ::testing::AssertionSuccess();
}

inline bool near(const Pixel& a, const Pixel& b, int tolerance) {
    auto off = [tolerance](int p, int q) { return p - q > tolerance || q - p > tolerance; };
    return !off(a.r, b.r) && !off(a.g, b.g) && !off(a.b, b.b) && !off(a.a, b.a);
}

}  // namespace imagetest
