#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/display/GADInAppPurchase.h"
#include "platform/foundation/NSObject.h"
#include "platform/storekit/SKPaymentQueue.h"

class GADDefaultInAppPurchase;
class SKProduct;

// The host's side of the default purchase flow.
class GADDefaultInAppPurchaseDelegate {
public:
    virtual ~GADDefaultInAppPurchaseDelegate() = default;
    // The person paid: deliver the product, then call finishTransaction.
    virtual void userDidPayForPurchase(const std::shared_ptr<GADDefaultInAppPurchase>& purchase) = 0;
    // Optional (nullopt = not implemented): false declines the offer.
    virtual std::optional<bool> shouldStartPurchaseForProductIDQuantity(const std::string& /*productID*/,
                                                                        long /*quantity*/) {
        return std::nullopt;
    }
};

// A paid purchase the default flow hands the host.
class GADDefaultInAppPurchase : public NSObject {
public:
    std::string className() const override { return "GADDefaultInAppPurchase"; }

    static void enableDefaultPurchaseFlowWithDelegate(const std::shared_ptr<GADDefaultInAppPurchaseDelegate>& delegate);
    static void disableDefaultPurchaseFlow();

    const std::optional<std::string>& productID() const { return productID_; }
    void setProductID(std::optional<std::string> productID) { productID_ = std::move(productID); }
    long quantity() const { return quantity_; }
    void setQuantity(long quantity) { quantity_ = quantity; }
    const std::shared_ptr<SKPaymentTransaction>& paymentTransaction() const { return paymentTransaction_; }
    void setPaymentTransaction(std::shared_ptr<SKPaymentTransaction> t) { paymentTransaction_ = std::move(t); }
    const std::shared_ptr<GADInAppPurchase>& inAppPurchase() const { return inAppPurchase_; }
    void setInAppPurchase(std::shared_ptr<GADInAppPurchase> p) { inAppPurchase_ = std::move(p); }

    // The host delivered the product: the transaction is finished and the
    // offer reports success. A second call has no transaction left and does
    // nothing (the payment queue raises for a null one).
    void finishTransaction();

private:
    std::optional<std::string> productID_;
    long quantity_ = 0;
    std::shared_ptr<SKPaymentTransaction> paymentTransaction_;
    std::shared_ptr<GADInAppPurchase> inAppPurchase_;
};

// The library's own purchase flow (one per process): it takes every ad's
// offer while the host has given it a delegate, runs the payment and hands
// each purchased transaction of the payment queue to that delegate. It
// observes the whole queue, so purchases no ad started reach the host too,
// and it finishes every failed transaction.
class GADDefaultInAppPurchaseFlow : public NSObject,
                                    public SKPaymentTransactionObserver,
                                    public GADInAppPurchaseDelegate {
public:
    std::string className() const override { return "GADDefaultInAppPurchaseFlow"; }
    static std::shared_ptr<GADDefaultInAppPurchaseFlow> sharedInstance();

    // Takes a new delegate (kept strongly); null or the same one changes nothing.
    void enableDefaultPurchaseFlowWithDelegate(const std::shared_ptr<GADDefaultInAppPurchaseDelegate>& delegate);
    void disableDefaultPurchaseFlow();
    bool isDefaultPurchaseFlowEnabled() const { return defaultInAppPurchaseDelegate_ != nullptr; }

    void didReceiveInAppPurchase(const std::shared_ptr<GADInAppPurchase>& purchase) override;
    void paymentQueueUpdatedTransactions(const std::shared_ptr<SKPaymentQueue>& queue,
                                         const std::vector<std::shared_ptr<SKPaymentTransaction>>& transactions) override;

    void enqueueInAppPurchase(const std::shared_ptr<GADInAppPurchase>& purchase);
    std::shared_ptr<GADInAppPurchase> dequeueInAppPurchaseForTransaction(const std::shared_ptr<SKPaymentTransaction>& t);
    void completeTransaction(const std::shared_ptr<SKPaymentTransaction>& transaction);
    void failedTransaction(const std::shared_ptr<SKPaymentTransaction>& transaction);
    void purchaseProductInAppPurchase(const std::shared_ptr<SKProduct>& product,
                                      const std::shared_ptr<GADInAppPurchase>& purchase);
    void notifyUserOfUnavailableProduct();

    // Offers whose payment is under way, oldest first.
    const std::vector<std::shared_ptr<GADInAppPurchase>>& activeInAppPurchases() const { return activeInAppPurchases_; }

private:
    std::vector<std::shared_ptr<GADInAppPurchase>> activeInAppPurchases_;
    std::shared_ptr<GADDefaultInAppPurchaseDelegate> defaultInAppPurchaseDelegate_;
};
