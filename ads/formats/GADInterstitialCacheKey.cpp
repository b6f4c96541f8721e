/*
 * Turns a request and an ad unit identifier into a key that is equal for requests of the same
 * kind. The persistent parameters are first reduced to property-list values, then the settings'
 * schema and field names choose which of them enter the key. The reduced parameters are returned
 * beside the key.
 */
#include "ads/formats/GADInterstitialCacheKey.h"

#include "ads/formats/GADInterstitialCacheSettings.h"
#include "ads/loading/GADRequest.h"

// A top-level object becomes an empty Value, but inside a container the entry itself is dropped,
// so later array elements move up: [1, object, 3] gives [1, 3].
Value GADPropertyListPart(const Value& value) {
    if (value.isObject()) return Value();
    if (const Array* list = value.array()) {
        Array kept;
        for (const auto& element : *list)
            if (!element.isObject()) kept.push_back(GADPropertyListPart(element));
        return Value(std::move(kept));
    }
    if (const Dictionary* map = value.dictionary()) {
        Dictionary kept;
        for (const auto& [key, element] : *map)
            if (!element.isObject()) kept.emplace(key, GADPropertyListPart(element));
        return Value(std::move(kept));
    }
    return value;
}

std::optional<GADInterstitialCacheKind> GADInterstitialCacheKindForRequest(const std::shared_ptr<GADRequest>& request,
                                                                          const std::optional<std::string>& adUnitID) {
    if (!request || !adUnitID || adUnitID->empty()) return std::nullopt;
    // A copy: reading the parameters drops the publisher's use-once extras
    // from the request that reads them.
    auto copy = request->copy();
    if (!copy->cacheable()) return std::nullopt;
    const Array schema = GADInterstitialCacheSettings::schema();
    const Dictionary fieldNames = GADInterstitialCacheSettings::fieldNames();
    Value plain = GADPropertyListPart(Value(copy->persistentParameters()));
    Dictionary parameters = plain.dictionary() ? *plain.dictionary() : Dictionary{};
    Dictionary fields;
    for (const auto& entry : schema) {
        // Dereferenced unchecked: this relies on schema() returning strings and nothing else.
        const std::string& field = *entry.string();
        // A field without an entry in the map is looked up under its own name.
        std::string parameter = field;
        if (auto it = fieldNames.find(field); it != fieldNames.end()) {
            if (!it->second.string()) continue;  // a null marker: never part of a key
            parameter = *it->second.string();
        }
        // With the default names, a net_last of 2 becomes {networkType: 2}. An absent parameter
        // adds no field, so it differs from one that is present but empty.
        if (auto it = parameters.find(parameter); it != parameters.end()) fields.emplace(field, it->second);
    }
    return GADInterstitialCacheKind{Value(Array{Value(*adUnitID), Value(std::move(fields))}), std::move(parameters)};
}

std::optional<Value> GADInterstitialCacheKey(const std::shared_ptr<GADRequest>& request,
                                             const std::optional<std::string>& adUnitID) {
    auto kind = GADInterstitialCacheKindForRequest(request, adUnitID);
    if (!kind) return std::nullopt;
    return kind->key;
}

bool GADInterstitialCacheKeyIsWellFormed(const Value& key) {
    const Array* parts = key.array();
    // The size test must come first, since at() throws on a shorter list.
    return parts && parts->size() == 2 && parts->at(0).string() && !parts->at(0).string()->empty() &&
           parts->at(1).dictionary();
}
