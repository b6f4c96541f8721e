/*
 * Checks bitmap contexts and the images made from them, mostly by drawing, taking an image and
 * comparing its pixels with values worked out by hand. Contexts measure y upwards from the bottom,
 * while images and bitmap memory run from the top row down, so row y of a context h pixels high is
 * image row h - 1 - y. Colours are given and read back straight, even where the bitmap stores them
 * premultiplied. The picture helpers and the named colours come from imagetest.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/coregraphics/CGContext.h"
#include "tests/platform/coregraphics/ImageTestSupport.h"

namespace {

using namespace imagetest;

// Passing no data lets the context own its memory, with rows packed at 4 bytes a pixel. Unless
// opaque is set, pixels nobody has drawn on read back as kClear.
CGContextRef makeContext(std::size_t w, std::size_t h, bool opaque = false) {
    return CGBitmapContextCreate(nullptr, w, h, 8, 4 * w, CGColorSpaceCreateDeviceRGB(),
                                 opaque ? kCGImageAlphaNoneSkipFirst : kCGImageAlphaPremultipliedFirst);
}

// Turns 0..255 into the 0..1 the context expects, so an alpha of 128 becomes about 0.502. It
// changes the context's fill colour, which stays set afterwards.
void fill(const CGContextRef& c, CGRect r, Pixel p) {
    CGContextSetRGBFillColor(c, p.r / 255.0, p.g / 255.0, p.b / 255.0, p.a / 255.0);
    CGContextFillRect(c, r);
}

TEST(CGBitmapContext, OffersPremultipliedAndSkipFirstRgbOnly) {
    auto rgb = CGColorSpaceCreateDeviceRGB();
    // 16 words of 4 bytes, exactly the 64 bytes that a 4 × 4 bitmap needs.
    std::vector<std::uint32_t> mine(16);
    // Each row is one request and whether it must be granted. Four pixels take 16 bytes, so 32
    // bytes per row means padding, 12 is too short, and 0 leaves the choice to the context.
    // Premultiplied first in default order is granted when the context owns the memory but refused
    // for the caller's, where the byte order must be spelled out. Premultiplied last needs the
    // big-endian flag in either case.
    struct Case {
        const char* what;
        void* data;
        std::size_t w, h, bpc, bytesPerRow;
        CGColorSpaceRef space;
        CGBitmapInfo info;
        bool made;
    } cases[] = {
        {"premultiplied first", nullptr, 4, 4, 8, 16, rgb, kCGImageAlphaPremultipliedFirst, true},
        {"skip first, host order", nullptr, 4, 4, 8, 0, rgb, kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Host, true},
        {"wider rows", nullptr, 4, 4, 8, 32, rgb, kCGImageAlphaPremultipliedFirst, true},
        {"caller memory, host order", mine.data(), 4, 4, 8, 16, rgb,
         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host, true},
        {"caller memory, default order", mine.data(), 4, 4, 8, 16, rgb, kCGImageAlphaPremultipliedFirst, false},
        {"premultiplied last", nullptr, 4, 4, 8, 16, rgb, kCGImageAlphaPremultipliedLast, false},
        {"premultiplied last, big-endian", nullptr, 4, 4, 8, 0, rgb,
         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big, true},
        {"caller memory, premultiplied last, big-endian", mine.data(), 4, 4, 8, 16, rgb,
         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big, true},
        {"no alpha channel", nullptr, 4, 4, 8, 12, rgb, kCGImageAlphaNone, false},
        {"16 bits per component", nullptr, 4, 4, 16, 32, rgb, kCGImageAlphaPremultipliedFirst, false},
        {"rows too short", nullptr, 4, 4, 8, 12, rgb, kCGImageAlphaPremultipliedFirst, false},
        {"no colour space", nullptr, 4, 4, 8, 16, nullptr, kCGImageAlphaPremultipliedFirst, false},
        {"no pixels", nullptr, 0, 4, 8, 0, rgb, kCGImageAlphaPremultipliedFirst, false},
        {"wider than the engine draws", nullptr, 40000, 1, 8, 0, rgb, kCGImageAlphaPremultipliedFirst, false},
    };
    for (const auto& c : cases) {
        auto ctx = CGBitmapContextCreate(c.data, c.w, c.h, c.bpc, c.bytesPerRow, c.space, c.info);
        EXPECT_EQ(ctx != nullptr, c.made) << c.what;
    }
}

TEST(CGBitmapContext, ByteOrderedPixelsAreRedGreenBlueAlphaInTheCallersMemory) {
    // Blue everywhere to start with: the context starts from what the memory holds.
    std::vector<unsigned char> bytes(4 * 3 * 2);
    // In red, green, blue, alpha order, bytes 2 and 3 of a pixel are its blue and its alpha.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i + 2] = 255;
        bytes[i + 3] = 255;
    }
    auto c = CGBitmapContextCreate(bytes.data(), 3, 2, 8, 12, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    ASSERT_TRUE(c);
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 1, 1, 1));  // the top row's first pixel
    // The second pixel is still blue: the fill kept to its own pixel, and making the context did
    // not wipe the memory.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 8),
              (std::vector<unsigned char>{255, 0, 0, 255, 0, 0, 255, 255}));
    CGContextClearRect(c, CGRectMake(2, 0, 1, 1));  // the bottom row's last pixel
    // Row 1, pixel 2 starts at byte 12 + 2 * 4 = 20, the last four of the 24 bytes.
    EXPECT_EQ(std::vector<unsigned char>(bytes.end() - 4, bytes.end()), (std::vector<unsigned char>{0, 0, 0, 0}));
    EXPECT_EQ(CGBitmapContextGetData(c), bytes.data());
    EXPECT_EQ(CGBitmapContextGetBytesPerRow(c), 12u);
    auto img = CGBitmapContextCreateImage(c);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelAt(0, 0), kRed);
}

TEST(CGBitmapContext, UserSpaceHasItsOriginAtTheBottomLeft) {
    auto c = makeContext(4, 3);
    ASSERT_TRUE(c);
    fill(c, CGRectMake(0, 0, 1, 1), kRed);
    fill(c, CGRectMake(3, 2, 1, 1), kGreen);
    auto img = CGBitmapContextCreateImage(c);
    ASSERT_TRUE(img);
    // Rows of the image run top down: y = 0 of the context is its last row.
    EXPECT_EQ(img->pixelAt(0, 2), kRed);
    EXPECT_EQ(img->pixelAt(3, 0), kGreen);
    // These are the two corners that would be coloured if the image came out upside down.
    EXPECT_EQ(img->pixelAt(0, 0), kClear);
    EXPECT_EQ(img->pixelAt(3, 2), kClear);
}

TEST(CGBitmapContext, DrawImageDrawsTheBitmapUprightAndScaledIntoTheRect) {
    auto picture = asymmetricPicture();
    auto c = makeContext(8, 4);
    // Without interpolation each source pixel becomes a sharp 2 × 2 block, so an exact comparison
    // is possible: image pixel (5, 1) shows picture pixel (2, 0).
    CGContextSetInterpolationQuality(c, kCGInterpolationNone);
    CGContextDrawImage(c, CGRectMake(0, 0, 8, 4), picture);
    auto img = CGBitmapContextCreateImage(c);
    auto doubled = makeImage(8, 4, [&](std::size_t x, std::size_t y) { return picture->pixelAt(x / 2, y / 2); });
    EXPECT_TRUE(samePixels(img, doubled));

    // Into a part of the context: the rest stays untouched, no fringe.
    auto d = makeContext(6, 4);
    // Drawn at its own size and on whole pixels, so even default interpolation has to copy
    // exactly. The rect spans y 1..3 of a context 4 high, which flips onto the same rows 1 and 2.
    CGContextDrawImage(d, CGRectMake(1, 1, 4, 2), picture);
    auto part = CGBitmapContextCreateImage(d);
    auto expected = makeImage(6, 4, [&](std::size_t x, std::size_t y) {
        return (x >= 1 && x < 5 && y >= 1 && y < 3) ? picture->pixelAt(x - 1, y - 1) : kClear;
    });
    EXPECT_TRUE(samePixels(part, expected));
}

TEST(CGBitmapContext, ShrinkingAveragesThePixelsUnlessInterpolationIsOff) {
    // A checkerboard of single pixels reduces to even grey, at any factor and
    // turned a quarter too; nearest-neighbour picks one of its colours.
    auto board = makeImage(63, 63, [](std::size_t x, std::size_t y) { return (x + y) % 2 ? kWhite : kBlack; });
    for (double turn : {0.0, std::numbers::pi / 2}) {
        // 63 divides by none of these sides (the factors are 7.875, 3.15 and about 2.03), so each
        // target pixel covers broken source pixels.
        for (std::size_t side : {8, 20, 31}) {
            auto c = makeContext(side, side);
            const auto s = static_cast<CGFloat>(side);
            // Turns about the centre. Each call acts on coordinates before the earlier ones do, so
            // points are first moved by -s/2, then turned, then moved back. A quarter turn about
            // the origin alone would put the board at x from -s to 0, outside the context.
            CGContextTranslateCTM(c, s / 2, s / 2);
            CGContextRotateCTM(c, turn);
            CGContextTranslateCTM(c, -s / 2, -s / 2);
            CGContextDrawImage(c, CGRectMake(0, 0, s, s), board);
            auto img = CGBitmapContextCreateImage(c);
            // Leaves out the outermost pixels, where the board's edge can blend with the clear
            // surroundings.
            for (std::size_t y = 1; y + 1 < side; ++y)
                for (std::size_t x = 1; x + 1 < side; ++x)
                    ASSERT_TRUE(near(img->pixelAt(x, y), Pixel{128, 128, 128, 255}, 12))
                        << side << " turned " << turn << " at " << x << "," << y << ": " << img->pixelAt(x, y);
        }
    }
    auto c = makeContext(8, 8);
    CGContextSetInterpolationQuality(c, kCGInterpolationNone);
    CGContextDrawImage(c, CGRectMake(0, 0, 8, 8), board);
    auto picked = CGBitmapContextCreateImage(c)->pixelAt(3, 3);
    EXPECT_TRUE(picked == kWhite || picked == kBlack) << picked;

    // Transparent and opaque halves average to half-transparent red, not a darker red.
    auto halves = makeImage(64, 2, [](std::size_t x, std::size_t) { return x < 32 ? kClear : kRed; });
    // 32 clear and 32 red columns average to an alpha of 127.5 and a premultiplied red of 127.5,
    // which divides back to full red. Averaging straight colours would halve the red as well.
    auto d = makeContext(1, 1);
    CGContextDrawImage(d, CGRectMake(0, 0, 1, 1), halves);
    EXPECT_TRUE(near(CGBitmapContextCreateImage(d)->pixelAt(0, 0), Pixel{255, 0, 0, 128}, 3))
        << CGBitmapContextCreateImage(d)->pixelAt(0, 0);
}

TEST(CGBitmapContext, TransformsComposeInCallOrderAndGStateRestoresThem) {
    auto c = makeContext(4, 4);
    CGContextTranslateCTM(c, 4, 0);
    CGContextRotateCTM(c, std::numbers::pi / 2);  // user x runs up, user y runs left
    CGContextScaleCTM(c, 2, 1);
    CGAffineTransform ctm = CGContextGetCTM(c);
    // Traced from the last call to the first: (1, 1) scales to (2, 1), turns to (-1, 2), and moves
    // by 4 to (3, 2).
    CGPoint p = CGPointApplyAffineTransform(CGPointMake(1, 1), ctm);
    EXPECT_NEAR(p.x, 3, 1e-9);
    EXPECT_NEAR(p.y, 2, 1e-9);

    // Everything changed from here to the restore must be undone. A leftover alpha of 0.25 or a
    // shift of 100 would show in the fill further down.
    CGContextSaveGState(c);
    CGContextTranslateCTM(c, 100, 100);
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextSetAlpha(c, 0.25);
    CGContextSetBlendMode(c, kCGBlendModeCopy);
    CGContextSetInterpolationQuality(c, kCGInterpolationHigh);
    CGContextRestoreGState(c);
    EXPECT_EQ(CGContextGetCTM(c), ctm);
    EXPECT_EQ(CGContextGetInterpolationQuality(c), kCGInterpolationDefault);

    // The unit square at user (0, 0) scaled (2, 1): device x 3..4, y 0..2.
    fill(c, CGRectMake(0, 0, 1, 1), kRed);
    auto img = CGBitmapContextCreateImage(c);
    // Device y 0..2 is the lower half, which is image rows 2 and 3.
    auto expected = makeImage(4, 4, [](std::size_t x, std::size_t y) { return (x == 3 && y >= 2) ? kRed : kClear; });
    // The sine and cosine of pi / 2 are not exact in floating point, so edges may miss the pixel
    // grid by a hair; hence a tolerance of 1.
    EXPECT_TRUE(samePixels(img, expected, 1));
}

TEST(CGBitmapContext, AlphaAndBlendModesCombineWithWhatIsThere) {
    auto c = makeContext(3, 1);
    fill(c, CGRectMake(0, 0, 3, 1), kRed);
    // The context's alpha multiplies the colour's own, so opaque blue is laid on at half strength
    // and red keeps the other half: about (128, 0, 127), still opaque.
    CGContextSetAlpha(c, 0.5);
    fill(c, CGRectMake(0, 0, 1, 1), kBlue);  // half blue over red
    // Has to go back to 1 before the next fill, or its alpha of 128 would be halved to 64.
    CGContextSetAlpha(c, 1);
    CGContextSetBlendMode(c, kCGBlendModeCopy);
    fill(c, CGRectMake(1, 0, 1, 1), Pixel{0, 255, 0, 128});  // replaces, alpha and all
    CGContextClearRect(c, CGRectMake(2, 0, 1, 1));
    auto img = CGBitmapContextCreateImage(c);
    EXPECT_TRUE(near(img->pixelAt(0, 0), Pixel{128, 0, 127, 255}, 2)) << img->pixelAt(0, 0);
    EXPECT_TRUE(near(img->pixelAt(1, 0), Pixel{0, 255, 0, 128}, 2)) << img->pixelAt(1, 0);
    EXPECT_EQ(img->pixelAt(2, 0), kClear);
}

TEST(CGBitmapContext, AnOpaqueContextMakesOpaqueImages) {
    auto c = makeContext(2, 1, true);
    fill(c, CGRectMake(0, 0, 1, 1), Pixel{10, 20, 30, 255});
    auto img = CGBitmapContextCreateImage(c);
    EXPECT_TRUE(img->isOpaque());
    EXPECT_EQ(CGImageGetAlphaInfo(img), kCGImageAlphaNoneSkipFirst);
    EXPECT_EQ(img->pixelAt(0, 0), (Pixel{10, 20, 30, 255}));
    // Nothing was drawn here. Without an alpha channel an untouched pixel is black, not clear.
    EXPECT_EQ(img->pixelAt(1, 0), kBlack);
}

TEST(CGBitmapContext, ADegenerateTransformDrawsNothingAndLeavesTheContextUsable) {
    auto c = makeContext(2, 2);
    // Saved before the zero scale, since a flattened transform has no inverse and could not be
    // scaled back.
    CGContextSaveGState(c);
    CGContextScaleCTM(c, 0, 1);
    fill(c, CGRectMake(0, 0, 2, 2), kRed);
    CGContextDrawImage(c, CGRectMake(0, 0, 2, 2), asymmetricPicture());
    CGContextRestoreGState(c);
    CGContextRestoreGState(c);  // one too many: ignored
    fill(c, CGRectMake(0, 0, 1, 1), kGreen);
    auto img = CGBitmapContextCreateImage(c);
    // The fill at the context's origin lands in the bottom row, image y = 1, and is the only mark
    // left.
    auto expected = makeImage(2, 2, [](std::size_t x, std::size_t y) { return x == 0 && y == 1 ? kGreen : kClear; });
    EXPECT_TRUE(samePixels(img, expected));
}

TEST(CGBitmapContext, DrawsIntoCallerMemoryAndAnImageIsASnapshot) {
    std::vector<std::uint32_t> pixels(4, 0);
    auto c = CGBitmapContextCreate(pixels.data(), 2, 2, 8, 8, CGColorSpaceCreateDeviceRGB(),
                                   kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Host);
    ASSERT_TRUE(c);
    EXPECT_EQ(CGBitmapContextGetData(c), pixels.data());
    fill(c, CGRectMake(0, 1, 1, 1), kRed);  // the top row in memory
    // Read as a host-order word, a pixel has alpha in the top byte, then red, green and blue, so
    // this is opaque red. The context's y = 1 is the top row, hence index 0.
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(pixels[1] | pixels[2] | pixels[3], 0u);

    auto before = CGBitmapContextCreateImage(c);
    // What the caller writes into the memory is what the context holds.
    pixels[3] = 0xFF0000FFu;
    // Lands at image (0, 1), while the word written directly into pixels[3] is image (1, 1). The
    // image taken before must show neither, and the one taken after must show both.
    fill(c, CGRectMake(0, 0, 1, 1), kGreen);
    auto after = CGBitmapContextCreateImage(c);
    EXPECT_EQ(before->pixelAt(1, 1), kClear);
    EXPECT_EQ(before->pixelAt(0, 1), kClear);
    EXPECT_EQ(after->pixelAt(1, 1), kBlue);
    EXPECT_EQ(after->pixelAt(0, 1), kGreen);
    EXPECT_EQ(after->pixelAt(0, 0), kRed);

    // In the context's own memory too: drawing after the snapshot, or into
    // the memory handed out afterwards, leaves the snapshot alone.
    auto own = makeContext(2, 1);
    fill(own, CGRectMake(0, 0, 1, 1), kRed);
    auto first = CGBitmapContextCreateImage(own);
    fill(own, CGRectMake(0, 0, 2, 1), kBlue);
    auto second = CGBitmapContextCreateImage(own);
    // Turns the second pixel green behind the context's back, with no drawing call: the next image
    // must show it, and second must stay blue.
    static_cast<std::uint32_t*>(CGBitmapContextGetData(own))[1] = 0xFF00FF00u;
    auto third = CGBitmapContextCreateImage(own);
    // first holds red and a clear pixel. Normal blending lets the red cover the blue and leaves
    // the green under the clear one.
    CGContextDrawImage(own, CGRectMake(0, 0, 2, 1), first);  // a snapshot drawn back into its context
    auto fourth = CGBitmapContextCreateImage(own);
    EXPECT_EQ(first->pixelAt(0, 0), kRed);
    EXPECT_EQ(first->pixelAt(1, 0), kClear);
    EXPECT_EQ(second->pixelAt(1, 0), kBlue);
    EXPECT_EQ(third->pixelAt(0, 0), kBlue);
    EXPECT_EQ(third->pixelAt(1, 0), kGreen);
    EXPECT_EQ(fourth->pixelAt(0, 0), kRed);
    EXPECT_EQ(fourth->pixelAt(1, 0), kGreen);  // drawn over with nothing
}

TEST(CGImage, KeepsStraightColoursThroughPremultiplicationAndRefusesBadSizes) {
    // At alpha 128 a full red is stored premultiplied as 128, and dividing by the alpha on reading
    // must give 255 again.
    auto img = makeImage(2, 1, [](std::size_t x, std::size_t) { return x == 0 ? Pixel{255, 0, 0, 128} : kClear; });
    ASSERT_TRUE(img);
    EXPECT_FALSE(img->isOpaque());
    EXPECT_EQ(CGImageGetAlphaInfo(img), kCGImageAlphaPremultipliedFirst);
    EXPECT_EQ(img->pixelAt(0, 0), (Pixel{255, 0, 0, 128}));
    EXPECT_EQ(img->pixelAt(1, 0), kClear);
    EXPECT_EQ(img->pixelAt(2, 0), kClear);  // outside
    EXPECT_EQ(CGImageGetWidth(img), 2u);
    EXPECT_EQ(CGImageGetHeight(img), 1u);
    // 2 × 2 pixels need 16 bytes, so 12 are refused instead of being padded.
    EXPECT_FALSE(CGImage::createWithRGBA(2, 2, std::vector<std::uint8_t>(12)));
    EXPECT_FALSE(CGImage::createWithRGBA(0, 0, {}));
}

}  // namespace
