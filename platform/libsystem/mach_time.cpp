/*
 * Derives ticks from the running device's scheduler, or the host's steady clock without one, and
 * reports the matching timebase.
 */
#include "platform/libsystem/mach_time.h"

#include <chrono>
#include <cmath>

#include "platform/dispatch/Scheduler.h"
#include "platform/sim/Device.h"

namespace {
constexpr std::uint32_t kNumer = 125;
constexpr std::uint32_t kDenom = 3;
// 1e9 * 3 / 125 is 24,000,000, so 0.5 seconds gives 12,000,000 ticks, which times 125 / 3 is
// 500,000,000 nanoseconds again.
constexpr double kTicksPerSecond = 1e9 * kDenom / kNumer;
}  // namespace

std::uint64_t mach_absolute_time() {
    double seconds;
    if (auto* d = Device::current()) {
        seconds = d->scheduler().now();
    } else {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    return static_cast<std::uint64_t>(std::floor(seconds * kTicksPerSecond));
}

int mach_timebase_info(mach_timebase_info_t info) {
    if (!info) return KERN_INVALID_ARGUMENT;
    info->numer = kNumer;
    info->denom = kDenom;
    return KERN_SUCCESS;
}
