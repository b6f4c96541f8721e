/*
 * Pins down how ImageManipulator turns a UIImage with an orientation and a scale into an upright
 * bitmap, at thumbnail size, at a capped viewing size or at full size. Work runs on one simulated
 * phone through onPhone. The orientation tests start from an upright picture, store it for an
 * orientation o, hand it in labelled with o and expect the upright picture back. The size tests go
 * through tables of input and expected size instead, and null input has to give null.
 */
#include <gtest/gtest.h>

#include "app/ImageManipulator.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/sim/Simulator.h"
#include "tests/platform/coregraphics/ImageTestSupport.h"

namespace {

using namespace imagetest;

class ImageManipulatorTest : public ::testing::Test {
protected:
    Simulator sim;
    // Bound to a device that sim creates, so sim has to stay declared above it: members are
    // initialised in declaration order.
    Device& phone = sim.addDevice();

    void onPhone(const std::function<void()>& work) { phone.run(work); }
};

TEST_F(ImageManipulatorTest, ThumbnailsFitTheTargetKeepingTheAspectRatioAtScaleTwo) {
    // The longer side, as shown, takes the target's length on its axis and the other side follows.
    // 4000 × 3000 into 160 × 160 gives 160 / 4000 = 0.04, so 160 × 120. The last case gives 100 /
    // 400 = 0.25, so 75 points high although the target has only 40.
    struct Case {
        std::size_t w, h;
        CGFloat scale;
        UIImageOrientation orientation;
        CGSize target, points;
    } cases[] = {
        {4000, 3000, 1, UIImageOrientation::Up, {160, 160}, {160, 120}},
        {300, 400, 1, UIImageOrientation::Up, {160, 160}, {120, 160}},
        {400, 300, 1, UIImageOrientation::Right, {160, 160}, {120, 160}},  // shown standing up
        {400, 400, 1, UIImageOrientation::Up, {160, 160}, {160, 160}},
        {100, 50, 2, UIImageOrientation::Up, {160, 160}, {160, 80}},  // small pictures grow to fit
        {400, 300, 1, UIImageOrientation::Up, {100, 40}, {100, 75}},  // the width decides for wide ones
    };
    onPhone([&] {
        for (const auto& c : cases) {
            auto image = UIImage::imageWithCGImageScaleOrientation(makeQuadrants(c.w, c.h), c.scale, c.orientation);
            auto thumb = ImageManipulator::rescaleImageToSize(image, c.target);
            ASSERT_TRUE(thumb) << c.w << "x" << c.h;
            EXPECT_EQ(thumb->size(), c.points) << c.w << "x" << c.h;
            EXPECT_EQ(thumb->scale(), 2.0);
            // At scale 2, a thumbnail of 160 × 120 points holds 320 × 240 pixels.
            EXPECT_EQ(thumb->pixelSize(), CGSizeMake(2 * c.points.width, 2 * c.points.height));
            EXPECT_EQ(thumb->imageOrientation(), UIImageOrientation::Up);
        }
        EXPECT_EQ(ImageManipulator::rescaleImageToSize(nullptr, CGSizeMake(160, 160)), nullptr);
        EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);  // every context it opened is closed
    });
}

TEST_F(ImageManipulatorTest, ThumbnailsAreUpright) {
    auto upright = asymmetricPicture();
    onPhone([&] {
        for (auto o : kAllOrientations) {
            auto image = UIImage::imageWithCGImageScaleOrientation(storedFor(upright, o), 1.0, o);
            auto thumb = ImageManipulator::rescaleImageToSize(image, CGSizeMake(8, 8));  // 8 × 4 points
            ASSERT_TRUE(thumb);
            ASSERT_EQ(thumb->pixelSize(), CGSizeMake(16, 8));
            auto px = thumb->CGImage();
            // One colour per corner tells the orientations apart: a thumbnail mirrored left to
            // right would have green at (0, 0), one turned by 180 degrees yellow.
            EXPECT_EQ(px->pixelAt(0, 0), kRed) << static_cast<int>(o);
            EXPECT_EQ(px->pixelAt(15, 0), kGreen) << static_cast<int>(o);
            EXPECT_EQ(px->pixelAt(0, 7), kBlue) << static_cast<int>(o);
            EXPECT_EQ(px->pixelAt(15, 7), kYellow) << static_cast<int>(o);
        }
    });
}

TEST_F(ImageManipulatorTest, ViewingCopiesAreCappedAt1024PixelsOnTheLongerSide) {
    // 2000 × 1500 shrinks by 1024 / 2000 = 0.512 to 1024 × 768, and a quarter turn swaps that to
    // 768 × 1024. 800 × 600 keeps its size, since the cap shrinks pictures but does not enlarge
    // them.
    struct Case {
        std::size_t w, h;
        UIImageOrientation orientation;
        CGSize pixels;
    } cases[] = {
        {4000, 3000, UIImageOrientation::Up, {1024, 768}},
        {3000, 4000, UIImageOrientation::Up, {768, 1024}},
        {800, 600, UIImageOrientation::Up, {800, 600}},
        {1024, 1024, UIImageOrientation::Up, {1024, 1024}},
        {1025, 1025, UIImageOrientation::Up, {1024, 1024}},
        {2000, 500, UIImageOrientation::Down, {1024, 256}},
        {2000, 1500, UIImageOrientation::Right, {768, 1024}},
        {2000, 1500, UIImageOrientation::LeftMirrored, {768, 1024}},
        {1500, 2000, UIImageOrientation::Left, {1024, 768}},
        {600, 800, UIImageOrientation::RightMirrored, {800, 600}},
        {2500, 1666, UIImageOrientation::Up, {1024, 683}},  // 682.4 rounds up to whole pixels
    };
    onPhone([&] {
        for (const auto& c : cases) {
            // A scale of 3 on the way in changes nothing: the copy is in pixels.
            auto image = UIImage::imageWithCGImageScaleOrientation(makeQuadrants(c.w, c.h), 3.0, c.orientation);
            auto copy = ImageManipulator::scaleAndRotateImage(image);
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->pixelSize(), c.pixels) << c.w << "x" << c.h << " orientation " << static_cast<int>(c.orientation);
            EXPECT_EQ(copy->scale(), 1.0);
            EXPECT_EQ(copy->imageOrientation(), UIImageOrientation::Up);
        }
        EXPECT_EQ(ImageManipulator::scaleAndRotateImage(nullptr), nullptr);
        EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    });
}

TEST_F(ImageManipulatorTest, ViewingCopiesOfEveryOrientationAreUpright) {
    auto upright = asymmetricPicture();
    onPhone([&] {
        for (auto o : kAllOrientations) {
            auto image = UIImage::imageWithCGImageScaleOrientation(storedFor(upright, o), 1.0, o);
            auto copy = ImageManipulator::scaleAndRotateImage(image);
            ASSERT_TRUE(copy);
            // An exact match is possible only while the picture is within the cap and is copied
            // without scaling. The scaled case has its own test below, with a tolerance.
            EXPECT_TRUE(samePixels(copy->CGImage(), upright)) << "orientation " << static_cast<int>(o);
        }
    });
}

TEST_F(ImageManipulatorTest, FixedRotationsOfEveryOrientationAreUprightAtFullSize) {
    // A picture larger than a thumbnail and not square, so a stretched or
    // clipped quarter turn would show.
    auto upright = makeQuadrants(40, 20);
    onPhone([&] {
        for (auto o : kAllOrientations) {
            auto stored = storedFor(upright, o);
            // The orientation is passed beside the bare bitmap here, while fixRotationOfImage
            // below takes it from the UIImage; both ways must give the same pixels. For a quarter
            // turn the stored bitmap is 20 × 40 and has to come back as 40 × 20.
            auto fixed = ImageManipulator::fixRotationOfImageRefWithOrientation(stored, o);
            ASSERT_TRUE(fixed);
            EXPECT_EQ(fixed->imageOrientation(), UIImageOrientation::Up);
            EXPECT_TRUE(samePixels(fixed->CGImage(), upright)) << "orientation " << static_cast<int>(o);
            auto viaImage = ImageManipulator::fixRotationOfImage(UIImage::imageWithCGImageScaleOrientation(stored, 1.0, o));
            EXPECT_TRUE(samePixels(viaImage->CGImage(), upright)) << "orientation " << static_cast<int>(o);
        }
        EXPECT_FALSE(ImageManipulator::fixRotationOfImage(nullptr));
        // A width of zero gives no context at all rather than an empty one.
        EXPECT_FALSE(createBitmapContext(0, 10));
        auto context = createBitmapContext(3, 2);
        ASSERT_TRUE(context);
        // Three pixels of four bytes make 12, so the rows carry no padding.
        EXPECT_EQ(CGBitmapContextGetBytesPerRow(context), 12u);
    });
}

// The same picture, every pixel made a factor × factor block.
CGImageRef enlarged(const CGImageRef& small, std::size_t factor) {
    const std::size_t w = small->width() * factor, h = small->height() * factor;
    // Null data and a row length of 0 leave the memory and the stride to CoreGraphics.
    auto ctx = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(), kCGImageAlphaNoneSkipFirst);
    // Without this, enlarging would blend colours along the quadrant edges before the code under
    // test gets the picture.
    CGContextSetInterpolationQuality(ctx, kCGInterpolationNone);
    CGContextDrawImage(ctx, CGRectMake(0, 0, static_cast<CGFloat>(w), static_cast<CGFloat>(h)), small);
    return CGBitmapContextCreateImage(ctx);
}

TEST_F(ImageManipulatorTest, ScaledViewingCopiesOfEveryOrientationAreUprightAndFilled) {
    // Stored 2400 × 1200 or 1200 × 2400, so the copy is scaled down to 1024
    // on the long side; an offset or a clip would move the quadrants' edges.
    auto upright = makeQuadrants(24, 12);
    onPhone([&] {
        for (auto o : kAllOrientations) {
            auto stored = enlarged(storedFor(upright, o), 100);
            auto copy = ImageManipulator::scaleAndRotateImage(UIImage::imageWithCGImageScaleOrientation(stored, 1.0, o));
            ASSERT_TRUE(copy);
            ASSERT_EQ(copy->pixelSize(), CGSizeMake(1024, 512)) << static_cast<int>(o);
            auto px = copy->CGImage();
            // The quadrants meet at x = 512 and y = 256. The inner probes leave out columns 511
            // and 512 and rows 255 and 256, where scaling may mix colours, yet a shift of two
            // pixels would already put a wrong colour under one of them. The tolerance of 3 allows
            // for rounding in the scaling.
            struct Probe {
                std::size_t x, y;
                Pixel p;
            } probes[] = {{0, 0, kRed},     {1023, 0, kGreen},  {0, 511, kBlue},   {1023, 511, kYellow},
                          {510, 254, kRed}, {513, 254, kGreen}, {510, 257, kBlue}, {513, 257, kYellow}};
            for (const auto& pr : probes)
                EXPECT_TRUE(near(px->pixelAt(pr.x, pr.y), pr.p, 3))
                    << "orientation " << static_cast<int>(o) << " at " << pr.x << "," << pr.y << ": "
                    << px->pixelAt(pr.x, pr.y);
        }
    });
}

}  // namespace
