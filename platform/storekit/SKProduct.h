#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NSDecimalNumber.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSLocale.h"
#include "platform/foundation/NSObject.h"

class Device;
class SKProductsRequest;

// One in-app product of the application, as the store describes it.
class SKProduct : public NSObject {
public:
    SKProduct(std::string identifier, std::string title, std::shared_ptr<NSDecimalNumber> price,
              std::shared_ptr<NSLocale> priceLocale)
        : identifier_(std::move(identifier)), title_(std::move(title)), price_(std::move(price)),
          priceLocale_(std::move(priceLocale)) {}
    std::string className() const override { return "SKProduct"; }
    const std::string& productIdentifier() const { return identifier_; }
    const std::string& localizedTitle() const { return title_; }
    // Null only for a product the driver planted without a price.
    const std::shared_ptr<NSDecimalNumber>& price() const { return price_; }
    const std::shared_ptr<NSLocale>& priceLocale() const { return priceLocale_; }

private:
    std::string identifier_;
    std::string title_;
    std::shared_ptr<NSDecimalNumber> price_;
    std::shared_ptr<NSLocale> priceLocale_;
};

class SKProductsResponse : public NSObject {
public:
    SKProductsResponse(std::vector<std::shared_ptr<SKProduct>> products, std::vector<std::string> invalid)
        : products_(std::move(products)), invalid_(std::move(invalid)) {}
    std::string className() const override { return "SKProductsResponse"; }
    // In the order they were asked for.
    const std::vector<std::shared_ptr<SKProduct>>& products() const { return products_; }
    const std::vector<std::string>& invalidProductIdentifiers() const { return invalid_; }

private:
    std::vector<std::shared_ptr<SKProduct>> products_;
    std::vector<std::string> invalid_;
};

class SKProductsRequestDelegate {
public:
    virtual ~SKProductsRequestDelegate() = default;
    virtual void productsRequestDidReceiveResponse(const std::shared_ptr<SKProductsRequest>& request,
                                                   const std::shared_ptr<SKProductsResponse>& response) = 0;
    // Optional; false = not implemented.
    virtual bool requestDidFailWithError(const std::shared_ptr<SKProductsRequest>&, const NSError&) { return false; }
    virtual bool requestDidFinish(const std::shared_ptr<SKProductsRequest>&) { return false; }
};

// Asks the store about in-app products by their string identifiers. The
// answer comes on the main queue after the store's latency (virtual time);
// a started request keeps itself alive until then, its delegate is weak.
// The device's catalogue of in-app products (string identifiers; the store
// page's catalogue holds numeric app identifiers) outlives relaunches.
class SKProductsRequest : public NSObject {
public:
    explicit SKProductsRequest(std::set<std::string> productIdentifiers) : identifiers_(std::move(productIdentifiers)) {}
    // The platform's initialiser: null when the system cannot make a request
    // (a refusal the driver queued).
    static std::shared_ptr<SKProductsRequest> create(std::set<std::string> productIdentifiers);
    std::string className() const override { return "SKProductsRequest"; }

    std::shared_ptr<SKProductsRequestDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<SKProductsRequestDelegate>& d) { delegate_ = d; }
    const std::set<std::string>& productIdentifiers() const { return identifiers_; }
    // A second start while one runs does nothing.
    void start();
    // Nothing more reaches the delegate.
    void cancel();

    // --- Driver ---
    // A product of the device's store, its price as decimal text.
    static void addProduct(Device& device, const std::string& identifier, const std::string& price,
                           const std::string& priceLocale = "en_US", const std::string& title = "Product");
    static void addProductWithoutPrice(Device& device, const std::string& identifier);
    static void removeProduct(Device& device, const std::string& identifier);
    // Seconds an answer takes; 0.3 unless set.
    static void setLatency(Device& device, double seconds);
    // The next `count` requests fail with this error.
    static void failNextRequests(Device& device, NSError error, int count = 1);
    // The identifiers of every request started on the device, in order.
    static std::vector<std::set<std::string>> requestsStarted(Device& device);
    // The next `count` creations give null.
    static void refuseNextCreations(Device& device, int count = 1);

private:
    std::set<std::string> identifiers_;
    std::weak_ptr<SKProductsRequestDelegate> delegate_;
    bool running_ = false;
    bool cancelled_ = false;
};
