#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

// An immutable bitmap: 8 bits per component, 32 bits per pixel, in the
// native layout of the drawing engine (32-bit words 0xAARRGGBB with
// premultiplied alpha; opaque bitmaps ignore the alpha byte). Rows run from
// the top of the picture down. An image knows nothing of orientation: that is
// the business of UIImage.
class CGImage;
using CGImageRef = std::shared_ptr<CGImage>;

// The platform's alpha-info values (the low bits of a bitmap-info word), of
// which bitmaps here use two: premultiplied-first and none-skip-first.
enum CGImageAlphaInfo : std::uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
};

// Bitmaps wider or taller than this cannot be drawn by the engine underneath,
// so nothing creates them.
inline constexpr std::size_t kCGImageMaxDimension = 32767;

class CGImage {
public:
    // One pixel with straight (not premultiplied) alpha.
    struct Pixel {
        std::uint8_t r = 0, g = 0, b = 0, a = 0;
        friend bool operator==(const Pixel&, const Pixel&) = default;
        friend std::ostream& operator<<(std::ostream& os, const Pixel& p);
    };

    ~CGImage();
    CGImage(const CGImage&) = delete;
    CGImage& operator=(const CGImage&) = delete;

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t bytesPerRow() const { return stride_; }
    bool isOpaque() const { return opaque_; }

    // Inspection: the pixel at column x of row y (row 0 is the top), or a
    // zero pixel outside the bitmap.
    Pixel pixelAt(std::size_t x, std::size_t y) const;

    // Builds a bitmap from rows of straight-alpha RGBA bytes (4 × width per
    // row, top row first); nullptr when the sizes do not fit.
    static CGImageRef createWithRGBA(std::size_t width, std::size_t height, const std::vector<std::uint8_t>& rgba);

    // Takes over an image surface of the drawing engine (one reference);
    // nullptr, with the reference dropped, when the surface is unusable.
    static CGImageRef adoptSurface(cairo_surface_t* surface);
    // The surface, to draw from; callers never write to it.
    cairo_surface_t* surface() const { return surface_; }

private:
    explicit CGImage(cairo_surface_t* surface);

    cairo_surface_t* surface_;
    std::size_t width_, height_, stride_;
    bool opaque_;
};

std::size_t CGImageGetWidth(const CGImageRef& image);
std::size_t CGImageGetHeight(const CGImageRef& image);
std::size_t CGImageGetBytesPerRow(const CGImageRef& image);
std::size_t CGImageGetBitsPerComponent(const CGImageRef& image);
std::size_t CGImageGetBitsPerPixel(const CGImageRef& image);
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& image);
