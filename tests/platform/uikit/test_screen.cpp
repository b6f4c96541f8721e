/*
 * Checks how the simulated device's system version and status bar orientation shape what UIScreen,
 * UIApplication and NSProcessInfo report. A test adds a device to a Simulator, sets its
 * orientation from outside through UIDeviceDriver, then reads the values inside run(), where the
 * shared objects answer for that device.
 */
#include <gtest/gtest.h>

#include "platform/foundation/NSProcessInfo.h"
#include "platform/foundation/NSException.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"

namespace {

using O = UIInterfaceOrientation;

TEST(Screen, BoundsFollowTheStatusBarFromSystemEightAndStayPortraitBefore) {
    struct Case {
        const char* system;
        O orientation;
        CGRect bounds;
        CGRect applicationFrame;
    };
    // Before system 8 the application frame is portrait with the status bar
    // on the edge that is the interface's top.
    const Case cases[] = {
        {"7.1", O::Portrait, {{0, 0}, {320, 568}}, {{0, 20}, {320, 548}}},
        {"7.1", O::PortraitUpsideDown, {{0, 0}, {320, 568}}, {{0, 0}, {320, 548}}},
        {"7.1", O::LandscapeRight, {{0, 0}, {320, 568}}, {{0, 0}, {300, 568}}},
        {"7.1", O::LandscapeLeft, {{0, 0}, {320, 568}}, {{20, 0}, {300, 568}}},
        {"8.0", O::Portrait, {{0, 0}, {320, 568}}, {{0, 20}, {320, 548}}},
        {"8.0", O::PortraitUpsideDown, {{0, 0}, {320, 568}}, {{0, 20}, {320, 548}}},
        {"8.0", O::LandscapeRight, {{0, 0}, {568, 320}}, {{0, 20}, {568, 300}}},
        {"8.0", O::LandscapeLeft, {{0, 0}, {568, 320}}, {{0, 20}, {568, 300}}},
    };
    for (const auto& c : cases) {
        // A fresh simulator per row keeps one case's version and orientation from reaching the
        // next.
        Simulator sim;
        Device& phone = sim.addDevice(DeviceFacts{.systemVersion = c.system});
        UIDeviceDriver::setStatusBarOrientation(phone, c.orientation);
        phone.run([&] {
            EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), c.orientation);
            EXPECT_EQ(UIScreen::mainScreen()->bounds(), c.bounds) << c.system << " " << static_cast<int>(c.orientation);
            EXPECT_EQ(UIScreen::mainScreen()->applicationFrame(), c.applicationFrame)
                << c.system << " " << static_cast<int>(c.orientation);
        });
    }
}

TEST(Screen, OrientationIsTheDevicesAndOnlyTakesTheFourInterfaceValues) {
    Simulator sim;
    Device& pad = sim.addDevice(DeviceFacts{.model = "iPad", .idiom = UIUserInterfaceIdiom::Pad, .systemVersion = "8.1",
                                            .screenWidth = 768, .screenHeight = 1024, .screenScale = 2});
    UIDeviceDriver::setStatusBarOrientation(pad, O::LandscapeLeft);
    // 0 and 5 lie outside the four interface values. They come after a valid orientation, so the
    // LandscapeLeft expected below shows that they were ignored rather than stored or turned into
    // a default.
    UIDeviceDriver::setStatusBarOrientation(pad, static_cast<O>(0));
    UIDeviceDriver::setStatusBarOrientation(pad, static_cast<O>(5));
    // The orientation has to survive a relaunch, because it belongs to the device and not to the
    // running application.
    pad.relaunch();
    pad.run([&] {
        EXPECT_EQ(UIApplication::sharedApplication()->statusBarOrientation(), O::LandscapeLeft);
        // Landscape swaps the 768 x 1024 panel from system 8 on.
        EXPECT_EQ(UIScreen::mainScreen()->bounds(), CGRectMake(0, 0, 1024, 768));
        // The display mode is the portrait panel in pixels, whatever the orientation.
        EXPECT_EQ(UIScreen::mainScreen()->currentMode()->size(), CGSizeMake(1536, 2048));
    });
}

TEST(ProcessInfo, OffersTheVersionNumbersOnlyFromSystemEight) {
    Simulator sim;
    Device& older = sim.addDevice(DeviceFacts{.systemVersion = "7.1.2"});
    Device& newer = sim.addDevice(DeviceFacts{.systemVersion = "8.4"});
    older.run([] {
        auto info = NSProcessInfo::processInfo();
        EXPECT_FALSE(info->respondsToOperatingSystemVersion());
        // Callers must ask respondsToOperatingSystemVersion() first, since the getter throws
        // before system 8.
        EXPECT_THROW(info->operatingSystemVersion(), NSException);
    });
    newer.run([] {
        auto info = NSProcessInfo::processInfo();
        // A failed ASSERT leaves just this lambda, which is enough to keep the throwing getter
        // below from being reached.
        ASSERT_TRUE(info->respondsToOperatingSystemVersion());
        const auto v = info->operatingSystemVersion();
        EXPECT_EQ(v.majorVersion, 8);
        EXPECT_EQ(v.minorVersion, 4);
        // "8.4" has no third part, so the patch number reads as 0.
        EXPECT_EQ(v.patchVersion, 0);
    });
}

}  // namespace
