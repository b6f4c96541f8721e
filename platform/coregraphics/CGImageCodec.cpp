/*
 * Turns PNG and JPEG bytes into bitmaps and bitmaps back into bytes, and reads a picture's size
 * from its header without decoding it. The entry points at the end check the format or the image,
 * build a decoder or encoder on the stack, call its run() once and collect the result only if that
 * succeeded. Decoders write straight into a cairo surface, which take() hands to CGImage. Both
 * decoders apply the same size limits before allocating pixels, and add what they cost to a
 * per-thread record that the caller takes and resets.
 */
#include "platform/coregraphics/CGImageCodec.h"

// The codec libraries report errors by calling back and never returning; the
// callbacks here longjmp back to the decoder's entry. Each entry point is a
// member function whose own locals are all trivial, and everything that needs
// cleaning up lives in the decoder object, whose destructor runs normally.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// One record per thread, so decodes running side by side need no lock and do not mix their
// figures.
thread_local CGImageDecodeRecord tDecodeRecord;

// Both sides are bounded before they are multiplied, so w * h stays near 2^30 at most and cannot
// overflow. A picture of exactly maxPixels is allowed.
bool dimensionsAllowed(std::uint64_t w, std::uint64_t h, std::uint64_t maxPixels) {
    return w > 0 && h > 0 && w <= kCGImageMaxDimension && h <= kCGImageMaxDimension && w * h <= maxPixels;
}

std::uint32_t premultipliedWord(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    // The 127 rounds to nearest. At alpha 255 the result is c itself, so opaque pixels pass
    // through unchanged.
    auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (pre(r) << 16) | (pre(g) << 8) | pre(b);
}

// Gives the caller one reference, or null on failure. The surface is counted as soon as it exists,
// so a decode that fails later still shows up in the record.
cairo_surface_t* newSurface(bool opaque, std::uint32_t w, std::uint32_t h) {
    cairo_surface_t* s = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                                    static_cast<int>(w), static_cast<int>(h));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    cairo_surface_flush(s);
    // Widened to 64 bits before multiplying. A 100 by 50 bitmap with a stride of 400 counts as
    // 20000 bytes.
    const auto bytes = static_cast<std::uint64_t>(cairo_image_surface_get_stride(s)) * h;
    ++tDecodeRecord.bitmaps;
    tDecodeRecord.bytes += bytes;
    tDecodeRecord.largestBytes = std::max(tDecodeRecord.largestBytes, bytes);
    return s;
}

// ---- PNG ------------------------------------------------------------------

class PngDecoder {
public:
    // Keeps a reference to the input, not a copy, so the data must outlive the decoder.
    PngDecoder(const Data& in, std::uint64_t maxPixels) : in_(in), maxPixels_(maxPixels) {}
    ~PngDecoder() {
        // Destroying the library's structures calls onRelease, which uses this object's counters,
        // so it has to happen while the object is still intact.
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
        if (surface_) cairo_surface_destroy(surface_);
        tDecodeRecord.largestPngWorkingBytes = std::max(tDecodeRecord.largestPngWorkingBytes, peakWorkingBytes_);
    }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    bool run() {
        png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, this, onError, onWarning, this, onAllocate, onRelease);
        if (!png_) return false;
        info_ = png_create_info_struct(png_);
        if (!info_) return false;
        // The two create calls above report failure by returning null. From here on, an error
        // inside the library lands back on this line with a nonzero value; the destructor then
        // frees whatever had been built.
        if (setjmp(png_jmpbuf(png_))) return false;
        png_set_read_fn(png_, this, onRead);
        // Set before the header is read, so that the library itself refuses larger sides.
        png_set_user_limits(png_, kCGImageMaxDimension, kCGImageMaxDimension);
        // Left to the library, every text chunk before the pixels would be
        // inflated (megabytes from a few kilobytes each) and kept until the end,
        // and so would colour profiles and suggested palettes. None of them
        // changes a pixel here: all ancillary chunks but the transparency are
        // skipped unread, and so are unknown ones.
        png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        png_read_info(png_, info_);
        png_uint_32 w = 0, h = 0;
        int depth = 0, color = 0;
        png_get_IHDR(png_, info_, &w, &h, &depth, &color, nullptr, nullptr, nullptr);
        // Checked as soon as the size is known and before the surface is allocated, so a tiny file
        // claiming a huge picture costs no pixel memory.
        if (!dimensionsAllowed(w, h, maxPixels_)) return false;

        // Whatever the file holds becomes 8-bit RGBA.
        const bool hasTransparency = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
        // Decided from the file's layout, not its pixels: an RGBA file whose alpha is 255
        // throughout still gets a surface with alpha.
        const bool opaque = !(color & PNG_COLOR_MASK_ALPHA) && !hasTransparency;
        // The steps together bring each layout to four bytes per pixel. Grey at 4 bits without
        // transparency is expanded to 8 bits, spread to three components and given a filler byte,
        // so 10 pixels take 40 bytes.
        if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
        if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
        if (hasTransparency) png_set_tRNS_to_alpha(png_);
        if (depth == 16) png_set_strip_16(png_);
        if (!(color & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png_);
        if (opaque) png_set_filler(png_, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png_);
        // Makes the library work out the row size that results from the conversions requested
        // above; the check that follows depends on it.
        png_read_update_info(png_, info_);
        // The rows are read straight into the surface, so any other row size would leave pixels
        // misplaced or run past a row's end.
        if (png_get_rowbytes(png_, info_) != 4u * w) return false;

        surface_ = newSurface(opaque, w, h);
        if (!surface_) return false;
        unsigned char* data = cairo_image_surface_get_data(surface_);
        auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface_));
        // The row table is a member because a longjmp out of the read would skip the destructor of
        // a local vector.
        rows_.resize(h);
        for (png_uint_32 y = 0; y < h; ++y) rows_[y] = data + y * stride;
        // Reads the whole picture at once because an interlaced file fills the rows in several
        // passes.
        png_read_image(png_, rows_.data());

        // RGBA bytes in place to the engine's premultiplied words.
        for (png_uint_32 y = 0; y < h; ++y) {
            // Both forms take four bytes, so each pixel can be overwritten where it stands once
            // its components have been read.
            unsigned char* p = rows_[y];
            for (png_uint_32 x = 0; x < w; ++x, p += 4) {
                std::uint32_t word = premultipliedWord(p[0], p[1], p[2], opaque ? 0xFF : p[3]);
                std::memcpy(p, &word, 4);
            }
        }
        cairo_surface_mark_dirty(surface_);
        return true;
    }

    // Clearing surface_ passes the reference on; otherwise the destructor would drop it as well.
    // Call it once, after run() has returned true.
    CGImageRef take() {
        cairo_surface_t* s = surface_;
        surface_ = nullptr;
        return CGImage::adoptSurface(s);
    }

private:
    static void onRead(png_structp png, png_bytep out, png_size_t n) {
        auto* d = static_cast<PngDecoder*>(png_get_io_ptr(png));
        // pos_ does not pass the end of the input, so the subtraction cannot wrap. A request for
        // more than is left ends the decode through onError, with nothing copied.
        if (n > d->in_.size() - d->pos_) png_error(png, "truncated");
        std::memcpy(out, d->in_.data() + d->pos_, n);
        d->pos_ += n;
    }
    // The library requires that an error handler does not return. The message is dropped, and
    // callers just see run() give false.
    [[noreturn]] static void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void onWarning(png_structp, png_const_charp) {}

    // The library's own memory, counted so that what a file costs beyond its
    // bitmap can be seen; each block carries its size ahead of it.
    static constexpr std::size_t kBlockHeader = alignof(std::max_align_t);
    // The size has to fit in the header, while the header's own length keeps the memory after it
    // aligned for any type.
    static_assert(sizeof(png_alloc_size_t) <= kBlockHeader);
    static png_voidp onAllocate(png_structp png, png_alloc_size_t n) {
        auto* d = static_cast<PngDecoder*>(png_get_mem_ptr(png));
        // Guards the addition below against wrapping round to a small block.
        if (n > SIZE_MAX - kBlockHeader) return nullptr;
        auto* block = static_cast<unsigned char*>(std::malloc(kBlockHeader + n));
        if (!block) return nullptr;
        std::memcpy(block, &n, sizeof n);
        // Counts what the library asked for, without the header: with a 16-byte header, a request
        // for 100 bytes allocates 116 and counts 100.
        d->workingBytes_ += n;
        d->peakWorkingBytes_ = std::max(d->peakWorkingBytes_, d->workingBytes_);
        return block + kBlockHeader;
    }
    static void onRelease(png_structp png, png_voidp p) {
        if (!p) return;
        auto* d = static_cast<PngDecoder*>(png_get_mem_ptr(png));
        // Steps back to the address malloc returned. This works only for blocks from onAllocate,
        // which is why the two callbacks are installed as a pair.
        unsigned char* block = static_cast<unsigned char*>(p) - kBlockHeader;
        png_alloc_size_t n = 0;
        std::memcpy(&n, block, sizeof n);
        d->workingBytes_ -= n;
        std::free(block);
    }

    const Data& in_;
    std::size_t pos_ = 0;
    std::uint64_t maxPixels_;
    std::uint64_t workingBytes_ = 0;
    std::uint64_t peakWorkingBytes_ = 0;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    cairo_surface_t* surface_ = nullptr;
    std::vector<png_bytep> rows_;
};

class PngEncoder {
public:
    explicit PngEncoder(const CGImage& image) : image_(image) {}
    ~PngEncoder() {
        if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
    }
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    // Writes rows one at a time into out_, converting each from premultiplied words to the
    // straight alpha that PNG stores. Opaque images are written as RGB, which saves a byte per
    // pixel.
    bool run() {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, onError, onWarning);
        if (!png_) return false;
        info_ = png_create_info_struct(png_);
        if (!info_) return false;
        if (setjmp(png_jmpbuf(png_))) return false;
        png_set_write_fn(png_, this, onWrite, onFlush);
        auto w = static_cast<png_uint_32>(image_.width()), h = static_cast<png_uint_32>(image_.height());
        bool opaque = image_.isOpaque();
        png_set_IHDR(png_, info_, w, h, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png_, info_);
        // Sized once and reused for every row; a member, so that an error jump cannot skip its
        // destructor.
        row_.resize(static_cast<std::size_t>(w) * (opaque ? 3 : 4));
        const unsigned char* data = cairo_image_surface_get_data(image_.surface());
        for (png_uint_32 y = 0; y < h; ++y) {
            const unsigned char* src = data + y * image_.bytesPerRow();
            unsigned char* dst = row_.data();
            for (png_uint_32 x = 0; x < w; ++x, src += 4) {
                std::uint32_t word;
                std::memcpy(&word, src, 4);
                std::uint32_t a = opaque ? 0xFF : word >> 24;
                std::uint32_t c[3] = {(word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF};
                // Undoes the premultiplication, rounding to nearest: 64 at alpha 128 gives (16320
                // + 64) / 128 = 128. Alpha 0 is handled apart to avoid dividing by zero.
                for (std::uint32_t v : c) *dst++ = static_cast<unsigned char>(a == 0 ? 0 : std::min(255u, (v * 255 + a / 2) / a));
                if (!opaque) *dst++ = static_cast<unsigned char>(a);
            }
            png_write_row(png_, row_.data());
        }
        png_write_end(png_, nullptr);
        return true;
    }

    Data& out() { return out_; }

private:
    static void onWrite(png_structp png, png_bytep bytes, png_size_t n) {
        auto* e = static_cast<PngEncoder*>(png_get_io_ptr(png));
        // The library delivers the file in pieces of its own choosing, in order, so appending them
        // builds the complete output.
        e->out_.insert(e->out_.end(), bytes, bytes + n);
    }
    static void onFlush(png_structp) {}
    [[noreturn]] static void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void onWarning(png_structp, png_const_charp) {}

    const CGImage& image_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    std::vector<unsigned char> row_;
    Data out_;
};

// ---- JPEG -----------------------------------------------------------------

struct JpegErrorManager {
    // Must stay the first member: the library holds a pointer to pub, and jpegErrorExit casts that
    // pointer back to the whole structure to reach jump.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Valid only while the run() that filled jump is still active, since longjmp needs a live frame to
// return to.
[[noreturn]] void jpegErrorExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegErrorManager*>(c->err)->jump, 1); }
void jpegOutputMessage(j_common_ptr) {}
void jpegEmitMessage(j_common_ptr c, int level) {
    // Data that ends early would be padded out with grey; it is damaged, so
    // refuse it. Other warnings concern oddities that real cameras produce.
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) jpegErrorExit(c);
}
void installErrorManager(JpegErrorManager& m) {
    // Fills in the library's defaults first; the assignments after it replace three of them and
    // would be lost in the other order.
    jpeg_std_error(&m.pub);
    m.pub.error_exit = jpegErrorExit;
    m.pub.output_message = jpegOutputMessage;
    m.pub.emit_message = jpegEmitMessage;
}

// A file can hold any number of scans (a progressive one, or a sequential one
// that gives each component a scan of its own), each costing a pass over the
// whole picture, and a few bytes repeat one. Real encoders write about ten;
// the JPEG library's own progression writes eighteen for four components.
constexpr int kMaxJpegScans = 64;
void jpegProgress(j_common_ptr c) {
    // The common pointer can stand for a compressor or a decompressor, and the cast below is right
    // only for the latter.
    if (!c->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    // The 64th scan is still accepted; reaching the 65th abandons the decode.
    if (d->input_scan_number > kMaxJpegScans) jpegErrorExit(c);
}

class JpegDecoder {
public:
    JpegDecoder(const Data& in, std::uint64_t maxPixels) : in_(in), maxPixels_(maxPixels) {}
    ~JpegDecoder() {
        // created_ tells whether the library's structure was set up. Without it, an empty input or
        // a failed creation would have this read and destroy a structure that was never made.
        if (created_) {
            // Read before the structure is destroyed, and for failed decodes too, so the record
            // also shows scans spent on refused files.
            tDecodeRecord.jpegScans += static_cast<std::uint64_t>(std::max(cinfo_.input_scan_number, 0));
            jpeg_destroy_decompress(&cinfo_);
        }
        if (surface_) cairo_surface_destroy(surface_);
    }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    bool run() {
        if (in_.empty()) return false;
        std::memset(&cinfo_, 0, sizeof cinfo_);
        installErrorManager(err_);
        // The error manager has to be in place before the create call, which can itself report an
        // error.
        cinfo_.err = &err_.pub;
        if (setjmp(err_.jump)) return false;
        jpeg_create_decompress(&cinfo_);
        created_ = true;
        std::memset(&progress_, 0, sizeof progress_);
        // Installed after creation because jpeg_create_decompress clears the structure and would
        // wipe the pointer.
        progress_.progress_monitor = jpegProgress;
        cinfo_.progress = &progress_;
        jpeg_mem_src(&cinfo_, const_cast<unsigned char*>(in_.data()), static_cast<unsigned long>(in_.size()));
        if (jpeg_read_header(&cinfo_, TRUE) != JPEG_HEADER_OK) return false;
        if (!dimensionsAllowed(cinfo_.image_width, cinfo_.image_height, maxPixels_)) return false;
        // The library does not convert four-component pictures to RGB, so they are requested as
        // CMYK and converted by hand below. YCCK is the same inks in another encoding, which the
        // library does turn into CMYK.
        bool cmyk = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
        cinfo_.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
        jpeg_start_decompress(&cinfo_);
        const int components = cmyk ? 4 : 3;
        // The row buffer and the surface are sized from these values, so anything but an unscaled
        // picture with the expected components is refused.
        if (cinfo_.output_components != components || cinfo_.output_width != cinfo_.image_width ||
            cinfo_.output_height != cinfo_.image_height)
            return false;
        const JDIMENSION w = cinfo_.output_width, h = cinfo_.output_height;
        surface_ = newSurface(true, w, h);
        if (!surface_) return false;
        unsigned char* data = cairo_image_surface_get_data(surface_);
        auto stride = static_cast<std::size_t>(cairo_image_surface_get_stride(surface_));
        row_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(components));
        // Files with an Adobe marker store CMYK inverted (255 = no ink).
        const bool inverted = cinfo_.saw_Adobe_marker;
        while (cinfo_.output_scanline < h) {
            JSAMPROW r = row_.data();
            if (jpeg_read_scanlines(&cinfo_, &r, 1) != 1) return false;
            // Reading a row has already advanced output_scanline, so the row just read is one
            // less.
            unsigned char* dst = data + (cinfo_.output_scanline - 1) * stride;
            const unsigned char* src = row_.data();
            for (JDIMENSION x = 0; x < w; ++x, src += components, dst += 4) {
                std::uint32_t rr, gg, bb;
                if (cmyk) {
                    std::uint32_t c = src[0], m = src[1], yv = src[2], k = src[3];
                    // Brings both conventions to 255 = no ink, so that one formula serves both.
                    if (!inverted) c = 255 - c, m = 255 - m, yv = 255 - yv, k = 255 - k;
                    // Black scales each of the other inks: c = 255, m = 0, yv = 0 and k = 255 give
                    // pure red, and k = 0 gives black whatever the others are.
                    rr = (c * k + 127) / 255, gg = (m * k + 127) / 255, bb = (yv * k + 127) / 255;
                } else {
                    rr = src[0], gg = src[1], bb = src[2];
                }
                std::uint32_t word = premultipliedWord(rr, gg, bb, 0xFF);
                std::memcpy(dst, &word, 4);
            }
        }
        cairo_surface_mark_dirty(surface_);
        return true;
    }

    CGImageRef take() {
        cairo_surface_t* s = surface_;
        surface_ = nullptr;
        return CGImage::adoptSurface(s);
    }

private:
    const Data& in_;
    std::uint64_t maxPixels_;
    jpeg_decompress_struct cinfo_;
    JpegErrorManager err_;
    jpeg_progress_mgr progress_;
    bool created_ = false;
    cairo_surface_t* surface_ = nullptr;
    std::vector<unsigned char> row_;
};

class JpegEncoder {
public:
    // quality is the library's scale, which the caller has already brought into 1 to 100. The
    // image is held by reference and must outlive the encoder.
    JpegEncoder(const CGImage& image, int quality) : image_(image), quality_(quality) {}
    ~JpegEncoder() {
        if (created_) jpeg_destroy_compress(&cinfo_);
        std::free(buffer_);
    }
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    bool run() {
        std::memset(&cinfo_, 0, sizeof cinfo_);
        installErrorManager(err_);
        cinfo_.err = &err_.pub;
        if (setjmp(err_.jump)) return false;
        jpeg_create_compress(&cinfo_);
        created_ = true;
        jpeg_mem_dest(&cinfo_, &buffer_, &size_);
        cinfo_.image_width = static_cast<JDIMENSION>(image_.width());
        cinfo_.image_height = static_cast<JDIMENSION>(image_.height());
        cinfo_.input_components = 3;
        cinfo_.in_color_space = JCS_RGB;
        // The defaults depend on the input colour space, so that is set first. They also reset the
        // quality, so that is set afterwards.
        jpeg_set_defaults(&cinfo_);
        jpeg_set_quality(&cinfo_, quality_, TRUE);
        jpeg_start_compress(&cinfo_, TRUE);
        row_.resize(image_.width() * 3);
        const unsigned char* data = cairo_image_surface_get_data(image_.surface());
        // The library advances next_scanline as rows are written, so it serves as both the loop
        // counter and the row index.
        while (cinfo_.next_scanline < cinfo_.image_height) {
            const unsigned char* src = data + cinfo_.next_scanline * image_.bytesPerRow();
            unsigned char* dst = row_.data();
            // JPEG has no alpha, so the top byte is dropped. The stored colours are premultiplied,
            // so translucent pixels come out as if laid over black.
            for (std::size_t x = 0; x < image_.width(); ++x, src += 4) {
                std::uint32_t word;
                std::memcpy(&word, src, 4);
                *dst++ = static_cast<unsigned char>(word >> 16);
                *dst++ = static_cast<unsigned char>(word >> 8);
                *dst++ = static_cast<unsigned char>(word);
            }
            JSAMPROW r = row_.data();
            jpeg_write_scanlines(&cinfo_, &r, 1);
        }
        // Flushes the last data and stores the final address and length in buffer_ and size_, so
        // bytes() may be called only after this has succeeded.
        jpeg_finish_compress(&cinfo_);
        return true;
    }

    // Returns a copy; the library's buffer stays with the encoder.
    Data bytes() const { return Data(buffer_, buffer_ + size_); }

private:
    const CGImage& image_;
    int quality_;
    jpeg_compress_struct cinfo_;
    JpegErrorManager err_;
    bool created_ = false;
    unsigned char* buffer_ = nullptr;
    unsigned long size_ = 0;
    std::vector<unsigned char> row_;
};

}  // namespace

// Looks at the leading bytes alone, so a match does not mean that the rest can be decoded. Input
// too short for a signature is Unknown.
CGImageFileFormat CGImageSniffFormat(const Data& data) {
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) return CGImageFileFormat::PNG;
    if (data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return CGImageFileFormat::JPEG;
    return CGImageFileFormat::Unknown;
}

// Reports the size as the header states it, without the limits the decoders apply, so zero or huge
// values can come back. The result is empty when no size can be found.
std::optional<CGImagePixelSize> CGImageReadPixelSize(const Data& data) {
    // Reads two bytes, high byte first, without a bounds check; each use below comes after a check
    // that the bytes are there.
    auto big16 = [&](std::size_t at) { return static_cast<std::uint64_t>(data[at]) << 8 | data[at + 1]; };
    switch (CGImageSniffFormat(data)) {
        case CGImageFileFormat::PNG: {
            // Signature (8), the first chunk's length (4) and type (4), then
            // IHDR's width and height (4 each, big-endian).
            static const unsigned char kIHDR[8] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
            if (data.size() < 24 || std::memcmp(data.data() + 8, kIHDR, 8) != 0) return std::nullopt;
            // Each side is joined from two halves: the bytes 00 00 01 02 give 0 << 16 | 258 = 258.
            return CGImagePixelSize{big16(16) << 16 | big16(18), big16(20) << 16 | big16(22)};
        }
        case CGImageFileFormat::JPEG: {
            // Markers after the start of image, each but the few without one
            // followed by its length, up to a frame header (SOF0...SOF15, not
            // DHT, JPG or DAC): precision (1), height (2), width (2).
            std::size_t at = 2;
            // Each round consumes at least a marker byte or returns, so the walk ends on any
            // input.
            for (;;) {
                while (at < data.size() && data[at] != 0xFF) ++at;  // what the decoder skips as garbage
                while (at < data.size() && data[at] == 0xFF) ++at;  // fill bytes
                if (at >= data.size()) return std::nullopt;
                const unsigned marker = data[at++];
                // FF 00 is a stuffed zero the decoder skips as garbage; TEM and
                // the restarts carry no length.
                if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
                if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // no frame before the image's end or scan
                if (at + 2 > data.size()) return std::nullopt;
                const std::size_t length = static_cast<std::size_t>(big16(at));
                const bool frame =
                    marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
                if (frame) {
                    // at points to the length field, so height is at +3 and width at +5, and the
                    // last byte needed is at +6. The length counts its own two bytes: 2 + 1 + 2 +
                    // 2 = 7.
                    if (length < 7 || at + 7 > data.size()) return std::nullopt;
                    return CGImagePixelSize{big16(at + 5), big16(at + 3)};
                }
                // A length under two covers no more than itself to the decoder,
                // which reads on after it.
                at += std::max<std::size_t>(length, 2);
            }
        }
        case CGImageFileFormat::Unknown: break;
    }
    return std::nullopt;
}

// Hands out the figures gathered since the last call and starts again from zero. The decoders add
// their last figures on destruction, so take the record after a decoding function has returned.
CGImageDecodeRecord CGImageDecodeRecordTakeOnThisThread() { return std::exchange(tDecodeRecord, {}); }

CGImageRef CGImageCreateWithPNGData(const Data& data, std::uint64_t maxPixels) {
    if (CGImageSniffFormat(data) != CGImageFileFormat::PNG) return nullptr;
    PngDecoder d(data, maxPixels);
    // take() runs before d is destroyed, so the bitmap has already left the decoder when its
    // destructor cleans up.
    return d.run() ? d.take() : nullptr;
}

CGImageRef CGImageCreateWithJPEGData(const Data& data, std::uint64_t maxPixels) {
    if (CGImageSniffFormat(data) != CGImageFileFormat::JPEG) return nullptr;
    JpegDecoder d(data, maxPixels);
    return d.run() ? d.take() : nullptr;
}

// Picks the decoder by content, so no file name or type is needed; unrecognised data gives null.
CGImageRef CGImageCreateWithEncodedData(const Data& data, std::uint64_t maxPixels) {
    switch (CGImageSniffFormat(data)) {
        case CGImageFileFormat::PNG: return CGImageCreateWithPNGData(data, maxPixels);
        case CGImageFileFormat::JPEG: return CGImageCreateWithJPEGData(data, maxPixels);
        case CGImageFileFormat::Unknown: break;
    }
    return nullptr;
}

std::optional<Data> CGImageCreatePNGData(const CGImageRef& image) {
    if (!image) return std::nullopt;
    PngEncoder e(*image);
    if (!e.run()) return std::nullopt;
    // Moves the bytes out, as the encoder is about to be destroyed anyway.
    return std::move(e.out());
}

std::optional<Data> CGImageCreateJPEGData(const CGImageRef& image, double quality) {
    if (!image) return std::nullopt;
    // clamp lets a NaN through, and rounding one to an integer has no defined value, so it is
    // treated as the lowest quality.
    if (std::isnan(quality)) quality = 0;
    // 0.8 becomes 80 and anything above 1 becomes 100. Values that round to 0, such as 0.004, are
    // raised to 1 below, the lowest step of the library's scale.
    int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    JpegEncoder e(*image, std::max(q, 1));
    if (!e.run()) return std::nullopt;
    return e.bytes();
}
