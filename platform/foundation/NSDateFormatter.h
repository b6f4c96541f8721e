#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// Dates to and from text by a Unicode date pattern ("EEE, dd MMM yyyy"),
// a locale and a time zone, on ICU. Parsing is strict, as the platform's
// formatters are by default: the whole text must fit the pattern. Two-digit
// years fall in the 100 years starting 80 years before the device's now.
class NSDateFormatter : public NSObject {
public:
    NSDateFormatter();
    ~NSDateFormatter() override;
    NSDateFormatter(const NSDateFormatter&) = delete;
    NSDateFormatter& operator=(const NSDateFormatter&) = delete;
    std::string className() const override { return "NSDateFormatter"; }

    const std::string& dateFormat() const { return pattern_; }
    void setDateFormat(std::string pattern);
    // A locale identifier ("en_US"); empty means the root locale.
    const std::string& locale() const { return locale_; }
    void setLocale(std::string identifier);
    // A zone name ("GMT", "Europe/Paris"); unknown names read as GMT.
    const std::string& timeZone() const { return timeZone_; }
    void setTimeZone(std::string name);
    bool isLenient() const { return lenient_; }
    void setLenient(bool lenient);

    std::optional<Date> dateFromString(std::string_view text) const;
    std::string stringFromDate(Date date) const;

private:
    struct Icu;
    Icu& icu() const;

    std::string pattern_;
    std::string locale_ = "en_US_POSIX";
    std::string timeZone_ = "GMT";
    bool lenient_ = false;
    mutable std::unique_ptr<Icu> icu_;
};
