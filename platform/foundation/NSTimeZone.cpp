/*
 * Looks up zones in ICU by name and computes their offset from GMT. An NSTimeZone stores just its
 * name, so an offset query builds the ICU zone again through icuZone(), the same helper that
 * validates names in timeZoneWithName().
 */
#include "platform/foundation/NSTimeZone.h"

#include <unicode/timezone.h>
#include <unicode/ucal.h>

#include "platform/foundation/NSDate.h"
#include "platform/sim/Device.h"

namespace {
std::unique_ptr<icu::TimeZone> icuZone(const std::string& name) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(name)));
    if (!zone) return nullptr;
    icu::UnicodeString id;
    zone->getID(id);
    // ICU answers unknown names with its "unknown" zone rather than failing.
    if (id == icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID)) return nullptr;
    return zone;
}
}  // namespace

std::shared_ptr<NSTimeZone> NSTimeZone::timeZoneWithName(const std::string& name) {
    if (name.empty() || !icuZone(name)) return nullptr;
    return std::make_shared<NSTimeZone>(name);
}

std::shared_ptr<NSTimeZone> NSTimeZone::systemTimeZone() {
    auto zone = timeZoneWithName(Device::require("NSTimeZone systemTimeZone").facts().timeZoneName);
    return zone ? zone : std::make_shared<NSTimeZone>("GMT");
}

long NSTimeZone::secondsFromGMT() const { return secondsFromGMTForDate(dateNow()); }

long NSTimeZone::secondsFromGMTForDate(const Date& date) const {
    auto zone = icuZone(name_);
    if (!zone) return 0;
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false argument says the date is UTC, in milliseconds. ICU returns the standard offset
    // and the daylight saving part separately: New York in summer gives -18000000 and 3600000,
    // together -14400 seconds.
    zone->getOffset(date.unixTime() * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (static_cast<long>(raw) + dst) / 1000;
}
