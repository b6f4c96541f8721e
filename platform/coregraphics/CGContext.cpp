/*
 * Draws rectangles and images into bitmap memory through cairo and hands the pixels out as images.
 * A drawing call runs prepare, then clips and paints between cairo_save and cairo_restore, then
 * flushes and calls didDraw. prepare has to come first because it separates the pixels from images
 * that share them and loads the transform and blend mode; didDraw comes last because it copies the
 * result into the red-first mirror, if there is one. The graphics state is kept in the context
 * itself, and cairo's own state is set anew for each draw.
 */
#include "platform/coregraphics/CGContext.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <new>
#include <vector>
#include <cstdlib>
#include <cstring>

namespace {

// Between the engine's native 0xAARRGGBB pixel and the four bytes red, green,
// blue, alpha read as one native word: on a little-endian machine that word
// is 0xAABBGGRR, so each way is a swap of the red and blue bytes.
static_assert(std::endian::native == std::endian::little, "byte-ordered bitmaps assume a little-endian machine");
// Alpha and green stay in place: 0xFF112233 becomes 0xFF332211, and a second swap gives the first
// value back.
constexpr std::uint32_t swapRedAndBlue(std::uint32_t p) {
    return (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
}

// A value outside the listed modes is drawn as normal source-over.
cairo_operator_t operatorFor(CGBlendMode m) {
    switch (m) {
        case kCGBlendModeNormal: return CAIRO_OPERATOR_OVER;
        case kCGBlendModeMultiply: return CAIRO_OPERATOR_MULTIPLY;
        case kCGBlendModeScreen: return CAIRO_OPERATOR_SCREEN;
        case kCGBlendModeOverlay: return CAIRO_OPERATOR_OVERLAY;
        case kCGBlendModeDarken: return CAIRO_OPERATOR_DARKEN;
        case kCGBlendModeLighten: return CAIRO_OPERATOR_LIGHTEN;
        case kCGBlendModeColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
        case kCGBlendModeColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
        case kCGBlendModeSoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
        case kCGBlendModeHardLight: return CAIRO_OPERATOR_HARD_LIGHT;
        case kCGBlendModeDifference: return CAIRO_OPERATOR_DIFFERENCE;
        case kCGBlendModeExclusion: return CAIRO_OPERATOR_EXCLUSION;
        case kCGBlendModeHue: return CAIRO_OPERATOR_HSL_HUE;
        case kCGBlendModeSaturation: return CAIRO_OPERATOR_HSL_SATURATION;
        case kCGBlendModeColor: return CAIRO_OPERATOR_HSL_COLOR;
        case kCGBlendModeLuminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
        case kCGBlendModeClear: return CAIRO_OPERATOR_CLEAR;
        case kCGBlendModeCopy: return CAIRO_OPERATOR_SOURCE;
        case kCGBlendModeSourceIn: return CAIRO_OPERATOR_IN;
        case kCGBlendModeSourceOut: return CAIRO_OPERATOR_OUT;
        case kCGBlendModeSourceAtop: return CAIRO_OPERATOR_ATOP;
        case kCGBlendModeDestinationOver: return CAIRO_OPERATOR_DEST_OVER;
        case kCGBlendModeDestinationIn: return CAIRO_OPERATOR_DEST_IN;
        case kCGBlendModeDestinationOut: return CAIRO_OPERATOR_DEST_OUT;
        case kCGBlendModeDestinationAtop: return CAIRO_OPERATOR_DEST_ATOP;
        case kCGBlendModeXOR: return CAIRO_OPERATOR_XOR;
        case kCGBlendModePlusLighter: return CAIRO_OPERATOR_ADD;
    }
    return CAIRO_OPERATOR_OVER;
}

cairo_filter_t filterFor(CGInterpolationQuality q) {
    switch (q) {
        case kCGInterpolationNone: return CAIRO_FILTER_NEAREST;
        case kCGInterpolationLow: return CAIRO_FILTER_BILINEAR;
        case kCGInterpolationHigh: return CAIRO_FILTER_BEST;
        case kCGInterpolationDefault:
        case kCGInterpolationMedium: return CAIRO_FILTER_GOOD;
    }
    return CAIRO_FILTER_GOOD;
}

// Takes an int so that out-of-range values can be tested. PlusLighter is checked by itself because
// it lies outside the run from Normal to XOR.
bool isValidBlendMode(int m) { return (m >= kCGBlendModeNormal && m <= kCGBlendModeXOR) || m == kCGBlendModePlusLighter; }

bool isFiniteValue(CGFloat v) { return std::isfinite(v); }

}  // namespace

CGColorSpaceRef CGColorSpaceCreateDeviceRGB() { return std::make_shared<CGColorSpace>(CGColorSpace::Model::RGB); }

// The surface points into the pixel buffer without owning it. The buffer is a member and goes only
// after this body has run, so the surface is dropped first.
CGContext::~CGContext() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

// The bytes come from calloc or malloc, hence free.
CGContext::PixelBuffer::~PixelBuffer() { std::free(bytes); }

std::shared_ptr<CGContext> CGContext::createBitmap(void* data, std::size_t width, std::size_t height,
                                                   std::size_t bytesPerRow, bool opaque) {
    std::shared_ptr<CGContext> c(new CGContext());
    c->width_ = width;
    c->height_ = height;
    c->stride_ = bytesPerRow;
    c->opaque_ = opaque;
    // Caller memory is drawn into directly and not owned, so it has to outlive the context. owned_
    // stays empty in that case, which later makes createImage copy.
    if (data) {
        c->data_ = data;
    } else {
        // Fresh zeroed pages from the system: nothing is written until drawn.
        c->owned_ = std::make_shared<PixelBuffer>();
        c->owned_->bytes = static_cast<unsigned char*>(std::calloc(bytesPerRow, height));
        if (!c->owned_->bytes) return nullptr;
        c->data_ = c->owned_->bytes;
    }
    return c->attachSurface() ? c : nullptr;
}

std::shared_ptr<CGContext> CGContext::createByteOrderedBitmap(void* data, std::size_t width, std::size_t height,
                                                              std::size_t bytesPerRow) {
    // Cairo cannot draw in red-first byte order, so drawing goes to a private bitmap with tight
    // rows, and the mirror holds the converted pixels with the caller's row length.
    auto c = createBitmap(nullptr, width, height, 4 * width, false);
    if (!c) return nullptr;
    c->mirrorStride_ = bytesPerRow;
    if (data) {
        c->mirror_ = static_cast<unsigned char*>(data);
        // What the caller's memory holds already is the context's start. The
        // context's own pixels start zeroed, so zero pixels (most callers
        // hand in cleared memory) are left unwritten and their pages untouched.
        for (std::size_t y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(c->owned_->bytes + y * c->stride_);
            const unsigned char* src = c->mirror_ + y * bytesPerRow;
            for (std::size_t x = 0; x < width; ++x, src += 4) {
                std::uint32_t rgba;
                // Copied bytewise because this layout does not require rows aligned to four bytes.
                std::memcpy(&rgba, src, 4);
                if (rgba != 0) row[x] = swapRedAndBlue(rgba);
            }
        }
        // The pixels were written without cairo, which has to be told before it uses them again.
        cairo_surface_mark_dirty(c->surface_);
    } else {
        c->mirrorOwned_.assign(bytesPerRow * height, 0);
        c->mirror_ = c->mirrorOwned_.data();
    }
    return c;
}

// Converts the whole bitmap, however small the drawn area was, so each draw into a mirrored
// context costs width times height. Bytes past the last pixel of a mirror row are left alone.
void CGContext::didDraw() {
    if (!mirror_) return;
    cairo_surface_flush(surface_);
    const auto* base = static_cast<const unsigned char*>(data_);
    for (std::size_t y = 0; y < height_; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(base + y * stride_);
        unsigned char* dst = mirror_ + y * mirrorStride_;
        for (std::size_t x = 0; x < width_; ++x, dst += 4) {
            const std::uint32_t rgba = swapRedAndBlue(row[x]);
            std::memcpy(dst, &rgba, 4);
        }
    }
}

// Also called again when the pixels have moved to another buffer. The new cairo context starts
// with default settings, which is harmless because prepare loads the transform and operator before
// each draw.
bool CGContext::attachSurface() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = cairo_image_surface_create_for_data(static_cast<unsigned char*>(data_),
                                                   opaque_ ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                   static_cast<int>(width_), static_cast<int>(height_),
                                                   static_cast<int>(stride_));
    cr_ = cairo_create(surface_);
    return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS && cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

// The copy-on-write step. Images from createImage hold further references to the buffer, so a
// count above 1 means that drawing in place would change an image already handed out. Caller
// memory has no owned_ and is never replaced. If the allocation fails, the old buffer stays in
// use, untouched.
bool CGContext::makeWritable() {
    if (!owned_ || owned_.use_count() == 1) return true;
    auto fresh = std::make_shared<PixelBuffer>();
    fresh->bytes = static_cast<unsigned char*>(std::malloc(stride_ * height_));
    if (!fresh->bytes) return false;
    // Finishes pending drawing so that the copy includes it.
    cairo_surface_flush(surface_);
    std::memcpy(fresh->bytes, owned_->bytes, stride_ * height_);
    owned_ = std::move(fresh);
    // The surface still points at the old bytes, so it must be rebuilt along with data_.
    data_ = owned_->bytes;
    return attachSurface();
}

// Gives the caller a pointer to the pixels. Separating from existing images first keeps writes
// through it out of them. Setting exposed_ makes later images copies, since the caller may write
// at any time; with no new sharing, later draws do not swap the buffer and the pointer stays good
// while the context lives. A mirrored context hands out the mirror instead, and its private pixels
// stay shareable.
void* CGContext::exposeData() {
    if (mirror_) {
        didDraw();
        return mirror_;
    }
    if (!makeWritable()) return nullptr;
    exposed_ = true;
    cairo_surface_flush(surface_);
    return data_;
}

CGImageRef CGContext::createImage() {
    cairo_surface_flush(surface_);
    const cairo_format_t format = opaque_ ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    // The context's own, unexposed pixels are shared, not copied; the copy is put off until the
    // next draw calls makeWritable, and never happens if there is none.
    if (owned_ && !exposed_) {
        static cairo_user_data_key_t kBufferKey;
        cairo_surface_t* shared = cairo_image_surface_create_for_data(
            owned_->bytes, format, static_cast<int>(width_), static_cast<int>(height_), static_cast<int>(stride_));
        // This extra reference travels with the image's surface. It keeps the pixels alive after
        // the context is gone, and raises the count that makeWritable looks at.
        auto* hold = new std::shared_ptr<PixelBuffer>(owned_);
        if (cairo_surface_set_user_data(shared, &kBufferKey, hold,
                                        [](void* p) { delete static_cast<std::shared_ptr<PixelBuffer>*>(p); }) !=
            CAIRO_STATUS_SUCCESS) {
            // The surface did not take the reference, so its cleanup will not delete it.
            delete hold;
            cairo_surface_destroy(shared);
            return nullptr;
        }
        return CGImage::adoptSurface(shared);
    }
    // Caller memory and exposed pixels can change without the context noticing, so the image gets
    // its own copy.
    cairo_surface_t* copy = cairo_image_surface_create(format, static_cast<int>(width_), static_cast<int>(height_));
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    cairo_surface_flush(copy);
    auto* dst = cairo_image_surface_get_data(copy);
    auto dstStride = static_cast<std::size_t>(cairo_image_surface_get_stride(copy));
    const auto* src = static_cast<const unsigned char*>(data_);
    // Row by row, because the two strides can differ; padding at the end of a row is not copied.
    for (std::size_t y = 0; y < height_; ++y) std::memcpy(dst + y * dstStride, src + y * stride_, 4 * width_);
    cairo_surface_mark_dirty(copy);
    return CGImage::adoptSurface(copy);
}

// Readies cairo for one draw; on false the caller must skip the draw.
bool CGContext::prepare() {
    if (!makeWritable()) return false;
    const CGAffineTransform& t = state_.ctm;
    // A transform that cannot be inverted would put the cairo context into an error state, which
    // is permanent and would stop later draws too. The finite checks are needed beside the size
    // test because comparing NaN with 1e-12 is false and would let it through.
    CGFloat det = t.a * t.d - t.b * t.c;
    if (!isFiniteValue(t.a) || !isFiniteValue(t.b) || !isFiniteValue(t.c) || !isFiniteValue(t.d) || !isFiniteValue(t.tx) || !isFiniteValue(t.ty) ||
        !isFiniteValue(det) || std::fabs(det) < 1e-12)
        return false;
    // The engine's device space has y down; ours has it up.
    cairo_matrix_t user, flip, m;
    cairo_matrix_init(&user, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, static_cast<double>(height_));
    // Applies the user transform first, then the flip: in a bitmap 100 high, y = 10 ends up at 90.
    cairo_matrix_multiply(&m, &user, &flip);
    // A caller holding the pixel pointer may have written to it since the last draw.
    cairo_surface_mark_dirty(surface_);
    // Replaces the matrix, so nothing accumulates from one draw to the next.
    cairo_set_matrix(cr_, &m);
    cairo_set_operator(cr_, operatorFor(state_.blendMode));
    return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
}

void CGContext::restore() {
    if (saved_.empty()) return;  // unbalanced restore: nothing to go back to
    state_ = saved_.back();
    saved_.pop_back();
}

// Accepts 8-bit RGB in two families: alpha last in big-endian order, which gets a mirrored
// context, and alpha or a skipped byte first, which cairo draws directly. Other combinations give
// nullptr. A bytesPerRow of 0 asks for tight rows.
CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                                   std::size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo) {
    if (!space || space->model() != CGColorSpace::Model::RGB || bitsPerComponent != 8) return nullptr;
    if (width == 0 || height == 0 || width > kCGImageMaxDimension || height > kCGImageMaxDimension) return nullptr;
    auto alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
    auto order = bitmapInfo & kCGBitmapByteOrderMask;
    if (alpha == kCGImageAlphaPremultipliedLast && order == kCGBitmapByteOrder32Big) {
        if (bytesPerRow == 0) bytesPerRow = 4 * width;
        // Caps the bitmap at 1 GiB. Dividing avoids a product that could overflow: at a height of
        // 1024, a row may take up to 1048576 bytes.
        if (bytesPerRow < 4 * width || bytesPerRow > (1u << 30) / height) return nullptr;
        return CGContext::createByteOrderedBitmap(data, width, height, bytesPerRow);
    }
    if (alpha != kCGImageAlphaPremultipliedFirst && alpha != kCGImageAlphaNoneSkipFirst) return nullptr;
    if (order != kCGBitmapByteOrderDefault && order != kCGBitmapByteOrder32Host) return nullptr;
    // Caller memory is read back by the caller, so its layout must be the one
    // the engine writes; own memory is only read through this interface.
    if (data && order != kCGBitmapByteOrder32Host) return nullptr;
    if (bytesPerRow == 0) bytesPerRow = 4 * width;
    // Cairo works on these rows as 32-bit pixels, so the stride must be a multiple of 4; the
    // mirrored layout above has no such need.
    if (bytesPerRow < 4 * width || bytesPerRow % 4 != 0 || bytesPerRow > (1u << 30) / height) return nullptr;
    return CGContext::createBitmap(data, width, height, bytesPerRow, alpha == kCGImageAlphaNoneSkipFirst);
}

void* CGBitmapContextGetData(const CGContextRef& c) { return c ? c->exposeData() : nullptr; }
std::size_t CGBitmapContextGetWidth(const CGContextRef& c) { return c ? c->width() : 0; }
std::size_t CGBitmapContextGetHeight(const CGContextRef& c) { return c ? c->height() : 0; }
std::size_t CGBitmapContextGetBytesPerRow(const CGContextRef& c) { return c ? c->bytesPerRow() : 0; }

CGImageRef CGBitmapContextCreateImage(const CGContextRef& c) { return c ? c->createImage() : nullptr; }

void CGContextSaveGState(const CGContextRef& c) {
    if (c) c->save();
}
void CGContextRestoreGState(const CGContextRef& c) {
    if (c) c->restore();
}

void CGContextConcatCTM(const CGContextRef& c, CGAffineTransform t) {
    // The new transform goes in front, so it acts on points before the older ones: after a
    // translation by 10 and then a scale by 2, x = 1 becomes 2 and then 12.
    if (c) c->gstate().ctm = CGAffineTransformConcat(t, c->gstate().ctm);
}
void CGContextTranslateCTM(const CGContextRef& c, CGFloat tx, CGFloat ty) {
    CGContextConcatCTM(c, CGAffineTransformMakeTranslation(tx, ty));
}
void CGContextScaleCTM(const CGContextRef& c, CGFloat sx, CGFloat sy) {
    CGContextConcatCTM(c, CGAffineTransformMakeScale(sx, sy));
}
void CGContextRotateCTM(const CGContextRef& c, CGFloat angle) {
    CGContextConcatCTM(c, CGAffineTransformMakeRotation(angle));
}
CGAffineTransform CGContextGetCTM(const CGContextRef& c) { return c ? c->gstate().ctm : CGAffineTransformIdentity; }

void CGContextSetInterpolationQuality(const CGContextRef& c, CGInterpolationQuality q) {
    // A value outside the range leaves the earlier setting in place.
    if (c && q >= kCGInterpolationDefault && q <= kCGInterpolationMedium) c->gstate().interpolation = q;
}
CGInterpolationQuality CGContextGetInterpolationQuality(const CGContextRef& c) {
    return c ? c->gstate().interpolation : kCGInterpolationDefault;
}
void CGContextSetAlpha(const CGContextRef& c, CGFloat alpha) {
    // NaN has to be refused separately because clamp would pass it through. Other values are
    // limited, so 1.5 becomes 1.
    if (c && !std::isnan(alpha)) c->gstate().alpha = std::clamp<CGFloat>(alpha, 0, 1);
}
void CGContextSetBlendMode(const CGContextRef& c, CGBlendMode mode) {
    if (c && isValidBlendMode(mode)) c->gstate().blendMode = mode;
}
void CGContextSetRGBFillColor(const CGContextRef& c, CGFloat r, CGFloat g, CGFloat b, CGFloat a) {
    if (!c) return;
    CGFloat in[4] = {r, g, b, a};
    // Here a NaN component becomes 0, unlike in CGContextSetAlpha, where it leaves the old value.
    for (int i = 0; i < 4; ++i) c->gstate().fill[i] = std::isnan(in[i]) ? 0 : std::clamp<CGFloat>(in[i], 0, 1);
}

namespace {

// A bitmap shrunk by whole factors, each result pixel the average of a
// kx × ky block (premultiplied, so transparency averages correctly; blocks
// at the right and bottom edges average what pixels they have). Used before
// drawing a bitmap much smaller than it is: the engine's own filter for large
// reductions costs many times more than this one pass over the pixels.
cairo_surface_t* boxReduced(cairo_surface_t* src, int kx, int ky) {
    const int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
    // Rounds up so that leftover pixels get a block: a width of 10 with kx = 4 gives 3 columns,
    // the last one averaging 2 pixels.
    const int ow = (w + kx - 1) / kx, oh = (h + ky - 1) / ky;
    const bool opaque = cairo_image_surface_get_format(src) == CAIRO_FORMAT_RGB24;
    cairo_surface_t* dst = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, ow, oh);
    if (cairo_surface_status(dst) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(dst);
        return nullptr;
    }
    cairo_surface_flush(src);
    cairo_surface_flush(dst);
    const unsigned char* in = cairo_image_surface_get_data(src);
    unsigned char* out = cairo_image_surface_get_data(dst);
    const auto inStride = static_cast<std::size_t>(cairo_image_surface_get_stride(src));
    const auto outStride = static_cast<std::size_t>(cairo_image_surface_get_stride(dst));
    // Four running sums (alpha, red, green, blue) for each pixel of one result row. They let the
    // source be read row by row in memory order and are cleared for each new result row.
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(ow) * 4);
    for (int oy = 0; oy < oh; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int y0 = oy * ky, y1 = std::min(h, y0 + ky);
        for (int y = y0; y < y1; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(in + static_cast<std::size_t>(y) * inStride);
            for (int ox = 0; ox < ow; ++ox) {
                const int x0 = ox * kx, x1 = std::min(w, x0 + kx);
                std::uint32_t a = 0, r = 0, g = 0, b = 0;
                for (int x = x0; x < x1; ++x) {
                    const std::uint32_t p = row[x];
                    a += p >> 24;
                    r += (p >> 16) & 0xFF;
                    g += (p >> 8) & 0xFF;
                    b += p & 0xFF;
                }
                std::uint32_t* sum = &sums[static_cast<std::size_t>(ox) * 4];
                sum[0] += a, sum[1] += r, sum[2] += g, sum[3] += b;
            }
        }
        auto* orow = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(oy) * outStride);
        for (int ox = 0; ox < ow; ++ox) {
            // The number of source pixels really in the block, smaller at the right and bottom
            // edges. It cannot be 0, since the rounded-up size gives no block that starts past the
            // edge.
            const std::uint32_t n =
                static_cast<std::uint32_t>((std::min(w, ox * kx + kx) - ox * kx) * (y1 - y0));
            const std::uint32_t* sum = &sums[static_cast<std::size_t>(ox) * 4];
            // Adding half the count rounds to the nearest value: a sum of 11 over 4 pixels gives
            // 3, not 2.
            auto avg = [n](std::uint32_t v) { return (v + n / 2) / n; };
            // The top byte of an RGB24 pixel carries no meaning, so its average is not used.
            const std::uint32_t a = opaque ? 0xFF : avg(sum[0]);
            orow[ox] = (a << 24) | (avg(sum[1]) << 16) | (avg(sum[2]) << 8) | avg(sum[3]);
        }
    }
    cairo_surface_mark_dirty(dst);
    return dst;
}

// Negative sizes are accepted, since standardizing turns them positive. Empty and non-finite
// rectangles are refused; a zero size would give CGContextDrawImage a scale that cannot be
// inverted.
bool drawableRect(CGRect r) {
    r = CGRectStandardize(r);
    return isFiniteValue(r.origin.x) && isFiniteValue(r.origin.y) && isFiniteValue(r.size.width) && isFiniteValue(r.size.height) &&
           r.size.width > 0 && r.size.height > 0;
}

}  // namespace

void CGContextFillRect(const CGContextRef& c, CGRect rect) {
    if (!c || !drawableRect(rect) || !c->prepare()) return;
    rect = CGRectStandardize(rect);
    const auto& gs = c->gstate();
    cairo_t* cr = c->cairo();
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    // Clip and paint instead of a fill: operators such as IN or DEST_ATOP also affect what lies
    // outside a filled shape, and the clip confines them to the rectangle.
    cairo_clip(cr);
    // The two alphas multiply: a fill alpha of 0.5 under a context alpha of 0.5 paints at 0.25.
    cairo_set_source_rgba(cr, gs.fill[0], gs.fill[1], gs.fill[2], gs.fill[3] * gs.alpha);
    cairo_paint(cr);
    // Drops the clip, which would otherwise narrow the next draw as well.
    cairo_restore(cr);
    cairo_surface_flush(c->surface());
    c->didDraw();
}

void CGContextClearRect(const CGContextRef& c, CGRect rect) {
    if (!c || !drawableRect(rect) || !c->prepare()) return;
    rect = CGRectStandardize(rect);
    cairo_t* cr = c->cairo();
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    // Overrides the operator that prepare set, so the current blend mode, fill color and alpha
    // play no part in clearing. The restore below undoes it.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_flush(c->surface());
    c->didDraw();
}

void CGContextDrawImage(const CGContextRef& c, CGRect rect, const CGImageRef& image) {
    if (!c || !image || !drawableRect(rect) || !c->prepare()) return;
    rect = CGRectStandardize(rect);
    const auto& gs = c->gstate();
    auto iw = static_cast<double>(image->width()), ih = static_cast<double>(image->height());
    cairo_t* cr = c->cairo();
    cairo_save(cr);
    // Image rows run top down; the rectangle's top is its larger y.
    cairo_translate(cr, rect.origin.x, rect.origin.y + rect.size.height);
    // From here one unit is one bitmap pixel, with y running down: a 200 by 100 image in a 50 by
    // 50 rectangle gets the scales 0.25 and -0.5.
    cairo_scale(cr, rect.size.width / iw, -rect.size.height / ih);
    // Edges stay crisp: the pattern pads rather than fading into transparency,
    // and the clip keeps it inside the rectangle.
    cairo_rectangle(cr, 0, 0, iw, ih);
    cairo_clip(cr);

    // How many device pixels one bitmap pixel becomes along each of the
    // bitmap's axes; below a half, shrink by whole factors first.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // The lengths of one bitmap step along x and along y in device space, so rotation does not
    // count as shrinking.
    const double sx = std::hypot(m.xx, m.yx), sy = std::hypot(m.xy, m.yy);
    int kx = 1, ky = 1;
    // Without interpolation, pixels must be picked and not averaged, so there is no reduction.
    if (gs.interpolation != kCGInterpolationNone) {
        // Rounding down leaves the filter a small remaining reduction and never an enlargement: at
        // 0.3, kx is 3 and the rest is 0.9. The cap at the image's size keeps a tiny scale from
        // giving a factor too large for an int.
        if (sx < 0.5) kx = static_cast<int>(std::min(std::floor(1 / sx), iw));
        if (sy < 0.5) ky = static_cast<int>(std::min(std::floor(1 / sy), ih));
    }
    // If the reduction cannot be allocated, this is null and the full bitmap is drawn through the
    // filter instead.
    cairo_surface_t* reduced = (kx > 1 || ky > 1) ? boxReduced(image->surface(), kx, ky) : nullptr;
    cairo_pattern_t* p = cairo_pattern_create_for_surface(reduced ? reduced : image->surface());
    if (reduced) {
        cairo_matrix_t toReduced;
        // A pattern matrix maps drawing coordinates to pattern coordinates: with kx = 3, bitmap x
        // = 30 reads column 10 of the reduced bitmap.
        cairo_matrix_init_scale(&toReduced, 1.0 / kx, 1.0 / ky);
        cairo_pattern_set_matrix(p, &toReduced);
    }
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(p, filterFor(gs.interpolation));
    cairo_set_source(cr, p);
    if (gs.alpha >= 1)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, gs.alpha);
    cairo_pattern_destroy(p);
    // Gives up only this function's reference; cairo's current source still holds the bitmap until
    // the restore below.
    if (reduced) cairo_surface_destroy(reduced);
    cairo_restore(cr);
    cairo_surface_flush(c->surface());
    c->didDraw();
}
