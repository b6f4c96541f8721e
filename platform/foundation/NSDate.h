#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// Now, on the current device's wall clock (virtual in tests); the system
// clock when no device is running.
Date dateNow();
Date dateWithTimeIntervalSinceNow(double seconds);
// Negative for dates in the past.
double timeIntervalSinceNow(Date date);
double timeIntervalSince1970(Date date);

// Milliseconds on the current device's monotonic clock (the scheduler's
// time); a steady system clock when no device is running.
std::uint64_t monotonicMilliseconds();

// "Sun, 06 Nov 1994 08:49:37 GMT", in English whatever the locale; without
// the trailing " GMT" when withZone is false. Seconds are truncated.
std::string formatHTTPDate(Date date, bool withZone = true);
// Reads the three HTTP date forms:
//   RFC 1123  "Sun, 06 Nov 1994 08:49:37 GMT"
//   RFC 850   "Sunday, 06-Nov-94 08:49:37 GMT"
//   asctime   "Sun Nov  6 08:49:37 1994"
// Names are matched without regard to case and the weekday is not checked
// against the date, as lenient platform formatters do. The zone is GMT, UTC,
// UT, Z or a +hhmm / -hhmm offset; when zoneRequired is false a missing zone
// means GMT. Two-digit years fall in the 100 years starting 80 years before
// now. Blanks around the text are ignored; anything else that does not fit,
// and out-of-range fields (31 Feb, 24:00:00), give nothing.
std::optional<Date> parseHTTPDate(std::string_view text, bool zoneRequired = true);

// "1994-11-06T08:49:37Z".
std::string formatISO8601Date(Date date);
// "yyyy-MM-ddTHH:mm:ss", optional fraction, then "Z" or an offset written
// +hh:mm or +hhmm.
std::optional<Date> parseISO8601Date(std::string_view text);
// "1994-11-06T08:49:37Z", with the fraction of a second after a point when
// there is one ("...:37.25Z", as many digits as it takes); the text reads back
// as exactly the same date.
// Nothing for dates outside the years 1 to 9999 and for NaN.
std::optional<std::string> formatExactISO8601Date(Date date);
// Reads what formatExactISO8601Date writes: "yyyy-MM-ddTHH:mm:ss", an optional
// fraction, and "Z"; nothing for any other text.
std::optional<Date> parseExactISO8601Date(std::string_view text);
// "1994-11-06 08:49:37", in UTC.
std::string formatDateTimeUTC(Date date);
// The platform's description of a date: "1994-11-06 08:49:37 +0000".
std::string dateDescription(Date date);
