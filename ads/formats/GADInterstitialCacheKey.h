#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class GADRequest;

// The kind of an interstitial request: the list (ad unit identifier,
// {schema field: value of the field's persistent parameter}). Keys compare by
// value (Value's equality); they are looked up by a linear search, since
// Value has no order and the cache keeps only a few of them.
//
// Nothing for a request that is not cacheable, for no request and for no
// ad unit identifier. Made on the caller's thread.
std::optional<Value> GADInterstitialCacheKey(const std::shared_ptr<GADRequest>& request,
                                             const std::optional<std::string>& adUnitID);

// The key and the persistent parameters it was made from, which are also
// what the cache stores for the next launch: both hold property-list values
// only (a publisher extra that is an object is left out), so they can always
// be archived.
struct GADInterstitialCacheKind {
    Value key;
    Dictionary parameters;
};
std::optional<GADInterstitialCacheKind> GADInterstitialCacheKindForRequest(const std::shared_ptr<GADRequest>& request,
                                                                          const std::optional<std::string>& adUnitID);

// The value with every part that is not a property-list value left out:
// objects, and dictionaries and arrays keep their other entries.
Value GADPropertyListPart(const Value& value);

// A key as the cache writes it: exactly (non-empty text, dictionary).
bool GADInterstitialCacheKeyIsWellFormed(const Value& key);
