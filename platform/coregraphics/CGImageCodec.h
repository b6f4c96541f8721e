#pragma once

#include <cstdint>
#include <optional>

#include "platform/coregraphics/CGImage.h"
#include "platform/foundation/Value.h"

// PNG and JPEG for bitmaps. Encoded images arrive from other devices, so
// decoding is defensive: damaged or truncated data gives nullptr, and so does
// a picture whose header claims more pixels than the bound (a small file that
// would expand into gigabytes), before anything of that size is allocated.

// 64 megapixels: more than any camera of the devices makes, far less than
// what would exhaust memory (4 bytes a pixel).
inline constexpr std::uint64_t kCGImageDecodeMaxPixels = 64ull * 1024 * 1024;

enum class CGImageFileFormat { Unknown, PNG, JPEG };

// By the leading signature bytes.
CGImageFileFormat CGImageSniffFormat(const Data& data);

// The picture's size in pixels as its header states it, read from the header
// alone (what an image source's properties give): nothing is decoded and no
// bitmap is made. nullopt when the data is neither PNG nor JPEG, or its header
// (a PNG's leading IHDR chunk, a JPEG's frame header before its first scan)
// cannot be read. A size read here says nothing of whether the rest decodes.
struct CGImagePixelSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    friend bool operator==(const CGImagePixelSize&, const CGImagePixelSize&) = default;
};
std::optional<CGImagePixelSize> CGImageReadPixelSize(const Data& data);

CGImageRef CGImageCreateWithPNGData(const Data& data, std::uint64_t maxPixels = kCGImageDecodeMaxPixels);
CGImageRef CGImageCreateWithJPEGData(const Data& data, std::uint64_t maxPixels = kCGImageDecodeMaxPixels);
// PNG or JPEG, whichever the data is.
CGImageRef CGImageCreateWithEncodedData(const Data& data, std::uint64_t maxPixels = kCGImageDecodeMaxPixels);

// Bitmaps the decoders on this thread allocated: for drivers checking that a
// bound refuses a picture from its header rather than after decoding it, which
// sampling memory between turns cannot see when the bitmap is freed at once.
struct CGImageDecodeRecord {
    std::uint64_t bitmaps = 0;
    std::uint64_t bytes = 0;
    std::uint64_t largestBytes = 0;
    // The most memory the PNG library held at once in any one decode, the
    // bitmap aside: what a file's chunks cost beyond its pixels.
    std::uint64_t largestPngWorkingBytes = 0;
    // Scans the JPEG decoder began, each a pass over the whole picture.
    std::uint64_t jpegScans = 0;
};
// What was recorded since the last call, which starts a fresh record.
CGImageDecodeRecord CGImageDecodeRecordTakeOnThisThread();

// 8-bit RGBA (straight alpha), or RGB for an opaque bitmap.
std::optional<Data> CGImageCreatePNGData(const CGImageRef& image);
// Baseline JPEG; quality 0.0 (smallest) to 1.0 (best). Transparent pixels
// come out as if laid on black.
std::optional<Data> CGImageCreateJPEGData(const CGImageRef& image, double quality);
