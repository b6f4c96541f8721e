/*
 * Checks how the device object reads, splits and compares the system version. The version stays
 * empty until `cacheStaticParameters` runs on the main thread, and the first such call fixes it
 * for that object. A relaunch gives a new shared object whose cache starts empty again.
 */
#include <gtest/gtest.h>

#include <string>

#include "ads/foundation/GADDevice.h"
#include "platform/sim/Simulator.h"

namespace {

// Makes the shared device and fills its version cache within one `run`, since caching has no
// effect off the main thread. The pointer is returned so that tests can query it outside `run`.
std::shared_ptr<GADDevice> cachedDevice(Device& device) {
    std::shared_ptr<GADDevice> gad;
    device.run([&] {
        gad = GADDevice::sharedInstance();
        gad->cacheStaticParameters();
    });
    return gad;
}

TEST(GADDeviceVersion, ComparesMajorThenMinorThenPatch) {
    Simulator sim;
    Device& phone = sim.addDevice(DeviceFacts{.systemVersion = "8.1.0"});
    auto gad = cachedDevice(phone);
    struct Case {
        int major, minor, patch;
        bool atLeast;
    };
    // The first differing part decides: 8.1.0 satisfies 7.9.9 on the major number alone and 8.0.5
    // on the minor, so the larger patch numbers don't count. An equal version satisfies the check
    // too.
    const Case cases[] = {{8, 0, 5, true}, {8, 1, 0, true}, {8, 1, 1, false}, {9, 0, 0, false},
                          {7, 9, 9, true}, {6, 0, 0, true},  {8, 2, 0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(gad->isOSAtLeastMajorMinorPatch(c.major, c.minor, c.patch), c.atLeast)
            << c.major << "." << c.minor << "." << c.patch;
    }
    EXPECT_TRUE(gad->OSIsSupported());
}

TEST(GADDeviceVersion, ReadsTheVersionTheWayEachSystemOffersIt) {
    struct Case {
        const char* platformText;
        const char* systemVersion;
        GADOperatingSystemVersion numbers;
        bool supported;
    };
    // Before system 8 the text is kept as given and padded for the numbers;
    // from system 8 the process reports three numbers.
    const Case cases[] = {
        {"7.1", "7.1", {7, 1, 0}, true},
        {"5.1.1", "5.1.1", {5, 1, 1}, false},
        {"6", "6", {6, 0, 0}, true},
        {"6.x.2", "6.x.2", {6, 0, 2}, true},
        {"8.1", "8.1.0", {8, 1, 0}, true},
        {"9.0.2", "9.0.2", {9, 0, 2}, true},
    };
    // A part that is not a number counts as 0 without shifting the others, so "6.x.2" gives 6, 0,
    // 2. Support starts somewhere above 5.1.1 and no later than 6.
    for (const auto& c : cases) {
        Simulator sim;
        Device& phone = sim.addDevice(DeviceFacts{.systemVersion = c.platformText});
        auto gad = cachedDevice(phone);
        EXPECT_EQ(gad->systemVersion(), c.systemVersion) << c.platformText;
        const auto v = gad->operatingSystemVersion();
        EXPECT_EQ(v.major, c.numbers.major) << c.platformText;
        EXPECT_EQ(v.minor, c.numbers.minor) << c.platformText;
        EXPECT_EQ(v.patch, c.numbers.patch) << c.platformText;
        EXPECT_EQ(gad->OSIsSupported(), c.supported) << c.platformText;
    }
}

TEST(GADDeviceVersion, StaticFactsAreReadOnlyOnTheMainThreadAndOnlyOnce) {
    Simulator sim;
    Device& phone = sim.addDevice(DeviceFacts{.systemVersion = "7.0"});
    std::shared_ptr<GADDevice> gad;
    phone.run([&] { gad = GADDevice::sharedInstance(); });
    // Runs on a background queue, where the call must leave the version empty instead of reading
    // it.
    phone.globalQueue(DISPATCH_QUEUE_PRIORITY_DEFAULT)->async([&] { gad->cacheStaticParameters(); });
    sim.runUntilIdle();
    EXPECT_FALSE(gad->systemVersion());

    phone.run([&] { gad->cacheStaticParameters(); });
    // Changing the fact between two main thread calls shows that the second call keeps the cached
    // "7.0".
    phone.mutableFacts().systemVersion = "7.1";
    phone.run([&] { gad->cacheStaticParameters(); });
    EXPECT_EQ(gad->systemVersion(), "7.0");
}

TEST(GADDeviceVersion, EachProcessHasItsOwnSharedDevice) {
    Simulator sim;
    Device& phone = sim.addDevice(DeviceFacts{.systemVersion = "7.0"});
    auto first = cachedDevice(phone);
    phone.relaunch();
    std::shared_ptr<GADDevice> second;
    phone.run([&] { second = GADDevice::sharedInstance(); });
    // `first` still owns the old object, so its address cannot be reused and the pointers differ
    // only if a new device was made.
    EXPECT_NE(first, second);
    EXPECT_FALSE(second->systemVersion());
}

}  // namespace
