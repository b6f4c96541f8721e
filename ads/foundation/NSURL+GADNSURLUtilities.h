#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

// Appends key=value pairs (keys as given, values escaped; an empty value
// gives the bare key) to the query, before a trailing "&adurl=" landing page
// and before any "#" fragment; the first pair follows "?" when there is no
// query yet, "&" when there is one. nullptr when the result is no URL.
std::shared_ptr<NSURL> gad_appendQueryParameters(const NSURL& url, const Dictionary& parameters);
// A missing value counts as the empty string.
std::shared_ptr<NSURL> gad_appendQueryValueForKey(const NSURL& url, const std::optional<std::string>& value,
                                                  const std::string& key);

// The unescaped values of every "key=value" part of the query whose key is
// exactly `key` (parts that do not split into two at "=" do not count), in
// order; nothing when none matched.
std::optional<std::vector<std::string>> gad_parameterValuesForKey(const NSURL& url, std::string_view key);
std::optional<std::string> gad_parameterValueForKey(const NSURL& url, std::string_view key);

// Every "key=value" part of the query, split at "&" or ";", unescaped; a
// later key replaces an earlier one. URLs the parser gives no query (the
// library's own schemes) are read after their first "?".
Dictionary gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(const NSURL& url, bool lowercaseKeys);

// The third and fourth path components joined by "/" (the root "/" counts
// as the first); nothing for shorter paths.
std::optional<std::string> gad_impressionTicket(const NSURL& url);
std::string gad_absoluteStringWithoutFragmentComponent(const NSURL& url);
// A URL without a host (scheme) is never equal.
bool gad_isHostEqualToString(const NSURL& url, std::string_view host, bool caseSensitive);
bool gad_isSchemeEqualToString(const NSURL& url, std::string_view scheme, bool caseSensitive);
