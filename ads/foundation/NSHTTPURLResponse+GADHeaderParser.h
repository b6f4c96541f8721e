#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"

class NSHTTPURLResponse;

// An HTTP date in the first of its three forms that reads it (RFC 1123,
// asctime, RFC 850), in English and GMT.
std::optional<Date> gad_dateFromHttpDateString(std::string_view text);

// How long a response with these header fields (names in any case) may be
// cached: "Pragma: no-cache" and "no-store" forbid it; a positive max-age
// counts from the response's "Date" (else now); else a later "Expires",
// counted from now. Nothing when it may not be cached. Header text is
// untrusted: lifetimes are capped at 2^31 seconds.
std::optional<Date> gad_expirationDateForHeaderFields(const Dictionary& headerFields);
// The same for a response's header fields.
std::optional<Date> gad_expirationDate(const NSHTTPURLResponse& response);
