#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"
#include "platform/storekit/SKError.h"
#include "platform/uikit/UIViewController.h"

class Device;
class SKStoreProductViewController;

// The key of the product's store identifier in the load parameters: a number,
// or text that starts with one.
inline const std::string SKStoreProductParameterITunesItemIdentifier = "id";


class SKStoreProductViewControllerDelegate {
public:
    virtual ~SKStoreProductViewControllerDelegate() = default;
    // Optional; false = not implemented. The person tapped Done; the page
    // never takes itself off the screen, whoever presented it does.
    virtual bool productViewControllerDidFinish(const std::shared_ptr<SKStoreProductViewController>&) { return false; }
};

// The store's page of one product, shown inside the application. The page
// loads its product from the device's store (a catalogue the driver fills)
// after the store's latency, in virtual time; it may be on screen before its
// product has arrived.
class SKStoreProductViewController : public UIViewController {
public:
    std::string className() const override { return "SKStoreProductViewController"; }

    // Weak, as on the platform.
    std::shared_ptr<SKStoreProductViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<SKStoreProductViewControllerDelegate>& d) { delegate_ = d; }

    // The completion runs on the main queue once the load ends: true when the
    // page now shows the product, else false with the error (an unknown or
    // missing identifier: SKErrorStoreProductNotAvailable; or the failure the
    // driver injected). A load in progress keeps the page alive; a later load
    // replaces what an earlier one shows when it ends.
    using LoadCompletion = std::function<void(bool result, const NSError* error)>;
    void loadProductWithParametersCompletionBlock(const Dictionary& parameters, LoadCompletion completion);

    // --- Driver ---
    // The product on the page, once a load succeeded.
    std::optional<long long> productIdentifier() const { return productIdentifier_; }
    const std::string& productName() const { return productName_; }
    bool isLoading() const { return loading_ > 0; }
    // The person taps Done: the delegate hears. False (nothing happens) when
    // the page is not on screen or still coming up.
    bool simulateDone();

    // The device's store, kept across relaunches.
    static void addProduct(Device& device, long long identifier, std::string name);
    // Seconds a load takes; 0.5 unless set.
    static void setLoadLatency(Device& device, double seconds);
    // The next `count` loads fail with this error, whatever they ask for.
    static void failNextLoads(Device& device, NSError error, int count = 1);
    // The identifier of every load started on the device, in order (0 for a
    // missing or unreadable one).
    static std::vector<long long> loadsStarted(Device& device);
    static void clearLoadsStarted(Device& device);

private:
    std::weak_ptr<SKStoreProductViewControllerDelegate> delegate_;
    std::optional<long long> productIdentifier_;
    std::string productName_;
    int loading_ = 0;
};
