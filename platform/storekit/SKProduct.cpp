/*
 * Answers product requests from a catalogue kept per device, which the driver fills and can make
 * fail. The answer is worked out when a request starts and delivered on the main queue after the
 * latency, so catalogue changes in between do not alter it. The delegate then hears either the
 * failure alone, or the response followed by the finish.
 */
#include "platform/storekit/SKProduct.h"

#include <deque>
#include <map>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/sim/DeviceState.h"

namespace {

struct ProductEntry {
    std::string title;
    std::string price;  // empty: none
    std::string locale;
};

// The in-app side of one device's store.
struct InAppCatalogue {
    std::map<std::string, ProductEntry> products;
    double latency = 0.3;
    // One entry per request to fail, used up from the front.
    std::deque<NSError> injectedFailures;
    int refusedCreations = 0;
    std::vector<std::set<std::string>> requestsStarted;
};

InAppCatalogue& catalogueFor(Device& device) { return deviceState<InAppCatalogue>(device); }

}  // namespace

std::shared_ptr<SKProductsRequest> SKProductsRequest::create(std::set<std::string> productIdentifiers) {
    InAppCatalogue& c = catalogueFor(Device::require("SKProductsRequest"));
    // Each refusal is spent on one call: with a count of 2, two creations give null and the third
    // succeeds.
    if (c.refusedCreations > 0) {
        --c.refusedCreations;
        return nullptr;
    }
    return std::make_shared<SKProductsRequest>(std::move(productIdentifiers));
}

void SKProductsRequest::start() {
    // A cancelled request cannot be started again, but one that has delivered its answer can.
    // Ignored starts are not recorded in requestsStarted.
    if (running_ || cancelled_) return;
    running_ = true;
    InAppCatalogue& c = catalogueFor(Device::require("SKProductsRequest::start"));
    c.requestsStarted.push_back(identifiers_);
    // The store answers as the request reaches it.
    std::optional<NSError> error;
    std::vector<std::shared_ptr<SKProduct>> products;
    std::vector<std::string> invalid;
    // A queued failure takes the whole request, and the catalogue is not consulted.
    if (!c.injectedFailures.empty()) {
        error = c.injectedFailures.front();
        c.injectedFailures.pop_front();
    } else {
        // The set iterates in sorted order, so asking for "b" and "a" handles "a" first. Unknown
        // identifiers are listed as invalid without failing the rest.
        for (const auto& identifier : identifiers_) {
            auto entry = c.products.find(identifier);
            if (entry == c.products.end()) {
                invalid.push_back(identifier);
                continue;
            }
            products.push_back(std::make_shared<SKProduct>(
                identifier, entry->second.title,
                entry->second.price.empty() ? nullptr : NSDecimalNumber::decimalNumberWithString(entry->second.price),
                NSLocale::localeWithLocaleIdentifier(entry->second.locale)));
        }
    }
    auto request = self<SKProductsRequest>();
    dispatch_after(c.latency, dispatch_get_main_queue(), [request, error, products, invalid] {
        // Cleared before the delegate is called, so a callback may start the same request again.
        request->running_ = false;
        // Cancelling does not withdraw the block; it still runs and stops here.
        if (request->cancelled_) return;
        auto delegate = request->delegate();
        if (!delegate) return;
        if (error) {
            delegate->requestDidFailWithError(request, *error);
            return;
        }
        delegate->productsRequestDidReceiveResponse(request, std::make_shared<SKProductsResponse>(products, invalid));
        delegate->requestDidFinish(request);
    });
}

void SKProductsRequest::cancel() { cancelled_ = true; }

void SKProductsRequest::addProduct(Device& device, const std::string& identifier, const std::string& price,
                                   const std::string& priceLocale, const std::string& title) {
    // An identifier already in the catalogue has its entry replaced.
    catalogueFor(device).products[identifier] = ProductEntry{title, price, priceLocale};
}

void SKProductsRequest::addProductWithoutPrice(Device& device, const std::string& identifier) {
    catalogueFor(device).products[identifier] = ProductEntry{"Product", "", "en_US"};
}

void SKProductsRequest::removeProduct(Device& device, const std::string& identifier) {
    catalogueFor(device).products.erase(identifier);
}

void SKProductsRequest::setLatency(Device& device, double seconds) { catalogueFor(device).latency = seconds; }

void SKProductsRequest::failNextRequests(Device& device, NSError error, int count) {
    // Copies queue behind failures already waiting; a count of zero or less adds none.
    for (int i = 0; i < count; ++i) catalogueFor(device).injectedFailures.push_back(error);
}

std::vector<std::set<std::string>> SKProductsRequest::requestsStarted(Device& device) {
    return catalogueFor(device).requestsStarted;
}

// Counts add up: 1 and then 2 refuse the next three.
void SKProductsRequest::refuseNextCreations(Device& device, int count) { catalogueFor(device).refusedCreations += count; }
