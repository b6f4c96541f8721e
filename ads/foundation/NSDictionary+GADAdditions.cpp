/*
 * Reads values of an expected type out of dictionaries and turns dictionaries into JSON text. The
 * lookups give the same empty result for a missing key and for a value of another type. A
 * dictionary with values JSON cannot hold is refused by gad_JSONStringPretty unless
 * gad_JSONSafeDictionary has converted it first.
 */
#include "ads/foundation/NSDictionary+GADAdditions.h"

#include "ads/foundation/NSError+GADInternalErrorAdditions.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSURL.h"

Value gad_objectForKeyIfIsKindOfClass(const Dictionary& d, std::string_view key, bool (Value::*isKind)() const) {
    auto it = d.find(key);
    if (it == d.end() || !isKind || !(it->second.*isKind)()) return Value();
    return it->second;
}

std::optional<std::string> gad_JSONStringPretty(const Dictionary& d, bool pretty, NSError* error) {
    Value object(d);
    // Checked first so that a refusal carries the internal code; a later failure reports the
    // serializer's own error.
    if (!NSJSONSerialization::isValidJSONObject(object)) {
        setError(error, gad_errorWithCode(GADInternalErrorCodeInternal, "Invalid JSON object."));
        return std::nullopt;
    }
    auto data = NSJSONSerialization::dataWithJSONObject(object, pretty ? NSJSONWritingPrettyPrinted : 0, error);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

Value gad_JSONSafeDictionary(const Value& dictionary) {
    const Dictionary* d = dictionary.dictionary();
    if (!d || d->empty()) return dictionary;
    // Changes go into a copy, so the loop over the original is not disturbed.
    Dictionary copy = *d;
    bool replaced = false;
    for (const auto& [key, value] : *d) {
        Value safe;
        if (value.isDictionary()) {
            safe = gad_JSONSafeDictionary(value);
            // An untouched nested dictionary comes back as the same object, so equal pointers mean
            // there is nothing to replace.
            if (safe.dictionary() == value.dictionary()) continue;
        } else if (auto url = value.objectAs<NSURL>()) {
            safe = Value(url->absoluteString());
        } else if (NSJSONSerialization::isValidJSONObject(Value(Dictionary{{"key", value}}))) {
            continue;
        } else {
            // An array lands here as a whole if one element is not valid JSON: it becomes a single
            // text, not an array of converted elements.
            safe = Value(value.description());
        }
        copy[key] = std::move(safe);
        replaced = true;
    }
    return replaced ? Value(std::move(copy)) : dictionary;
}

std::optional<std::string> gad_stringForKey(const Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    if (it == d.end()) return std::nullopt;
    if (const std::string* s = it->second.string()) return *s;
    return std::nullopt;
}
