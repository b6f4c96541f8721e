/*
 * Closes a store page once the person is done with it, through its overlay proxy if it has one and
 * otherwise through its presenter.
 */
#include "ads/display/GADSKStoreProductViewControllerDelegate.h"

#include "ads/display/GADOverlayProxy.h"
#include "platform/sim/Device.h"

std::shared_ptr<GADSKStoreProductViewControllerDelegate> GADSKStoreProductViewControllerDelegate::sharedInstance() {
    return Device::require("GADSKStoreProductViewControllerDelegate").shared<GADSKStoreProductViewControllerDelegate>();
}

bool GADSKStoreProductViewControllerDelegate::productViewControllerDidFinish(
    const std::shared_ptr<SKStoreProductViewController>& page) {
    if (auto proxy = GADOverlayProxy::overlayProxyForViewController(page)) {
        proxy->relinquishScreenWithCompletion(nullptr);
    } else if (auto presenting = page ? page->presentingViewController() : nullptr) {
        // Without a page or a presenter nothing is dismissed.
        presenting->dismissViewControllerAnimated(true);
    }
    return true;
}
