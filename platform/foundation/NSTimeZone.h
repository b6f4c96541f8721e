#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// A time zone of the time-zone database, by name; offsets come from ICU's
// rules at the given date.
class NSTimeZone : public NSObject {
public:
    explicit NSTimeZone(std::string name) : name_(std::move(name)) {}
    std::string className() const override { return "NSTimeZone"; }
    std::string description() const override { return name_; }

    // nullptr for a name the database does not know.
    static std::shared_ptr<NSTimeZone> timeZoneWithName(const std::string& name);
    // The running device's zone (DeviceFacts::timeZoneName; GMT when unknown).
    static std::shared_ptr<NSTimeZone> systemTimeZone();

    const std::string& name() const { return name_; }
    // At the device's current date (the simulated wall clock).
    long secondsFromGMT() const;
    long secondsFromGMTForDate(const Date& date) const;

private:
    std::string name_;
};
