/*
 * Covers the helpers that collect facts about the device: strings, reachability, battery, view
 * overlap, screen size, time zone and identifiers. Most tests set a fact on a simulated phone,
 * call the helper inside phone.run and compare what it returned or wrote through a pointer. Output
 * variables often start with a value the helper would not produce, so that a write can be told
 * from no write. The string and base64 tests need no device.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ads/foundation/GADGestureIdUtil.h"
#include "ads/foundation/GADGestureUtil.h"
#include "ads/foundation/GADSignalsSupport.h"
#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIWindow.h"

namespace {

TEST(GADCStringFromCFString, HandsOutStoredBytesOrAnOwnedCopy) {
    // Starts as true so that the null case can show the flag is left alone, while the next call
    // shows it being cleared.
    bool mustFree = true;
    EXPECT_EQ(GADCStringFromCFString(nullptr, &mustFree), nullptr);
    EXPECT_TRUE(mustFree);  // untouched

    CFStringRef ascii = CFStringCreateWithCString("gesture", kCFStringEncodingUTF8);
    // The returned pointer is the string's own storage, so it must not be freed and is compared
    // before the string is released.
    const char* direct = GADCStringFromCFString(ascii, &mustFree);
    EXPECT_FALSE(mustFree);
    EXPECT_EQ(direct, CFStringGetCStringPtr(ascii, kCFStringEncodingUTF8));
    EXPECT_STREQ(direct, "gesture");
    CFRelease(ascii);

    // Every character takes the maximum three bytes: the buffer fits exactly.
    CFStringRef wide = CFStringCreateWithCString("\u20ac\u20ac\u20ac", kCFStringEncodingUTF8);
    const char* copy = GADCStringFromCFString(wide, &mustFree);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(mustFree);
    EXPECT_STREQ(copy, "\u20ac\u20ac\u20ac");
    std::free(const_cast<char*>(copy));
    CFRelease(wide);

    // A lone surrogate such as 0xD800 has no UTF-8 form, so the conversion fails. The flag is set
    // to true first, and its change to false tells the caller that there is nothing to free.
    const char16_t lone[] = {u'a', 0xD800};
    CFStringRef broken = CFStringCreateWithCharacters(lone, 2);
    mustFree = true;
    EXPECT_EQ(GADCStringFromCFString(broken, &mustFree), nullptr);
    EXPECT_FALSE(mustFree);
    CFRelease(broken);
}

TEST(GADReachabilityFlagsForZeroAddress, AsksAboutTheZeroAddressAndTellsWhetherFlagsCame) {
    Simulator sim;
    Device& phone = sim.addDevice();
    SCNetworkReachabilityDriver::setCellular(phone);
    phone.run([&] {
        // The starting bits differ from the expected ones, which shows that the flags are
        // overwritten and not merged. The GADGestureUtil call gives the same result through its
        // pointer but is not asked for a success value.
        SCNetworkReachabilityFlags flags = 0xFFFF;
        EXPECT_TRUE(GADReachabilityFlagsForZeroAddress(&flags));
        EXPECT_EQ(flags, kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN);
        flags = 0;
        GADGestureUtil::reachability(&flags);
        EXPECT_EQ(flags, kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN);

        SCNetworkReachabilityDriver::setFlagsUnavailable(phone);
        EXPECT_FALSE(GADReachabilityFlagsForZeroAddress(&flags));
        // No reachability object at all still answers YES, leaving the flags as they were.
        SCNetworkReachabilityDriver::setCreationFails(phone, true);
        flags = 0xABC;
        EXPECT_TRUE(GADReachabilityFlagsForZeroAddress(&flags));
        EXPECT_EQ(flags, 0xABCu);
    });
    const auto queries = SCNetworkReachabilityDriver::queries(phone);
    // Four direct or wrapped calls were made, but the one whose reachability object could not be
    // created leaves no query behind.
    ASSERT_EQ(queries.size(), 3u);
    EXPECT_EQ(queries[0], "address:0.0.0.0");
}

TEST(GADWebSafeBase64StringFromBytes, IsUnpaddedBase64Url) {
    const std::uint8_t bytes[] = {0xFB, 0xFF, 0xBF, 0x66};
    // 0xFB 0xFF splits into the six-bit groups 62, 63 and 60, which are "-", "_" and "8" in the
    // URL alphabet; standard base64 would give "+/8=". Four bytes give four characters for the
    // first three and two for the rest, again without padding.
    EXPECT_EQ(GADWebSafeBase64StringFromBytes(bytes, 2), "-_8");
    EXPECT_EQ(GADWebSafeBase64StringFromBytes(bytes, 4), "-_-_Zg");
    EXPECT_EQ(GADWebSafeBase64StringFromBytes(bytes, 0), "");
}

TEST(GADBatteryLevelAndState, ReadsPercentCutTowardZeroAndRestoresMonitoring) {
    struct Case {
        float level;
        UIDeviceBatteryState state;
        std::int32_t percent;
    };
    // The level is multiplied by 100 and the fraction dropped: 0.555 gives 55 and 0.009 gives 0.
    // The unknown level of -1 is not special-cased and comes out as -100.
    const Case cases[] = {{0.555f, UIDeviceBatteryState::Unplugged, 55},
                          {1.0f, UIDeviceBatteryState::Full, 100},
                          {-1.0f, UIDeviceBatteryState::Unknown, -100},
                          {0.009f, UIDeviceBatteryState::Charging, 0}};
    Simulator sim;
    Device& phone = sim.addDevice();
    for (const auto& c : cases) {
        UIDeviceDriver::setBattery(phone, c.level, c.state);
        phone.run([&] {
            GADBatteryLevelAndStateValues battery;
            GADBatteryLevelAndState(&battery);
            EXPECT_EQ(battery.percent, c.percent) << c.level;
            EXPECT_EQ(battery.state, static_cast<std::int32_t>(c.state)) << c.level;
            // UIKit reports a battery level only while monitoring is on. The helper must therefore
            // put the setting back as it found it: off here, and on in the block after the loop.
            EXPECT_FALSE(UIDevice::currentDevice()->isBatteryMonitoringEnabled());
        });
    }
    phone.run([] {
        UIDevice::currentDevice()->setBatteryMonitoringEnabled(true);
        GADBatteryLevelAndStateValues battery;
        GADBatteryLevelAndState(&battery);
        EXPECT_TRUE(UIDevice::currentDevice()->isBatteryMonitoringEnabled());
    });
}

TEST(GADViewOverlapRectForClassName, FindsWhatCoversTheFirstVisibleViewOfTheClass) {
    Simulator sim;
    Device& phone = sim.addDevice();
    phone.run([] {
        EXPECT_TRUE(CGRectIsNull(GADViewOverlapRectForClassName("UILabel")));  // no key window

        auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
        window->makeKeyAndVisible();
        auto container = std::make_shared<UIView>(CGRectMake(10, 100, 300, 200));
        window->addSubview(container);
        auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 100, 40));
        container->addSubview(label);
        // A null rectangle means that no visible view of the class was found, including when the
        // class does not exist. A zero rectangle means that one was found and nothing covers it.
        EXPECT_TRUE(CGRectIsNull(GADViewOverlapRectForClassName("UIScrollView")));
        EXPECT_TRUE(CGRectIsNull(GADViewOverlapRectForClassName("NoSuchClass")));
        EXPECT_EQ(GADViewOverlapRectForClassName("UILabel"), CGRectZero);

        // A later sibling covers the label's right half.
        auto cover = std::make_shared<UIView>(CGRectMake(50, 0, 200, 200));
        container->addSubview(cover);
        EXPECT_EQ(GADViewOverlapRectForClassName("UILabel"), CGRectMake(60, 100, 50, 40));
        // A subclass counts: the text view is found as a scroll view.
        window->addSubview(std::make_shared<UITextView>(CGRectMake(0, 400, 100, 100)));
        EXPECT_EQ(GADViewOverlapRectForClassName("UIScrollView"), CGRectZero);
        // A hidden cover no longer counts, so the result returns to zero. Hiding the container
        // instead makes the label itself invisible, and the answer becomes null.
        cover->setHidden(true);
        EXPECT_EQ(GADViewOverlapRectForClassName("UILabel"), CGRectZero);
        container->setHidden(true);
        EXPECT_TRUE(CGRectIsNull(GADViewOverlapRectForClassName("UILabel")));
    });
}

TEST(GADMainScreenModeSize, IsThePanelInPixels) {
    Simulator sim;
    Device& phone = sim.addDevice();
    phone.run([] {
        GADScreenSize size;
        GADMainScreenModeSize(&size);
        // These are pixels and not points: 320 by 568 points at a scale of 2.
        EXPECT_EQ(size.width, 640);
        EXPECT_EQ(size.height, 1136);
    });
}

TEST(GADTimeZoneOffsetFromUTC, IsMinutesFromUTCPlusADay) {
    struct Case {
        const char* zone;
        long minutes;
    };
    // The offset in minutes has 1440 added, which keeps zones west of UTC positive. Bogota at -300
    // gives 1140, Kolkata at +330 gives 1770 and Kathmandu at +345 gives 1785.
    for (const Case& c : {Case{"UTC", 1440}, Case{"Africa/Lagos", 1500}, Case{"America/Bogota", 1140},
                          Case{"Asia/Kolkata", 1770}, Case{"Asia/Kathmandu", 1785}}) {
        Simulator sim;
        Device& phone = sim.addDevice(DeviceFacts{.timeZoneName = c.zone});
        phone.run([&] { EXPECT_EQ(GADTimeZoneOffsetFromUTC(), c.minutes) << c.zone; });
    }
}

TEST(GADGestureIdUtil, VersionPartsAndTheAdvertisingIdentifier) {
    Simulator sim;
    Device& phone = sim.addDevice(DeviceFacts{.systemVersion = "7.1"});
    ASIdentifierDriver::setAdvertisingIdentifier(phone, *NSUUID::UUIDWithString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    phone.run([] {
        // The -1 values show that the missing third part of "7.1" is really written as 0. Each
        // output pointer may be null when that part is not wanted.
        int major = -1, minor = -1, bugFix = -1;
        GADGestureIdUtil::getOSMajorMinorBugFix(&major, &minor, &bugFix);
        EXPECT_EQ(major, 7);
        EXPECT_EQ(minor, 1);
        EXPECT_EQ(bugFix, 0);
        GADGestureIdUtil::getOSMajorMinorBugFix(nullptr, &minor, nullptr);
        // The parts are compared from the major number down, so 7.1 passes for 6.9.9 although its
        // minor and last parts are smaller. Equality counts as at least.
        EXPECT_TRUE(GADGestureIdUtil::isOSAtLeastMajorMinorBug(7, 1, 0));
        EXPECT_FALSE(GADGestureIdUtil::isOSAtLeastMajorMinorBug(7, 1, 1));
        EXPECT_TRUE(GADGestureIdUtil::isOSAtLeastMajorMinorBug(6, 9, 9));
        auto util = GADGestureIdUtil::sharedInstance();
        EXPECT_EQ(util->deviceIdentifier(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
        EXPECT_EQ(util->deviceIdentifierType(), 4);
        EXPECT_FALSE(util->deviceOptedOut());
    });
    // The tracking setting is changed after the shared instance has already answered once, so the
    // opt-out has to be read afresh on each call.
    ASIdentifierDriver::setTrackingEnabled(phone, false);
    phone.run([] { EXPECT_TRUE(GADGestureIdUtil::sharedInstance()->deviceOptedOut()); });
}

TEST(GADGestureIdUtil, BelowSystemSixAStoredRandomIdentifierStands) {
    Simulator sim;
    Device& phone = sim.addDevice(DeviceFacts{.systemVersion = "5.1.1"});
    // Tracking is switched off on purpose: below system 6 the opt-out still reads false, and the
    // identifier is of type 1 and not 4.
    ASIdentifierDriver::setTrackingEnabled(phone, false);
    std::string first;
    phone.run([&] {
        auto util = GADGestureIdUtil::sharedInstance();
        first = util->deviceIdentifier();
        EXPECT_TRUE(NSUUID::UUIDWithString(first));
        EXPECT_EQ(util->deviceIdentifier(), first);
        EXPECT_EQ(util->deviceIdentifierType(), 1);
        EXPECT_FALSE(util->deviceOptedOut());
    });
    // The relaunch discards what the process held in memory, so getting the same identifier again
    // shows that it was stored and not generated anew.
    phone.relaunch();
    phone.run([&] { EXPECT_EQ(GADGestureIdUtil::sharedInstance()->deviceIdentifier(), first); });
}

}  // namespace
