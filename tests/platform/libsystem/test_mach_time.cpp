/*
 * Checks that a simulated device's mach ticks advance with the simulator's clock once they are
 * converted through the timebase.
 */
#include <gtest/gtest.h>

#include "platform/libsystem/mach_time.h"
#include "platform/sim/Simulator.h"

namespace {

TEST(MachTime, TicksFollowTheSimulatorsClockThroughTheTimebase) {
    Simulator sim;
    Device& device = sim.addDevice();
    mach_timebase_info_data_t info{};
    ASSERT_EQ(mach_timebase_info(&info), KERN_SUCCESS);
    EXPECT_EQ(mach_timebase_info(nullptr), KERN_INVALID_ARGUMENT);
    std::uint64_t before = 0;
    device.run([&] { before = mach_absolute_time(); });
    sim.advance(1.5);
    std::uint64_t after = 0;
    device.run([&] { after = mach_absolute_time(); });
    // Ticks times numer over denom gives nanoseconds, so 1.5 simulated seconds should read 1.5e9;
    // the tolerance of 100 absorbs rounding.
    double nanos = static_cast<double>(after - before) * info.numer / info.denom;
    EXPECT_NEAR(nanos, 1.5e9, 100);
}

}  // namespace
