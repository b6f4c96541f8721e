#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/display/GADDefaultInAppPurchase.h"
#include "ads/display/GADInAppPurchase.h"
#include "platform/dispatch/DispatchQueue.h"

namespace adstest {

// The host's own purchase delegate: keeps every offer, and whether it came
// on the main thread.
class RecordingPurchaseDelegate : public GADInAppPurchaseDelegate {
public:
    std::vector<std::shared_ptr<GADInAppPurchase>> offers;
    std::vector<bool> onMainThread;
    void didReceiveInAppPurchase(const std::shared_ptr<GADInAppPurchase>& purchase) override {
        offers.push_back(purchase);
        onMainThread.push_back(isMainThread());
    }
};

// The host's side of the default flow: keeps every paid purchase; it may
// decline offers and deliver (finish) at once.
class RecordingDefaultPurchaseDelegate : public GADDefaultInAppPurchaseDelegate {
public:
    std::vector<std::shared_ptr<GADDefaultInAppPurchase>> paid;
    std::vector<std::string> asked;
    std::optional<bool> startAnswer;
    bool finishAtOnce = false;
    void userDidPayForPurchase(const std::shared_ptr<GADDefaultInAppPurchase>& purchase) override {
        paid.push_back(purchase);
        if (finishAtOnce) purchase->finishTransaction();
    }
    std::optional<bool> shouldStartPurchaseForProductIDQuantity(const std::string& productID, long quantity) override {
        if (startAnswer) asked.push_back(productID + " " + std::to_string(quantity));
        return startAnswer;
    }
};

}  // namespace adstest
