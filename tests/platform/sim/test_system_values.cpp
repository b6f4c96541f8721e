/*
 * Checks that sysctlbyname and NSLocale answer from the facts of the running device, including the
 * usual habit of asking for the size first and reading second, and how unavailable values fail.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/foundation/NSLocale.h"
#include "platform/libsystem/sysctl.h"
#include "platform/sim/Simulator.h"

namespace {

TEST(SystemValues, HardwareModelAndLocaleComeFromTheDevicesFacts) {
    Simulator sim;
    DeviceFacts facts;
    facts.hardwareModel = "iPad3,4";
    facts.localeIdentifier = "fr_CA";
    Device& device = sim.addDevice(facts);
    DeviceFacts blank;
    // An empty model makes hw.machine fail on this device, while its locale keeps the default.
    blank.hardwareModel.clear();
    Device& unreadable = sim.addDevice(blank);

    device.run([] {
        EXPECT_EQ(NSLocale::currentLocale()->localeIdentifier(), "fr_CA");
        std::size_t size = 0;
        ASSERT_EQ(sysctlbyname("hw.machine", nullptr, &size, nullptr, 0), 0);
        // The size includes the terminator: "iPad3,4" has 7 characters, so 8 bytes.
        EXPECT_EQ(size, 8u);
        char small[4];
        std::size_t smallSize = sizeof small;
        // Four bytes cannot hold the value, so the call fails with ENOMEM.
        EXPECT_EQ(sysctlbyname("hw.machine", small, &smallSize, nullptr, 0), -1);
        EXPECT_EQ(errno, ENOMEM);
        std::string buffer(size, '\0');
        ASSERT_EQ(sysctlbyname("hw.machine", buffer.data(), &size, nullptr, 0), 0);
        EXPECT_STREQ(buffer.c_str(), "iPad3,4");
        EXPECT_EQ(sysctlbyname("hw.model", nullptr, &size, nullptr, 0), -1);
        EXPECT_EQ(errno, ENOENT);
    });
    unreadable.run([] {
        std::size_t size = 0;
        EXPECT_EQ(sysctlbyname("hw.machine", nullptr, &size, nullptr, 0), -1);
        EXPECT_EQ(NSLocale::currentLocale()->localeIdentifier(), "en_US");
    });
}

}  // namespace
