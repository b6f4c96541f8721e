#pragma once

#include <cstdint>

// The kernel's tick clock. Ticks run on the simulator's monotonic clock at
// 24 MHz (a timebase of 125/3 nanoseconds per tick, as on the phones), so
// code that converts ticks with the timebase sees virtual time.
struct mach_timebase_info_data_t {
    std::uint32_t numer;
    std::uint32_t denom;
};
using mach_timebase_info_t = mach_timebase_info_data_t*;

inline constexpr int KERN_SUCCESS = 0;
inline constexpr int KERN_INVALID_ARGUMENT = 4;

// Ticks since the simulator started (the host's steady clock outside any device).
std::uint64_t mach_absolute_time();
int mach_timebase_info(mach_timebase_info_t info);
