/*
 * Edits and reads URLs through their text. The append functions cut the absolute string apart, add
 * the new pairs and parse the result again, so the URL passed in stays as it was. The reading
 * functions share split(), first to cut the query into parts and then each part at "=", and drop
 * parts that don't give exactly one key and one value. The host and scheme tests share
 * equalStrings().
 */
#include "ads/foundation/NSURL+GADNSURLUtilities.h"

#include "ads/foundation/NSString+GADAdditions.h"
#include "platform/foundation/NSString.h"

namespace {

// The parts are views into `s`, so its text must outlive them. Empty parts are kept: "a=" split at
// "=" gives "a" and "", which lets callers count the pieces to tell "a=" from a bare "a".
std::vector<std::string_view> split(std::string_view s, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Running one step past the end closes the last part as if a separator followed it; an empty
    // input therefore gives one empty part.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || separators.find(s[i]) != std::string_view::npos) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

bool equalStrings(std::string_view a, std::string_view b, bool caseSensitive) {
    return caseSensitive ? a == b : lowercaseString(a) == lowercaseString(b);
}

}  // namespace

std::shared_ptr<NSURL> gad_appendQueryParameters(const NSURL& url, const Dictionary& parameters) {
    std::string text = url.absoluteString();
    // The fragment is not part of the query: new pairs go before it.
    std::string fragment;
    if (auto hash = text.find('#'); hash != std::string::npos) {
        fragment = text.substr(hash);
        text.resize(hash);
    }
    std::string landingPage;
    if (auto adurl = text.find("&adurl="); adurl != std::string::npos) {
        landingPage = text.substr(adurl);
        text.resize(adurl);
    }
    // A URL that ends in an empty query ("...?") takes the first pair right
    // after its "?": another "?" would fold that pair's key into "?key".
    const auto mark = text.find('?');
    const char* separator = mark == std::string::npos ? "?" : mark + 1 == text.size() ? "" : "&";
    for (const auto& [key, value] : parameters) {
        text.append(separator).append(key);
        separator = "&";
        std::string escaped = gad_stringByEscapingAsURLParameter(value.description());
        if (!escaped.empty()) text.append("=").append(escaped);
    }
    text.append(landingPage).append(fragment);
    return NSURL::URLWithString(text);
}

std::shared_ptr<NSURL> gad_appendQueryValueForKey(const NSURL& url, const std::optional<std::string>& value,
                                                  const std::string& key) {
    return gad_appendQueryParameters(url, Dictionary{{key, Value(value.value_or(""))}});
}

std::optional<std::vector<std::string>> gad_parameterValuesForKey(const NSURL& url, std::string_view key) {
    auto query = url.query();
    if (!query) return std::nullopt;
    std::vector<std::string> values;
    for (auto part : split(*query, "&")) {
        auto pieces = split(part, "=");
        // "k=a=b" gives three pieces and a bare "k" gives one, so neither counts. The key is
        // compared as it stands in the URL, still escaped; only the value is decoded.
        if (pieces.size() != 2 || pieces[0] != key) continue;
        // A value whose escapes do not decode is skipped rather than kept as nothing.
        if (auto value = removePercentEncoding(pieces[1])) values.push_back(std::move(*value));
    }
    if (values.empty()) return std::nullopt;
    return values;
}

std::optional<std::string> gad_parameterValueForKey(const NSURL& url, std::string_view key) {
    auto values = gad_parameterValuesForKey(url, key);
    if (!values) return std::nullopt;
    return values->front();
}

Dictionary gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(const NSURL& url, bool lowercaseKeys) {
    std::string query;
    if (auto q = url.query()) {
        query = *q;
    } else {
        std::string specifier = url.resourceSpecifier();
        auto mark = specifier.find('?');
        if (mark == std::string::npos) return {};
        query = specifier.substr(mark + 1);
    }
    Dictionary out;
    for (auto part : split(query, "&;")) {
        auto pieces = split(part, "=");
        if (pieces.size() != 2) continue;
        auto key = removePercentEncoding(pieces[0]);
        auto value = removePercentEncoding(pieces[1]);
        if (!key || !value) continue;
        // Lowercasing comes after decoding and can make two keys one: "A=1&a=2" then leaves only
        // a=2.
        out[lowercaseKeys ? lowercaseString(*key) : *key] = Value(std::move(*value));
    }
    return out;
}

std::optional<std::string> gad_impressionTicket(const NSURL& url) {
    // With the root "/" as component 0, "/a/b/c/d" gives "b/c".
    auto components = url.pathComponents();
    if (components.size() < 4) return std::nullopt;
    std::string ticket = components[2];
    ticket.append("/").append(components[3]);
    return ticket;
}

std::string gad_absoluteStringWithoutFragmentComponent(const NSURL& url) {
    std::string text = url.absoluteString();
    if (auto fragment = url.fragment(); fragment && fragment->size() + 1 <= text.size()) {
        text.resize(text.size() - fragment->size() - 1);
    }
    return text;
}

bool gad_isHostEqualToString(const NSURL& url, std::string_view host, bool caseSensitive) {
    auto own = url.host();
    return own && equalStrings(*own, host, caseSensitive);
}

bool gad_isSchemeEqualToString(const NSURL& url, std::string_view scheme, bool caseSensitive) {
    auto own = url.scheme();
    return own && equalStrings(*own, scheme, caseSensitive);
}
