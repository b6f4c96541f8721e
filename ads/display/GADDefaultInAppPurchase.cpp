/*
 * Runs purchases offered by ads through the StoreKit payment queue and reports the outcome to each
 * offer. An offer is put to the delegate, its product is looked up in the cache or requested, and
 * it then waits in activeInAppPurchases_ while the payment runs. Queue updates claim it back: a
 * failure is reported and finished here, while a paid purchase goes to the delegate, whose later
 * finishTransaction call closes the transaction and reports success. The flow has to be enabled
 * for these updates to arrive, since that registers the observer.
 */
#include "ads/display/GADDefaultInAppPurchase.h"

#include <algorithm>

#include "ads/display/GADInAppPurchaseProductCache.h"
#include "ads/foundation/GADLogger.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/sim/Device.h"
#include "platform/storekit/SKProduct.h"
#include "platform/uikit/UIAlertView.h"

void GADDefaultInAppPurchase::enableDefaultPurchaseFlowWithDelegate(
    const std::shared_ptr<GADDefaultInAppPurchaseDelegate>& delegate) {
    GADDefaultInAppPurchaseFlow::sharedInstance()->enableDefaultPurchaseFlowWithDelegate(delegate);
}

void GADDefaultInAppPurchase::disableDefaultPurchaseFlow() {
    GADDefaultInAppPurchaseFlow::sharedInstance()->disableDefaultPurchaseFlow();
}

void GADDefaultInAppPurchase::finishTransaction() {
    // The payment queue raises for a null transaction: a second call has none.
    if (!paymentTransaction_) return;
    // Success is reported after the queue has been told to finish. Both pointers are then dropped,
    // so one purchase reports success at most once.
    SKPaymentQueue::defaultQueue()->finishTransaction(paymentTransaction_);
    paymentTransaction_.reset();
    if (inAppPurchase_) inAppPurchase_->reportPurchaseStatus(kGADInAppPurchaseStatusSuccess);
    inAppPurchase_.reset();
}

std::shared_ptr<GADDefaultInAppPurchaseFlow> GADDefaultInAppPurchaseFlow::sharedInstance() {
    return Device::require("GADDefaultInAppPurchaseFlow").shared<GADDefaultInAppPurchaseFlow>();
}

void GADDefaultInAppPurchaseFlow::enableDefaultPurchaseFlowWithDelegate(
    const std::shared_ptr<GADDefaultInAppPurchaseDelegate>& delegate) {
    // Null is ignored and does not switch the flow off; disableDefaultPurchaseFlow does that.
    // Another delegate replaces the current one, and the observer is not added again while the
    // flow is enabled.
    if (!delegate || delegate == defaultInAppPurchaseDelegate_) return;
    if (!isDefaultPurchaseFlowEnabled()) SKPaymentQueue::defaultQueue()->addTransactionObserver(self<GADDefaultInAppPurchaseFlow>());
    defaultInAppPurchaseDelegate_ = delegate;
}

void GADDefaultInAppPurchaseFlow::disableDefaultPurchaseFlow() {
    if (!isDefaultPurchaseFlowEnabled()) return;
    defaultInAppPurchaseDelegate_.reset();
    SKPaymentQueue::defaultQueue()->removeTransactionObserver(self<GADDefaultInAppPurchaseFlow>());
}

void GADDefaultInAppPurchaseFlow::didReceiveInAppPurchase(const std::shared_ptr<GADInAppPurchase>& purchase) {
    if (!purchase) return;
    if (defaultInAppPurchaseDelegate_) {
        auto answer = defaultInAppPurchaseDelegate_->shouldStartPurchaseForProductIDQuantity(
            purchase->productID().value_or(""), purchase->quantity());
        // Just an explicit false blocks the purchase; no answer counts as consent. The delegate is
        // asked before the product ID is checked, so it may see an empty string for an offer
        // without one.
        if (answer && !*answer) {
            purchase->reportPurchaseStatus(kGADInAppPurchaseStatusError);
            notifyUserOfUnavailableProduct();
            return;
        }
    }
    if (!purchase->productID()) {
        purchase->reportPurchaseStatus(kGADInAppPurchaseStatusInvalidProduct);
        return;
    }
    const std::string productID = *purchase->productID();
    auto cache = GADInAppPurchaseProductCache::sharedInstance();
    // A cached product goes to payment within this call. Otherwise the handler continues on the
    // main queue and keeps the flow and the offer alive until the request is answered.
    if (auto product = cache->cachedProductForProductID(productID)) return purchaseProductInAppPurchase(product, purchase);
    auto self = this->self<GADDefaultInAppPurchaseFlow>();
    cache->requestProductsWithProductIdentifiersQueueCompletionHandler(
        {productID}, dispatch_get_main_queue(),
        [self, purchase, productID](const GADProductsByIdentifier& products, const std::set<std::string>&,
                                    const std::optional<NSError>& error) {
            auto product = products.find(productID);
            // An error rejects the offer even if the product came back with it, as does an ID that
            // is absent from the map or mapped to null.
            if (product == products.end() || !product->second || error) {
                purchase->reportPurchaseStatus(kGADInAppPurchaseStatusInvalidProduct);
                auto logger = GADLogger::sharedInstance();
                if (error) logger->logPublicMessage(stringWithFormat("%@", NSErrorObject(*error).description()));
                logger->logPublicMessage(stringWithFormat(
                    "\"%@\" is not a valid product ID or could not be validated. Verify your ad configuration.",
                    productID));
                self->notifyUserOfUnavailableProduct();
                return;
            }
            self->purchaseProductInAppPurchase(product->second, purchase);
        });
}

void GADDefaultInAppPurchaseFlow::purchaseProductInAppPurchase(const std::shared_ptr<SKProduct>& product,
                                                               const std::shared_ptr<GADInAppPurchase>& purchase) {
    // The offer must be in the list before the payment is added, so that the resulting transaction
    // can find it.
    enqueueInAppPurchase(purchase);
    auto payment = SKMutablePayment::paymentWithProduct(product);
    payment->setQuantity(purchase->quantity());
    SKPaymentQueue::defaultQueue()->addPayment(payment);
}

void GADDefaultInAppPurchaseFlow::notifyUserOfUnavailableProduct() {
    auto alert = std::make_shared<UIAlertView>("Whoops!", "Sorry, the product is currently unavailable.", nullptr,
                                               std::string("OK"));
    alert->show();
}

void GADDefaultInAppPurchaseFlow::enqueueInAppPurchase(const std::shared_ptr<GADInAppPurchase>& purchase) {
    if (purchase) activeInAppPurchases_.push_back(purchase);
}

std::shared_ptr<GADInAppPurchase> GADDefaultInAppPurchaseFlow::dequeueInAppPurchaseForTransaction(
    const std::shared_ptr<SKPaymentTransaction>& transaction) {
    const auto& payment = transaction->payment();
    const auto& productID = payment->productIdentifier();
    const long quantity = payment->quantity();
    // A transaction carries no link to its offer, so product ID and quantity identify it. With
    // "coins" x1 and "coins" x2 waiting, a payment for "coins" x2 takes the second. Among
    // identical offers the oldest goes first, and a payment without a product ID matches none.
    auto match = std::find_if(activeInAppPurchases_.begin(), activeInAppPurchases_.end(), [&](const auto& offer) {
        return offer->quantity() == quantity && productID && offer->productID() == productID;
    });
    if (match != activeInAppPurchases_.end()) {
        // Copied out before the erase, which invalidates the iterator and drops the list's own
        // reference.
        auto offer = *match;
        activeInAppPurchases_.erase(match);
        return offer;
    }
    // A payment no ad started: an offer with nothing to report to.
    auto offer = std::make_shared<GADInAppPurchase>(nullptr);
    offer->setProductID(productID);
    offer->setQuantity(quantity);
    return offer;
}

void GADDefaultInAppPurchaseFlow::completeTransaction(const std::shared_ptr<SKPaymentTransaction>& transaction) {
    auto purchase = std::make_shared<GADDefaultInAppPurchase>();
    purchase->setProductID(transaction->payment()->productIdentifier());
    purchase->setQuantity(transaction->payment()->quantity());
    // The transaction is left unfinished here and travels with the purchase, so the delegate can
    // deliver the goods before calling finishTransaction. StoreKit keeps an unfinished transaction
    // in its queue.
    purchase->setPaymentTransaction(transaction);
    purchase->setInAppPurchase(dequeueInAppPurchaseForTransaction(transaction));
    // The local copy keeps the delegate alive through the call, even if it disables the flow from
    // inside and so clears the member.
    if (auto delegate = defaultInAppPurchaseDelegate_) delegate->userDidPayForPurchase(purchase);
}

void GADDefaultInAppPurchaseFlow::failedTransaction(const std::shared_ptr<SKPaymentTransaction>& transaction) {
    auto offer = dequeueInAppPurchaseForTransaction(transaction);
    // A failure without an error object counts as an error, not as a cancellation.
    const bool cancelled = transaction->error() && transaction->error()->code == SKErrorPaymentCancelled;
    offer->reportPurchaseStatus(cancelled ? kGADInAppPurchaseStatusCancel : kGADInAppPurchaseStatusError);
    // No purchase object reaches the delegate on this path, so the transaction is finished here.
    SKPaymentQueue::defaultQueue()->finishTransaction(transaction);
}

void GADDefaultInAppPurchaseFlow::paymentQueueUpdatedTransactions(
    const std::shared_ptr<SKPaymentQueue>&, const std::vector<std::shared_ptr<SKPaymentTransaction>>& transactions) {
    for (const auto& transaction : transactions) {
        // Both handlers read the transaction without a null check.
        if (!transaction) continue;
        switch (transaction->transactionState()) {
            case SKPaymentTransactionState::Failed: failedTransaction(transaction); break;
            case SKPaymentTransactionState::Purchased: completeTransaction(transaction); break;
            // Other states leave the offer in the list, where a later Purchased or Failed update
            // can still claim it.
            default: break;
        }
    }
}
