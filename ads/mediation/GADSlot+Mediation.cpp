// The slot's side of mediation. Without adapters a waterfall has nothing to
// run, so a mediation response ends as one without a usable adapter.
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADMAdManager.h"

void GADSlot::processMediationAdResponse(const std::shared_ptr<GADAd>& ad) {
    auto keep = selfPtr();
    if (responseDelegateEndedRoad(ad, true)) return;
    const long code = ad->mediationDelegate() ? GADRequestErrorCodeMediationNoFill
                                              : GADRequestErrorCodeInvalidMediationResponse;
    didFailToReceiveAdWithErrorShouldCancelPendingActions(GADRequestError::errorWithCodeRequest(code, loadingRequest_),
                                                          false);
}

bool GADSlot::changeAdTypeTo(const std::shared_ptr<GADAdType>& type) {
    const bool bannerSlot = adType_ && !adType_->isInterstitial();
    const bool bannerType = type && !type->isInterstitial();
    return bannerSlot && bannerType && mediationManager_->changeAdTypeTo(type);
}

void GADSlot::presentMediatedInterstitialFromRootViewController(const std::shared_ptr<UIViewController>&) {
    // Without a waterfall no mediated interstitial can be ready to show.
}

std::optional<std::string> GADSlot::adNetworkClassName() const {
    // Without a waterfall no mediated network can have delivered the ad.
    if (state_ == 6 && !isMediating()) return "GADMAdapterVozodoReRidAds";
    return std::nullopt;
}
