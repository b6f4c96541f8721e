#pragma once

#include <cairo.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/coregraphics/CGImage.h"

// Drawing into bitmaps. A bitmap context's user space has its origin at the
// bottom left with y growing upwards, as on the platform; CGContextDrawImage
// draws a bitmap upright in that space (its top row at the rectangle's
// larger y). UIKit's image contexts (UIGraphics.h) flip this once more so
// that their origin is at the top left.

class CGColorSpace {
public:
    // The platform's numbering of the models colours can be in.
    enum class Model { Monochrome = 0, RGB = 1, Pattern = 6 };
    explicit CGColorSpace(Model m) : model_(m) {}
    Model model() const { return model_; }

private:
    Model model_;
};
using CGColorSpaceRef = std::shared_ptr<CGColorSpace>;
CGColorSpaceRef CGColorSpaceCreateDeviceRGB();

using CGBitmapInfo = std::uint32_t;
inline constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
inline constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
inline constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Little = 1 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Big = 3 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 4 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Host =
    std::endian::native == std::endian::little ? kCGBitmapByteOrder32Little : kCGBitmapByteOrder32Big;

enum CGInterpolationQuality : int {
    kCGInterpolationDefault = 0,
    kCGInterpolationNone = 1,
    kCGInterpolationLow = 2,
    kCGInterpolationHigh = 3,
    kCGInterpolationMedium = 4,
};

// The platform's numbering; the plus-darker mode (26) has no counterpart in
// the engine underneath and is not offered.
enum CGBlendMode : int {
    kCGBlendModeNormal = 0,
    kCGBlendModeMultiply,
    kCGBlendModeScreen,
    kCGBlendModeOverlay,
    kCGBlendModeDarken,
    kCGBlendModeLighten,
    kCGBlendModeColorDodge,
    kCGBlendModeColorBurn,
    kCGBlendModeSoftLight,
    kCGBlendModeHardLight,
    kCGBlendModeDifference,
    kCGBlendModeExclusion,
    kCGBlendModeHue,
    kCGBlendModeSaturation,
    kCGBlendModeColor,
    kCGBlendModeLuminosity,
    kCGBlendModeClear,
    kCGBlendModeCopy,
    kCGBlendModeSourceIn,
    kCGBlendModeSourceOut,
    kCGBlendModeSourceAtop,
    kCGBlendModeDestinationOver,
    kCGBlendModeDestinationIn,
    kCGBlendModeDestinationOut,
    kCGBlendModeDestinationAtop,
    kCGBlendModeXOR,
    kCGBlendModePlusLighter = 27,
};

// A bitmap context. Code draws through the CGContext... and CGBitmapContext...
// functions below; the members are their machinery.
class CGContext {
public:
    struct GState {
        CGAffineTransform ctm;
        CGFloat fill[4] = {0, 0, 0, 1};
        CGFloat alpha = 1;
        CGBlendMode blendMode = kCGBlendModeNormal;
        CGInterpolationQuality interpolation = kCGInterpolationDefault;
    };

    ~CGContext();
    CGContext(const CGContext&) = delete;
    CGContext& operator=(const CGContext&) = delete;

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t bytesPerRow() const { return stride_; }
    bool isOpaque() const { return opaque_; }
    // The pixels, for the caller to read and write directly. From then on
    // every image made of this context is a copy.
    void* exposeData();

    GState& gstate() { return state_; }
    // Makes the engine's state match the graphics state; false when the
    // current transform cannot draw anything (not invertible).
    bool prepare();
    cairo_t* cairo() const { return cr_; }
    cairo_surface_t* surface() const { return surface_; }
    void save() { saved_.push_back(state_); }
    void restore();

    // A snapshot of the pixels as an image.
    CGImageRef createImage();

    static std::shared_ptr<CGContext> createBitmap(void* data, std::size_t width, std::size_t height,
                                                   std::size_t bytesPerRow, bool opaque);

private:
    // Memory of the context's own, shared with the images made of it until
    // the context draws again (the common case: draw, take the image, close
    // the context, and no pixel is ever copied).
    struct PixelBuffer {
        unsigned char* bytes = nullptr;
        ~PixelBuffer();
    };

    CGContext() = default;
    bool attachSurface();
    bool makeWritable();

    std::shared_ptr<PixelBuffer> owned_;
    bool exposed_ = false;
    void* data_ = nullptr;
    std::size_t width_ = 0, height_ = 0, stride_ = 0;
    bool opaque_ = false;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    GState state_;
    std::vector<GState> saved_;
};
using CGContextRef = std::shared_ptr<CGContext>;

// A context drawing into `data` (or into memory of its own, cleared, when
// data is null). Offered: 8 bits per component, RGB, alpha premultiplied-first
// or none-skip-first; caller-provided memory must use the host's 32-bit byte
// order. Anything else gives nullptr.
CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                                   std::size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo);
// The pixels, rows top first, in the host's 32-bit words 0xAARRGGBB.
void* CGBitmapContextGetData(const CGContextRef& c);
std::size_t CGBitmapContextGetWidth(const CGContextRef& c);
std::size_t CGBitmapContextGetHeight(const CGContextRef& c);
std::size_t CGBitmapContextGetBytesPerRow(const CGContextRef& c);
// A copy of what the context holds now.
CGImageRef CGBitmapContextCreateImage(const CGContextRef& c);

// Every operation below does nothing on a null context.
void CGContextSaveGState(const CGContextRef& c);
void CGContextRestoreGState(const CGContextRef& c);

void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy);
void CGContextRotateCTM(const CGContextRef& c, CGFloat angle);
void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform t);
// User space to the bitmap's y-up pixel space.
CGAffineTransform CGContextGetCTM(const CGContextRef& c);

void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality q);
CGInterpolationQuality CGContextGetInterpolationQuality(const CGContextRef& c);
void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha);
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode);
void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a);

void CGContextFillRect(const CGContextRef& c, CGRect rect);
void CGContextClearRect(const CGContextRef& c, CGRect rect);
void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image);
