/*
 * Wraps a cairo image surface as a shared, read-only bitmap and converts between its premultiplied
 * words and straight-alpha bytes. Images come into being through adoptSurface, which checks the
 * surface and takes over the caller's reference; createWithRGBA fills a new surface and ends there
 * too. The image holds that reference until its destructor drops it. The free functions at the end
 * accept a null image.
 */
#include "platform/coregraphics/CGImage.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace {

// The stride is in bytes and is asked of cairo, not assumed. Copying with memcpy reads the word in
// host byte order without an aligned pointer cast. Callers check x and y first.
std::uint32_t wordAt(cairo_surface_t* s, std::size_t x, std::size_t y) {
    const unsigned char* row = cairo_image_surface_get_data(s) + y * static_cast<std::size_t>(cairo_image_surface_get_stride(s));
    std::uint32_t w;
    std::memcpy(&w, row + 4 * x, 4);
    return w;
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const CGImage::Pixel& p) {
    return os << "rgba(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
}

// Takes the reference without adding one, and reads the size and format once, so the surface must
// already have passed adoptSurface's checks.
CGImage::CGImage(cairo_surface_t* surface)
    : surface_(surface),
      width_(static_cast<std::size_t>(cairo_image_surface_get_width(surface))),
      height_(static_cast<std::size_t>(cairo_image_surface_get_height(surface))),
      stride_(static_cast<std::size_t>(cairo_image_surface_get_stride(surface))),
      opaque_(cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) {}

CGImage::~CGImage() { cairo_surface_destroy(surface_); }

CGImageRef CGImage::adoptSurface(cairo_surface_t* surface) {
    if (!surface) return nullptr;
    // The reference is consumed on failure as well, so a caller must not destroy the surface after
    // this call whatever it returns.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32 &&
         cairo_image_surface_get_format(surface) != CAIRO_FORMAT_RGB24) ||
        cairo_image_surface_get_width(surface) <= 0 || cairo_image_surface_get_height(surface) <= 0) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Finishes pending drawing so that the pixel memory is current before anyone reads it
    // directly.
    cairo_surface_flush(surface);
    return CGImageRef(new CGImage(surface));
}

CGImage::Pixel CGImage::pixelAt(std::size_t x, std::size_t y) const {
    if (x >= width_ || y >= height_) return {};
    std::uint32_t w = wordAt(surface_, x, y);
    auto a = static_cast<std::uint8_t>(opaque_ ? 0xFF : w >> 24);
    auto r = static_cast<std::uint8_t>(w >> 16), g = static_cast<std::uint8_t>(w >> 8), b = static_cast<std::uint8_t>(w);
    // Fully transparent pixels carry no colour, and this also keeps the division below from
    // dividing by zero.
    if (a == 0) return {0, 0, 0, 0};
    // Adding half of alpha rounds to nearest: 100 at alpha 128 gives (25500 + 64) / 128 = 199. The
    // cap covers words whose colour exceeds their alpha.
    auto straight = [a](std::uint8_t c) { return static_cast<std::uint8_t>(std::min(255u, (c * 255u + a / 2u) / a)); };
    return {straight(r), straight(g), straight(b), a};
}

CGImageRef CGImage::createWithRGBA(std::size_t width, std::size_t height, const std::vector<std::uint8_t>& rgba) {
    if (width == 0 || height == 0 || width > kCGImageMaxDimension || height > kCGImageMaxDimension ||
        rgba.size() != width * height * 4)
        return nullptr;
    bool opaque = true;
    // One alpha byte below 255 is enough to need the format with alpha.
    for (std::size_t i = 3; i < rgba.size(); i += 4) opaque = opaque && rgba[i] == 0xFF;
    cairo_surface_t* s = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                    static_cast<int>(width), static_cast<int>(height));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(s));
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = &rgba[(y * width + x) * 4];
            std::uint32_t a = p[3];
            // Rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100. Reading that
            // back yields 199, so translucent colours may not survive exactly.
            auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            std::uint32_t w = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
            std::memcpy(data + y * stride + 4 * x, &w, 4);
        }
    }
    // cairo has to be told that its memory was written behind its back before the surface is drawn
    // from.
    cairo_surface_mark_dirty(s);
    return adoptSurface(s);
}

std::size_t CGImageGetWidth(const CGImageRef& image) { return image ? image->width() : 0; }
std::size_t CGImageGetHeight(const CGImageRef& image) { return image ? image->height() : 0; }
std::size_t CGImageGetBytesPerRow(const CGImageRef& image) { return image ? image->bytesPerRow() : 0; }
std::size_t CGImageGetBitsPerComponent(const CGImageRef& image) { return image ? 8 : 0; }
std::size_t CGImageGetBitsPerPixel(const CGImageRef& image) { return image ? 32 : 0; }
// A null image gives kCGImageAlphaNone, a value no real image here reports.
CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& image) {
    if (!image) return kCGImageAlphaNone;
    return image->isOpaque() ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst;
}
