#include "ads/formats/GADInterstitialPool.h"

#include "ads/formats/GADInterstitialCacheEntry.h"
#include "ads/formats/GADInterstitialCacheSettings.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/loading/GADRequest.h"

GADInterstitialPool::GADInterstitialPool(std::shared_ptr<GADRequest> request, std::string adUnitID)
    : lockQueue_(dispatch_queue_create("com.vozodo.rerid.interstitial-pool")),
      request_(std::move(request)),
      adUnitID_(std::move(adUnitID)) {}

std::shared_ptr<GADInterstitialPool> GADInterstitialPool::initWithRequestAdUnitID(
    const std::shared_ptr<GADRequest>& request, const std::string& adUnitID) {
    auto pool = std::make_shared<GADInterstitialPool>(request ? request->copy() : GADRequest::request(), adUnitID);
    pool->fillQueue();
    return pool;
}

std::shared_ptr<GADInterstitialCacheEntry> GADInterstitialPool::nextEntry() {
    std::shared_ptr<GADInterstitialCacheEntry> entry;
    bool refill = false;
    dispatch_sync(lockQueue_, [&] {
        // An entry whose ad was lost after its load would leave its taker
        // with no outcome at all: it goes (cancelling its slot), and the
        // next one is handed out, or none, so that the taker loads on its own.
        if (std::erase_if(entries_, [](const auto& e) { return e->lostItsAd(); }) > 0) refill = true;
        if (!entries_.empty()) {
            entry = entries_.front();
            entries_.erase(entries_.begin());
            entry->markHandedOut();
            refill = true;
        } else if (fillingStopped_) {
            fillingStopped_ = false;
            refill = true;
        }
    });
    if (refill) fillQueue();
    return entry;
}

void GADInterstitialPool::fillQueue() {
    const long depth = GADInterstitialCacheSettings::maxPoolDepth();
    const double lifetime = GADInterstitialCacheSettings::timeLimit();
    std::weak_ptr<GADInterstitialPool> weak = self<GADInterstitialPool>();
    dispatch_async(lockQueue_, [weak, depth, lifetime] {
        auto pool = weak.lock();
        if (pool && static_cast<long>(pool->entries_.size()) < depth)
            pool->addCacheEntryWithTimeoutMaxCount(lifetime, depth);
    });
}

void GADInterstitialPool::addCacheEntryWithTimeoutMaxCount(double timeout, long maxCount) {
    std::weak_ptr<GADInterstitialPool> weak = self<GADInterstitialPool>();
    GADRunOnMainThread([weak, timeout, maxCount] {
        auto pool = weak.lock();
        if (!pool) return;
        auto entry = GADInterstitialCacheEntry::initWithRequestAdUnitID(pool->request_, pool->adUnitID_);
        dispatch_async(pool->lockQueue_, [weak, made = std::move(entry), timeout, maxCount]() mutable {
            // Taken out of the block, so that an entry not kept goes (and
            // cancels its slot) while the queue runs the block.
            auto entry = std::move(made);
            auto pool = weak.lock();
            if (!pool) return;
            if (!entry->began()) {
                // Handed out, it would wait for ever for a load that never
                // starts; the taker loads on its own instead.
                pool->fillingStopped_ = true;
                return;
            }
            if (static_cast<long>(pool->entries_.size()) < maxCount) pool->entries_.push_back(entry);
            if (timeout > 0) pool->scheduleTimeoutCacheEntry(timeout, entry);
            pool->fillQueue();
        });
    });
}

void GADInterstitialPool::scheduleTimeoutCacheEntry(double timeout,
                                                    const std::shared_ptr<GADInterstitialCacheEntry>& entry) {
    std::weak_ptr<GADInterstitialPool> weakPool = self<GADInterstitialPool>();
    std::weak_ptr<GADInterstitialCacheEntry> weakEntry = entry;
    dispatch_after(timeout, lockQueue_, [weakPool, weakEntry] {
        auto pool = weakPool.lock();
        if (!pool) return;
        if (auto entry = weakEntry.lock()) {
            auto& entries = pool->entries_;
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (*it == entry) {
                    entries.erase(it);
                    break;
                }
            }
        }
        pool->fillQueue();
    });
}

std::vector<std::shared_ptr<GADInterstitialCacheEntry>> GADInterstitialPool::entries() {
    std::vector<std::shared_ptr<GADInterstitialCacheEntry>> snapshot;
    dispatch_sync(lockQueue_, [&] { snapshot = entries_; });
    return snapshot;
}
