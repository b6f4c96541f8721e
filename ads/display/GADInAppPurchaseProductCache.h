#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "ads/display/GADProductsRequest.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"

// The store's products the process has heard of (one cache per process),
// in front of the store's products request: the default purchase flow and
// the conversion reporter read it. Its dictionary is touched only on its
// serial queue "com.vozodo.rerid.iap-cache"; reads wait there from any
// thread.
class GADInAppPurchaseProductCache : public NSObject {
public:
    GADInAppPurchaseProductCache();
    std::string className() const override { return "GADInAppPurchaseProductCache"; }
    static std::shared_ptr<GADInAppPurchaseProductCache> sharedInstance();

    std::shared_ptr<SKProduct> cachedProductForProductID(const std::string& productID) const;
    // The answer updates the cache (found products replace older ones,
    // invalid identifiers leave it), then reaches the handler on the queue.
    // Nothing without both queue and handler.
    void requestProductsWithProductIdentifiersQueueCompletionHandler(const std::set<std::string>& identifiers,
                                                                     const dispatch_queue_t& queue,
                                                                     GADProductsRequestCompletionHandler handler);
    const dispatch_queue_t& lockQueue() const { return lockQueue_; }

private:
    dispatch_queue_t lockQueue_;
    GADProductsByIdentifier validProductIDs_;
};
