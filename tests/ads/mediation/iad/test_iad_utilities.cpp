/*
 * Checks the helpers behind the iAd adapter on simulated devices whose facts each test chooses.
 * The tests that need a device build a Simulator of their own, add a device and work inside
 * device.run, because shared instances belong to the process running there. That is why a value
 * once read survives a later change of the facts and goes with device.relaunch. Covered are
 * version parsing and comparison, the main-thread helper together with the cached screen scale,
 * and the close button down to single pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/mediation/iad/GADIAdMacros.h"
#include "ads/mediation/iad/GADMAdapterIAdIntrinsicImages.h"
#include "ads/mediation/iad/GADMAdapterIAdUtilities.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIImage.h"

namespace {

// Sets just the two facts these tests vary and leaves the others at the defaults of DeviceFacts.
// The version cases can leave the scale out.
DeviceFacts factsWith(std::string system, double scale = 2.0) {
    DeviceFacts facts;
    facts.systemVersion = std::move(system);
    facts.screenScale = scale;
    return facts;
}

TEST(GADMAdapterIAdUtilitiesTest, TheVersionIsReadPartByPartAndComparedAsNumbers) {
    struct Case {
        const char* text;
        int major, minor, bugFix;
        bool atLeast700, atLeast500, atLeast613, atLeast430;
    };
    // Parts left out count as 0, so "7" reads as 7, 0, 0 and the empty text as 0, 0, 0, below each
    // bound asked. "10.0" must pass the bound 7.0.0, though as text it would sort before "7".
    // "6.1.2" against 6.1.3 is decided by the last part alone.
    const Case cases[] = {
        {"7", 7, 0, 0, true, true, true, true},
        {"6.1.3", 6, 1, 3, false, true, true, true},
        {"5.0", 5, 0, 0, false, true, false, true},
        {"7.0.1", 7, 0, 1, true, true, true, true},
        {"10.0", 10, 0, 0, true, true, true, true},
        {"", 0, 0, 0, false, false, false, false},
        {"6.1.2", 6, 1, 2, false, true, false, true},
        {"4.3", 4, 3, 0, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Simulator sim;
        Device& device = sim.addDevice(factsWith(c.text));
        device.run([&] {
            // Starting at -1 makes a 0 proof that the call wrote it, as for the two missing parts
            // of "7".
            int major = -1, minor = -1, bugFix = -1;
            GADMAdapterIAdUtilities::getOSMajorMinorBugFix(&major, &minor, &bugFix);
            EXPECT_EQ((std::vector<int>{major, minor, bugFix}), (std::vector<int>{c.major, c.minor, c.bugFix}));
            int onlyMinor = -1;
            // A null pointer leaves that part out; the one that is asked for must still be filled.
            GADMAdapterIAdUtilities::getOSMajorMinorBugFix(nullptr, &onlyMinor, nullptr);
            EXPECT_EQ(onlyMinor, c.minor);
            EXPECT_EQ(GADMAdapterIAdUtilities::isOSAtLeastMajorMinorBug(7, 0, 0), c.atLeast700);
            EXPECT_EQ(GADMAdapterIAdUtilities::isOSAtLeastMajorMinorBug(5, 0, 0), c.atLeast500);
            EXPECT_EQ(GADMAdapterIAdUtilities::isOSAtLeastMajorMinorBug(6, 1, 3), c.atLeast613);
            EXPECT_EQ(GADMAdapterIAdUtilities::isOSAtLeastMajorMinorBug(4, 3, 0), c.atLeast430);
        });
    }
}

TEST(GADMAdapterIAdUtilitiesTest, EveryBannerAnimationButTypeSevenIsAllowed) {
    // Going on to 8 shows that 7 is a single refused value and not an upper limit.
    for (int type = 0; type <= 8; ++type) {
        EXPECT_EQ(GADMAdapterIAdUtilities::isBannerAnimationOK(type), type != 7) << type;
    }
}

TEST(GADMAdapterIAdUtilitiesTest, TheScreenScaleIsReadOncePerProcessOnTheMainThread) {
    Simulator sim;
    Device& device = sim.addDevice(factsWith("7.0", 3.0));
    std::vector<std::string> log;
    device.run([&] {
        auto queue = dispatch_queue_create("com.kivvel.test.scale");
        dispatch_async(queue, [&] {
            // This block sits on a background queue, so the call has to wait until main is free.
            // "main goes on" is therefore logged first, and "caller goes on" can't come before
            // "block on main".
            GADIAdMacros::runSynchronouslyOnMainThreadWithBlock([&] {
                log.push_back(isMainThread() ? "block on main" : "block elsewhere");
            });
            log.push_back("caller goes on");
            log.push_back("scale " + std::to_string(GADMAdapterIAdUtilities::sharedInstance()->screenScale()));
        });
        // Already on main, the block runs in place. If it were queued behind the running code and
        // waited for, it would never get its turn.
        GADIAdMacros::runSynchronouslyOnMainThreadWithBlock([&] { log.push_back("at once on main"); });
        log.push_back("main goes on");
    });
    sim.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"at once on main", "main goes on", "block on main", "caller goes on",
                                             "scale 3.000000"}));
    // The facts change under a running process, so the shared instance still gives the 3.0 it read
    // before; after the relaunch a new instance reads 1.0.
    device.mutableFacts().screenScale = 1.0;
    device.run([&] { EXPECT_EQ(GADMAdapterIAdUtilities::sharedInstance()->screenScale(), 3.0f) << "kept"; });
    device.relaunch();
    device.run([&] { EXPECT_EQ(GADMAdapterIAdUtilities::sharedInstance()->screenScale(), 1.0f) << "a new process"; });
}

TEST(GADMAdapterIAdIntrinsicImagesTest, TheCloseButtonIsTheSmallArtworkOnlyAtScaleOneAndIsDrawnAtTheScreensScale) {
    struct Case {
        double scale;
        double pixels;
        double points;
    };
    // Points are pixels divided by the scale: 50 pixels at 2.0 give 25 points, at 3.0 about 16.67.
    // The button is thus equally large at scales 1 and 2 and smaller at 3.
    const Case cases[] = {{1.0, 25, 25}, {2.0, 50, 25}, {3.0, 50, 50.0 / 3.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        Simulator sim;
        Device& device = sim.addDevice(factsWith("7.0", c.scale));
        device.run([&] {
            auto images = GADMAdapterIAdIntrinsicImages::sharedInstance();
            auto image = images->closeButton();
            ASSERT_TRUE(image);
            EXPECT_EQ(images->closeButton(), image) << "made once";
            EXPECT_EQ(image->pixelSize(), CGSizeMake(c.pixels, c.pixels));
            EXPECT_DOUBLE_EQ(image->size().width, c.points);
            EXPECT_DOUBLE_EQ(image->size().height, c.points);
            EXPECT_EQ(image->scale(), c.scale);
            EXPECT_EQ(image->imageOrientation(), UIImageOrientation::Up);

            // The probes follow the size of the artwork, in whole-number division: side 25 puts
            // the centre at 12 and the point between the arms at 5, side 50 puts them at 25 and
            // 10.
            const auto side = static_cast<std::size_t>(c.pixels);
            const CGImageRef bitmap = image->CGImage();
            const CGImage::Pixel white{255, 255, 255, 255}, black{0, 0, 0, 255}, clear{0, 0, 0, 0};
            EXPECT_EQ(bitmap->pixelAt(side / 2, side / 2), white) << "the cross at the centre";
            EXPECT_EQ(bitmap->pixelAt(side / 2, side / 5), black) << "the disc between the arms";
            EXPECT_EQ(bitmap->pixelAt(side / 2, side == 25 ? 1 : 2), white) << "the rim";
            // The disc is round, so the four corners of the square bitmap stay fully transparent.
            for (std::size_t x : {std::size_t{0}, side - 1}) {
                for (std::size_t y : {std::size_t{0}, side - 1}) EXPECT_EQ(bitmap->pixelAt(x, y), clear) << x << "," << y;
            }
        });
    }
}

TEST(GADMAdapterIAdIntrinsicImagesTest, TextThatIsNoBase64OrNoImageMakesNoImage) {
    Simulator sim;
    Device& device = sim.addDevice();
    device.run([&] {
        auto images = GADMAdapterIAdIntrinsicImages::sharedInstance();
        EXPECT_FALSE(images->imageWithBase64EncodedString("not*base64"));
        // This is valid Base64, but its five bytes are no picture: here the image step fails,
        // while the text above already fails to decode.
        EXPECT_FALSE(images->imageWithBase64EncodedString("aGVsbG8="));  // "hello"
        EXPECT_EQ(std::string(images->chooseImageOrDoubleDensityImage("one", "two")), "two");
    });
}

}  // namespace
