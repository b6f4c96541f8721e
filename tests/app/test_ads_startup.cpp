#include <gtest/gtest.h>

#include <algorithm>

#include "tests/app/KivvelDriver.h"
#include "ads/foundation/GADApplication.h"
#include "platform/sim/Simulator.h"

namespace {

// Kivvel requests no ad, yet the library it links starts once per launch.
TEST(KivvelAdsStartup, LaunchingKivvelRunsTheLibrarysStartUpOnce) {
    Simulator sim;
    Device& device = sim.addDevice();
    KivvelDriver person(sim, device);
    person.launch();
    std::vector<std::string> steps;
    person.run([&] {
        auto application = GADApplication::sharedInstance();
        EXPECT_TRUE(application->appFinishedLaunching());
        steps = application->startupLog();
    });
    EXPECT_EQ(steps.front(), "cacheStaticParameters");
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "tokenDispenser"), 1);

    // A relaunch is a new process: the start-up runs again, once.
    device.relaunch();
    person.launch();
    person.run([&] { EXPECT_EQ(GADApplication::sharedInstance()->startupLog(), steps); });
}

}  // namespace
