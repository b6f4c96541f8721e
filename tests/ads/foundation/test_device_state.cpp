/*
 * Exercises the device state that can change while an app runs: radio technology, stored strings,
 * orientation, the temporary folder and the network type. Platform drivers alter a simulated
 * device, `sim.runUntilIdle()` lets the queued work finish, and the device object is then read
 * inside `device.run`. Where a test reads without that idle step, it does so on purpose, to show
 * what a caller sees before queued work is done.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ads/foundation/GADDeviceFixture.h"
#include "ads/loading/GADNetwork.h"
#include "platform/systemconfiguration/SCNetworkReachability.h"
#include "platform/coretelephony/CTTelephonyNetworkInfo.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/uikit/UIDevice.h"
#include "support/TypedValue.h"

namespace {

using adstest::HostDevice;

TEST(GADDeviceRadio, FollowsTheRadioNotificationAndKeepsTheLastKnownTechnology) {
    HostDevice host(DeviceFacts{.systemVersion = "8.1"});
    // No getter has run yet, so the single telephony object comes from setting up the host, and
    // the next check shows it was made on a background queue.
    EXPECT_EQ(CTTelephonyDriver::infoObjectsMade(host.device), 1);
    EXPECT_EQ(CTTelephonyDriver::lastMadeOnQueue(host.device), "com.apple.root.priority-0");
    host.device.run([&] { EXPECT_EQ(host.gad->radioAccessTechnology(), CTRadioAccessTechnologyLTE); });

    CTTelephonyDriver::setRadioAccessTechnology(host.device, CTRadioAccessTechnologyEdge);
    // The driver's change reaches the device object through queued work, so it must drain before
    // the getter is read.
    host.sim.runUntilIdle();
    host.device.run([&] { EXPECT_EQ(host.gad->radioAccessTechnology(), CTRadioAccessTechnologyEdge); });

    // With no current technology, "ios_radio" is left out altogether, while "ios_radio_last" still
    // carries Edge from the step before.
    CTTelephonyDriver::setRadioAccessTechnology(host.device, std::nullopt);
    host.sim.runUntilIdle();
    const Dictionary p = host.parameters();
    EXPECT_EQ(p.count("ios_radio"), 0u);
    EXPECT_EQ(p.at("ios_radio_last"), Value(CTRadioAccessTechnologyEdge));

    // After this call the HSDPA change is no longer picked up, so the getter stays empty, as the
    // previous step left it.
    host.device.run([&] { host.gad->disableRadioAccessTechnologyChecking(); });
    CTTelephonyDriver::setRadioAccessTechnology(host.device, CTRadioAccessTechnologyHSDPA);
    host.sim.runUntilIdle();
    host.device.run([&] { EXPECT_FALSE(host.gad->radioAccessTechnology()); });
}

TEST(GADDeviceRadio, ThereIsNoRadioTechnologyBeforeSystemSeven) {
    HostDevice host(DeviceFacts{.systemVersion = "6.1"});
    EXPECT_EQ(CTTelephonyDriver::infoObjectsMade(host.device), 0);
    const Dictionary p = host.parameters();
    EXPECT_EQ(p.count("ios_radio"), 0u);
    EXPECT_EQ(p.count("ios_radio_last"), 0u);
    // The carrier codes need the telephony object too.
    EXPECT_EQ(p.count("cellular_country_code"), 0u);
}

TEST(GADDeviceQueue, AGetterSeesEveryStoreQueuedBeforeIt) {
    HostDevice host(DeviceFacts{.systemVersion = "8.1"});
    host.device.run([&] {
        host.gad->setUserAgentString("Agent/1");
        host.gad->setMobileCountryCode("208");
        host.gad->setRadioAccessTechnology(CTRadioAccessTechnologyWCDMA);
        // There is no `runUntilIdle` between the stores and these reads, so each getter itself has
        // to come after the stores already queued.
        EXPECT_EQ(host.gad->userAgentString(), "Agent/1");
        EXPECT_EQ(host.gad->mobileCountryCode(), "208");
        EXPECT_EQ(host.gad->lastKnownRadioAccessTechnology(), CTRadioAccessTechnologyWCDMA);
        // An empty or missing user agent never replaces a stored one.
        host.gad->setUserAgentString("");
        host.gad->setUserAgentString(std::nullopt);
        EXPECT_EQ(host.gad->userAgentString(), "Agent/1");
    });
}

TEST(GADDeviceQueue, OrientationReadOffTheMainThreadMayBeThePreviousOne) {
    HostDevice host(DeviceFacts{.systemVersion = "8.1"});
    UIDeviceDriver::setStatusBarOrientation(host.device, UIInterfaceOrientation::LandscapeRight);
    // Starts as true so that the first `EXPECT_FALSE` also proves the queued block ran and wrote
    // its answer.
    bool first = true;
    host.device.globalQueue(DISPATCH_QUEUE_PRIORITY_DEFAULT)->async([&] { first = host.gad->orientationLandscape(); });
    host.sim.runUntilIdle();
    EXPECT_FALSE(first);
    host.device.globalQueue(DISPATCH_QUEUE_PRIORITY_DEFAULT)->async([&] { first = host.gad->orientationLandscape(); });
    host.sim.runUntilIdle();
    EXPECT_TRUE(first);
    host.device.run([&] {
        UIDeviceDriver::setStatusBarOrientation(host.device, UIInterfaceOrientation::Portrait);
        // On the main thread the new orientation is seen at once, with no idle run in between.
        EXPECT_FALSE(host.gad->orientationLandscape());
    });
}

TEST(GADDeviceFiles, TheTemporaryFolderOfAnEarlierRunIsRemovedWhenTheDeviceIsMade) {
    Simulator sim;
    Device& phone = sim.addDevice();
    std::string folder;
    phone.run([&] { GADDevice::sharedInstance(); });
    // Lets the clean-up queued by making the device finish first; otherwise it could delete the
    // folder created below.
    sim.runUntilIdle();
    phone.run([&] {
        folder = GADDevice::sharedInstance()->temporaryPathWithCreation(true);
        // The subfolder makes the temporary folder non-empty, so its removal later has to be
        // recursive.
        std::filesystem::create_directories(std::filesystem::path(folder) / "precached");
    });
    sim.runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / "precached"));
    EXPECT_EQ(std::filesystem::path(folder).filename(), "ReRidTemp");
    phone.relaunch();
    phone.run([&] { GADDevice::sharedInstance(); });
    // The folder still exists right after the new device is made, because removal is queued and
    // happens only once the simulator runs.
    EXPECT_TRUE(std::filesystem::exists(folder));
    sim.runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

using testsupport::typed;

TEST(GADDeviceCanOpenURLs, AnswersEveryStringAndTextThatMakesNoURLIsNo) {
    for (const char* system : {"8.1", "9.0"}) {
        // From iOS 9 a scheme must be listed under this key before the system will say it can be
        // opened, so "http" is declared to get the same answer on both versions.
        HostDevice host(DeviceFacts{.systemVersion = system}, [] {
            NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value(Array{Value("http")}), "LSApplicationQueriesSchemes");
        });
        host.device.run([&] {
            const Dictionary open =
                host.gad->canOpenURLs(Array{Value("http://example.com"), Value("not a url"), Value(""), Value(3)});
            // Four inputs give three entries: the empty string is kept as a key with the answer
            // false, while the number 3 is skipped because it is not a string.
            EXPECT_EQ(typed(Value(open)), "{=false,http://example.com=true,not a url=false,}") << system;
        });
    }
}

TEST(GADDeviceNetwork, TheDeviceWatchesTheNetworkFromItsCreation) {
    HostDevice host(DeviceFacts{.systemVersion = "8.1"});
    // A weak pointer lets the test see the watcher's end without keeping it alive.
    std::weak_ptr<GADNetwork> watcher;
    host.device.run([&] {
        watcher = host.gad->network();
        EXPECT_EQ(host.gad->network()->networkType(), GADNetworkTypeWiFi);
    });
    SCNetworkReachabilityDriver::setCellular(host.device);
    host.sim.runUntilIdle();
    host.device.run([&] { EXPECT_EQ(host.gad->network()->networkTypeString(), "ed"); });
    // The test's own reference has to go first, or the device object, and the watcher with it,
    // would outlive the relaunch.
    host.gad.reset();
    host.device.relaunch();
    // The old process's watcher stopped and went away with its device object.
    EXPECT_TRUE(watcher.expired());
}

}  // namespace
