/*
 * Formats and parses dates with an ICU date format that is opened on demand. The setters only
 * store a setting and drop the open format; icu() then rebuilds it from all the settings at the
 * next use, so they can be called in any order and several changes in a row cost one rebuild. Text
 * crosses to ICU as UTF-16 and times as milliseconds since 1970, hence the factors of 1000.
 */
#include "platform/foundation/NSDateFormatter.h"

#include <unicode/udat.h>
#include <unicode/ustring.h>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSString.h"

struct NSDateFormatter::Icu {
    UDateFormat* format = nullptr;
    ~Icu() {
        if (format) udat_close(format);
    }
};

NSDateFormatter::NSDateFormatter() = default;
NSDateFormatter::~NSDateFormatter() = default;

void NSDateFormatter::setDateFormat(std::string pattern) {
    pattern_ = std::move(pattern);
    icu_.reset();
}
void NSDateFormatter::setLocale(std::string identifier) {
    locale_ = std::move(identifier);
    icu_.reset();
}
void NSDateFormatter::setTimeZone(std::string name) {
    timeZone_ = std::move(name);
    icu_.reset();
}
void NSDateFormatter::setLenient(bool lenient) {
    lenient_ = lenient;
    icu_.reset();
}

// A failed open is cached too: icu_ stays set with a null format, so callers must test format, and
// opening is not tried again until a setter resets icu_.
NSDateFormatter::Icu& NSDateFormatter::icu() const {
    if (icu_) return *icu_;
    icu_ = std::make_unique<Icu>();
    std::u16string pattern = toUTF16(pattern_);
    std::u16string zone = toUTF16(timeZone_);
    UErrorCode status = U_ZERO_ERROR;
    icu_->format = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale_.c_str(), zone.data(),
                             static_cast<int32_t>(zone.size()), pattern.data(), static_cast<int32_t>(pattern.size()),
                             &status);
    if (U_FAILURE(status)) {
        if (icu_->format) udat_close(icu_->format);
        icu_->format = nullptr;
        return *icu_;
    }
    udat_setLenient(icu_->format, lenient_);
    // The century window follows the simulated clock, not the host's.
    const double kEightyYears = 80 * 365.2425 * 86400;
    status = U_ZERO_ERROR;
    udat_set2DigitYearStart(icu_->format, (dateNow().unixTime() - kEightyYears) * 1000.0, &status);
    return *icu_;
}

std::optional<Date> NSDateFormatter::dateFromString(std::string_view text) const {
    auto& f = icu();
    if (!f.format || !isValidUTF8(text)) return std::nullopt;
    std::u16string u = toUTF16(text);
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    UDate millis = udat_parse(f.format, u.data(), static_cast<int32_t>(u.size()), &position, &status);
    // ICU can stop at a character it can't use without reporting an error, so comparing the
    // position with the length is what refuses trailing text.
    if (U_FAILURE(status) || position != static_cast<int32_t>(u.size())) return std::nullopt;
    return Date::fromUnix(millis / 1000.0);
}

std::string NSDateFormatter::stringFromDate(Date date) const {
    auto& f = icu();
    if (!f.format) return {};
    UErrorCode status = U_ZERO_ERROR;
    std::u16string out(64, u'\0');
    int32_t n = udat_format(f.format, date.unixTime() * 1000.0, out.data(), static_cast<int32_t>(out.size()), nullptr,
                            &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU returns the full length needed, so one retry with exactly that size is
        // enough; status must be cleared first because ICU calls do nothing when handed a failure
        // code.
        out.assign(static_cast<std::size_t>(n), u'\0');
        status = U_ZERO_ERROR;
        n = udat_format(f.format, date.unixTime() * 1000.0, out.data(), n, nullptr, &status);
    }
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(n));
    return fromUTF16(out);
}
