/*
 * Checks how UIImage turns bitmaps into pictures measured in points, and how drawing through image
 * contexts turns them back into bitmaps. Code that needs a current context, a screen scale or a
 * main bundle runs inside a device's run call, because those belong to the device and not to the
 * process. The drawing tests open a context, draw, take the image and then end the context, in
 * that order, since the image is made from whichever context is current. Results are compared
 * pixel by pixel with small pictures built by the shared helpers, so a wrong turn, flip or offset
 * shows up.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/coregraphics/CGImageCodec.h"
#include "platform/foundation/NSBundle.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "tests/platform/coregraphics/ImageTestSupport.h"

namespace {

using namespace imagetest;

// GoogleTest builds a new fixture for each test, so open contexts and bundle resources from one
// test can't reach another.
class UIImageTest : public ::testing::Test {
protected:
    Simulator sim;
    // Must stay declared after sim: members are initialised in declaration order, and this
    // reference comes from a call on sim.
    Device& phone = sim.addDevice();  // screen scale 2
};

TEST_F(UIImageTest, SizeIsInPointsAndTurnsWithQuarterTurnedOrientations) {
    auto bitmap = makeQuadrants(40, 20);
    for (auto o : kAllOrientations) {
        auto image = UIImage::imageWithCGImageScaleOrientation(bitmap, 2.0, o);
        // 40 × 20 pixels at scale 2 are 20 × 10 points, and a quarter turn swaps the sides to 10 ×
        // 20. The pixel size checked below describes the stored bitmap, so it doesn't swap.
        CGSize expected = quarterTurned(o) ? CGSizeMake(10, 20) : CGSizeMake(20, 10);
        EXPECT_EQ(image->size(), expected) << static_cast<int>(o);
        EXPECT_EQ(image->pixelSize(), CGSizeMake(40, 20));
        EXPECT_EQ(image->CGImage(), bitmap);
        EXPECT_EQ(image->imageOrientation(), o);
    }
    // A number from another device that names no orientation is kept and shown as up.
    auto odd = UIImage::imageWithCGImageScaleOrientation(bitmap, 1.0, static_cast<UIImageOrientation>(9));
    EXPECT_EQ(static_cast<int>(odd->imageOrientation()), 9);
    EXPECT_EQ(odd->size(), CGSizeMake(40, 20));
    EXPECT_EQ(UIImage::imageWithCGImage(bitmap)->scale(), 1.0);
    EXPECT_EQ(UIImage::imageWithCGImage(nullptr), nullptr);
}

TEST_F(UIImageTest, ImageContextsHaveTheirOriginAtTheTopLeftInPoints) {
    phone.run([&] {
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(3, 2), false, 2.0);
        CGContextRef c = UIGraphicsGetCurrentContext();
        // A failed ASSERT returns from the enclosing lambda only, so any test code after the run
        // call would still execute.
        ASSERT_TRUE(c);
        CGContextSetRGBFillColor(c, 1, 0, 0, 1);
        CGContextFillRect(c, CGRectMake(0, 0, 1, 1));
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);

        // The image is examined after its context has ended, so it has to outlive that context.
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), 2.0);
        EXPECT_EQ(image->size(), CGSizeMake(3, 2));
        EXPECT_EQ(image->imageOrientation(), UIImageOrientation::Up);
        // One point at scale 2 is a 2 × 2 pixel block, so the filled unit square covers x and y 0
        // to 1 of the 6 × 4 bitmap. Red at the bottom instead would mean the context's flip was
        // lost.
        auto expected = makeImage(6, 4, [](std::size_t x, std::size_t y) { return x < 2 && y < 2 ? kRed : kClear; });
        EXPECT_TRUE(samePixels(image->CGImage(), expected));
    });
}

TEST_F(UIImageTest, ContextsStackPerDeviceAndScaleZeroIsTheScreens) {
    DeviceFacts padFacts;
    padFacts.screenScale = 3.0;
    Device& pad = sim.addDevice(padFacts);
    phone.run([&] {
        // This short form uses scale 1 even though the phone's screen scale is 2, hence 5 pixels
        // for 5 points. The context is left open on purpose: the phone's second run call expects
        // to find it untouched by the pad's work.
        UIGraphicsBeginImageContext(CGSizeMake(5, 5));
        EXPECT_EQ(CGBitmapContextGetWidth(UIGraphicsGetCurrentContext()), 5u);
    });
    pad.run([&] {
        EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);  // the phone's stack is not the pad's
        // Scale 0 picks up the pad's 3.0, so 5 × 4 points become 15 × 12 pixels.
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(5, 4), true, 0);
        auto outer = UIGraphicsGetCurrentContext();
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(0, 4), false, 1);  // no pixels
        EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
        EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
        // The context without pixels still took a place on the stack, so this end removes that
        // entry and uncovers the outer one. Without the entry, it would close the outer context
        // instead.
        UIGraphicsEndImageContext();
        EXPECT_EQ(UIGraphicsGetCurrentContext(), outer);
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), 3.0);
        EXPECT_EQ(image->pixelSize(), CGSizeMake(15, 12));
        EXPECT_TRUE(image->CGImage()->isOpaque());
        UIGraphicsEndImageContext();
        UIGraphicsEndImageContext();  // nothing left: ignored
    });
    phone.run([&] {
        EXPECT_EQ(CGBitmapContextGetWidth(UIGraphicsGetCurrentContext()), 5u);
        // A pushed plain context is current but makes no image, and only a pop removes it.
        auto plain = CGBitmapContextCreate(nullptr, 2, 2, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                           kCGImageAlphaPremultipliedFirst);
        UIGraphicsPushContext(plain);
        EXPECT_EQ(UIGraphicsGetCurrentContext(), plain);
        EXPECT_EQ(UIGraphicsGetImageFromCurrentImageContext(), nullptr);
        UIGraphicsEndImageContext();
        EXPECT_EQ(UIGraphicsGetCurrentContext(), plain);
        UIGraphicsPopContext();
        // With the plain context popped, this closes the 5 × 5 context opened in the phone's first
        // run call.
        UIGraphicsEndImageContext();
        EXPECT_EQ(UIGraphicsGetCurrentContext(), nullptr);
    });
}

TEST_F(UIImageTest, DrawInRectShowsEveryOrientationUpright) {
    auto upright = asymmetricPicture();
    phone.run([&] {
        for (auto o : kAllOrientations) {
            // The bitmap is stored turned so that showing it with orientation o gives the upright
            // picture again; every orientation must therefore draw the same 4 × 2 pixels.
            auto image = UIImage::imageWithCGImageScaleOrientation(storedFor(upright, o), 1.0, o);
            ASSERT_EQ(image->size(), CGSizeMake(4, 2));
            UIGraphicsBeginImageContextWithOptions(CGSizeMake(4, 2), false, 1.0);
            image->drawInRect(CGRectMake(0, 0, 4, 2));
            auto drawn = UIGraphicsGetImageFromCurrentImageContext();
            UIGraphicsEndImageContext();
            EXPECT_TRUE(samePixels(drawn->CGImage(), upright)) << "orientation " << static_cast<int>(o);
        }
    });
}

TEST_F(UIImageTest, DrawAtPointAndBlendedDrawingPlaceAndMixThePicture) {
    auto upright = asymmetricPicture();
    phone.run([&] {
        auto image = UIImage::imageWithCGImageScaleOrientation(storedFor(upright, UIImageOrientation::Right), 1.0,
                                                               UIImageOrientation::Right);
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(6, 4), false, 1.0);
        image->drawAtPoint(CGPointMake(1, 2));
        auto drawn = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        // The 4 × 2 picture drawn at (1, 2) fills x 1 to 4 and y 2 to 3; subtracting that offset
        // gives the source pixel, and the rest stays clear.
        auto expected = makeImage(6, 4, [&](std::size_t x, std::size_t y) {
            return x >= 1 && x < 5 && y >= 2 ? upright->pixelAt(x - 1, y - 2) : kClear;
        });
        EXPECT_TRUE(samePixels(drawn->CGImage(), expected));

        auto white = UIImage::imageWithCGImage(makeImage(1, 1, [](auto, auto) { return kWhite; }));
        auto red = UIImage::imageWithCGImage(makeImage(1, 1, [](auto, auto) { return kRed; }));
        // At a height of 1 point and scale 1 the context's own transform maps y to 1 - y, which is
        // the matrix expected again after the draws.
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(2, 1), false, 1.0);
        white->drawInRect(CGRectMake(0, 0, 2, 1));
        // White multiplied by red is red on the left pixel. On the right, red at half alpha over
        // white leaves green and blue at about 127.5, so that check allows a difference of 2.
        red->drawInRectBlendModeAlpha(CGRectMake(0, 0, 1, 1), kCGBlendModeMultiply, 1.0);
        red->drawAtPointBlendModeAlpha(CGPointMake(1, 0), kCGBlendModeNormal, 0.5);
        // The settings do not stay behind in the context.
        EXPECT_EQ(CGContextGetCTM(UIGraphicsGetCurrentContext()), CGAffineTransformMake(1, 0, 0, -1, 0, 1));
        auto mixed = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        EXPECT_EQ(mixed->CGImage()->pixelAt(0, 0), kRed);
        EXPECT_TRUE(near(mixed->CGImage()->pixelAt(1, 0), Pixel{255, 128, 128, 255}, 2))
            << mixed->CGImage()->pixelAt(1, 0);
    });
}

TEST_F(UIImageTest, EncodedRepresentationsKeepTheStoredBitmapNotTheOrientation) {
    auto stored = makeImage(6, 2, [](std::size_t x, std::size_t y) { return x == 0 && y == 0 ? kRed : kBlue; });
    // Shown with this orientation the picture would be 2 × 6, so getting 6 × 2 back proves the
    // turn was not baked into the file.
    auto image = UIImage::imageWithCGImageScaleOrientation(stored, 1.0, UIImageOrientation::Right);
    auto png = UIImagePNGRepresentation(image);
    ASSERT_TRUE(png);
    auto back = UIImage::imageWithData(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->imageOrientation(), UIImageOrientation::Up);
    EXPECT_TRUE(samePixels(back->CGImage(), stored));

    auto jpeg = UIImageJPEGRepresentation(image, 0.9);
    ASSERT_TRUE(jpeg);
    auto fromJpeg = UIImage::imageWithDataScale(*jpeg, 2.0);
    ASSERT_TRUE(fromJpeg);
    EXPECT_EQ(fromJpeg->pixelSize(), CGSizeMake(6, 2));
    EXPECT_EQ(fromJpeg->size(), CGSizeMake(3, 1));

    EXPECT_EQ(UIImagePNGRepresentation(nullptr), std::nullopt);
    EXPECT_EQ(UIImage::imageWithData(Data{1, 2, 3}), nullptr);
}

TEST_F(UIImageTest, ImageNamedPrefersTheScreensScaleAndReadsTheScaleFromTheFileName) {
    Data one = *CGImageCreatePNGData(makeQuadrants(10, 10));
    Data two = *CGImageCreatePNGData(makeQuadrants(20, 20));
    DeviceFacts oldFacts;
    oldFacts.screenScale = 1.0;
    Device& old = sim.addDevice(oldFacts);
    // The main bundle is looked up inside run, so the resources have to be added once for each
    // device.
    for (Device* d : {&phone, &old}) {
        d->run([&] {
            NSBundle::mainBundle().addResourceData(one, "icon.png");
            NSBundle::mainBundle().addResourceData(two, "icon@2x.png");
            NSBundle::mainBundle().addResourceData(*CGImageCreateJPEGData(makeQuadrants(8, 4), 0.8), "photo.jpg");
        });
    }
    phone.run([&] {
        for (const char* name : {"icon", "icon.png", "icon@2x.png"}) {
            auto image = UIImage::imageNamed(name);
            ASSERT_TRUE(image) << name;
            // All three names reach the 20 pixel file, even plain "icon.png", and 20 pixels at
            // scale 2 are 10 points.
            EXPECT_EQ(image->scale(), 2.0) << name;
            EXPECT_EQ(image->size(), CGSizeMake(10, 10)) << name;
        }
        auto photo = UIImage::imageNamed("photo.jpg");
        ASSERT_TRUE(photo);
        // There is no @2x variant of this one, so the plain file is used at scale 1 and 8 × 4
        // pixels stay 8 × 4 points.
        EXPECT_EQ(photo->size(), CGSizeMake(8, 4));
        EXPECT_EQ(UIImage::imageNamed("missing"), nullptr);
        EXPECT_EQ(UIImage::imageNamed(""), nullptr);
        EXPECT_EQ(UIImage::imageNamed("../icon.png"), nullptr);

        auto path = NSBundle::mainBundle().pathForResource("icon@2x", "png");
        ASSERT_TRUE(path);
        auto fromFile = UIImage::imageWithContentsOfFile(*path);
        ASSERT_TRUE(fromFile);
        EXPECT_EQ(fromFile->scale(), 2.0);
        EXPECT_EQ(UIImage::imageWithContentsOfFile(*path + ".none"), nullptr);
    });
    old.run([&] {
        auto image = UIImage::imageNamed("icon");
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), 1.0);
        // The size in points would be 10 × 10 for either icon file; the pixel size is what shows
        // that the plain one was chosen.
        EXPECT_EQ(image->pixelSize(), CGSizeMake(10, 10));
    });
}

}  // namespace
