/*
 * Builds times from counts or seconds, converts them back and orders them. Unusable input becomes
 * a flagged constant instead of an error, so conversion and comparison test the flags before using
 * value and timescale, both 0 in those constants.
 */
#include "platform/coremedia/CMTime.h"

#include <cmath>
#include <limits>

CMTime CMTimeMake(CMTimeValue value, CMTimeScale timescale) {
    if (timescale < 1) return kCMTimeInvalid;
    return CMTime{value, timescale, kCMTimeFlags_Valid, 0};
}

CMTime CMTimeMakeWithSeconds(double seconds, CMTimeScale preferredTimescale) {
    if (std::isnan(seconds) || preferredTimescale < 1) return kCMTimeInvalid;
    // 1.5 seconds at 600 gives 900. Infinite seconds stay infinite here and meet the limit tests
    // below.
    const long double count = std::nearbyint(static_cast<long double>(seconds) * preferredTimescale);
    // 2^63 is exact as a long double; the int64 range ends just below it.
    constexpr long double kLimit = 9223372036854775808.0L;
    if (count >= kLimit) return kCMTimePositiveInfinity;
    // Strict, unlike the upper test, because -2^63 itself fits in an int64.
    if (count < -kLimit) return kCMTimeNegativeInfinity;
    return CMTime{static_cast<CMTimeValue>(count), preferredTimescale, kCMTimeFlags_Valid, 0};
}

double CMTimeGetSeconds(const CMTime& time) {
    // Flags go first: the infinities carry timescale 0, which must not reach the division.
    if (!CMTIME_IS_VALID(time) || CMTIME_IS_INDEFINITE(time)) return std::numeric_limits<double>::quiet_NaN();
    if (CMTIME_IS_POSITIVE_INFINITY(time)) return std::numeric_limits<double>::infinity();
    if (CMTIME_IS_NEGATIVE_INFINITY(time)) return -std::numeric_limits<double>::infinity();
    return static_cast<double>(static_cast<long double>(time.value) / time.timescale);
}

namespace {
// Sort rank of the non-numeric kinds around the numeric ones (rank 1).
int timeRank(const CMTime& t) {
    if (!CMTIME_IS_VALID(t)) return 4;
    if (CMTIME_IS_NEGATIVE_INFINITY(t)) return 0;
    if (CMTIME_IS_POSITIVE_INFINITY(t)) return 3;
    if (CMTIME_IS_INDEFINITE(t)) return 2;
    return 1;
}
}  // namespace

int CMTimeCompare(const CMTime& a, const CMTime& b) {
    const int ra = timeRank(a), rb = timeRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    // Two times of the same non-numeric kind are equal, whatever their fields hold.
    if (ra != 1) return 0;
    // Cross-multiplied in 128 bits: a 64-bit value times a 32-bit scale fits.
    __extension__ typedef __int128 Wide;
    // 1/2 against 300/600 compares 600 with 600, so they are equal without reducing. Order holds
    // only for positive timescales.
    const Wide l = static_cast<Wide>(a.value) * b.timescale;
    const Wide r = static_cast<Wide>(b.value) * a.timescale;
    return l < r ? -1 : (l > r ? 1 : 0);
}
