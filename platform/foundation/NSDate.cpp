/*
 * Reads and writes UTC dates as text and supplies the current time, with its own calendar
 * arithmetic in place of the C library's. Formatting runs from a Date through civilFromUnix to
 * separate fields and then to a print format. Parsing runs the other way: a Reader walks the text,
 * the pieces are collected in Fields, and toDate checks their ranges and builds the Date through
 * daysFromCivil. The exact formatter and parser treat the fraction as decimal digits, not as a
 * double, and must be changed together. The current time comes from the running device if there is
 * one.
 */
#include "platform/foundation/NSDate.h"

#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/dispatch/Scheduler.h"
#include "platform/foundation/ASCII.h"
#include "platform/sim/Device.h"

namespace {

constexpr std::array<const char*, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // January and February count as months of the year before, so years start in March and the
    // leap day falls at the end, where it can't shift any later month.
    y -= m <= 2;
    // Rounds down for negative years also, which keeps yoe within 0 to 399; one era is 400 years
    // or 146097 days.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // Day of the March-based year, from 0. For 6 November m - 3 is 8, (153 * 8 + 2) / 5 is 245,
    // and adding 6 - 1 gives 250.
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day number the rest of the formula gives 1970-01-01: 4 * 146097 for the eras
    // plus 135080 days within the last one. Subtracting it makes that date day 0.
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month, day, hour, minute, second, weekday;  // weekday 0 = Sunday
};

Civil civilFromUnix(double unix) {
    // Floor, not truncation, so that -0.5 falls in the second before 1970. NaN and infinity are
    // replaced with 0, since converting them to an integer is undefined.
    const std::int64_t secs = std::isfinite(unix) ? static_cast<std::int64_t>(std::floor(unix)) : 0;
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    // Division truncates toward zero, so times before 1970 can leave a negative remainder. For
    // secs = -1, days 0 and rem -1 become day -1 and 86399, which is 23:59:59 on 1969-12-31.
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    Civil c{};
    c.hour = static_cast<int>(rem / 3600);
    c.minute = static_cast<int>(rem / 60 % 60);
    c.second = static_cast<int>(rem % 60);
    // days % 7 can be as low as -6, and 11 is 4 (Thursday) plus 7, so the sum stays positive: day
    // -1 gives 10 % 7 = 3, Wednesday.
    c.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday

    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The three corrections take out leap days before dividing by 365. On the last day of an era,
    // doe = 146096, they give 145999 / 365 = 399, where a plain division would give 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula in daysFromCivil: doy 250 gives 1252 / 153 = 8, so the day is 250
    // - 245 + 1 = 6 and the month 8 + 3 = 11.
    const std::int64_t mp = (5 * doy + 2) / 153;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2);
    return c;
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(std::int64_t y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// A cursor over date text. Every reader consumes only on success.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    bool atEnd() const { return i_ == s_.size(); }
    bool literal(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    // One or more blanks.
    bool blanks() {
        const std::size_t start = i_;
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
        return i_ > start;
    }
    // A field of digits. Unless `packed` (a field run together with the
    // next, as in "+0530"), more digits than the field allows are not it.
    std::optional<int> digits(int minCount, int maxCount, bool packed = false) {
        int value = 0, n = 0;
        while (n < maxCount && i_ + n < s_.size() && s_[i_ + n] >= '0' && s_[i_ + n] <= '9') {
            value = value * 10 + (s_[i_ + n] - '0');
            ++n;
        }
        if (n < minCount) return std::nullopt;
        // Looks one character past the field, so with a maximum of 2, "123" is refused rather than
        // read as 12 with a 3 left over.
        if (!packed && i_ + n < s_.size() && s_[i_ + n] >= '0' && s_[i_ + n] <= '9') return std::nullopt;
        i_ += static_cast<std::size_t>(n);
        return value;
    }
    // The digits from here on, possibly none.
    std::string_view digitRun() {
        const std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        return s_.substr(start, i_ - start);
    }
    // Index of the name the text goes on with, as a whole word in any case.
    template <std::size_t N>
    std::optional<int> name(const std::array<const char*, N>& names) {
        for (std::size_t k = 0; k < N; ++k) {
            const std::string_view n = names[k];
            if (s_.size() - i_ < n.size()) continue;
            bool same = true;
            for (std::size_t j = 0; j < n.size() && same; ++j) same = asciiToLower(s_[i_ + j]) == asciiToLower(n[j]);
            const std::size_t after = i_ + n.size();
            // The whole-word test keeps "Sun" from matching the start of "Sunday", which is how
            // the RFC 1123 reader leaves long weekday names to the RFC 850 one.
            if (same && (after == s_.size() || !std::isalpha(static_cast<unsigned char>(s_[after])))) {
                i_ = after;
                return static_cast<int>(k);
            }
        }
        return std::nullopt;
    }
    bool word(std::string_view w) {
        if (s_.size() - i_ < w.size()) return false;
        for (std::size_t j = 0; j < w.size(); ++j)
            if (asciiToLower(s_[i_ + j]) != asciiToLower(w[j])) return false;
        const std::size_t after = i_ + w.size();
        if (after < s_.size() && std::isalpha(static_cast<unsigned char>(s_[after]))) return false;
        i_ = after;
        return true;
    }
    std::size_t mark() const { return i_; }
    void reset(std::size_t at) { i_ = at; }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

struct Fields {
    std::int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int offsetSeconds = 0;  // east of GMT
    double fraction = 0;
};

std::optional<Date> toDate(const Fields& f) {
    // The month is tested first because daysInMonth uses it as an array index.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month)) return std::nullopt;
    if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
    // The offset is subtracted because it counts east of GMT: 12:00:00 at +0530 is 06:30:00 GMT.
    const double secs = static_cast<double>(daysFromCivil(f.year, f.month, f.day)) * 86400.0 + f.hour * 3600 +
                        f.minute * 60 + f.second - f.offsetSeconds;
    return Date::fromUnix(secs + f.fraction);
}

bool readTime(Reader& r, Fields& f) {
    auto h = r.digits(2, 2);
    if (!h || !r.literal(':')) return false;
    auto m = r.digits(2, 2);
    if (!m || !r.literal(':')) return false;
    auto s = r.digits(2, 2);
    if (!s) return false;
    f.hour = *h;
    f.minute = *m;
    f.second = *s;
    return true;
}

bool readOffset(Reader& r, Fields& f, bool colonAllowed) {
    int sign = 0;
    if (r.literal('+'))
        sign = 1;
    else if (r.literal('-'))
        sign = -1;
    else
        return false;
    // Packed, since in "+0530" the minutes follow the hours directly; the minutes are then read
    // unpacked, so a fifth digit makes the offset fail.
    auto hh = r.digits(2, 2, true);
    if (!hh) return false;
    if (colonAllowed) r.literal(':');
    auto mm = r.digits(2, 2);
    if (!mm || *hh > 23 || *mm > 59) return false;
    f.offsetSeconds = sign * (*hh * 3600 + *mm * 60);
    return true;
}

// " GMT" and friends, or nothing when the zone may be left out.
bool readZone(Reader& r, Fields& f, bool required) {
    const std::size_t at = r.mark();
    if (!r.blanks()) return !required && r.atEnd();
    if (r.word("GMT") || r.word("UTC") || r.word("UT") || r.word("Z")) return true;
    if (readOffset(r, f, false)) return true;
    // readOffset may have consumed the sign and hours before failing, so the cursor goes back to
    // before the blanks.
    r.reset(at);
    return false;
}

std::int64_t twoDigitYear(int yy) {
    const std::int64_t start = civilFromUnix(dateNow().unixTime()).year - 80;
    // First places yy in the century of the window's start, then moves it on if that is too early.
    // With 2024 as the current year, start is 1944: 94 gives 1994, while 43 gives 1943 and so
    // becomes 2043.
    std::int64_t year = start - start % 100 + yy;
    if (year < start) year += 100;
    return year;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<Date> parseRFC1123(std::string_view text, bool zoneRequired) {
    Reader r(text);
    Fields f;
    if (!r.name(kShortDays) || !r.literal(',') || !r.blanks()) return std::nullopt;
    auto day = r.digits(1, 2);
    if (!day || !r.blanks()) return std::nullopt;
    auto month = r.name(kMonths);
    if (!month || !r.blanks()) return std::nullopt;
    auto year = r.digits(4, 4);
    if (!year || !r.blanks() || !readTime(r, f) || !readZone(r, f, zoneRequired) || !r.atEnd()) return std::nullopt;
    f.year = *year;
    f.month = *month + 1;
    f.day = *day;
    return toDate(f);
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
std::optional<Date> parseRFC850(std::string_view text, bool zoneRequired) {
    Reader r(text);
    Fields f;
    if (!r.name(kLongDays) || !r.literal(',') || !r.blanks()) return std::nullopt;
    auto day = r.digits(1, 2);
    if (!day || !r.literal('-')) return std::nullopt;
    auto month = r.name(kMonths);
    if (!month || !r.literal('-')) return std::nullopt;
    const std::size_t yearAt = r.mark();
    auto year = r.digits(2, 4);
    const std::size_t yearLength = r.mark() - yearAt;
    // digits(2, 4) would also accept three digits, which fit neither reading of the year.
    if (!year || yearLength == 3) return std::nullopt;
    if (!r.blanks() || !readTime(r, f) || !readZone(r, f, zoneRequired) || !r.atEnd()) return std::nullopt;
    f.year = yearLength == 2 ? twoDigitYear(*year) : *year;
    f.month = *month + 1;
    f.day = *day;
    return toDate(f);
}

// "Sun Nov  6 08:49:37 1994"
std::optional<Date> parseAsctime(std::string_view text) {
    Reader r(text);
    Fields f;
    if (!r.name(kShortDays) || !r.blanks()) return std::nullopt;
    auto month = r.name(kMonths);
    if (!month || !r.blanks()) return std::nullopt;
    auto day = r.digits(1, 2);
    if (!day || !r.blanks() || !readTime(r, f) || !r.blanks()) return std::nullopt;
    auto year = r.digits(4, 4);
    if (!year || !r.atEnd()) return std::nullopt;
    f.year = *year;
    f.month = *month + 1;
    f.day = *day;
    return toDate(f);
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string printed(const char* format, const Civil& c) {
    // The format must take a long long followed by five ints, in the order passed here; it arrives
    // as a variable, so a mismatch is easily missed when compiling.
    char buf[96];
    std::snprintf(buf, sizeof buf, format, static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute,
                  c.second);
    return buf;
}

}  // namespace

Date dateNow() {
    if (Device* device = Device::current()) return Date::fromUnix(device->scheduler().wallClock());
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date::fromUnix(std::chrono::duration<double>(since).count());
}

Date dateWithTimeIntervalSinceNow(double seconds) {
    return {dateNow().sinceReferenceDate + seconds};
}

double timeIntervalSinceNow(Date date) {
    return date.sinceReferenceDate - dateNow().sinceReferenceDate;
}

double timeIntervalSince1970(Date date) {
    return date.unixTime();
}

std::uint64_t monotonicMilliseconds() {
    if (Device* device = Device::current())
        return static_cast<std::uint64_t>(device->scheduler().now() * 1000.0);
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::string formatHTTPDate(Date date, bool withZone) {
    const Civil c = civilFromUnix(date.unixTime());
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04lld %02d:%02d:%02d%s", kShortDays[c.weekday], c.day,
                  kMonths[c.month - 1], static_cast<long long>(c.year), c.hour, c.minute, c.second,
                  withZone ? " GMT" : "");
    return buf;
}

std::optional<Date> parseHTTPDate(std::string_view text, bool zoneRequired) {
    text = trimmed(text);
    // The order of attempts doesn't affect the result: a short weekday with a comma, a long
    // weekday, and a short weekday without a comma exclude one another. The asctime form has no
    // zone, so zoneRequired isn't passed on to it.
    if (auto d = parseRFC1123(text, zoneRequired)) return d;
    if (auto d = parseRFC850(text, zoneRequired)) return d;
    return parseAsctime(text);
}

std::string formatISO8601Date(Date date) {
    return printed("%04lld-%02d-%02dT%02d:%02d:%02dZ", civilFromUnix(date.unixTime()));
}

std::optional<Date> parseISO8601Date(std::string_view text) {
    Reader r(trimmed(text));
    Fields f;
    auto year = r.digits(4, 4);
    if (!year || !r.literal('-')) return std::nullopt;
    auto month = r.digits(2, 2);
    if (!month || !r.literal('-')) return std::nullopt;
    auto day = r.digits(2, 2);
    if (!day || !r.literal('T') || !readTime(r, f)) return std::nullopt;
    if (r.literal('.')) {
        const std::string_view run = r.digitRun();
        if (run.empty()) return std::nullopt;
        double scale = 0.1;
        for (char digit : run) {
            // Each place is worth a tenth of the one before: "25" adds 2 * 0.1 and then 5 * 0.01.
            f.fraction += (digit - '0') * scale;
            scale /= 10;
        }
    }
    if (!r.literal('Z') && !readOffset(r, f, true)) return std::nullopt;
    if (!r.atEnd()) return std::nullopt;
    f.year = *year;
    f.month = *month;
    f.day = *day;
    return toDate(f);
}

namespace {

// 1 - 0.digits, as the digits after the point (`digits` not all zeros).
std::string complementDigits(std::string_view digits) {
    // Takes each digit from 9 and then adds one in the last place: "25" becomes "74", then "75". A
    // 9 in the last place carries, so "50" goes through "49" back to "50" and loses its trailing
    // zero to give "5".
    std::string out(digits.size(), '0');
    for (std::size_t i = 0; i < digits.size(); ++i) out[i] = static_cast<char>('9' - (digits[i] - '0'));
    for (std::size_t i = out.size(); i-- > 0;) {
        if (out[i] != '9') {
            ++out[i];
            break;
        }
        out[i] = '0';
    }
    while (!out.empty() && out.back() == '0') out.pop_back();
    return out;
}

}  // namespace

// The text is the exact value of the shortest decimal that reads back as the
// date, split at a whole second: reading puts the same decimal together again
// and rounds only once, so every date comes back unchanged, however far from
// 2001 and however small its fraction.
std::optional<std::string> formatExactISO8601Date(Date date) {
    const double t = date.sinceReferenceDate;
    constexpr double kFirst = -63113904000.0;  // 0001-01-01T00:00:00Z
    constexpr double kEnd = 252423993600.0;    // 10000-01-01T00:00:00Z
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well.
    if (!(t >= kFirst && t < kEnd)) return std::nullopt;
    char buf[400];  // the longest fixed form of a double in that range
    // Without a precision argument to_chars writes the shortest digits that read back as the same
    // double.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, t, std::chars_format::fixed);
    if (ec != std::errc()) return std::nullopt;
    std::string_view decimal(buf, static_cast<std::size_t>(end - buf));
    const bool negative = decimal.front() == '-';
    if (negative) decimal.remove_prefix(1);
    const std::size_t point = decimal.find('.');
    const std::string_view digits = decimal.substr(0, point);
    std::int64_t whole = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), whole);
    std::string fraction(point == std::string_view::npos ? std::string_view() : decimal.substr(point + 1));
    if (negative) {
        whole = -whole;
        if (!fraction.empty()) {
            // Fractions in the text count forward from a whole second, so a negative time steps
            // down one second and complements its fraction: -0.25 becomes whole -1 with "75",
            // printed as 2000-12-31T23:59:59.75Z.
            whole -= 1;
            fraction = complementDigits(fraction);
        }
    }
    std::string text = printed("%04lld-%02d-%02dT%02d:%02d:%02d",
                               civilFromUnix(static_cast<double>(whole) + Date::kReferenceToUnix));
    if (!fraction.empty()) text += "." + fraction;
    return text + "Z";
}

std::optional<Date> parseExactISO8601Date(std::string_view text) {
    Reader r(text);
    Fields f;
    auto year = r.digits(4, 4);
    if (!year || *year < 1 || !r.literal('-')) return std::nullopt;
    auto month = r.digits(2, 2);
    if (!month || !r.literal('-')) return std::nullopt;
    auto day = r.digits(2, 2);
    if (!day || !r.literal('T') || !readTime(r, f)) return std::nullopt;
    std::string_view fraction;
    if (r.literal('.')) {
        fraction = r.digitRun();
        if (fraction.empty()) return std::nullopt;
    }
    if (!r.literal('Z') || !r.atEnd()) return std::nullopt;
    f.year = *year;
    f.month = *month;
    f.day = *day;
    std::optional<Date> start = toDate(f);
    if (!start) return std::nullopt;
    // The fraction was kept out of f, so start lies on a whole second and the cast loses nothing.
    const auto whole = static_cast<std::int64_t>(start->sinceReferenceDate);
    // Returning here also guarantees complementDigits the non-zero digit it needs.
    if (fraction.find_first_not_of('0') == std::string_view::npos) return start;
    // Undoes the split made when formatting: for 2000-12-31T23:59:59.75Z whole is -1, so the
    // pieces are "-", "0", "." and "25", which from_chars rounds once to -0.25.
    const std::string decimal = whole >= 0 ? std::to_string(whole) + "." + std::string(fraction)
                                           : "-" + std::to_string(-whole - 1) + "." + complementDigits(fraction);
    double t = 0;
    if (std::from_chars(decimal.data(), decimal.data() + decimal.size(), t).ec != std::errc()) return std::nullopt;
    return Date{t};
}

std::string formatDateTimeUTC(Date date) {
    return printed("%04lld-%02d-%02d %02d:%02d:%02d", civilFromUnix(date.unixTime()));
}

std::string dateDescription(Date date) {
    return formatDateTimeUTC(date) + " +0000";
}
