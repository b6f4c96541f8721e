#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/storekit/SKProduct.h"

using GADProductsByIdentifier = std::map<std::string, std::shared_ptr<SKProduct>>;
// Products found, identifiers the store does not know, and the error when
// the request failed (then both are empty).
using GADProductsRequestCompletionHandler = std::function<void(
    const GADProductsByIdentifier& products, const std::set<std::string>& invalid, const std::optional<NSError>& error)>;

// A store products request with a closure for its answer, run on a queue
// of the caller's choice. A running request keeps itself alive until its
// answer has been handed to that queue.
class GADProductsRequest : public NSObject, public SKProductsRequestDelegate {
public:
    std::string className() const override { return "GADProductsRequest"; }

    // Nothing without both queue and handler.
    static void requestProductsWithProductIdentifiersQueueCompletionHandler(const std::set<std::string>& identifiers,
                                                                            const dispatch_queue_t& queue,
                                                                            GADProductsRequestCompletionHandler handler);
    // Null when the store cannot make the request.
    static std::shared_ptr<GADProductsRequest> initWithProductIdentifiers(const std::set<std::string>& identifiers);
    void requestWithQueueCompletionHandler(const dispatch_queue_t& queue, GADProductsRequestCompletionHandler handler);

    // The store's request; it keeps itself (and, through it, this object)
    // alive while it runs.
    std::shared_ptr<SKProductsRequest> productsRequest() const {
        return notStarted_ ? notStarted_ : productsRequest_.lock();
    }

    void productsRequestDidReceiveResponse(const std::shared_ptr<SKProductsRequest>& request,
                                           const std::shared_ptr<SKProductsResponse>& response) override;
    bool requestDidFailWithError(const std::shared_ptr<SKProductsRequest>& request, const NSError& error) override;

private:
    // The answer goes to the queue once; the request lets this object go.
    void finish(GADProductsByIdentifier products, std::set<std::string> invalid, std::optional<NSError> error);

    std::shared_ptr<SKProductsRequest> notStarted_;
    std::weak_ptr<SKProductsRequest> productsRequest_;
    GADProductsRequestCompletionHandler completionHandler_;
    dispatch_queue_t queue_;
};
