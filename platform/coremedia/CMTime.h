#pragma once

#include <cstdint>

// A media time as a rational number of seconds: value / timescale.
//
// A time without the valid flag is invalid (kCMTimeInvalid); the indefinite
// flag marks a time not known yet (an item's duration before its header is
// read); positive and negative infinity stand beyond every finite time.
// Conversions from seconds never leave the value's 64-bit range: a count
// past it becomes an infinity, and a number that is not one (NaN) makes an
// invalid time.
using CMTimeValue = std::int64_t;
using CMTimeScale = std::int32_t;
using CMTimeEpoch = std::int64_t;

enum : std::uint32_t {
    kCMTimeFlags_Valid = 1u << 0,
    kCMTimeFlags_HasBeenRounded = 1u << 1,
    kCMTimeFlags_PositiveInfinity = 1u << 2,
    kCMTimeFlags_NegativeInfinity = 1u << 3,
    kCMTimeFlags_Indefinite = 1u << 4,
};

struct CMTime {
    CMTimeValue value = 0;
    CMTimeScale timescale = 0;
    std::uint32_t flags = 0;
    CMTimeEpoch epoch = 0;
};

inline constexpr CMTime kCMTimeInvalid{};
inline constexpr CMTime kCMTimeZero{0, 1, kCMTimeFlags_Valid, 0};
inline constexpr CMTime kCMTimeIndefinite{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_Indefinite, 0};
inline constexpr CMTime kCMTimePositiveInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_PositiveInfinity, 0};
inline constexpr CMTime kCMTimeNegativeInfinity{0, 0, kCMTimeFlags_Valid | kCMTimeFlags_NegativeInfinity, 0};

inline bool CMTIME_IS_VALID(const CMTime& t) { return (t.flags & kCMTimeFlags_Valid) != 0; }
inline bool CMTIME_IS_INVALID(const CMTime& t) { return !CMTIME_IS_VALID(t); }
inline bool CMTIME_IS_INDEFINITE(const CMTime& t) {
    return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_Indefinite) != 0;
}
inline bool CMTIME_IS_POSITIVE_INFINITY(const CMTime& t) {
    return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_PositiveInfinity) != 0;
}
inline bool CMTIME_IS_NEGATIVE_INFINITY(const CMTime& t) {
    return CMTIME_IS_VALID(t) && (t.flags & kCMTimeFlags_NegativeInfinity) != 0;
}
// Valid and neither indefinite nor infinite.
inline bool CMTIME_IS_NUMERIC(const CMTime& t) {
    return CMTIME_IS_VALID(t) &&
           (t.flags & (kCMTimeFlags_Indefinite | kCMTimeFlags_PositiveInfinity | kCMTimeFlags_NegativeInfinity)) == 0;
}

// A timescale below 1 makes an invalid time.
CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale);
// The seconds rounded to the nearest count of 1/preferredTimescale.
CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale);
// NaN for an invalid or indefinite time; the infinities as infinities.
double CMTimeGetSeconds(const CMTime& time);
// -1, 0 or 1. Invalid times sort after every valid one and equal each other;
// then negative infinity < numeric times < indefinite < positive infinity.
int CMTimeCompare(const CMTime& a, const CMTime& b);
