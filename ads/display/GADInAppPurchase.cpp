/*
 * Carries a product identifier and a quantity, and reports how the purchase ended to a list of
 * reporting URLs. A call to reportPurchaseStatus stores the status, fills each URL template from
 * the object's current fields and from app, device and session data, and hands the results to the
 * click trackers on the main thread. A successful purchase also asks the ad's screen to give way.
 * Product and quantity therefore have to be set before the status is reported.
 */
#include "ads/display/GADInAppPurchase.h"

#include "ads/display/GADViewController.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/loading/GADClickTrackerCollection.h"
#include "ads/loading/GADRequest.h"
#include "ads/measurement/GADSession.h"
#include "platform/foundation/NSStringFormat.h"

GADInAppPurchase::GADInAppPurchase(const std::shared_ptr<GADViewController>& viewController)
    : adViewController_(viewController) {}

bool GADInAppPurchase::quantityIsValid(long quantity) { return quantity >= 1 && quantity <= 10; }

std::string GADInAppPurchase::stringForStatus(int status) {
    switch (status) {
        case kGADInAppPurchaseStatusSuccess: return "success";
        case kGADInAppPurchaseStatusCancel: return "cancel";
        case kGADInAppPurchaseStatusInvalidProduct: return "invalid product";
        default: return "error";
    }
}

// The range check runs on the long, before the narrowing cast, so a huge value cannot wrap into a
// valid one. Out-of-range input is stored as 0, not clamped: 10 stays 10, 11 becomes 0.
void GADInAppPurchase::setQuantity(long quantity) { quantity_ = quantityIsValid(quantity) ? static_cast<int>(quantity) : 0; }

std::string GADInAppPurchase::description() const {
    const std::string pieces = std::string() + "\n  " + "productID: %@," + "\n  " + "quantity: %ld";
    // Formatting takes two passes: the doubled percent signs survive this one as "%@" and "%p", so
    // the next call's arguments must follow the order class name, address, product, quantity.
    const std::string format = stringWithFormat("<%%@: %%p>(%@)", pieces);
    return stringWithFormat(format, className(), static_cast<const void*>(this),
                            productID_, static_cast<long>(quantity_));
}

void GADInAppPurchase::reportPurchaseStatus(int status) {
    if (status == kGADInAppPurchaseStatusSuccess) {
        // Held weakly, so a pending block does not keep the screen alive; if it is gone by then,
        // nothing happens.
        std::weak_ptr<GADViewController> weak = adViewController_;
        GADRunOnMainThread([weak] {
            if (auto screen = weak.lock()) screen->relinquishScreenWithCompletion(nullptr);
        });
    }
    // Must be set before the loop, because the expansion reads purchaseStatus_ for "status".
    purchaseStatus_ = status;
    std::vector<std::string> urls;
    for (const auto& format : reportingURLStringFormats_) urls.push_back(expandedURLStringForURLStringFormat(format));
    pingReportingURLStrings(urls);
}

std::string GADInAppPurchase::expandedURLStringForURLStringFormat(const std::string& format) const {
    auto application = GADApplication::sharedInstance();
    std::vector<std::pair<std::string, std::string>> parameters;
    // Without a product there is no "sku" entry at all; "sessionid" and "osversion" are likewise
    // left out when absent.
    if (productID_) parameters.emplace_back("sku", *productID_);
    parameters.emplace_back("quantity", std::to_string(quantity_));
    parameters.emplace_back("status", std::to_string(purchaseStatus_));
    if (auto session = application->currentSession()) parameters.emplace_back("sessionid", session->uniqueID());
    parameters.emplace_back("appid", application->mainBundleIdentifier());
    parameters.emplace_back("appversion", application->version());
    if (auto os = GADDevice::sharedInstance()->systemVersion()) parameters.emplace_back("osversion", *os);
    parameters.emplace_back("sdkversion", GADRequest::sdkVersion());
    parameters.emplace_back("timestamp", std::to_string(application->timeSinceFirstAdRequestInMilliseconds()));
    // Escaped: a product identifier holding "&", "#" or a blank would
    // otherwise forge parameters or cut the report short.
    return gad_fillURLTemplate(format, parameters);
}

void GADInAppPurchase::pingReportingURLStrings(const std::vector<std::string>& urlStrings) const {
    Array urls;
    // The block captures its own copy of the list and not this object, which may be gone when it
    // runs.
    for (const auto& u : urlStrings) urls.push_back(Value(u));
    // The click trackers live on the main thread; a host may report from anywhere.
    GADRunOnMainThread([urls] { GADClickTrackerCollection::sharedInstance()->trackURLs(urls, false); });
}
