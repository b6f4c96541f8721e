/*
 * Keeps a pool of preloaded interstitials for each kind of request recently seen, and hands their
 * entries out. A request and ad unit give a kind, whose key finds the pool; the access then makes
 * that key the newest, creates a pool if there is none, drops the oldest pools over the limit and
 * archives the observed kinds in the user defaults. The first use of the shared cache rebuilds
 * pools from that archive. Once the cache is shared, its pools and key lists are touched on the
 * lock queue, and each recent key has exactly one pool.
 */
#include "ads/formats/GADInterstitialCache.h"

#include <algorithm>
#include <set>

#include "ads/formats/GADInterstitialCacheEntry.h"
#include "ads/formats/GADInterstitialCacheKey.h"
#include "ads/formats/GADInterstitialCacheSettings.h"
#include "ads/formats/GADInterstitialPool.h"
#include "ads/loading/GADRequest.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Device.h"

namespace {

// What the stored archive may hold: property-list classes only, whatever
// else a damaged or planted archive names.
const std::set<std::string, std::less<>> kPropertyListClasses{"NSDictionary", "NSArray", "NSString", "NSNumber",
                                                              "NSData",       "NSDate",  "NSNull"};

// Linear search by key equality, giving end() when nothing matches. The pairs stay in a sequence
// because position tells age when the observed kinds are trimmed from the front.
template <class Pairs>
auto findKind(Pairs& pairs, const Value& key) {
    return std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
}

}  // namespace

GADInterstitialCache::GADInterstitialCache()
    : lockQueue_(dispatch_queue_create("com.vozodo.rerid.interstitial-cache")) {}

std::shared_ptr<GADInterstitialCache> GADInterstitialCache::sharedInstance() {
    // The saved kinds are read inside the factory, before a caller gets the cache, so that step
    // does not go through the lock queue.
    return Device::require("GADInterstitialCache").shared<GADInterstitialCache>([] {
        auto cache = std::make_shared<GADInterstitialCache>();
        cache->loadInterstitialsForSavedRequests();
        return cache;
    });
}

std::shared_ptr<GADInterstitialCacheEntry> GADInterstitialCache::cacheEntryForRequestAdUnitID(
    const std::shared_ptr<GADRequest>& request, const std::optional<std::string>& adUnitID) {
    auto kind = GADInterstitialCacheKindForRequest(request, adUnitID);
    // Without a kind nothing is looked up or recorded, and the interstitial falls back to a slot
    // of its own.
    if (!kind) return nullptr;
    std::shared_ptr<GADInterstitialCacheEntry> entry;
    // Synchronous because the caller needs the entry; calling this from the lock queue itself
    // would deadlock.
    dispatch_sync(lockQueue_, [&] {
        // The pool is asked before the access is recorded, so a kind seen for the first time gives
        // null and the pool made for it serves later interstitials.
        if (auto pool = livePool(kind->key)) entry = pool->nextEntry();
        didAccessKeyRequest(kind->key, request, std::move(kind->parameters));
    });
    return entry;
}

void GADInterstitialCache::loadRequestAdUnitID(const std::shared_ptr<GADRequest>& request,
                                               const std::optional<std::string>& adUnitID) {
    auto kind = GADInterstitialCacheKindForRequest(request, adUnitID);
    if (!kind) return;
    auto self = this->self<GADInterstitialCache>();
    // Nothing is returned, so the caller need not wait; the block holds the cache until it has
    // run.
    dispatch_async(lockQueue_, [self, request, kind = std::move(*kind)]() mutable {
        self->didAccessKeyRequest(kind.key, request, std::move(kind.parameters));
    });
}

std::shared_ptr<GADInterstitialPool> GADInterstitialCache::livePool(const Value& key) const {
    // Takes no lock itself: call it on the lock queue.
    auto it = findKind(interstitialPoolsByRequestKey_, key);
    return it == interstitialPoolsByRequestKey_.end() ? nullptr : it->second;
}

void GADInterstitialCache::didAccessKeyRequest(const Value& key, const std::shared_ptr<GADRequest>& request,
                                               Dictionary parameters) {
    // Oldest first. With A, B, C and a limit of 2, an access to A gives B, C, A; B is then dropped
    // with its pool, leaving C, A.
    auto& recent = recentlyAccessedRequestKeys_;
    recent.erase(std::remove(recent.begin(), recent.end(), key), recent.end());
    recent.push_back(key);
    if (!livePool(key)) {
        interstitialPoolsByRequestKey_.emplace_back(
            key, GADInterstitialPool::initWithRequestAdUnitID(request, *key.at(0).string()));
    }
    // Read again at each access, so a lowered limit can drop several pools at once.
    const auto most = static_cast<std::size_t>(GADInterstitialCacheSettings::maxPools());
    while (recent.size() > most) {
        // The pool goes with its entries and their slots; expiries and fills
        // in flight find it gone.
        interstitialPoolsByRequestKey_.erase(findKind(interstitialPoolsByRequestKey_, recent.front()));
        recent.erase(recent.begin());
    }
    auto self = this->self<GADInterstitialCache>();
    // Queued as a separate block, so a caller waiting in cacheEntryForRequestAdUnitID does not
    // wait for the archive to be written.
    dispatch_async(lockQueue_, [self, key, parameters = std::move(parameters)]() mutable {
        auto& observed = self->observedRequestsByRequestKey_;
        // The latest parameters replace the earlier ones, and the kind moves to the newest end.
        if (auto it = findKind(observed, key); it != observed.end()) observed.erase(it);
        observed.emplace_back(key, std::move(parameters));
        if (observed.size() > GADInterstitialCacheSettings::kMaxObservedKinds)
            observed.erase(observed.begin(),
                           observed.end() - static_cast<long>(GADInterstitialCacheSettings::kMaxObservedKinds));
        self->storeObservedRequests();
    });
}

void GADInterstitialCache::storeObservedRequests() {
    // The keys are not plain text, so the archive needs a dictionary that takes objects as keys.
    auto archived = std::make_shared<NSObjectKeyDictionary>();
    for (const auto& [key, parameters] : observedRequestsByRequestKey_)
        archived->setObjectForKey(Value(parameters), key);
    // Keys and parameters hold property-list values only, so this does not
    // fail; were it to, the previous archive stays.
    if (auto data = NSKeyedArchiver::archivedDataWithRootObject(Value(archived)))
        NSUserDefaults::standardUserDefaults()->setObject(Value(std::move(*data)),
                                                          GADInterstitialCacheSettings::kRequestsToPreloadKey);
}

void GADInterstitialCache::loadInterstitialsForSavedRequests() {
    auto defaults = NSUserDefaults::standardUserDefaults();
    Value stored = defaults->dataForKey(GADInterstitialCacheSettings::kRequestsToPreloadKey);
    const Data* data = stored.data();
    if (!data) return;
    auto root = NSKeyedUnarchiver::unarchivedObjectOfClassesFromData(kPropertyListClasses, *data, nullptr, true);
    if (!root) return;
    std::vector<std::pair<Value, Dictionary>> kinds;
    auto take = [&](const Value& key, const Value& parameters) {
        // A bad pair is skipped on its own and the rest are kept. The check also matters below,
        // where the key's first element is read as text without a test.
        if (!GADInterstitialCacheKeyIsWellFormed(key) || !parameters.dictionary()) return;
        if (findKind(kinds, key) != kinds.end()) return;
        kinds.emplace_back(key, *parameters.dictionary());
    };
    if (auto archived = root->objectAs<NSObjectKeyDictionary>()) {
        for (const auto& [key, parameters] : archived->entries()) take(key, parameters);
    }
    // A dictionary with text keys only holds no well-formed key; nothing to take.
    if (kinds.size() > GADInterstitialCacheSettings::kMaxObservedKinds)
        kinds.erase(kinds.begin(), kinds.end() - static_cast<long>(GADInterstitialCacheSettings::kMaxObservedKinds));
    for (auto& [key, parameters] : kinds) {
        // Pool and recent key are added together, since trimming in didAccessKeyRequest erases the
        // pool of the oldest key without checking that it was found.
        auto request = GADRequest::initWithParameters(parameters);
        auto pool = GADInterstitialPool::initWithRequestAdUnitID(request, *key.at(0).string());
        interstitialPoolsByRequestKey_.emplace_back(key, std::move(pool));
        recentlyAccessedRequestKeys_.push_back(key);
    }
}

std::vector<Value> GADInterstitialCache::recentlyAccessedRequestKeys() {
    std::vector<Value> keys;
    // Copied on the queue, so the caller holds a snapshot that later accesses do not change.
    dispatch_sync(lockQueue_, [&] { keys = recentlyAccessedRequestKeys_; });
    return keys;
}

std::shared_ptr<GADInterstitialPool> GADInterstitialCache::poolForKey(const Value& key) {
    std::shared_ptr<GADInterstitialPool> pool;
    // Does not count as an access: the key keeps its age. The returned pointer keeps the pool
    // alive even if the cache drops it.
    dispatch_sync(lockQueue_, [&] { pool = livePool(key); });
    return pool;
}
