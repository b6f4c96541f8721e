/*
 * Reads a calendar event out of a page's parameters, each field on its own, so one bad value
 * leaves the others intact. The two times pass through the text reader first and then through a
 * date formatter shared by the process.
 */
#include "ads/display/GADMRAIDCalendarProperties.h"

#include "platform/foundation/NSDateFormatter.h"
#include "platform/sim/Device.h"

namespace {

// One formatter for the process: making one is costly.
struct CalendarDateFormatter {
    CalendarDateFormatter() {
        // The fixed locale keeps parsing independent of the user's region and 12- or 24-hour
        // setting.
        formatter.setLocale("en_US_POSIX");
        formatter.setDateFormat("yyyy-MM-dd'T'HH:mm:ssZZZZZ");
    }
    NSDateFormatter formatter;
};

// Page values are untrusted: only text counts.
std::optional<std::string> text(const Dictionary& d, const char* key) {
    auto it = d.find(key);
    if (it == d.end() || !it->second.isString()) return std::nullopt;
    return *it->second.string();
}

std::optional<Date> date(const Dictionary& d, const char* key) {
    auto value = text(d, key);
    if (!value) return std::nullopt;
    // For example, "2030-05-01T09:30:00+02:00" gives the instant 07:30 UTC.
    return Device::require("GADMRAIDCalendarProperties").shared<CalendarDateFormatter>()->formatter.dateFromString(*value);
}

}  // namespace

std::shared_ptr<GADMRAIDCalendarProperties> GADMRAIDCalendarProperties::initWithDictionary(const Dictionary& dictionary) {
    auto p = std::make_shared<GADMRAIDCalendarProperties>();
    p->startTime_ = date(dictionary, "start");
    p->endTime_ = date(dictionary, "end");
    p->summary_ = text(dictionary, "summary");
    p->eventDescription_ = text(dictionary, "description");
    p->location_ = text(dictionary, "location");
    return p;
}
