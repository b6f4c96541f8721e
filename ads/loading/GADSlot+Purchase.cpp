/*
 * Picks who handles a received in-app purchase and hands it over on the main thread. The shared
 * default flow, when enabled, goes ahead of the delegate named by the slot's owner; with neither,
 * a message is logged and the purchase is dropped.
 */
#include "ads/display/GADDefaultInAppPurchase.h"
#include "ads/display/GADInAppPurchase.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/loading/GADSlot.h"

std::shared_ptr<GADInAppPurchaseDelegate> GADSlot::inAppPurchaseDelegate() {
    auto flow = GADDefaultInAppPurchaseFlow::sharedInstance();
    if (flow->isDefaultPurchaseFlowEnabled()) return flow;
    auto d = slotDelegate();
    return d ? d->inAppPurchaseDelegate().value_or(nullptr) : nullptr;
}

void GADSlot::didReceiveInAppPurchase(const std::shared_ptr<GADInAppPurchase>& purchase) {
    auto delegate = inAppPurchaseDelegate();
    if (!delegate) {
        GADLogger::sharedInstance()->logPublicMessage(
            "You must set the in-app purchase delegate. Transaction cannot be completed.");
        return;
    }
    GADRunOnMainThread([delegate, purchase] { delegate->didReceiveInAppPurchase(purchase); });
}
