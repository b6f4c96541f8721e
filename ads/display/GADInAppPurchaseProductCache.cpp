/*
 * Answers product lookups from memory and sends requests on to the store's products request. The
 * store's answer is handled on lockQueue_, the queue lookups also wait on, so the map needs no
 * other lock.
 */
#include "ads/display/GADInAppPurchaseProductCache.h"

#include "platform/sim/Device.h"

GADInAppPurchaseProductCache::GADInAppPurchaseProductCache()
    : lockQueue_(dispatch_queue_create("com.vozodo.rerid.iap-cache")) {}

std::shared_ptr<GADInAppPurchaseProductCache> GADInAppPurchaseProductCache::sharedInstance() {
    return Device::require("GADInAppPurchaseProductCache").shared<GADInAppPurchaseProductCache>();
}

std::shared_ptr<SKProduct> GADInAppPurchaseProductCache::cachedProductForProductID(const std::string& productID) const {
    std::shared_ptr<SKProduct> product;
    // Blocks until the lookup has run, so the local can be captured by reference. Called from a
    // block already on lockQueue_, it would deadlock.
    dispatch_sync(lockQueue_, [&] {
        auto it = validProductIDs_.find(productID);
        if (it != validProductIDs_.end()) product = it->second;
    });
    return product;
}

void GADInAppPurchaseProductCache::requestProductsWithProductIdentifiersQueueCompletionHandler(
    const std::set<std::string>& identifiers, const dispatch_queue_t& queue, GADProductsRequestCompletionHandler handler) {
    if (!queue || !handler) return;
    auto self = this->self<GADInAppPurchaseProductCache>();
    GADProductsRequest::requestProductsWithProductIdentifiersQueueCompletionHandler(
        identifiers, lockQueue_,
        [self, queue, handler](const GADProductsByIdentifier& products, const std::set<std::string>& invalid,
                               const std::optional<NSError>& error) {
            for (const auto& [identifier, product] : products) self->validProductIDs_[identifier] = product;
            for (const auto& identifier : invalid) self->validProductIDs_.erase(identifier);
            // The handler goes to the caller's queue instead of running here, so it may itself
            // look up products, and it finds the map already updated.
            dispatch_async(queue, [handler, products, invalid, error] { handler(products, invalid, error); });
        });
}
