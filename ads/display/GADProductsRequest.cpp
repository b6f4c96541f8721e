/*
 * Wraps one store products request and delivers its outcome to a handler on the caller's queue.
 * The request is held strongly until it starts; from then on the store's request holds this object
 * and is itself held only weakly. Both delegate callbacks, an answer and a failure, end in
 * finish(), which undoes that hold and dispatches the handler.
 */
#include "ads/display/GADProductsRequest.h"

#include "ads/foundation/NSError+GADInternalErrorAdditions.h"

namespace {

// Under this key the store's running request holds the request object that
// waits for it: the store's request lives until it answers, and so does the
// waiter, with no cycle left behind should the process end first.
const char kWaitingRequestKey = 0;

}  // namespace

void GADProductsRequest::requestProductsWithProductIdentifiersQueueCompletionHandler(
    const std::set<std::string>& identifiers, const dispatch_queue_t& queue, GADProductsRequestCompletionHandler handler) {
    if (!queue || !handler) return;
    auto request = initWithProductIdentifiers(identifiers);
    if (!request) {
        // Even this early failure goes through the queue, so the caller gets it the same way as a
        // store answer.
        dispatch_async(queue, [handler] { handler({}, {}, gad_errorWithCode(3, "Couldn't initialize.")); });
        return;
    }
    request->requestWithQueueCompletionHandler(queue, std::move(handler));
}

std::shared_ptr<GADProductsRequest> GADProductsRequest::initWithProductIdentifiers(const std::set<std::string>& identifiers) {
    auto store = SKProductsRequest::create(identifiers);
    if (!store) return nullptr;
    auto request = std::make_shared<GADProductsRequest>();
    request->notStarted_ = std::move(store);
    return request;
}

void GADProductsRequest::requestWithQueueCompletionHandler(const dispatch_queue_t& queue,
                                                           GADProductsRequestCompletionHandler handler) {
    auto store = productsRequest();
    if (!store) return;
    completionHandler_ = std::move(handler);
    queue_ = queue;
    store->setDelegate(self<GADProductsRequest>());
    // This hold has to be in place before the caller's pointer goes: the static entry point keeps
    // its request only in a local variable. The local `store` keeps the store's request alive
    // between dropping notStarted_ and start().
    store->setAssociatedObject(&kWaitingRequestKey, shared_from_this());
    productsRequest_ = store;
    notStarted_.reset();
    store->start();
}

// Products are keyed by identifier, so of two with the same one the later wins; null entries are
// skipped. A null response gives two empty collections and no error.
void GADProductsRequest::productsRequestDidReceiveResponse(const std::shared_ptr<SKProductsRequest>&,
                                                           const std::shared_ptr<SKProductsResponse>& response) {
    GADProductsByIdentifier products;
    std::set<std::string> invalid;
    if (response) {
        for (const auto& product : response->products())
            if (product) products[product->productIdentifier()] = product;
        invalid.insert(response->invalidProductIdentifiers().begin(), response->invalidProductIdentifiers().end());
    }
    finish(std::move(products), std::move(invalid), std::nullopt);
}

bool GADProductsRequest::requestDidFailWithError(const std::shared_ptr<SKProductsRequest>&, const NSError& error) {
    finish({}, {}, error);
    return true;
}

void GADProductsRequest::finish(GADProductsByIdentifier products, std::set<std::string> invalid,
                                std::optional<NSError> error) {
    // Handler and queue move to locals first, since removing the association may release the last
    // reference to this object; nothing after that touches a member. The emptied handler also
    // makes a second answer do nothing.
    auto handler = std::move(completionHandler_);
    completionHandler_ = nullptr;
    auto queue = queue_;
    if (auto store = productsRequest_.lock()) store->setAssociatedObject(&kWaitingRequestKey, nullptr);
    if (!handler || !queue) return;
    dispatch_async(queue, [handler, products = std::move(products), invalid = std::move(invalid),
                           error = std::move(error)] { handler(products, invalid, error); });
}
