#include "ads/formats/GADRewardBasedVideoAd.h"

#include "ads/display/GADAdReward.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/NSError+GADInternalErrorAdditions.h"
#include "ads/foundation/NSTimer+GADWeakTargetAdditions.h"
#include "ads/foundation/NSURLRequest+GADNSURLRequestUtilities.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADRequest.h"
#include "ads/mediation/GADExtras.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Device.h"

std::shared_ptr<GADRewardBasedVideoAd> GADRewardBasedVideoAd::sharedInstance() {
    return Device::current()->shared<GADRewardBasedVideoAd>();
}

GADRewardBasedVideoAd::~GADRewardBasedVideoAd() {
    // A private instance that goes mid-fetch leaves no fetch behind. (The
    // SDK-core controller holds a requester it still owes an answer, so none
    // goes while waiting for the page.)
    if (adFetcher_) adFetcher_->cancel();
    if (interstitial_) interstitial_->setDelegate(nullptr);
    disarmLoadTimeout();
    if (presentingWatchTimer_) presentingWatchTimer_->invalidate();
}

// --- Loading ---

void GADRewardBasedVideoAd::loadRequestWithAdUnitIDUserID(const std::shared_ptr<GADRequest>& request,
                                                          const std::optional<std::string>& adUnitID,
                                                          const std::optional<std::string>& userID) {
    if (requestInProgress_) {
        GADLogger::sharedInstance()->logPublicMessage("Ignoring request. Another request is already in progress.");
        return;
    }
    receivedAd_ = nullptr;
    requestInProgress_ = true;
    ready_ = false;
    // Else a page that never answers keeps the load in progress, and every
    // later load is refused.
    disarmLoadTimeout();
    std::weak_ptr<GADRewardBasedVideoAd> weak = selfPtr();
    loadTimeoutTimer_ = gad_scheduledTimerWithTimeInterval(GADSDKCoreController::kAnswerTimeoutSeconds, false, 0,
                                                           [weak](NSTimer&) {
                                                               if (auto ad = weak.lock()) ad->loadTimedOut();
                                                           });
    // Nothing is asked for while the application is away: the ask waits for
    // its return, within the time limit.
    if (!fetchOnReturn_) fetchOnReturn_ = std::make_shared<NSObject>();
    GADApplication::runWhenAppIsActive(fetchOnReturn_, [weak, request, adUnitID, userID] {
        auto ad = weak.lock();
        if (!ad || !ad->requestInProgress_) return;
        ad->fetchAdForRequestWithAdUnitIDUserID(request, adUnitID, userID);
    });
}

void GADRewardBasedVideoAd::disarmLoadTimeout() {
    if (loadTimeoutTimer_) loadTimeoutTimer_->invalidate();
    loadTimeoutTimer_ = nullptr;
}

void GADRewardBasedVideoAd::loadTimedOut() {
    loadTimeoutTimer_ = nullptr;
    if (!requestInProgress_) return;
    auto keep = selfPtr();
    fetchOnReturn_ = nullptr;
    // Whatever is still under way is withdrawn, so no late answer counts.
    GADSDKCoreController::sharedInstance()->cancelBuildAdURL(this);
    if (adFetcher_) adFetcher_->cancel();
    adFetcher_ = nullptr;
    if (interstitial_ && interstitial_ != shownInterstitial_) {
        interstitial_->setDelegate(nullptr);
        interstitial_ = nullptr;
    }
    failedToLoadAdWithError(GADRequestError::errorWithCodeRequest(GADRequestErrorCodeTimeout, request_));
}

void GADRewardBasedVideoAd::fetchAdForRequestWithAdUnitIDUserID(const std::shared_ptr<GADRequest>& request,
                                                                const std::optional<std::string>& adUnitID,
                                                                const std::optional<std::string>& userID) {
    // As a slot does, a load without a request uses a plain one.
    request_ = request ? request : GADRequest::request();
    userID_ = userID;
    adUnitID_ = adUnitID;
    const Dictionary extras = request_->networkExtrasAdditionalParameters().value_or(Dictionary{});
    auto given = extras.find("_ad");
    if (given != extras.end() && given->second.dictionary()) {
        auto ad = GADAd::initWithDictionary(*given->second.dictionary());
        if (ad->adHTML()) {
            // Headers of any other kind are no headers.
            std::optional<Dictionary> headers;
            if (auto h = extras.find("_adHeaders"); h != extras.end() && h->second.dictionary()) {
                headers = *h->second.dictionary();
            }
            loadAdHeaders(ad, headers);
            return;
        }
        if (ad->adURL()) {
            loadAdURLWithParameters(Dictionary{{"url", Value(ad->adURL()->absoluteString())}});
            return;
        }
    }
    GADSDKCoreController::sharedInstance()->buildAdURL(selfPtr());
}

std::optional<Dictionary> GADRewardBasedVideoAd::requestParameters() {
    Dictionary parameters = request_ ? request_->parameters() : Dictionary{};
    if (userID_) parameters["rbv_user_id"] = *userID_;
    if (adUnitID_) parameters["slotname"] = *adUnitID_;
    parameters["rbv"] = "1";
    if (requestID_) parameters["request_id"] = *requestID_;
    parameters["format"] = "reward_mb";
    return parameters;
}

void GADRewardBasedVideoAd::startFetch(const std::function<bool(GADAdFetcher&, NSError*)>& start) {
    auto keep = selfPtr();
    if (adFetcher_) adFetcher_->cancel();
    adFetcher_ = std::make_shared<GADAdFetcher>();
    auto fetcher = adFetcher_;
    NSError error;
    if (!start(*fetcher, &error)) {
        if (adFetcher_ == fetcher) adFetcher_ = nullptr;
        failedToLoadAdWithError(error);
    }
}

void GADRewardBasedVideoAd::loadAdURLWithParameters(const Dictionary& parameters) {
    if (parameters.count("errors")) {
        failedToLoadAdWithError(GADRequestError::errorWithCodeRequest(GADRequestErrorCodeInvalidRequest, request_));
        return;
    }
    std::shared_ptr<NSURL> url;
    if (auto u = parameters.find("url"); u != parameters.end() && u->second.string()) {
        url = NSURL::URLWithString(*u->second.string());
    }
    // Without a URL there is no request: the fetcher reports a fetch of
    // nothing, which fails the load.
    auto request = gad_requestForURL(url, std::nullopt, std::nullopt, std::nullopt);
    std::weak_ptr<GADAdFetcherDelegate> delegate = weakSelf<GADRewardBasedVideoAd>();
    startFetch([&](GADAdFetcher& fetcher, NSError* error) {
        return fetcher.fetchRequestURLDelegateError(request, delegate, error);
    });
}

void GADRewardBasedVideoAd::loadAdHeaders(const std::shared_ptr<GADAd>& ad, const std::optional<Dictionary>& headers) {
    std::weak_ptr<GADAdFetcherDelegate> delegate = weakSelf<GADRewardBasedVideoAd>();
    if (!ad) {
        failedToLoadAdWithError(gad_errorWithCode(GADInternalErrorCodeInvalidResponse, "Invalid ad response."));
        return;
    }
    startFetch([&](GADAdFetcher& fetcher, NSError* error) {
        return fetcher.fetchRemainingContentForAdHeadersDelegateRequestError(ad, headers, delegate, request_, error);
    });
}

void GADRewardBasedVideoAd::invalidJavaScriptRequest() {
    failedToLoadAdWithError(
        GADRequestError::errorWithCodeCustomMessage(GADRequestErrorCodeInvalidRequest, "Request object configured wrong.")
            .error());
}

void GADRewardBasedVideoAd::failedJavaScriptFile() {
    failedToLoadAdWithError(
        GADRequestError::errorWithCodeCustomMessage(GADRequestErrorCodeNetworkError, "No network connection.").error());
}

void GADRewardBasedVideoAd::adFetcherDidFetchAd(const std::shared_ptr<GADAdFetcher>& fetcher,
                                                const std::shared_ptr<GADAd>& ad) {
    if (fetcher != adFetcher_) return;  // a fetch given up on
    receivedAd_ = ad;
    adFetcher_ = nullptr;
    loadAd(ad);
}

void GADRewardBasedVideoAd::adFetcherDidFailToFetchAdWithErrorResponseCode(const std::shared_ptr<GADAdFetcher>& fetcher,
                                                                           const std::shared_ptr<GADAd>&,
                                                                           const NSError& error, unsigned long) {
    if (fetcher != adFetcher_) return;
    adFetcher_ = nullptr;
    failedToLoadAdWithError(error);
}

void GADRewardBasedVideoAd::loadAd(const std::shared_ptr<GADAd>& ad) {
    switch (ad ? ad->responseType() : GADAd::None) {
        case GADAd::Standard:
            loadInterstitialWithAd(ad);
            break;
        case GADAd::Mediation:
            processMediationAd(ad);
            break;
        default:
            failedToLoadAdWithError(gad_errorWithCode(GADInternalErrorCodeInvalidResponse, "Invalid ad response."));
            break;
    }
}

void GADRewardBasedVideoAd::loadInterstitialWithAd(const std::shared_ptr<GADAd>& ad) {
    if (!ad->adHTML() || !ad->adBaseURL()) {
        failedToLoadAdWithError(gad_errorWithCode(GADInternalErrorCodeInvalidResponse, "Invalid ad response received."));
        return;
    }
    // The private interstitial's slot shows this very ad without fetching
    // it again; the preload cache keys no request that carries one. Read
    // once, the extras leave the request: the ad keeps a copy of the request
    // that filled it, which must not hold the ad in turn.
    auto extras = std::make_shared<GADExtras>();
    extras->setAdditionalParameters(Dictionary{
        {"_ad", Value(ad)},
        {"_adHeaders", Value(ad->responseHeaders().value_or(Dictionary{}))},
        {"_useOnce", Value(true)},
    });
    auto request = GADRequest::request();
    request->registerAdNetworkExtras(extras);
    loadInterstitialWithAdRequest(request);
}

void GADRewardBasedVideoAd::loadInterstitialWithAdRequest(const std::shared_ptr<GADRequest>& request) {
    // An interstitial still on screen keeps its delegate: its video start,
    // reward and close are still to come.
    if (interstitial_ && interstitial_ != shownInterstitial_) interstitial_->setDelegate(nullptr);
    interstitial_ = GADInterstitial::initWithAdUnitID(adUnitID_);
    interstitial_->setDelegate(selfPtr());
    // An ad that came while the application is away is shown to the private
    // interstitial once it is back: its slot would refuse it silently. The
    // load's time-out still bounds the wait.
    std::weak_ptr<GADInterstitial> weakInterstitial = interstitial_;
    GADApplication::runWhenAppIsActive(interstitial_, [weakInterstitial, request] {
        if (auto interstitial = weakInterstitial.lock()) interstitial->loadRequest(request);
    });
}

// One load, one outcome: whatever reports after the load has ended (a late
// network, a page or an interstitial of a load given up) is not heard.
void GADRewardBasedVideoAd::adLoadedSuccessfully() {
    if (!requestInProgress_) return;
    auto keep = selfPtr();
    disarmLoadTimeout();
    requestInProgress_ = false;
    ready_ = true;
    if (auto d = delegate()) d->rewardBasedVideoAdDidReceiveAd(keep);
}

void GADRewardBasedVideoAd::failedToLoadAdWithError(const NSError& error) {
    if (!requestInProgress_) return;
    auto keep = selfPtr();
    disarmLoadTimeout();
    requestInProgress_ = false;
    ready_ = false;
    if (auto d = delegate()) d->rewardBasedVideoAdDidFailToLoadWithError(keep, error);
}

// --- Presenting ---

void GADRewardBasedVideoAd::presentFromRootViewController(const std::shared_ptr<UIViewController>& root) {
    if (requestInProgress_ || !ready_) return;
    // One showing at a time, whichever road each came by: the new ad stays
    // ready for a present after the close.
    if (presentingConnector_ || shownInterstitial_) return;
    auto keep = selfPtr();
    // No longer ready before the open or the call into the network: a
    // present from inside either is refused as any second present is.
    ready_ = false;
    switch (receivedAd_ ? receivedAd_->responseType() : GADAd::None) {
        case GADAd::Mediation:
            presentMediatedRewardBasedVideoAdFromViewController(root);
            break;
        case GADAd::Standard: {
            auto interstitial = interstitial_;
            if (interstitial) interstitial->presentFromRootViewController(root);
            // A presentation that never started leaves the interstitial
            // unused, and the ad as ready as it was.
            ready_ = interstitial && !interstitial->hasBeenUsed();
            break;
        }
        default:
            break;
    }
}

bool GADRewardBasedVideoAd::isShown(const std::shared_ptr<GADInterstitial>& interstitial) const {
    return interstitial && interstitial == shownInterstitial_;
}

// --- The private interstitial's callbacks ---

bool GADRewardBasedVideoAd::interstitialDidReceiveAd(const std::shared_ptr<GADInterstitial>& sender) {
    // Load outcomes count only from the current interstitial.
    if (sender == interstitial_) adLoadedSuccessfully();
    return true;
}

bool GADRewardBasedVideoAd::interstitialDidFailToReceiveAdWithError(const std::shared_ptr<GADInterstitial>& sender,
                                                                    const GADRequestError& error) {
    if (sender == interstitial_) failedToLoadAdWithError(error);
    return true;
}

bool GADRewardBasedVideoAd::interstitialWillPresentScreen(const std::shared_ptr<GADInterstitial>& sender) {
    auto keep = selfPtr();
    shownInterstitial_ = sender;
    if (auto d = delegate()) d->rewardBasedVideoAdDidOpen(keep);
    return true;
}

bool GADRewardBasedVideoAd::interstitialDidDismissScreen(const std::shared_ptr<GADInterstitial>& sender) {
    auto keep = selfPtr();
    if (isShown(sender)) {
        shownInterstitial_ = nullptr;
        // Replaced while on screen: it has said all it had to say.
        if (sender != interstitial_) sender->setDelegate(nullptr);
    }
    if (auto d = delegate()) d->rewardBasedVideoAdDidClose(keep);
    return true;
}

bool GADRewardBasedVideoAd::interstitialWillLeaveApplication(const std::shared_ptr<GADInterstitial>&) {
    auto keep = selfPtr();
    if (auto d = delegate()) d->rewardBasedVideoAdWillLeaveApplication(keep);
    return true;
}

bool GADRewardBasedVideoAd::interstitialDidReceiveAdClick(const std::shared_ptr<GADInterstitial>&) {
    auto keep = selfPtr();
    if (auto d = std::dynamic_pointer_cast<GADRewardBasedVideoAdClickDelegate>(delegate())) {
        d->rewardBasedVideoAdDidReceiveAdClick(keep);
    }
    return true;
}

void GADRewardBasedVideoAd::interstitialDidStartPlayingRewardBasedVideoAd(const std::shared_ptr<GADInterstitial>& sender) {
    // A reward is for an ad the user saw: a page not on screen plays nothing.
    if (!isShown(sender)) return;
    auto keep = selfPtr();
    if (auto d = delegate()) d->rewardBasedVideoAdDidStartPlaying(keep);
}

void GADRewardBasedVideoAd::interstitialDidRewardUserWithReward(const std::shared_ptr<GADInterstitial>& sender,
                                                                const std::shared_ptr<GADAdReward>& reward) {
    if (!isShown(sender) || !reward) return;
    auto keep = selfPtr();
    if (auto d = delegate()) d->rewardBasedVideoAdDidRewardUserWithReward(keep, reward);
}
