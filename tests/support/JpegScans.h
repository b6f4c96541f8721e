#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "platform/coregraphics/CGImage.h"
#include "platform/foundation/Value.h"

namespace testsupport {

// How a JPEG's scans divide the picture.
enum class JpegScans {
    Baseline,      // one scan of all components
    Progressive,   // the JPEG library's default progression
    PerComponent,  // sequential, a scan for each component
};

// `picture` as a JPEG, through the JPEG library's own writer (the platform's
// encoder writes baseline only).
inline Data jpegWithScans(const CGImageRef& picture, JpegScans scans, int quality = 85) {
    struct Failure {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
    } err;
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1); };
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<JSAMPLE> row(picture->width() * 3);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        ADD_FAILURE() << "could not write the test JPEG";
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(picture->width());
    cinfo.image_height = static_cast<JDIMENSION>(picture->height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_scan_info perComponent[3];
    if (scans == JpegScans::Progressive) jpeg_simple_progression(&cinfo);
    if (scans == JpegScans::PerComponent) {
        for (int c = 0; c < 3; ++c) perComponent[c] = jpeg_scan_info{1, {c, 0, 0, 0}, 0, 63, 0, 0};
        cinfo.scan_info = perComponent;
        cinfo.num_scans = 3;
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (std::size_t x = 0; x < picture->width(); ++x) {
            const auto p = picture->pixelAt(x, cinfo.next_scanline);
            row[3 * x] = p.r, row[3 * x + 1] = p.g, row[3 * x + 2] = p.b;
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Data out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// The JPEG's scans, each from the first segment after the previous scan's
// data (the tables it brings along) to the end of its own data.
struct JpegScanSpan {
    std::size_t begin = 0, end = 0;
};
inline std::vector<JpegScanSpan> jpegScanSpans(const Data& jpeg) {
    std::vector<JpegScanSpan> spans;
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xD9) {
        const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        std::size_t next = at + 2 + length;
        if (jpeg[at + 1] == 0xDA) {
            // Entropy-coded data runs to the next marker that is neither a
            // stuffed zero nor a restart.
            while (next + 1 < jpeg.size() &&
                   !(jpeg[next] == 0xFF && jpeg[next + 1] != 0x00 && (jpeg[next + 1] < 0xD0 || jpeg[next + 1] > 0xD7)))
                ++next;
            spans.push_back({spans.empty() ? at : spans.back().end, next});
        }
        at = next;
    }
    return spans;
}

// The JPEG with its last scan (and the tables it brings along) repeated
// `times` more times before the end of the image.
inline Data withLastScanRepeated(const Data& jpeg, std::size_t times) {
    const auto spans = jpegScanSpans(jpeg);
    if (spans.empty()) {
        ADD_FAILURE() << "no scan";
        return jpeg;
    }
    const JpegScanSpan last = spans.back();
    Data out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(last.end));
    for (std::size_t i = 0; i < times; ++i) {
        out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(last.begin),
                   jpeg.begin() + static_cast<std::ptrdiff_t>(last.end));
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(last.end), jpeg.end());
    return out;
}

}  // namespace testsupport
