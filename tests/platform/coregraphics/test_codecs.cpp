#include <gtest/gtest.h>

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/coregraphics/CGImage.h"
#include "platform/coregraphics/CGImageCodec.h"
#include "tests/platform/coregraphics/ImageTestSupport.h"
#include "tests/support/JpegScans.h"
#include "tests/support/OneBitPng.h"
#include "tests/support/PngText.h"

namespace {

using namespace imagetest;
using testsupport::blackOneBitPng;
using testsupport::JpegScans;

CGImageRef noisyPicture(std::size_t w, std::size_t h, bool withAlpha) {
    std::mt19937 rng(7);
    return makeImage(w, h, [&](std::size_t, std::size_t) {
        auto v = rng();
        return Pixel{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(withAlpha ? ((v >> 24) & 1 ? 255 : 0) : 255)};
    });
}

// PNG files in shapes the encoder here never writes, through the PNG
// library's own simple writer.
Data writeWithLibrary(std::uint32_t format, std::size_t w, std::size_t h, const std::vector<std::uint8_t>& pixels,
                      const std::vector<std::uint8_t>& colormap = {}) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = format;
    if (!colormap.empty()) image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 4);
    png_alloc_size_t size = 0;
    const void* cmap = colormap.empty() ? nullptr : colormap.data();
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, cmap));
    Data out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, cmap));
    out.resize(size);
    return out;
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void putBigEndian(Data& d, std::size_t at, std::uint32_t v) {
    d[at] = static_cast<std::uint8_t>(v >> 24);
    d[at + 1] = static_cast<std::uint8_t>(v >> 16);
    d[at + 2] = static_cast<std::uint8_t>(v >> 8);
    d[at + 3] = static_cast<std::uint8_t>(v);
}

// A valid small PNG whose header (with a correct checksum) claims w × h.
Data pngClaiming(std::uint32_t w, std::uint32_t h) {
    Data d = *CGImageCreatePNGData(asymmetricPicture());
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, ...; CRC after 13 data bytes.
    putBigEndian(d, 16, w);
    putBigEndian(d, 20, h);
    putBigEndian(d, 29, crc32(d.data() + 12, 17));
    return d;
}

// A valid small JPEG whose frame header claims w × h.
Data jpegClaiming(std::uint16_t w, std::uint16_t h) {
    Data d = *CGImageCreateJPEGData(asymmetricPicture(), 0.8);
    for (std::size_t i = 2; i + 9 < d.size(); ++i) {
        if (d[i] == 0xFF && (d[i + 1] == 0xC0 || d[i + 1] == 0xC2)) {
            // FF C0, length (2), precision (1), height (2), width (2)
            d[i + 5] = static_cast<std::uint8_t>(h >> 8);
            d[i + 6] = static_cast<std::uint8_t>(h);
            d[i + 7] = static_cast<std::uint8_t>(w >> 8);
            d[i + 8] = static_cast<std::uint8_t>(w);
            return d;
        }
    }
    ADD_FAILURE() << "no frame header";
    return d;
}

TEST(ImageCodec, PngRoundTripsEveryPixelWithAndWithoutAlpha) {
    for (bool alpha : {false, true}) {
        auto picture = noisyPicture(37, 23, alpha);
        auto png = CGImageCreatePNGData(picture);
        ASSERT_TRUE(png);
        EXPECT_EQ(CGImageSniffFormat(*png), CGImageFileFormat::PNG);
        auto back = CGImageCreateWithPNGData(*png);
        EXPECT_TRUE(samePixels(back, picture)) << (alpha ? "with alpha" : "opaque");
        EXPECT_EQ(back->isOpaque(), !alpha);
        EXPECT_TRUE(samePixels(CGImageCreateWithEncodedData(*png), picture));
    }
    // Partial transparency survives too.
    auto translucent = makeImage(2, 1, [](std::size_t x, std::size_t) {
        return x ? Pixel{0, 0, 255, 128} : Pixel{255, 255, 255, 64};
    });
    EXPECT_TRUE(samePixels(CGImageCreateWithPNGData(*CGImageCreatePNGData(translucent)), translucent, 2));
}

TEST(ImageCodec, PngDecodesGreyPaletteAndSixteenBitFiles) {
    // Grey 0..255 in a 4 × 1 row.
    auto grey = CGImageCreateWithPNGData(writeWithLibrary(PNG_FORMAT_GRAY, 4, 1, {0, 85, 170, 255}));
    ASSERT_TRUE(grey);
    EXPECT_TRUE(grey->isOpaque());
    EXPECT_EQ(grey->pixelAt(1, 0), (Pixel{85, 85, 85, 255}));

    // Two palette entries, the second half transparent.
    auto palette = CGImageCreateWithPNGData(
        writeWithLibrary(PNG_FORMAT_RGBA_COLORMAP, 2, 1, {0, 1}, {255, 0, 0, 255, 0, 0, 255, 128}));
    ASSERT_TRUE(palette);
    EXPECT_FALSE(palette->isOpaque());
    EXPECT_EQ(palette->pixelAt(0, 0), kRed);
    EXPECT_TRUE(near(palette->pixelAt(1, 0), Pixel{0, 0, 255, 128}, 2)) << palette->pixelAt(1, 0);

    // 16-bit linear RGBA, all full white and opaque.
    std::vector<std::uint8_t> wide(2 * 4 * 2, 0xFF);
    auto deep = CGImageCreateWithPNGData(writeWithLibrary(PNG_FORMAT_LINEAR_RGB_ALPHA, 2, 1, wide));
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->pixelAt(1, 0), kWhite);
}

TEST(ImageCodec, JpegRoundTripsCloselyAndQualityTradesSizeForFidelity) {
    auto picture = makeQuadrants(64, 48);
    auto jpeg = CGImageCreateJPEGData(picture, 0.9);
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(CGImageSniffFormat(*jpeg), CGImageFileFormat::JPEG);
    auto back = CGImageCreateWithJPEGData(*jpeg);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isOpaque());
    // Away from the colour edges the blocks are flat.
    for (auto [x, y, p] : {std::tuple{8, 8, kRed}, {56, 8, kGreen}, {8, 40, kBlue}, {56, 40, kYellow}})
        EXPECT_TRUE(near(back->pixelAt(x, y), p, 6)) << back->pixelAt(x, y) << " at " << x << "," << y;

    auto noise = noisyPicture(64, 64, false);
    auto small = CGImageCreateJPEGData(noise, 0.1), large = CGImageCreateJPEGData(noise, 1.0);
    ASSERT_TRUE(small && large);
    EXPECT_LT(small->size() * 2, large->size());
    EXPECT_TRUE(CGImageCreateWithEncodedData(*small));
}

TEST(ImageCodec, DamagedDataIsRefused) {
    auto png = *CGImageCreatePNGData(noisyPicture(40, 40, true));
    auto jpeg = *CGImageCreateJPEGData(noisyPicture(40, 40, false), 0.7);
    std::mt19937 rng(3);
    Data noise(2000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());

    Data pngFlipped = png;
    pngFlipped[png.size() / 2] ^= 0x55;  // inside the compressed pixels: checksum and inflate fail
    Data pngSignatureOnly(png.begin(), png.begin() + 8);
    Data pngTruncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
    Data jpegTruncated(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
    Data jpegHeaderOnly(jpeg.begin(), jpeg.begin() + 4);
    Data jpegGarbage = {0xFF, 0xD8, 0xFF};
    jpegGarbage.insert(jpegGarbage.end(), noise.begin(), noise.end());
    Data pngGarbage(png.begin(), png.begin() + 8);
    pngGarbage.insert(pngGarbage.end(), noise.begin(), noise.end());

    struct Case {
        const char* what;
        Data data;
    } cases[] = {{"empty", {}},
                 {"noise", noise},
                 {"png signature only", pngSignatureOnly},
                 {"png cut in half", pngTruncated},
                 {"png with a damaged byte", pngFlipped},
                 {"png signature then noise", pngGarbage},
                 {"jpeg cut in half", jpegTruncated},
                 {"jpeg start marker only", jpegHeaderOnly},
                 {"jpeg start marker then noise", jpegGarbage}};
    for (const auto& c : cases) {
        EXPECT_FALSE(CGImageCreateWithEncodedData(c.data)) << c.what;
        EXPECT_FALSE(CGImageCreateWithPNGData(c.data)) << c.what;
        EXPECT_FALSE(CGImageCreateWithJPEGData(c.data)) << c.what;
    }
    // The wrong decoder for the data refuses it too.
    EXPECT_FALSE(CGImageCreateWithJPEGData(png));
    EXPECT_FALSE(CGImageCreateWithPNGData(jpeg));
}

TEST(ImageCodec, PicturesClaimingTooManyPixelsAreRefusedUnread) {
    Data jpeg = *CGImageCreateJPEGData(makeQuadrants(100, 100), 0.5);
    CGImageDecodeRecordTakeOnThisThread();

    // Headers that claim far more than the bound, followed by a few bytes.
    EXPECT_FALSE(CGImageCreateWithEncodedData(pngClaiming(100000, 100000)));
    EXPECT_FALSE(CGImageCreateWithEncodedData(jpegClaiming(65000, 65000)));
    EXPECT_FALSE(CGImageCreateWithEncodedData(pngClaiming(40000, 1)));  // wider than anything drawable

    // A complete, valid picture over the default bound (72 megapixels in a few
    // kilobytes) is refused as well.
    Data bomb = blackOneBitPng(9000, 8000);
    EXPECT_LT(bomb.size(), 64u * 1024);
    EXPECT_FALSE(CGImageCreateWithPNGData(bomb));

    // The bound is exact, for both formats.
    Data ninetyThousand = blackOneBitPng(300, 300);
    EXPECT_FALSE(CGImageCreateWithPNGData(ninetyThousand, 300 * 300 - 1));
    EXPECT_FALSE(CGImageCreateWithJPEGData(jpeg, 100 * 100 - 1));

    // Refused from the header: not one bitmap was allocated for any of them.
    const CGImageDecodeRecord refused = CGImageDecodeRecordTakeOnThisThread();
    EXPECT_EQ(refused.bitmaps, 0u);
    EXPECT_EQ(refused.bytes, 0u);

    // The unmodified file is fine, so it is the claim that is refused.
    EXPECT_TRUE(CGImageCreateWithEncodedData(pngClaiming(4, 2)));
    auto black = CGImageCreateWithPNGData(ninetyThousand, 300 * 300);
    ASSERT_TRUE(black);
    EXPECT_EQ(black->pixelAt(299, 299), kBlack);
    EXPECT_TRUE(CGImageCreateWithJPEGData(jpeg, 100 * 100));
    const CGImageDecodeRecord decoded = CGImageDecodeRecordTakeOnThisThread();
    EXPECT_EQ(decoded.bitmaps, 3u);
    EXPECT_EQ(decoded.bytes, 4u * (4 * 2 + 300 * 300 + 100 * 100));
    EXPECT_EQ(decoded.largestBytes, 4u * 300 * 300);
}

TEST(ImageCodec, PixelSizeIsReadFromTheHeaderAlone) {
    Data png = *CGImageCreatePNGData(noisyPicture(37, 11, true));
    Data jpeg = *CGImageCreateJPEGData(noisyPicture(45, 13, false), 0.5);
    Data wide = blackOneBitPng(8192, 4096);
    CGImageDecodeRecordTakeOnThisThread();
    EXPECT_EQ(CGImageReadPixelSize(png), (CGImagePixelSize{37, 11}));
    EXPECT_EQ(CGImageReadPixelSize(jpeg), (CGImagePixelSize{45, 13}));
    // Whatever the header claims, however large, without decoding it.
    EXPECT_EQ(CGImageReadPixelSize(wide), (CGImagePixelSize{8192, 4096}));
    EXPECT_EQ(CGImageReadPixelSize(pngClaiming(100000, 3)), (CGImagePixelSize{100000, 3}));
    EXPECT_EQ(CGImageReadPixelSize(pngClaiming(0xFFFFFFFFu, 1)), (CGImagePixelSize{0xFFFFFFFFu, 1}));
    EXPECT_EQ(CGImageReadPixelSize(jpegClaiming(65000, 7)), (CGImagePixelSize{65000, 7}));
    // A progressive frame header counts too, and so do garbage and fill bytes
    // before a marker, which the decoder skips as well.
    Data progressive = jpeg;
    for (std::size_t i = 2; i + 1 < progressive.size(); ++i) {
        if (progressive[i] == 0xFF && progressive[i + 1] == 0xC0) {
            progressive[i + 1] = 0xC2;
            break;
        }
    }
    EXPECT_EQ(CGImageReadPixelSize(progressive), (CGImagePixelSize{45, 13}));
    Data padded = jpeg;
    padded.insert(padded.begin() + 2, {0xFF, 0xFF});  // fill bytes before the first marker
    ASSERT_EQ(padded[5], 0xE0) << "the encoder's first segment";
    const std::size_t afterFirstSegment = 6 + (std::size_t{padded[6]} << 8 | padded[7]);
    padded.insert(padded.begin() + static_cast<std::ptrdiff_t>(afterFirstSegment), {0x00, 0x17, 0xFF});
    EXPECT_EQ(CGImageReadPixelSize(padded), (CGImagePixelSize{45, 13}));
    EXPECT_EQ(CGImageDecodeRecordTakeOnThisThread().bitmaps, 0u);
    EXPECT_TRUE(CGImageCreateWithJPEGData(padded)) << "the decoder takes it too";
    // A stuffed zero (FF 00) is garbage to the decoder, not a segment whose
    // length would carry the reader past the frame header.
    // So is a segment whose length (under two) covers no more than itself:
    // the decoder reads on after it.
    for (const Data& inserted : {Data{0xFF, 0x00, 0x01, 0x00}, Data{0xFF, 0xFE, 0x00, 0x00}, Data{0xFF, 0xE1, 0x00, 0x01}}) {
        Data odd = jpeg;
        odd.insert(odd.begin() + 2, inserted.begin(), inserted.end());
        EXPECT_EQ(CGImageReadPixelSize(odd), (CGImagePixelSize{45, 13})) << int{inserted[1]};
        auto decoded = CGImageCreateWithJPEGData(odd);
        ASSERT_TRUE(decoded) << "the decoder takes it too";
        EXPECT_EQ(CGImageGetWidth(decoded), 45u);
    }

    // No header to read.
    Data noFrame = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 1, 2, 3, 4, 5, 6};
    Data cutFrame = Data(jpeg.begin(), jpeg.begin() + 4);
    Data otherFirstChunk = png;
    otherFirstChunk[12] = 'X';
    for (const Data& data : {Data{}, Data(100, 0x42), Data(png.begin(), png.begin() + 20), otherFirstChunk, noFrame,
                             cutFrame, Data{0xFF, 0xD8, 0xFF}, Data{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}}) {
        EXPECT_FALSE(CGImageReadPixelSize(data)) << data.size() << " bytes";
    }
}

TEST(ImageCodec, TextBeforeThePixelsCostsNothingAndChangesNoPixel) {
    // Ten compressed text chunks of 2 MB each, a few kilobytes in the file.
    const Data zText = testsupport::compressedTextChunk(2'000'000);
    const Data iText = testsupport::compressedTextChunk(2'000'000, true);
    ASSERT_LT(zText.size() + iText.size(), 8u * 1024);
    std::vector<std::uint8_t> wide(4 * 2 * 3 * 2, 0x80);  // 4 × 2 pixels, three 16-bit channels
    struct Case {
        const char* what;
        Data png;
    } cases[] = {
        {"opaque colour", *CGImageCreatePNGData(noisyPicture(37, 23, false))},
        {"colour with alpha", *CGImageCreatePNGData(noisyPicture(37, 23, true))},
        {"grey", writeWithLibrary(PNG_FORMAT_GRAY, 4, 1, {0, 85, 170, 255})},
        {"palette with transparency",
         writeWithLibrary(PNG_FORMAT_RGBA_COLORMAP, 2, 1, {0, 1}, {255, 0, 0, 255, 0, 0, 255, 128})},
        {"16-bit linear", writeWithLibrary(PNG_FORMAT_LINEAR_RGB, 4, 2, wide)},
        {"one bit a pixel", blackOneBitPng(300, 200)},
    };
    for (const auto& c : cases) {
        CGImageDecodeRecordTakeOnThisThread();
        auto plain = CGImageCreateWithPNGData(c.png);
        ASSERT_TRUE(plain) << c.what;
        const CGImageDecodeRecord ordinary = CGImageDecodeRecordTakeOnThisThread();
        ASSERT_GT(ordinary.largestPngWorkingBytes, 0u);
        for (const Data* text : {&zText, &iText}) {
            SCOPED_TRACE(std::string(c.what) + (text == &iText ? ", international text" : ", text"));
            auto laden = CGImageCreateWithPNGData(testsupport::withChunksAfterHeader(c.png, *text, 10));
            const CGImageDecodeRecord record = CGImageDecodeRecordTakeOnThisThread();
            ASSERT_TRUE(samePixels(laden, plain));
            EXPECT_EQ(laden->isOpaque(), plain->isOpaque());
            // Far less than one chunk's text: what the same picture costs without it.
            EXPECT_LE(record.largestPngWorkingBytes, ordinary.largestPngWorkingBytes + 64 * 1024)
                << "the same picture without text: " << ordinary.largestPngWorkingBytes;
            EXPECT_EQ(record.bytes, ordinary.bytes);
        }
    }
}

TEST(ImageCodec, AJpegRepeatingItsLastScanIsRefusedWithinAFewTensOfPasses) {
    auto picture = noisyPicture(48, 40, false);
    CGImageDecodeRecordTakeOnThisThread();
    auto baseline = CGImageCreateWithJPEGData(testsupport::jpegWithScans(picture, JpegScans::Baseline));
    ASSERT_TRUE(baseline);
    EXPECT_EQ(CGImageDecodeRecordTakeOnThisThread().jpegScans, 1u);
    for (auto [what, scans] : {std::pair{"progressive", JpegScans::Progressive},
                               std::pair{"a scan for each component", JpegScans::PerComponent}}) {
        SCOPED_TRACE(what);
        const Data ordinary = testsupport::jpegWithScans(picture, scans);
        const std::size_t written = testsupport::jpegScanSpans(ordinary).size();
        EXPECT_EQ(written, scans == JpegScans::Progressive ? 10u : 3u);
        // The same coefficients, in other scans: the same pixels.
        EXPECT_TRUE(samePixels(CGImageCreateWithJPEGData(ordinary), baseline));
        EXPECT_EQ(CGImageDecodeRecordTakeOnThisThread().jpegScans, written);

        // Files of a few tens of scans, more than any encoder writes, still
        // decode (a repeated refinement adds its bits again: other pixels).
        const Data many = testsupport::withLastScanRepeated(ordinary, 64 - written);
        EXPECT_TRUE(CGImageCreateWithJPEGData(many));
        EXPECT_EQ(CGImageDecodeRecordTakeOnThisThread().jpegScans, 64u);

        // Each repeat is a few hundred bytes and a pass over the whole picture.
        const Data repeating = testsupport::withLastScanRepeated(ordinary, 400);
        ASSERT_EQ(testsupport::jpegScanSpans(repeating).size(), written + 400);
        EXPECT_FALSE(CGImageCreateWithJPEGData(repeating));
        EXPECT_LE(CGImageDecodeRecordTakeOnThisThread().jpegScans, 100u) << "a few tens";
    }
}

}  // namespace
