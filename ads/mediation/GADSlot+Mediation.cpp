// The slot's side of mediation: a mediation response becomes a
// configuration that the slot's waterfall works through.
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADMAdManager.h"
#include "ads/mediation/GADMAdNetworkConnector.h"
#include "ads/mediation/GADMAdapterVozodoReRidAds.h"
#include "ads/mediation/GADMConfig.h"
#include "platform/foundation/NSStringFormat.h"

// Each way out before the configuration exists either leaves the response to
// responseDelegateEndedRoad or reports a failure, so the waterfall starts only with a parsed
// configuration. The willProcess call comes before parsing and finishedLoadingAdResponse after it,
// so a bad body triggers the first but not the second.
void GADSlot::processMediationAdResponse(const std::shared_ptr<GADAd>& ad) {
    // Holds the slot for the whole call, since the reports below may make its owner let go of it.
    auto keep = selfPtr();
    if (responseDelegateEndedRoad(ad, true)) return;
    if (!ad->mediationDelegate()) {
        didFailToReceiveAdWithErrorShouldCancelPendingActions(
            GADRequestError::errorWithCodeCustomMessage(GADRequestErrorCodeInvalidMediationResponse,
                                                        "Current class not set up for processing mediation.")
                .error(),
            false);
        return;
    }
    willProcessMediationResponse();
    // A body that is no JSON object makes the configuration fail with code 7.
    const Value document = gad_decodedJSONObjectError(ad->adHTML().value_or("")).value_or(Value());
    NSError error;
    auto config = GADMConfig::initWithAppKeyConfigDict(adUnitID(), document, &error);
    if (!config) {
        didFailToReceiveAdWithErrorShouldCancelPendingActions(error, false);
        return;
    }
    finishedLoadingAdResponse(ad);
    // Overwritten only when the ad carries a size; otherwise the size already stored decides
    // below.
    if (ad->customAdSizeString()) newAdSize_ = GADCGSizeFromSizeString(ad->customAdSizeString());
    const bool bannerSlot = adType_ && !adType_->isInterstitial();
    auto requested = adType_;
    // A banner slot asks for the size the response named, even if it was set up with another: a
    // slot made for 320 by 50 that is told 300 by 250 requests the latter. One non-zero side is
    // enough to switch. Interstitial slots keep their own type.
    if (bannerSlot && (newAdSize_.width != 0 || newAdSize_.height != 0))
        requested = GADAdType::bannerAdTypeForSize(GADAdSizeForCGSize(newAdSize_));
    // An unusable configured type is replaced by the requested one, so the consistency check that
    // follows compares the request with itself and can fail only on a missing type or an invalid
    // banner size.
    if (!config->adType() || !config->adType()->isValid()) {
        GADLogger::sharedInstance()->logPublicMessage(stringWithFormat(
            "Warning: mediated ad type is unknown or invalid. Resetting type to %@.", requested));
        config->setAdType(requested);
    }
    // The per-network time-outs bound the waterfall from here on.
    disarmLoadTimeout();
    requestAdWithTypeMediationConfig(requested, config);
    if (bannerSlot) {
        // The interval is set before the timer is scheduled, and only for banners; an interstitial
        // is not reloaded from here.
        setReloadInterval(config->refreshInterval());
        scheduleAdReloadTimer();
    }
}

void GADSlot::requestAdWithTypeMediationConfig(const std::shared_ptr<GADAdType>& type,
                                               const std::shared_ptr<GADMConfig>& config) {
    // Stored before the check, because hasConsistentMediationConfigForAdType reads the configured
    // type from this field.
    mediationConfiguration_ = config;
    // On a mismatch the check has already reported the failure, so all that is left is to schedule
    // the reload.
    if (hasConsistentMediationConfigForAdType(type)) mediationManager_->mediateForAdTypeConfig(type, config);
    else scheduleAdReloadTimer();
}

// Reports the failure itself when it returns false, so a caller must not report it again. The two
// null tests come first because the later branches dereference both types. Only the kind of ad is
// compared, not the banner sizes: a 320 by 50 request passes against a 300 by 250 configuration,
// while either of them against an interstitial ends in the incompatible type code.
bool GADSlot::hasConsistentMediationConfigForAdType(const std::shared_ptr<GADAdType>& type) {
    auto configured = mediationConfiguration_ ? mediationConfiguration_->adType() : nullptr;
    long code = 0;
    std::string message;
    if (!type) {
        code = GADRequestErrorCodeInvalidRequest;
        message = stringWithFormat("Invalid requested GADAdType: %@.", nullptr);
    } else if (!configured) {
        code = GADRequestErrorCodeInvalidMediationResponse;
        message = stringWithFormat("Invalid mediation configuration GADAdType: %@.", nullptr);
    } else if (type->isInterstitial() && !configured->isInterstitial()) {
        code = GADRequestErrorCodeIncompatibleAdType;
        message = stringWithFormat("Unable to request an interstitial when mediation configuration was for %@.",
                                   GADAdSizeDescription(configured->adSize()));
    } else if (!type->isInterstitial() && configured->isInterstitial()) {
        code = GADRequestErrorCodeIncompatibleAdType;
        message = stringWithFormat("Unable to request %@ when mediation configuration was for an interstitial.",
                                   GADAdSizeDescription(type->adSize()));
    } else if (!type->isInterstitial() && !GADAdSizeIsValid(type->adSize())) {
        // Reached only when both are banners; an interstitial's size is not examined.
        code = GADRequestErrorCodeIncompatibleAdType;
        message = stringWithFormat("Unable to request ad with invalid size: %@.", GADAdSizeDescription(type->adSize()));
    } else {
        return true;
    }
    didFailToReceiveAdWithErrorShouldCancelPendingActions(GADRequestError::errorWithCodeCustomMessage(code, message).error(),
                                                          false);
    return false;
}

std::shared_ptr<UIViewController> GADSlot::viewControllerForPresentingModalView() {
    auto owner = slotDelegate();
    // A missing owner and an owner without a controller both come out as nullptr.
    return owner ? owner->rootViewController().value_or(nullptr) : nullptr;
}

bool GADSlot::changeAdTypeTo(const std::shared_ptr<GADAdType>& type) {
    const bool bannerSlot = adType_ && !adType_->isInterstitial();
    const bool bannerType = type && !type->isInterstitial();
    // The manager is asked only for a change from banner to banner; with an interstitial or no
    // type on either side the answer is false and nothing changes.
    return bannerSlot && bannerType && mediationManager_->changeAdTypeTo(type);
}

bool GADSlot::presentMediatedInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) {
    // The order matters: the manager is reached only while the slot is mediating and holds an
    // interstitial, and its own answer is then the result.
    return isMediating() && adType_ && adType_->isInterstitial() &&
           mediationManager_->presentInterstitialFromRootViewController(root);
}

// Gives no name in any state but 6. Past that, an ad that did not come through mediation is
// credited to the built-in adapter's class, and a mediated one to the class in the network
// configuration of the connector that received it.
std::optional<std::string> GADSlot::adNetworkClassName() const {
    if (state_ != 6) return std::nullopt;
    if (!isMediating()) return GADMAdapterVozodoReRidAds::kClassName;
    auto received = mediationManager_->receivedConnector();
    if (!received || !received->networkConfig()) return std::nullopt;
    return received->networkConfig()->adapterClass();
}
