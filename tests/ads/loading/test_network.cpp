/*
 * Puts a GADNetwork on a simulated device and checks how reachability flags become a network type
 * and its text, how changes are counted while it watches, and what keeps it alive. The fixture
 * owns the simulator, the device and the network object, whose methods run inside device.run.
 * After changing the device's connection, a test drains the simulator with runUntilIdle before it
 * reads the result.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/loading/GADNetwork.h"
#include "platform/sim/Simulator.h"
#include "platform/systemconfiguration/SCNetworkReachability.h"

namespace {

class GADNetworkTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& device = sim.addDevice();
    std::shared_ptr<GADNetwork> network;

    GADNetworkTest() {
        device.run([&] { network = std::make_shared<GADNetwork>(); });
    }
    template <class F>
    auto onDevice(F f) {
        // Holds the answer until device.run is over, so F must return a type that can be
        // default-constructed and assigned.
        decltype(f()) result{};
        device.run([&] { result = f(); });
        return result;
    }
};

TEST_F(GADNetworkTest, FlagsGiveTheNetworkType) {
    struct Case {
        SCNetworkReachabilityFlags flags;
        std::uint32_t type;
        std::optional<std::string> text;
    };
    const auto wwan = kSCNetworkReachabilityFlagsIsWWAN;
    const auto reachable = kSCNetworkReachabilityFlagsReachable;
    // The cellular flag decides without the reachable one, so both of its rows expect "ed". No
    // flags at all give no text, which is not the same as an empty text.
    std::vector<Case> cases = {
        {wwan | reachable, GADNetworkTypeCellular, "ed"},
        {wwan, GADNetworkTypeCellular, "ed"},
        {reachable | kSCNetworkReachabilityFlagsIsDirect, GADNetworkTypeWiFi, "wi"},
        {0, GADNetworkTypeNone, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        device.run([&] { network->setNetworkTypeFromFlags(c.flags); });
        sim.runUntilIdle();
        EXPECT_EQ(onDevice([&] { return network->networkType(); }), c.type);
        EXPECT_EQ(onDevice([&] { return network->networkTypeString(); }), c.text);
    }
}

TEST_F(GADNetworkTest, WatchingCountsChangesAndKeepsTheLastKnownType) {
    device.run([&] { network->enableNetworkChecking(); });
    sim.runUntilIdle();
    // The name target hears the current flags (Wi-Fi) once it is scheduled.
    EXPECT_EQ(onDevice([&] { return network->networkTypeString(); }), "wi");
    EXPECT_EQ(onDevice([&] { return network->changeCount(); }), 1u);

    SCNetworkReachabilityDriver::setOffline(device);
    sim.runUntilIdle();
    EXPECT_EQ(onDevice([&] { return network->networkType(); }), GADNetworkTypeNone);
    EXPECT_EQ(onDevice([&] { return network->lastKnownNetworkTypeString(); }), "wi");
    EXPECT_EQ(onDevice([&] { return network->changeCount(); }), 2u);

    device.run([&] { network->setNetworkType(GADNetworkTypeNone); });  // the same type: nothing
    SCNetworkReachabilityDriver::setCellular(device);
    sim.runUntilIdle();
    // The move to cellular alone takes the count from 2 to 3; counting the repeated None would
    // have made it 4.
    EXPECT_EQ(onDevice([&] { return network->changeCount(); }), 3u);
    EXPECT_EQ(onDevice([&] { return network->lastKnownNetworkTypeString(); }), "ed");

    device.run([&] { network->disableNetworkChecking(); });
    sim.runUntilIdle();
    // Stopping sets a type of its own, distinct from None, and does not count as a change.
    EXPECT_EQ(onDevice([&] { return network->networkType(); }), GADNetworkTypeNotWatching);
    EXPECT_EQ(onDevice([&] { return network->changeCount(); }), 3u);
    EXPECT_EQ(SCNetworkReachabilityDriver::scheduledTargetCount(device), 0u);
    SCNetworkReachabilityDriver::setWiFi(device);
    sim.runUntilIdle();
    EXPECT_EQ(onDevice([&] { return network->networkType(); }), GADNetworkTypeNotWatching);

    // Watching keeps the object alive on its own; disabling lets it go.
    std::weak_ptr<GADNetwork> weak = network;
    device.run([&] { network->enableNetworkChecking(); });
    network.reset();
    EXPECT_FALSE(weak.expired());
    // lock() makes a temporary owner that ends with this statement, so the object is gone before
    // the simulator takes another step.
    device.run([&] { weak.lock()->disableNetworkChecking(); });
    EXPECT_TRUE(weak.expired());
}

TEST_F(GADNetworkTest, ATargetThatCannotBeScheduledStartsNoWatch) {
    SCNetworkReachabilityDriver::setSchedulingFails(device, true);
    std::weak_ptr<GADNetwork> weak = network;
    device.run([&] { network->enableNetworkChecking(); });
    // This was the last outside pointer, so the object goes now unless the failed start left it
    // holding itself.
    network.reset();
    EXPECT_TRUE(weak.expired());
}

}  // namespace
