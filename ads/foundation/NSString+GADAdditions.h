#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

// URL escaping: percent-escapes the UTF-8 text, leaving only letters, digits
// and "-._~" as they are.
std::string gad_stringByEscapingAsURLParameter(std::string_view s);

// Path validation: one trailing "/" is removed.
std::string gad_stripTrailingSlash(std::string_view s);
bool gad_isEquivalentToURLString(std::string_view s, std::string_view other);

// The platform's JSON reader over the text, fragments allowed.
std::optional<Value> gad_decodedJSONObjectError(std::string_view s, NSError* error = nullptr);

// MD5 of the UTF-8 bytes: 16 bytes (nothing for text that is not UTF-8),
// or 32 lower-case hexadecimal digits.
std::optional<Data> gad_MD5Data(std::string_view s);
std::string gad_MD5String(std::string_view s);

// Macros of URL templates: a keyword between two "@"; a literal "@" is "@@".
// A template user substitutes each known macro with its escaped value,
// removes the macros that are left, then unescapes.
std::string gad_escapeAts(std::string_view s);
// The keyword pattern is a regular-expression fragment; an invalid pattern
// (or no pattern or replacement) leaves the text unchanged.
void gad_replaceAtQuotedKeywordPattern(std::string& s, const std::optional<std::string>& keywordPattern,
                                       const std::optional<std::string>& replacement);
void gad_removeAtQuotedKeywords(std::string& s);
void gad_unescapeAts(std::string& s);
// The whole road for a URL template: each (key, value) fills "@key@" with the
// value escaped as a URL parameter (which leaves no "@" in it, so a value
// can neither forge a parameter nor a macro), the rest go, "@@" reads "@".
std::string gad_fillURLTemplate(std::string_view format,
                                 const std::vector<std::pair<std::string, std::string>>& values);
