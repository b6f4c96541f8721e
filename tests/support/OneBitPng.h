#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/foundation/Value.h"

namespace testsupport {

// A grey PNG of `depth` bits a pixel, all black, through the PNG library's own
// writer (the platform's encoder writes 8-bit colour only); `decorate` may add
// to what the header chunks carry before they are written.
inline Data blackGreyPng(std::uint32_t w, std::uint32_t h, int depth,
                         const std::function<void(png_structp, png_infop)>& decorate = {}) {
    struct Writer {
        Data out;
    } writer;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row((static_cast<std::size_t>(w) * static_cast<std::size_t>(depth) + 7) / 8, 0);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "could not write the test picture";
        return {};
    }
    png_set_write_fn(
        png, &writer,
        [](png_structp p, png_bytep bytes, png_size_t n) {
            auto* wr = static_cast<Writer*>(png_get_io_ptr(p));
            wr->out.insert(wr->out.end(), bytes, bytes + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, depth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (decorate) decorate(png, info);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return writer.out;
}

// One bit a pixel: a few kilobytes however many pixels it claims, since its
// rows compress to almost nothing; 4096 x 4096 is about 2 KB, 8192 x 8192
// about 8 KB.
inline Data blackOneBitPng(std::uint32_t w, std::uint32_t h) { return blackGreyPng(w, h, 1); }

}  // namespace testsupport
