#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// The event a rich-media page asks to put in the calendar, read from its
// "createCalendarEvent" parameters: "start" and "end" as
// "yyyy-MM-dd'T'HH:mm:ss" with a zone ("Z" or "+hh:mm"), "summary",
// "description" and "location" as they come. Nothing is checked here: a
// missing or unreadable value reads as none.
class GADMRAIDCalendarProperties : public NSObject {
public:
    static std::shared_ptr<GADMRAIDCalendarProperties> initWithDictionary(const Dictionary& dictionary);
    std::string className() const override { return "GADMRAIDCalendarProperties"; }

    const std::optional<Date>& startTime() const { return startTime_; }
    const std::optional<Date>& endTime() const { return endTime_; }
    const std::optional<std::string>& summary() const { return summary_; }
    const std::optional<std::string>& eventDescription() const { return eventDescription_; }
    const std::optional<std::string>& location() const { return location_; }

private:
    std::optional<Date> startTime_;
    std::optional<Date> endTime_;
    std::optional<std::string> summary_;
    std::optional<std::string> eventDescription_;
    std::optional<std::string> location_;
};
