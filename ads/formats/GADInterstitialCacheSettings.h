#pragma once

#include <cstddef>
#include <optional>

#include "platform/foundation/Value.h"

// The interstitial preload cache's settings, read from the user defaults at
// each use so that new server values take effect at the next use. The server
// (through the SDK-core controller) and anything else that writes the user
// defaults are untrusted: every reading below ends in a bounded, defined value.
namespace GADInterstitialCacheSettings {

inline constexpr const char* kEnabledKey = "/vozodo/ads/gads:interstitial_ad_pool:enabled";
inline constexpr const char* kMaxPoolsKey = "/vozodo/ads/gads:interstitial_ad_pool:max_pools";
inline constexpr const char* kMaxPoolDepthKey = "/vozodo/ads/gads:interstitial_ad_pool:max_pool_depth";
inline constexpr const char* kTimeLimitKey = "/vozodo/ads/gads:interstitial_ad_pool:time_limit_sec";
inline constexpr const char* kSchemaKey = "/vozodo/ads/gads:interstitial_ad_pool:schema";
inline constexpr const char* kFieldNamesKey = "/vozodo/ads/gads:interstitial_ad_pool:field_names";
inline constexpr const char* kRequestsToPreloadKey = "/vozodo/ads/interstitial_requests_to_preload";

inline constexpr long kDefaultMaxPools = 3;
// Every pool loads ads in the background: a server value beyond this would
// let one setting start any number of loads.
inline constexpr long kMaxPoolsCap = 10;
inline constexpr long kDefaultMaxPoolDepth = 2;
inline constexpr long kMaxPoolDepthCap = 5;
inline constexpr double kDefaultTimeLimit = 1200.0;
// Longer lifetimes read as this one, so the expiry timer's arithmetic stays
// finite; an ad a day old is stale anyway.
inline constexpr double kMaxTimeLimit = 86400.0;
// Kinds remembered for the next launch, most recently accessed kept: a host
// that varies its targeting per request would otherwise grow the stored
// archive, and the preloading at the next start, without end.
inline constexpr std::size_t kMaxObservedKinds = 10;

bool poolingEnabled();
// Negative or unreadable: the default; above the cap: the cap. 0 is kept
// (every pool is dropped at every access).
long maxPools();
// Negative or unreadable: the default; above the cap: the cap.
long maxPoolDepth();
// Seconds; 0 or less: entries never expire. NaN or unreadable: the default;
// above the cap: the cap.
double timeLimit();
// The field names that tell kinds apart; the default when the stored value
// is not a list; entries that are not strings are skipped.
Array schema();
// Field name to persistent-parameter name; a null value is a marker (the
// field never yields a value). The default when the stored value is not a
// dictionary; entries that are not strings read as absent.
Dictionary fieldNames();

// A count or a number of seconds as stored: a number, or text that begins
// with one (the platform's reading); nothing for anything else, NaN included.
std::optional<double> numberSetting(const Value& stored);

}  // namespace GADInterstitialCacheSettings
