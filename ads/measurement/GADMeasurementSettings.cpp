/*
 * Reads numeric settings from user defaults and turns anything unusable into an absent value. Both
 * readers fetch through one type filter, then apply their own numeric checks.
 */
#include "ads/measurement/GADMeasurementSettings.h"

#include <cmath>

#include "platform/foundation/NSUserDefaults.h"

namespace {

Value storedSetting(const std::string& key) {
    Value v = NSUserDefaults::standardUserDefaults()->objectForKey(key);
    if (v.isString() || v.isNumber()) return v;
    return Value();
}

}  // namespace

std::optional<std::int64_t> GADIntegerSetting(const std::string& key, std::int64_t min, std::int64_t max) {
    Value v = storedSetting(key);
    if (v.isNull()) return std::nullopt;
    double d = v.doubleValue();
    // Must come before the conversions below, since NaN passes no magnitude test and cannot be
    // cast to an integer.
    if (!std::isfinite(d)) return std::nullopt;
    std::int64_t i;
    if (v.type() == Value::Type::Double || v.isString()) {
        // Text and doubles read as the platform reads them (a leading integer
        // part), but a magnitude that no 64-bit integer holds is refused rather
        // than clamped.
        if (std::fabs(d) >= 9.2e18) return std::nullopt;
        // A double loses its fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
        i = v.isString() ? v.integerValue() : static_cast<std::int64_t>(d);
    } else if (v.type() == Value::Type::UInt) {
        // 2^63 and above would turn negative in the cast.
        if (v.unsignedIntegerValue() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        i = static_cast<std::int64_t>(v.unsignedIntegerValue());
    } else {
        i = v.integerValue();
    }
    // Out of range means absent, not clamped: with limits 0 and 100, 101 gives nullopt.
    if (i < min || i > max) return std::nullopt;
    return i;
}

std::optional<double> GADFiniteDoubleSetting(const std::string& key) {
    Value v = storedSetting(key);
    if (v.isNull()) return std::nullopt;
    double d = v.doubleValue();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}
