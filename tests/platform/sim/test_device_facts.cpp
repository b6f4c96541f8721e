/*
 * Checks that what the simulated platform reports comes from the DeviceFacts passed to addDevice,
 * or from the device's own directories, and not from the host machine. Calls that depend on a
 * device are made inside Device::run, which makes that device the one that static entry points
 * such as NSTimeZone::systemTimeZone answer for. Where a test adds a second device, it shows a
 * different fact or a missing file under the same simulator.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/messageui/MFMessageComposeViewController.h"
#include "platform/posix/SystemName.h"
#include "platform/sim/Simulator.h"
#include "platform/storekit/SKPaymentQueue.h"

namespace {

TEST(DeviceFacts, CapabilitiesMachineAndLanguagesComeFromTheDevice) {
    Simulator sim;
    Device& phone = sim.addDevice(DeviceFacts{.hardwareModel = "iPhone7,2", .canSendText = false, .canMakePayments = false,
                                              .languages = {"pt-BR", "en"}});
    phone.run([] {
        EXPECT_FALSE(MFMessageComposeViewController::canSendText());
        EXPECT_FALSE(SKPaymentQueue::canMakePayments());
        utsname name{};
        ASSERT_EQ(deviceUname(&name), 0);
        EXPECT_STREQ(name.machine, "iPhone7,2");
        // A null buffer is refused with -1 instead of being written through.
        EXPECT_EQ(deviceUname(nullptr), -1);

        auto defaults = NSUserDefaults::standardUserDefaults();
        // Nothing is stored under this key yet, so the answer is the device's own list, in the
        // order given in its facts.
        EXPECT_EQ(defaults->objectForKey("AppleLanguages"), Value(Array{Value("pt-BR"), Value("en")}));
        // The application's own value wins and is the only one saved.
        defaults->setObject(Value(Array{Value("fr")}), "AppleLanguages");
        EXPECT_EQ(defaults->objectForKey("AppleLanguages"), Value(Array{Value("fr")}));
        // Removing the application's value uncovers the device's list again. Synchronizing before
        // the relaunch shows that neither "fr" nor its absence sticks: the new process reads
        // "pt-BR" first.
        defaults->removeObjectForKey("AppleLanguages");
        defaults->synchronize();
    });
    phone.relaunch();
    phone.run([] {
        EXPECT_EQ(NSUserDefaults::standardUserDefaults()->objectForKey("AppleLanguages").at(0), Value("pt-BR"));
    });
}

TEST(DeviceFacts, TimeZonesComeByNameWithTheirRulesOffsets) {
    struct Case {
        const char* name;
        double unixTime;
        long seconds;
    };
    // Offsets are in seconds east of GMT: 19800 is 5.5 hours and -18000 is minus 5 hours.
    // Adelaide's 37800 is 10.5 hours, its 9.5 hours plus one for daylight time, since November is
    // summer there.
    const Case cases[] = {
        {"UTC", 0, 0},
        {"Asia/Kolkata", 1.7e9, 19800},
        {"America/New_York", 1.7e9, -18000},        // November: standard time
        {"America/New_York", 1.69e9, -14400},       // July: daylight time
        {"Australia/Adelaide", 1.7e9, 37800},
    };
    for (const auto& c : cases) {
        auto zone = NSTimeZone::timeZoneWithName(c.name);
        // An assertion, because the next line dereferences the zone.
        ASSERT_TRUE(zone) << c.name;
        EXPECT_EQ(zone->secondsFromGMTForDate(Date::fromUnix(c.unixTime)), c.seconds) << c.name;
    }
    EXPECT_FALSE(NSTimeZone::timeZoneWithName("Mars/Olympus_Mons"));
    EXPECT_FALSE(NSTimeZone::timeZoneWithName(""));

    Simulator sim;
    Device& phone = sim.addDevice(DeviceFacts{.timeZoneName = "Asia/Kolkata"});
    Device& lost = sim.addDevice(DeviceFacts{.timeZoneName = "Nowhere/Else"});
    phone.run([] {
        EXPECT_EQ(NSTimeZone::systemTimeZone()->name(), "Asia/Kolkata");
        EXPECT_EQ(NSTimeZone::systemTimeZone()->secondsFromGMT(), 19800);
    });
    // A device whose zone name is unknown still has a system zone, with offset 0, whereas
    // timeZoneWithName gives nothing for an unknown name.
    lost.run([] { EXPECT_EQ(NSTimeZone::systemTimeZone()->secondsFromGMT(), 0); });
}

TEST(DeviceFacts, FilesOutsideTheSandboxAreTheDevicesNotTheHosts) {
    Simulator sim;
    Device& phone = sim.addDevice();
    Device& other = sim.addDevice();
    // The host must have this directory, or its absence inside the device would prove nothing.
    ASSERT_TRUE(std::filesystem::exists("/etc"));
    // Absolute paths outside the sandbox are looked up below the system root, so this directory is
    // what the application sees as /Applications/Store.app.
    std::filesystem::create_directories(phone.systemRootDirectory() / "Applications" / "Store.app");
    phone.run([&] {
        auto files = NSFileManager::defaultManager();
        bool isDirectory = false;
        EXPECT_TRUE(files->fileExistsAtPath("/Applications/Store.app", &isDirectory));
        EXPECT_TRUE(isDirectory);
        EXPECT_FALSE(files->fileExistsAtPath("/etc"));
        EXPECT_FALSE(files->isReadableFileAtPath("/etc/hostname"));
        // The sandbox itself is still where the device's paths lead.
        EXPECT_TRUE(files->fileExistsAtPath(phone.documentsDirectory().string()));
    });
    other.run([] { EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath("/Applications/Store.app")); });
}

TEST(DeviceFacts, SystemViewClassesAreFoundByNameWithTheirSuperclasses) {
    Simulator sim;
    Device& phone = sim.addDevice();
    phone.run([] {
        ASSERT_TRUE(NSClassFromString("UITableView"));
        EXPECT_FALSE(NSClassFromString("UIWebViewThatIsNot"));
        // The lineage starts with the class itself and climbs to the root, one superclass at a
        // time.
        EXPECT_EQ(Device::require("test").classRegistry().lineage("UITableView"),
                  (std::vector<std::string>{"UITableView", "UIScrollView", "UIView", "UIResponder", "NSObject"}));
        EXPECT_TRUE(Device::require("test").classRegistry().isKindOf("UIButton", "UIView"));
        EXPECT_FALSE(Device::require("test").classRegistry().isKindOf("UIView", "UIButton"));
    });
}

}  // namespace
