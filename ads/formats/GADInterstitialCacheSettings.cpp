/*
 * Reads the cache's settings from the user defaults and turns whatever is stored there into usable
 * values. Numbers pass through numberSetting, which rejects what can't be read, and are then
 * limited by the caller. The schema and field names are filtered by type, with built-in defaults
 * when the stored value has the wrong shape. Nothing is kept between calls.
 */
#include "ads/formats/GADInterstitialCacheSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include "platform/foundation/NSUserDefaults.h"

namespace GADInterstitialCacheSettings {
namespace {

// Whether the platform's reading of the text finds a number at its start
// (where it would otherwise read 0 for any text at all).
bool textBeginsWithNumber(std::string_view s) {
    // Accepts leading spaces, one sign and one point before the first digit: " -.5x" passes, "+-1"
    // and "abc" don't.
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i < s.size() && s[i] == '.') ++i;
    return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]));
}

Value storedSetting(const char* key) { return NSUserDefaults::standardUserDefaults()->objectForKey(key); }

long boundedCount(const char* key, long fallback, long cap) {
    auto n = numberSetting(storedSetting(key));
    // The sign is tested before truncation, so -0.5 gives the fallback and not 0. For the pool
    // count (fallback 3, cap 10), 2.7 gives 2 and 50 gives 10.
    if (!n || *n < 0) return fallback;
    // Compared as a double before converting: a huge value must not reach
    // the conversion to an integer.
    if (*n > static_cast<double>(cap)) return cap;
    return static_cast<long>(*n);
}

}  // namespace

std::optional<double> numberSetting(const Value& value) {
    double n = 0;
    if (const std::string* text = value.string()) {
        if (!textBeginsWithNumber(*text)) return std::nullopt;
        n = value.doubleValue();
    } else if (value.isNumber()) {
        n = value.doubleValue();
    } else {
        return std::nullopt;
    }
    // NaN compares false with everything, so it would slip past both range tests in boundedCount
    // and reach the integer conversion.
    if (std::isnan(n)) return std::nullopt;
    return n;
}

bool poolingEnabled() {
    return valueconv::stringBoolValue(NSUserDefaults::standardUserDefaults()->stringForKey(kEnabledKey));
}

long maxPools() { return boundedCount(kMaxPoolsKey, kDefaultMaxPools, kMaxPoolsCap); }

long maxPoolDepth() { return boundedCount(kMaxPoolDepthKey, kDefaultMaxPoolDepth, kMaxPoolDepthCap); }

double timeLimit() {
    auto n = numberSetting(storedSetting(kTimeLimitKey));
    if (!n) return kDefaultTimeLimit;
    // Only the upper end is limited: 100000 becomes 86400, while 0 and negative values pass
    // through and mean no expiry.
    return std::min(*n, kMaxTimeLimit);
}

Array schema() {
    Value value = storedSetting(kSchemaKey);
    const Array* list = value.array();
    if (!list) return Array{"customTargeting", "extras", "networkType"};
    // A stored list that is empty or holds no strings yields an empty schema, not the default.
    // Keys then differ by ad unit identifier alone.
    Array names;
    for (const auto& name : *list)
        if (name.string()) names.push_back(name);
    return names;
}

Dictionary fieldNames() {
    Value value = storedSetting(kFieldNamesKey);
    // A stored dictionary replaces the default table as a whole; the two are never merged. A field
    // it omits, or maps to something other than text, is then looked up under its own name when a
    // key is made.
    if (const Dictionary* map = value.dictionary()) {
        Dictionary names;
        for (const auto& [field, parameter] : *map)
            if (parameter.string()) names.emplace(field, parameter);
        return names;
    }
    // The null entries keep their fields out of every key, even if the schema lists them.
    return Dictionary{
        {"birthday", "cust_age"},
        {"categoryExclusions", "category_exclusions"},
        {"contentUrl", "url"},
        {"customTargeting", "custom_targeting"},
        {"extras", "extras"},
        {"gender", "cust_gender"},
        {"isTestDevice", "adtest"},
        {"keywords", "kw"},
        {"location", "uule"},
        {"manualImpressionsEnabled", "d_imp_hdr"},
        {"networkExtras", nullptr},
        {"networkType", "net_last"},
        {"publisherProvidedId", "ppid"},
        {"requestAgent", "request_agent"},
        {"requestPackage", nullptr},
        {"searchAdRequestParcel", nullptr},
        {"tagForChildDirectedTreatment", "tag_for_child_directed_treatment"},
    };
}

}  // namespace GADInterstitialCacheSettings
