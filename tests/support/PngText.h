#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"
#include "tests/support/OneBitPng.h"

namespace testsupport {

// A compressed text chunk, whole (length, type, data, checksum), as the PNG
// library's own writer makes it: `inflatedBytes` of one letter, which deflate
// to about a thousandth of that. zTXt, or iTXt when `international`.
inline Data compressedTextChunk(std::size_t inflatedBytes, bool international = false) {
    std::string text(inflatedBytes, 'a');
    const Data png = blackGreyPng(1, 1, 8, [&](png_structp p, png_infop info) {
        png_text entry{};
        entry.compression = international ? PNG_ITXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_zTXt;
        entry.key = const_cast<char*>("Comment");
        entry.text = text.data();
        if (international) {
            entry.itxt_length = text.size();
            entry.lang = const_cast<char*>("en");
            entry.lang_key = const_cast<char*>("Comment");
        } else {
            entry.text_length = text.size();
        }
        png_set_text(p, info, &entry, 1);
    });
    const char* type = international ? "iTXt" : "zTXt";
    // The signature (8), then chunks: length (4, big-endian), type (4), data, checksum (4).
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                                   std::size_t{png[at + 2]} << 8 | png[at + 3];
        const std::size_t end = at + 12 + length;
        if (end > png.size()) break;
        if (std::equal(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(at + 4))) {
            return Data(png.begin() + static_cast<std::ptrdiff_t>(at),
                        png.begin() + static_cast<std::ptrdiff_t>(end));
        }
        at = end;
    }
    ADD_FAILURE() << "the writer made no " << type << " chunk";
    return {};
}

// `png` with `copies` of `chunk` right after its header, where a reader meets
// them before anything of the picture.
inline Data withChunksAfterHeader(const Data& png, const Data& chunk, std::size_t copies) {
    // The signature (8) and the header chunk (12 + 13 bytes of data).
    constexpr std::size_t kAfterHeader = 33;
    if (png.size() < kAfterHeader) {
        ADD_FAILURE() << "not a PNG";
        return png;
    }
    Data out(png.begin(), png.begin() + kAfterHeader);
    out.reserve(png.size() + copies * chunk.size());
    for (std::size_t i = 0; i < copies; ++i) out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + kAfterHeader, png.end());
    return out;
}

}  // namespace testsupport
