#include "ads/foundation/NSHTTPURLResponse+GADHeaderParser.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSString.h"
#include "platform/sim/Device.h"

namespace {

// The three formatters, made once per process and only read afterwards.
struct GADHTTPDateFormatters {
    dispatch_once_t once;
    std::array<std::shared_ptr<NSDateFormatter>, 3> formatters;
};

// Beyond this a lifetime is as good as forever; it also keeps dates finite
// and far from the limits of whoever turns them into integers.
constexpr double kLongestLifetime = 2147483648.0;

// The pointer refers into the given dictionary and must not outlive it. If two names differ only
// in case, the first in iteration order wins.
const Value* headerField(const Dictionary& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (caseInsensitiveCompare(key, name) == NSOrderedSame) return &value;
    }
    return nullptr;
}

// Reads an integer as the platform's scanner does: blanks, a sign, digits;
// saturating instead of overflowing.
std::optional<std::int64_t> scanInteger(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Without a digit there is no number, so "max-age=abc" falls through to Expires. Text after
    // the digits is ignored: "60, public" reads as 60.
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    const std::int64_t limit = std::numeric_limits<std::int64_t>::max();
    std::int64_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int digit = s[i] - '0';
        // The test is made before multiplying, since signed overflow is undefined. With n at
        // 922337203685477580 a digit 7 still fits exactly, while 8 saturates; further digits then
        // keep n at the limit.
        n = n > (limit - digit) / 10 ? limit : n * 10 + digit;
    }
    // n is at most the limit, whose negative fits as well.
    return negative ? -n : n;
}

}  // namespace

std::optional<Date> gad_dateFromHttpDateString(std::string_view text) {
    auto& state = *Device::require("gad_dateFromHttpDateString").shared<GADHTTPDateFormatters>();
    // Concurrent first callers wait here until all three formatters are stored, so the loop below
    // never meets a half-filled array.
    dispatch_once(state.once, [&] {
        const std::array<const char*, 3> patterns{"EEE, dd MMM yyyy HH:mm:ss z", "EEE MMM d HH:mm:ss yyyy",
                                                  "EEEE, dd-MMM-yy HH:mm:ss z"};
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            auto f = std::make_shared<NSDateFormatter>();
            f->setDateFormat(patterns[i]);
            // Day and month names in HTTP dates are English whatever the user's language, so the
            // locale is fixed.
            f->setLocale("en_US");
            // The second pattern has no zone field, so this setting decides how its times are
            // read.
            f->setTimeZone("GMT");
            state.formatters[i] = std::move(f);
        }
    });
    for (const auto& f : state.formatters) {
        if (auto date = f->dateFromString(text)) return date;
    }
    return std::nullopt;
}

std::optional<Date> gad_expirationDateForHeaderFields(const Dictionary& headers) {
    if (const Value* pragma = headerField(headers, "Pragma"); pragma && pragma->stringValue() == "no-cache") {
        return std::nullopt;
    }
    Date now = dateNow();
    Date reference = now;
    if (const Value* date = headerField(headers, "Date")) {
        if (auto parsed = gad_dateFromHttpDateString(date->stringValue())) reference = *parsed;
    }
    if (const Value* cacheControl = headerField(headers, "Cache-Control")) {
        std::string text = cacheControl->stringValue();
        // Looked for before max-age, so it wins wherever it stands in the field.
        if (text.find("no-store") != std::string::npos) return std::nullopt;
        if (auto at = text.find("max-age="); at != std::string::npos) {
            if (auto seconds = scanInteger(std::string_view(text).substr(at + 8))) {
                // Zero or a negative age ends the search; a later Expires is not consulted.
                if (*seconds < 1) return std::nullopt;
                double lifetime = std::min(static_cast<double>(*seconds), kLongestLifetime);
                // Time since the response was made counts against its lifetime: with a Date 100
                // seconds ago and max-age=300, 200 seconds are left. With an old Date the result
                // can already lie in the past.
                return Date{reference.sinceReferenceDate + lifetime};
            }
        }
    }
    if (const Value* expires = headerField(headers, "Expires")) {
        auto parsed = gad_dateFromHttpDateString(expires->stringValue());
        // An Expires that no formatter can read means not cacheable, not unlimited.
        if (!parsed) return std::nullopt;
        if (parsed->sinceReferenceDate <= reference.sinceReferenceDate) return std::nullopt;
        double lifetime = std::min(parsed->sinceReferenceDate - reference.sinceReferenceDate, kLongestLifetime);
        // The difference of two server times is added to the local clock, which cancels a server
        // clock that is off. If it runs an hour ahead and Expires is ten minutes after Date, the
        // response still lasts 600 seconds from now.
        return Date{now.sinceReferenceDate + lifetime};
    }
    return std::nullopt;
}

std::optional<Date> gad_expirationDate(const NSHTTPURLResponse& response) {
    return gad_expirationDateForHeaderFields(response.allHeaderFields());
}
