#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADInterstitialCacheEntry;
class GADInterstitialPool;
class GADRequest;

// The interstitial preload cache, one per process: a pool per kind of
// request (GADInterstitialCacheKey), the least recently used pools dropped
// beyond the most-pools setting, and the kinds seen in this launch stored in
// the user defaults as a keyed archive, so that the next launch preloads
// them at once.
//
// Lock order: the cache's queue may wait for a pool's queue, never the other
// way round, and neither waits for the main thread. So the cache must not be
// asked from its own queue or a pool's.
class GADInterstitialCache : public NSObject {
public:
    // The one cache; making it restores the stored kinds.
    static std::shared_ptr<GADInterstitialCache> sharedInstance();
    GADInterstitialCache();
    std::string className() const override { return "GADInterstitialCache"; }

    // An entry of the request's kind (loaded, loading or failed), taken out
    // of its pool, or none; the access also makes the kind's pool and moves
    // it to the most recent place. A request without a key (not cacheable,
    // no ad unit identifier) gets none and changes nothing.
    std::shared_ptr<GADInterstitialCacheEntry> cacheEntryForRequestAdUnitID(const std::shared_ptr<GADRequest>& request,
                                                                           const std::optional<std::string>& adUnitID);
    // An access without taking an entry, so that the kind preloads.
    void loadRequestAdUnitID(const std::shared_ptr<GADRequest>& request, const std::optional<std::string>& adUnitID);

    // Snapshots, read on the cache's queue: the live kinds, least recently
    // used first, and the pool of one of them.
    std::vector<Value> recentlyAccessedRequestKeys();
    std::shared_ptr<GADInterstitialPool> poolForKey(const Value& key);

    // Part of making the shared instance: a pool for every stored kind.
    void loadInterstitialsForSavedRequests();

private:
    void didAccessKeyRequest(const Value& key, const std::shared_ptr<GADRequest>& request, Dictionary parameters);
    void storeObservedRequests();
    std::shared_ptr<GADInterstitialPool> livePool(const Value& key) const;

    std::vector<std::pair<Value, std::shared_ptr<GADInterstitialPool>>> interstitialPoolsByRequestKey_;
    std::vector<Value> recentlyAccessedRequestKeys_;
    // In the order of their last access, oldest first, at most
    // kMaxObservedKinds.
    std::vector<std::pair<Value, Dictionary>> observedRequestsByRequestKey_;
    dispatch_queue_t lockQueue_;
};
