/*
 * Turns the platform's tick counter into whole milliseconds, using a starting point and scale
 * fixed by the first reading and kept with the device.
 */
#include "ads/foundation/GADAbsoluteTime.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/libsystem/mach_time.h"
#include "platform/sim/Device.h"

namespace {

struct GADClockBase {
    dispatch_once_t once;
    std::uint64_t baseTicks = 0;
    double millisecondsPerTick = 0;
};

}  // namespace

std::uint64_t GADMonotonicTimeInMilliseconds() {
    auto& clock = *Device::require("GADMonotonicTimeInMilliseconds").shared<GADClockBase>();
    dispatch_once(clock.once, [&] {
        clock.baseTicks = mach_absolute_time();
        mach_timebase_info_data_t info{};
        mach_timebase_info(&info);
        // numer / denom is nanoseconds per tick; the cast comes first so that 125 / 3 gives 41.67,
        // not 41.
        clock.millisecondsPerTick = static_cast<double>(info.numer) / info.denom / 1000000.0;
    });
    std::uint64_t elapsed = mach_absolute_time() - clock.baseTicks;
    // The cast drops the fraction: 2.7 ms elapsed reads as 3.
    return static_cast<std::uint64_t>(static_cast<double>(elapsed) * clock.millisecondsPerTick + 1.0);
}

Value GADAbsoluteTime::absoluteTimeInMilliseconds() { return Value(GADMonotonicTimeInMilliseconds()); }
