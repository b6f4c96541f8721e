/*
 * Simulates the product store of each device and the page that loads from it. A load settles its
 * outcome at once against the device's Store, from a queued failure or the catalogue, then
 * delivers it to the page and the completion on the main queue after the latency. The static
 * driver functions edit that same Store, so they shape loads started afterwards, not those already
 * waiting.
 */
#include "platform/storekit/SKStoreProductViewController.h"

#include <deque>
#include <map>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/sim/DeviceState.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

namespace {

// The store as one device sees it.
struct Store {
    std::map<long long, std::string> products;
    double latency = 0.5;
    std::deque<NSError> injectedFailures;
    std::vector<long long> loadsStarted;
};

Store& storeFor(Device& device) { return deviceState<Store>(device); }

// Returns 0 for a missing key or a value of another type; the load still records that 0 but
// refuses it, because a catalogue match also needs identifier > 0.
long long itemIdentifier(const Dictionary& parameters) {
    auto it = parameters.find(SKStoreProductParameterITunesItemIdentifier);
    if (it == parameters.end() || !(it->second.isNumber() || it->second.isString())) return 0;
    return it->second.integerValue();
}

}  // namespace

void SKStoreProductViewController::loadProductWithParametersCompletionBlock(const Dictionary& parameters,
                                                                           LoadCompletion completion) {
    Device& device = Device::require("SKStoreProductViewController");
    Store& s = storeFor(device);
    const long long identifier = itemIdentifier(parameters);
    s.loadsStarted.push_back(identifier);
    // The outcome is the store's as the request reaches it.
    std::optional<NSError> error;
    std::string name;
    // A queued failure wins over the catalogue and is used up: after failNextLoads with count 2,
    // two loads fail even for known products and the third looks its product up.
    if (!s.injectedFailures.empty()) {
        error = s.injectedFailures.front();
        s.injectedFailures.pop_front();
    } else if (auto product = s.products.find(identifier); identifier > 0 && product != s.products.end()) {
        name = product->second;
    } else {
        error = NSError::make(SKErrorDomain, SKErrorStoreProductNotAvailable, "Cannot connect to the store.");
    }
    // A count rather than a flag, since loads can overlap: with two started it is 2, and
    // isLoading() stays true until both blocks have run.
    ++loading_;
    auto page = self<SKStoreProductViewController>();
    dispatch_after(s.latency, dispatch_get_main_queue(), [page, identifier, name, error, completion] {
        --page->loading_;
        // A failed load leaves the product of an earlier successful one on the page.
        if (!error) {
            page->productIdentifier_ = identifier;
            page->productName_ = name;
        }
        // The page is already updated when the completion runs. The error pointer refers to the
        // block's own copy, so a completion that needs it later must copy the NSError.
        if (completion) completion(!error, error ? &*error : nullptr);
    });
}

bool SKStoreProductViewController::simulateDone() {
    if (!isViewLoaded() || !view()->window() || isBeingPresented() || isBeingDismissed()) return false;
    if (auto d = delegate()) d->productViewControllerDidFinish(self<SKStoreProductViewController>());
    // True means the tap counted, even when no delegate was there to hear it.
    return true;
}

void SKStoreProductViewController::addProduct(Device& device, long long identifier, std::string name) {
    // Adding a known identifier replaces its name.
    storeFor(device).products[identifier] = std::move(name);
}

void SKStoreProductViewController::setLoadLatency(Device& device, double seconds) { storeFor(device).latency = seconds; }

void SKStoreProductViewController::failNextLoads(Device& device, NSError error, int count) {
    // Queued behind failures still pending; a count of zero or less adds none.
    for (int i = 0; i < count; ++i) storeFor(device).injectedFailures.push_back(error);
}

std::vector<long long> SKStoreProductViewController::loadsStarted(Device& device) { return storeFor(device).loadsStarted; }

void SKStoreProductViewController::clearLoadsStarted(Device& device) { storeFor(device).loadsStarted.clear(); }
