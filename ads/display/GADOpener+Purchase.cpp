/*
 * Fills in a purchase object and hands it to the ad's slot, if the opener permits the action.
 */
#include "ads/display/GADInAppPurchase.h"
#include "ads/display/GADOpener.h"
#include "ads/display/GADViewController.h"
#include "ads/loading/GADSlot.h"

void GADOpener::openInAppPurchaseQuantityReportingURLStringFormats(const std::string& productID, long quantity,
                                                                   const std::vector<std::string>& reportingURLFormats) {
    if (!shouldPerformOpenAction()) return;
    // A success closes the ad's screen, when the ad has one of the library's own.
    auto purchase = std::make_shared<GADInAppPurchase>(std::dynamic_pointer_cast<GADViewController>(viewController()));
    // Product, quantity and reporting formats are set before the hand-over, so the slot receives a
    // complete purchase.
    purchase->setProductID(productID);
    purchase->setQuantity(quantity);
    purchase->setReportingURLStringFormats(reportingURLFormats);
    if (auto s = slot()) s->didReceiveInAppPurchase(purchase);
    didOpenInApp();
}
