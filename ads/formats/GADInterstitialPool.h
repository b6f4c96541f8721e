#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"

class GADInterstitialCacheEntry;
class GADRequest;

// The preloading entries of one kind of interstitial request, oldest first.
// The pool keeps itself at its depth one entry at a time: an entry is made
// (on the main thread) only after the previous one was added. Entries expire
// after the lifetime setting, counted from their creation, and are replaced.
//
// `entries` lives on the pool's own serial queue. Work in flight (fills,
// expiries) holds the pool weakly: once the cache drops the pool, nothing
// more is made for it, and its entries go with it.
class GADInterstitialPool : public NSObject {
public:
    // Copies the request and starts filling.
    static std::shared_ptr<GADInterstitialPool> initWithRequestAdUnitID(const std::shared_ptr<GADRequest>& request,
                                                                        const std::string& adUnitID);
    GADInterstitialPool(std::shared_ptr<GADRequest> request, std::string adUnitID);
    std::string className() const override { return "GADInterstitialPool"; }

    // The oldest entry, taken out of the pool and marked handed out (its
    // slot is the taker's), or none. Synchronous on the pool's queue.
    std::shared_ptr<GADInterstitialCacheEntry> nextEntry();
    void fillQueue();
    void addCacheEntryWithTimeoutMaxCount(double timeout, long maxCount);
    void scheduleTimeoutCacheEntry(double timeout, const std::shared_ptr<GADInterstitialCacheEntry>& entry);

    const std::shared_ptr<GADRequest>& request() const { return request_; }
    const std::string& adUnitID() const { return adUnitID_; }
    // A snapshot, read on the pool's queue.
    std::vector<std::shared_ptr<GADInterstitialCacheEntry>> entries();

private:
    std::vector<std::shared_ptr<GADInterstitialCacheEntry>> entries_;
    dispatch_queue_t lockQueue_;
    const std::shared_ptr<GADRequest> request_;
    const std::string adUnitID_;
    // An entry's load was refused (the application was in the background),
    // so filling stopped rather than making entry after refused entry; the
    // next hand-out starts it again.
    bool fillingStopped_ = false;
};
