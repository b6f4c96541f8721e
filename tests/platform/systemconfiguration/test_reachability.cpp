/*
 * Tests reachability targets on simulated devices: making them from an address or a name, reading
 * their flags, and hearing changes on a dispatch queue. Code standing for the app runs inside
 * Device::run, while SCNetworkReachabilityDriver plays the network by setting a device's flags or
 * making calls fail. The flags are state of the device, shared by the targets made on it. Change
 * calls wait on the queue, so the tests let the simulator run until idle before they look at what
 * was heard.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/Simulator.h"
#include "platform/systemconfiguration/SCNetworkReachability.h"

namespace {

class ReachabilityTest : public ::testing::Test {
protected:
    Simulator sim;
    // Members are initialised in the order they are declared, so sim has to stay above phone.
    Device& phone = sim.addDevice();
};

// The text must be a valid dotted address, because the result of inet_pton is not checked. The
// rest of the structure, port included, stays zero.
sockaddr_in ipv4(const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

sockaddr_in6 ipv6(const char* text) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a.sin6_addr);
    return a;
}

// Other code on the platform compares flags against these exact bits.
TEST(ReachabilityFlags, HaveThePlatformsBitValues) {
    // The values are single bits, so flags combine with OR: reachable over cellular is 0x2 |
    // 0x40000 = 0x40002.
    EXPECT_EQ(kSCNetworkReachabilityFlagsTransientConnection, 0x1u);
    EXPECT_EQ(kSCNetworkReachabilityFlagsReachable, 0x2u);
    EXPECT_EQ(kSCNetworkReachabilityFlagsConnectionRequired, 0x4u);
    EXPECT_EQ(kSCNetworkReachabilityFlagsConnectionOnTraffic, 0x8u);
    EXPECT_EQ(kSCNetworkReachabilityFlagsInterventionRequired, 0x10u);
    EXPECT_EQ(kSCNetworkReachabilityFlagsConnectionOnDemand, 0x20u);
    EXPECT_EQ(kSCNetworkReachabilityFlagsIsLocalAddress, 0x10000u);
    EXPECT_EQ(kSCNetworkReachabilityFlagsIsDirect, 0x20000u);
    EXPECT_EQ(kSCNetworkReachabilityFlagsIsWWAN, 0x40000u);
    // Two names for one bit, 0x8, so code testing either name sees the same flag.
    EXPECT_EQ(kSCNetworkReachabilityFlagsConnectionAutomatic, kSCNetworkReachabilityFlagsConnectionOnTraffic);
}

TEST_F(ReachabilityTest, AddressTargetsNeedTheExactSizeOfTheirFamily) {
    const sockaddr_in zero4 = ipv4("0.0.0.0");
    const sockaddr_in loop4 = ipv4("127.0.0.1");
    const sockaddr_in6 loop6 = ipv6("::1");
    sockaddr_in local{};
    // The length passed for this one is right for IPv4, so the family alone must be the reason for
    // the refusal.
    local.sin_family = AF_UNIX;
    struct Case {
        const char* what;
        const sockaddr* address;
        socklen_t length;
        const char* expected;  // nullptr: refused
    };
    // An IPv4 address structure takes 16 bytes and an IPv6 one 28. The rows try the right size,
    // one byte less, and each family with the other's size. In the row that claims 28 bytes for an
    // IPv4 address only 16 exist, so the length has to be judged before the address is read that
    // far.
    const Case cases[] = {
        {"zero IPv4", reinterpret_cast<const sockaddr*>(&zero4), 16, "address:0.0.0.0"},
        {"loopback IPv4", reinterpret_cast<const sockaddr*>(&loop4), sizeof loop4, "address:127.0.0.1"},
        {"loopback IPv6", reinterpret_cast<const sockaddr*>(&loop6), 28, "address:::1"},
        {"IPv4 too short", reinterpret_cast<const sockaddr*>(&zero4), 15, nullptr},
        {"IPv4 with IPv6 length", reinterpret_cast<const sockaddr*>(&zero4), 28, nullptr},
        {"IPv6 with IPv4 length", reinterpret_cast<const sockaddr*>(&loop6), 16, nullptr},
        {"other family", reinterpret_cast<const sockaddr*>(&local), 16, nullptr},
        {"null address", nullptr, 16, nullptr},
    };
    phone.run([&] {
        for (const auto& c : cases) {
            auto target = SCNetworkReachabilityCreateWithAddress(c.address, c.length);
            if (!c.expected) {
                EXPECT_EQ(target, nullptr) << c.what;
                continue;
            }
            // On failure this returns from the lambda, so a null target is not dereferenced below;
            // the remaining rows are skipped as well.
            ASSERT_NE(target, nullptr) << c.what;
            EXPECT_EQ(target->kind(), SCNetworkReachability::Kind::Address) << c.what;
            // The text is a kind prefix followed by the printed address, which gives "address:::1"
            // for the IPv6 loopback "::1".
            EXPECT_EQ(target->description(), c.expected) << c.what;
        }
    });
}

TEST_F(ReachabilityTest, NameTargetsNeedAName) {
    phone.run([&] {
        EXPECT_EQ(SCNetworkReachabilityCreateWithName(nullptr), nullptr);
        EXPECT_EQ(SCNetworkReachabilityCreateWithName(""), nullptr);
        auto target = SCNetworkReachabilityCreateWithName("www.example.com");
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->kind(), SCNetworkReachability::Kind::Name);
        EXPECT_EQ(target->target(), "www.example.com");
        // No device is passed when a target is made: it belongs to the device whose run is
        // executing.
        EXPECT_EQ(target->device(), &phone);
    });
}

TEST_F(ReachabilityTest, FlagsFollowTheDriverPerDeviceAndOutliveTheApp) {
    Device& pad = sim.addDevice();
    // Asks as the app would, with a new target each time, and gives nullopt when the call fails.
    // That keeps a failed question apart from an offline device, which answers successfully with
    // 0.
    auto flagsOf = [](Device& d, const char* host) {
        std::optional<SCNetworkReachabilityFlags> result;
        d.run([&] {
            auto target = SCNetworkReachabilityCreateWithName(host);
            // Starts as a value no test expects, so a call that reports success without writing
            // the flags is noticed.
            SCNetworkReachabilityFlags f = 0xdeadbeef;
            if (SCNetworkReachabilityGetFlags(target, &f)) result = f;
        });
        return result;
    };
    // A new device is on Wi-Fi.
    EXPECT_EQ(flagsOf(phone, "a.example"), kSCNetworkReachabilityFlagsReachable);

    // Both devices are changed before either is read, so state shared between them would show up
    // as a wrong answer on the phone.
    SCNetworkReachabilityDriver::setCellular(phone);
    SCNetworkReachabilityDriver::setOffline(pad);
    EXPECT_EQ(flagsOf(phone, "a.example"), kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN);
    EXPECT_EQ(flagsOf(pad, "a.example"), 0u);

    // The network is the device's, not the process's.
    phone.relaunch();
    EXPECT_EQ(flagsOf(phone, "a.example"), kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN);

    const SCNetworkReachabilityFlags vpn =
        kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsConnectionRequired |
        kSCNetworkReachabilityFlagsConnectionOnDemand;
    // Flags set directly replace the earlier ones: the result is 0x2 | 0x4 | 0x20 = 0x26, with the
    // cellular bit gone.
    SCNetworkReachabilityDriver::setFlags(phone, vpn);
    EXPECT_EQ(SCNetworkReachabilityDriver::flags(phone), vpn);
    EXPECT_EQ(flagsOf(phone, "b.example"), vpn);
}

TEST_F(ReachabilityTest, UnavailableFlagsFailAndLeaveTheOutParameterAlone) {
    // Only reading the flags fails in this state; a target can still be made.
    SCNetworkReachabilityDriver::setFlagsUnavailable(phone);
    EXPECT_EQ(SCNetworkReachabilityDriver::flags(phone), std::nullopt);
    phone.run([&] {
        const sockaddr_in zero = ipv4("0.0.0.0");
        auto target = SCNetworkReachabilityCreateWithAddress(reinterpret_cast<const sockaddr*>(&zero), sizeof zero);
        ASSERT_NE(target, nullptr);
        // A recognisable value, neither 0 nor the flags of a working network, shows that the
        // failed call wrote nothing.
        SCNetworkReachabilityFlags f = 77;
        EXPECT_FALSE(SCNetworkReachabilityGetFlags(target, &f));
        EXPECT_EQ(f, 77u);
        // Missing arguments fail like missing flags. Neither of these calls adds a record: the
        // list checked at the end holds the address target once.
        EXPECT_FALSE(SCNetworkReachabilityGetFlags(target, nullptr));
        EXPECT_FALSE(SCNetworkReachabilityGetFlags(nullptr, &f));
    });
    SCNetworkReachabilityDriver::setWiFi(phone);
    phone.run([&] {
        auto target = SCNetworkReachabilityCreateWithName("c.example");
        SCNetworkReachabilityFlags f = 0;
        EXPECT_TRUE(SCNetworkReachabilityGetFlags(target, &f));
        EXPECT_EQ(f, kSCNetworkReachabilityFlagsReachable);
    });
    // Every question a device's code asked is on record, answered or not.
    EXPECT_EQ(SCNetworkReachabilityDriver::queries(phone),
              (std::vector<std::string>{"address:0.0.0.0", "name:c.example"}));
}

}  // namespace

namespace {

struct Heard {
    std::vector<std::pair<std::string, SCNetworkReachabilityFlags>> calls;
};

void record(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags flags, void* info) {
    static_cast<Heard*>(info)->calls.emplace_back(DispatchQueue::current()->label() + " " + target->target(), flags);
}

TEST_F(ReachabilityTest, ScheduledTargetsHearEachChangeOnTheirQueue) {
    // Has to outlive the run below: its address goes into the context, and the callbacks write
    // through it during the later runUntilIdle calls.
    Heard heard;
    SCNetworkReachabilityRef name, zero;
    phone.run([&] {
        auto queue = dispatch_queue_create("watch");
        name = SCNetworkReachabilityCreateWithName("ads.test");
        sockaddr_in any = ipv4("0.0.0.0");
        zero = SCNetworkReachabilityCreateWithAddress(reinterpret_cast<sockaddr*>(&any), sizeof any);
        SCNetworkReachabilityContext context{0, &heard};
        for (const auto& t : {name, zero}) {
            // The queue is set before the callback, and the first flags still reach the callback,
            // because that call is made only once the queue gets to run.
            ASSERT_TRUE(SCNetworkReachabilitySetDispatchQueue(t, queue));
            ASSERT_TRUE(SCNetworkReachabilitySetCallback(t, record, &context));
        }
    });
    sim.runUntilIdle();
    // Only the name target hears the flags once it is scheduled.
    using Calls = std::vector<std::pair<std::string, SCNetworkReachabilityFlags>>;
    EXPECT_EQ(heard.calls, (Calls{{"watch ads.test", kSCNetworkReachabilityFlagsReachable}}));
    heard.calls.clear();

    SCNetworkReachabilityDriver::setCellular(phone);
    SCNetworkReachabilityDriver::setCellular(phone);  // no change, no call
    sim.runUntilIdle();
    auto cellular = kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN;
    // A change reaches both targets, in the order they were scheduled.
    EXPECT_EQ(heard.calls, (Calls{{"watch ads.test", cellular}, {"watch 0.0.0.0", cellular}}));
    heard.calls.clear();

    // Unscheduled before its queue ran: the pending call is dropped too.
    SCNetworkReachabilityDriver::setOffline(phone);
    // The offline change has already been queued for both targets at this point, so only the name
    // target may report it.
    phone.run([&] { SCNetworkReachabilitySetDispatchQueue(zero, nullptr); });
    sim.runUntilIdle();
    EXPECT_EQ(heard.calls, (Calls{{"watch ads.test", 0u}}));
    EXPECT_EQ(SCNetworkReachabilityDriver::scheduledTargetCount(phone), 1u);
}

TEST_F(ReachabilityTest, InjectedFailuresRefuseTargetsAndScheduling) {
    phone.run([&] {
        // The switch stays on until it is turned off, so it has to be cleared before a target for
        // the scheduling half can be made.
        SCNetworkReachabilityDriver::setCreationFails(phone, true);
        EXPECT_FALSE(SCNetworkReachabilityCreateWithName("ads.test"));
        SCNetworkReachabilityDriver::setCreationFails(phone, false);
        auto target = SCNetworkReachabilityCreateWithName("ads.test");
        ASSERT_TRUE(target);
        SCNetworkReachabilityDriver::setSchedulingFails(phone, true);
        EXPECT_FALSE(SCNetworkReachabilitySetDispatchQueue(target, dispatch_get_main_queue()));
        // The same switch refuses callbacks too. A null context is enough here because record,
        // which would need one, is not called.
        EXPECT_FALSE(SCNetworkReachabilitySetCallback(target, record, nullptr));
    });
    EXPECT_EQ(SCNetworkReachabilityDriver::scheduledTargetCount(phone), 0u);
}

}  // namespace
