/*
 * Checks a simulated device's telephony from both sides: the test changes the carrier or radio
 * technology through CTTelephonyDriver, and code running on the device reads it back through
 * CTTelephonyNetworkInfo or hears of it by notification. Driver calls are made outside run(),
 * reads inside it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/coretelephony/CTTelephonyNetworkInfo.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/sim/Simulator.h"

namespace {

TEST(Telephony, CarrierAndRadioAreTheDevicesAndReadLive) {
    Simulator sim;
    Device& phone = sim.addDevice(DeviceFacts{.systemVersion = "7.0"});
    std::shared_ptr<CTTelephonyNetworkInfo> info;
    phone.run([&] { info = std::make_shared<CTTelephonyNetworkInfo>(); });
    phone.run([&] {
        auto carrier = info->subscriberCellularProvider();
        ASSERT_TRUE(carrier);
        EXPECT_EQ(carrier->mobileCountryCode(), "310");
        EXPECT_EQ(carrier->mobileNetworkCode(), "260");
        EXPECT_EQ(info->currentRadioAccessTechnology(), CTRadioAccessTechnologyLTE);
    });
    CTTelephonyDriver::setCarrier(phone, std::nullopt);
    CTTelephonyDriver::setRadioAccessTechnology(phone, CTRadioAccessTechnologyEdge);
    // The next info object is built in a new process, so its reads show that the driver's settings
    // belong to the device and outlive a relaunch.
    phone.relaunch();
    phone.run([&] {
        CTTelephonyNetworkInfo fresh;
        EXPECT_FALSE(fresh.subscriberCellularProvider());
        EXPECT_EQ(fresh.currentRadioAccessTechnology(), CTRadioAccessTechnologyEdge);
    });
    // One object was made before the relaunch and one after, so the count spans processes.
    EXPECT_EQ(CTTelephonyDriver::infoObjectsMade(phone), 2);
}

TEST(Telephony, NoRadioTechnologyBeforeSystemSeven) {
    Simulator sim;
    Device& phone = sim.addDevice(DeviceFacts{.systemVersion = "6.1"});
    phone.run([] { EXPECT_FALSE(CTTelephonyNetworkInfo().currentRadioAccessTechnology()); });
}

TEST(Telephony, AChangePostsTheNotificationOnceFromABackgroundQueue) {
    Simulator sim;
    Device& phone = sim.addDevice(DeviceFacts{.systemVersion = "8.0"});
    std::vector<std::string> seen;
    std::shared_ptr<NSObject> token;
    phone.run([&] {
        // With a null queue the block runs on the posting thread, so isMainThread() inside it
        // tells where the post was made.
        token = NSNotificationCenter::defaultCenter().addObserverForName(
            CTRadioAccessTechnologyDidChangeNotification, nullptr, nullptr, [&](const NSNotification&) {
                seen.push_back(isMainThread() ? "main" : "background");
            });
    });
    CTTelephonyDriver::setRadioAccessTechnology(phone, CTRadioAccessTechnologyHSDPA);
    // Repeating the current value adds no entry: three calls leave two, one for HSDPA and one for
    // the change to nullopt.
    CTTelephonyDriver::setRadioAccessTechnology(phone, CTRadioAccessTechnologyHSDPA);
    sim.runUntilIdle();
    CTTelephonyDriver::setRadioAccessTechnology(phone, std::nullopt);
    sim.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"background", "background"}));
}

}  // namespace
