#include "ads/loading/GADSlot.h"

#include <stdlib.h>

#include <algorithm>

#include "ads/display/GADAdView.h"
#include "ads/display/GADAdViewActiveViewReporter.h"
#include "ads/display/GADAdViewDelegate.h"
#include "ads/display/GADMRAIDEventHandling.h"
#include "ads/display/GADMRAIDInterceptor.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADMobileAds.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/GADScheduler.h"
#include "ads/foundation/NSTimer+GADWeakTargetAdditions.h"
#include "ads/loading/GADRequest.h"
#include "ads/measurement/GADCSI.h"
#include "ads/measurement/GADSlotStatistics.h"
#include "ads/mediation/GADMAdManager.h"
#include "ads/mediation/GADMAdNetworkConnector.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Once-per-process steps of the class.
struct SlotClassState {
    dispatch_once_t initialize;
    dispatch_once_t testDeviceHint;
};

SlotClassState& slotClassState() { return *Device::require("GADSlot").shared<SlotClassState>(); }

// The supported-orientations mask an "_orientation" extra asks for; 0 for none.
std::uint32_t orientationMask(const Dictionary& extras) {
    auto it = extras.find("_orientation");
    const std::string* value = it == extras.end() ? nullptr : it->second.string();
    if (value && *value == "p") return 6;
    if (value && *value == "l") return 24;
    return 0;
}

}  // namespace

// --- Creation and destruction ---

GADSlot::GADSlot(CGRect frame) {
    dispatch_once(slotClassState().initialize, [] {
        GADRunOnMainThread([] { GADApplication::sharedInstance()->runEarlyActivities(); });
    });
    adView_ = GADAdView::create(frame);
    GADCSI::sharedInstance()->recordTimestampForLabel("native:view_create");
    adType_ = GADAdType::interstitialAdType();
    slotStats_ = GADSlotStatistics::create();
    mediationManager_ = std::make_shared<GADMAdManager>();
    activeViewMonitoredView_ = adView_;
    CSIIdentifier_ = static_cast<std::int32_t>(arc4random());
    const std::string id = std::to_string(CSIIdentifier_);
    adResponseKey_ = "arf_ios" + id;
    netWorkLatencyKey_ = "nwl_ios" + id;
    adRenderingKey_ = "awr_ios" + id;
    totalTimeKey_ = "ttc_ios" + id;
}

void GADSlot::setUp() {
    auto slot = selfPtr();
    std::weak_ptr<GADSlot> weak = slot;
    adView_->activeViewReporter()->setObserver(slot);
    adViewDelegate_ = GADBannerAdViewDelegate::initWithSlot(slot);
    adView_->setDelegate(adViewDelegate_);
    auto& center = NSNotificationCenter::defaultCenter();
    auto observe = [&](const std::string& name, void (GADSlot::*step)()) {
        center.addObserver(slot, [weak, step](const NSNotification&) {
            if (auto s = weak.lock()) ((*s).*step)();
        }, name);
    };
    observe(UIApplicationWillResignActiveNotification, &GADSlot::appWillBecomeInactive);
    observe(UIApplicationDidBecomeActiveNotification, &GADSlot::appDidBecomeActive);
    auto observeScreen = [&](const std::string& name,
                             void (GADSlot::*step)(const std::shared_ptr<NSObject>&)) {
        center.addObserver(slot, [weak, step](const NSNotification& n) {
            if (auto s = weak.lock()) ((*s).*step)(n.object);
        }, name);
    };
    observeScreen(kAdModalViewControllerWillPresentFullScreen, &GADSlot::adWillPresentFullScreen);
    observeScreen(kAdModalViewControllerDidDismissFullScreen, &GADSlot::adDidRelinquishFullScreen);
    observe(GADMobileAdsApplicationVolumeDidChangeNotification, &GADSlot::applicationVolumeDidChange);
    mediationManager_->setSlot(slot);
}

GADSlot::~GADSlot() {
    if (adFetcher_) adFetcher_->cancel();
    if (reloadTimer_) reloadTimer_->invalidate();
    if (loadTimeoutTimer_) loadTimeoutTimer_->invalidate();
    if (swipeChecker_) swipeChecker_->stop();
    // Observations hold the slot weakly and lapse with it; the rest needs the
    // device it lived on.
    if (!Device::current()) return;
    MRAIDAdDidUnload();
    invalidate();
    holdInterceptionEnable(false);
    if (mediationManager_) {
        // The shown and the asked networks stop talking to a slot that is gone.
        mediationManager_->cancel();
        mediationManager_->setSlot(nullptr);
    }
    if (!pendingAdStatistics_.empty()) GADApplication::sharedInstance()->didNotSendAdStatistics(pendingAdStatistics_);
}

std::string GADSlot::description() const {
    return stringWithFormatArgs("<%@: %p>\nad unit ID:%@",
                                {FormatArg(className()), FormatArg(static_cast<const void*>(this)), FormatArg(adUnitID_)});
}

void GADSlot::setAdUnitID(std::optional<std::string> adUnitID) {
    adUnitID_ = std::move(adUnitID);
    if (slotStats_ && adUnitID_) slotStats_->setIdentifier(*adUnitID_);
}

void GADSlot::setLoadingRequest(const std::shared_ptr<GADRequest>& request) {
    loadingRequest_ = request ? request->copy() : nullptr;
}

void GADSlot::setNextRequest(const std::shared_ptr<GADRequest>& request) {
    nextRequest_ = request ? request->copy() : nullptr;
}

void GADSlot::setReloadInterval(double seconds) { reloadInterval_ = seconds >= 1 ? seconds : 0; }

// --- The load road ---

void GADSlot::loadRequest(const std::shared_ptr<GADRequest>& request) {
    setNextRequest(request);
    loadNextRequestWithAutoRefresh(false);
}

void GADSlot::loadNextRequestWithAutoRefresh(bool autoRefresh) {
    auto keep = selfPtr();
    if (auto key = adKeyDelegate()) key->cacheViewHierarchyInformationForSlot(keep);
    GADDevice::sharedInstance()->updateDynamicParameters();
    if (auto r = loadRecorder()) {
        r->startTimingVariableWithNameKey("arf_ios", adResponseKey_);
        r->startTimingVariableWithNameKey("ttc_ios", totalTimeKey_);
    }
    slotHasAttemptedAnAdRequestAtLeastOnce_ = true;
    const bool busy = isMakingRequest();
    const Gate gate = requestGate(nextRequest_);
    if (gate != Gate::Open) {
        // A refresh that meets a load still running tries again later rather
        // than ending the refresh for good.
        if (autoRefresh && busy && state_ != 8) scheduleAdReloadTimer();
        // The owner's load waits for the application rather than telling no
        // one: its owner would stay loading for good. A refresh does not
        // wait: the application's return arms the timer again.
        if (!autoRefresh && gate == Gate::AppAway) loadWhenAppIsActive();
        return;
    }
    // A load made now replaces one still waiting for the application (made
    // as it came back, before its return was announced).
    loadOnReturn_ = nullptr;
    cancelLoad();
    // This load is the one a size changed under a screen was waiting for.
    reloadAfterFullScreen_ = false;
    willRequestAdURL();
    if (!nextRequest_) nextRequest_ = GADRequest::request();
    setLoadingRequest(nextRequest_);
    if (auto d = slotDelegate()) d->slotWillLoadAdWithRequest(keep, loadingRequest_);
    hasAutoRefreshed_ = autoRefresh;
    dispatch_once(slotClassState().testDeviceHint, [this] {
        auto device = GADDevice::sharedInstance();
        const std::string identifier = device->isSimulator() ? std::string(kGADSimulatorID) : device->deviceIdentifier();
        bool listed = false;
        if (const auto& devices = loadingRequest_->testDevices())
            for (const auto& d : *devices) listed = listed || (d.string() && *d.string() == identifier);
        if (!listed) logRequestTestAdInstructions();
    });
    armLoadTimeout();

    const Dictionary extras = loadingRequest_->networkExtrasAdditionalParameters().value_or(Dictionary{});
    const std::uint32_t mask = orientationMask(extras);
    auto adEntry = extras.find("_ad");
    auto urlEntry = extras.find("_requestUrl");
    std::shared_ptr<GADAd> shortcut;
    if (adEntry != extras.end()) {
        if (auto given = adEntry->second.objectAs<GADAd>()) {
            shortcut = given;
        } else if (const Dictionary* d = adEntry->second.dictionary()) {
            shortcut = adType_ && adType_->isInterstitial() ? std::shared_ptr<GADAd>(GADInterstitialAd::initWithDictionary(*d))
                                                            : std::shared_ptr<GADAd>(GADBannerAd::initWithDictionary(*d));
        }
    }
    if (shortcut) {
        if (mask) shortcut->setSupportedOrientations(mask);
        auto headers = extras.find("_adHeaders");
        std::optional<Dictionary> adHeaders;
        if (headers != extras.end() && headers->second.dictionary()) adHeaders = *headers->second.dictionary();
        loadAdHeaders(shortcut, adHeaders);
    } else if (auto url = urlEntry != extras.end() ? urlEntry->second.objectAs<NSURL>() : nullptr) {
        GADMRAIDInterceptor::allow();
        auto ad = std::make_shared<GADAd>();
        ad->setAdURL(url);
        if (mask) ad->setSupportedOrientations(mask);
        loadAdHeaders(ad, std::nullopt);
    } else {
        awaitingController_ = true;
        GADSDKCoreController::sharedInstance()->buildAdURL(keep);
    }
}

bool GADSlot::shouldMakeRequest(const std::shared_ptr<GADRequest>& request) {
    return requestGate(request) == Gate::Open;
}

GADSlot::Gate GADSlot::requestGate(const std::shared_ptr<GADRequest>& request) {
    if (state_ == 8) return Gate::Shut;
    if (isMakingRequest()) {
        auto d = slotDelegate();
        if (!(d && d->slotShouldPreemptInProgressRequest(selfPtr()).value_or(false))) return Gate::Shut;
    }
    if (auto d = slotDelegate()) {
        if (d->slotShouldLoadRequest(selfPtr(), request) == false) {
            adFailedToReceiveContentWithError(GADRequestError::errorWithCodeRequest(0, request));
            return Gate::Shut;
        }
    }
    if (!GADApplication::sharedInstance()->isAppActive()) return Gate::AppAway;
    return GADDevice::sharedInstance()->OSIsSupported() ? Gate::Open : Gate::Shut;
}

void GADSlot::loadWhenAppIsActive() {
    // Its own owner of the wait: the slot's own observation of the
    // application's return must stay. The wait holds the slot weakly and
    // goes with it.
    if (!loadOnReturn_) loadOnReturn_ = std::make_shared<NSObject>();
    std::weak_ptr<GADSlot> weak = selfPtr();
    GADApplication::runWhenAppIsActive(loadOnReturn_, [weak] {
        if (auto s = weak.lock()) s->loadNextRequestWithAutoRefresh(false);
    });
}

bool GADSlot::isMakingRequest() const { return !(state_ == 0 || state_ == 1 || state_ == 6 || state_ == 7); }

void GADSlot::logRequestTestAdInstructions() {
    auto device = GADDevice::sharedInstance();
    const char* format = "To get test ads on this device, call: request.testDevices = @[ %@ ];";
    std::string message;
    if (device->isSimulator()) {
        message = stringWithFormat(format, "kGADSimulatorID");
    } else if (auto identifier = device->deviceIdentifier(); !identifier.empty()) {
        message = stringWithFormat(format, "@\"" + identifier + "\"");
    } else {
        message = "Advertising tracking may be disabled. To get test ads on this device, enable advertising tracking.";
    }
    GADLogger::sharedInstance()->logPublicMessage(message);
}

void GADSlot::loadAdHeaders(const std::shared_ptr<GADAd>& ad, const std::optional<Dictionary>& headers) {
    auto keep = selfPtr();
    awaitingController_ = false;
    mediationManager_->cancel();
    if (adFetcher_) adFetcher_->cancel();
    resetRequestState();
    loadingAd_ = ad;
    willFetchAdContent();
    if (!ad) {
        // No ad from the page: a requester of an unknown ad type, or a
        // "fetched_ad" that is not an ad.
        didFailToReceiveAdWithErrorShouldCancelPendingActions(GADRequestError::errorWithCodeRequest(11, loadingRequest_),
                                                              false);
        return;
    }
    if (ad->hasAdNetworkJavaScript()) {
        loadAdNetworkJavaScriptRequest(ad);
        return;
    }
    if (!(adType_ && adType_->isInterstitial()) && std::dynamic_pointer_cast<GADBannerAd>(ad)) {
        newAdSize_ = ad->size().size;
        setReloadInterval(ad->reloadInterval());
    }
    adFetcher_ = std::make_shared<GADAdFetcher>();
    adFetcher_->fetchRemainingContentForAdHeadersDelegateRequestError(ad, headers, keep, loadingRequest_);
}

void GADSlot::resetRequestState() {
    if (ad_) {
        if (auto handler = ad_->MRAIDEventHandler()) handler->MRAIDAdDidUnload();
    }
    ad_ = nullptr;
    resetState();
}

// --- Refresh ---

void GADSlot::scheduleAdReloadTimer() {
    deactivateReloadTimer();
    if (!reloadable_ || !slotHasAttemptedAnAdRequestAtLeastOnce_ || !(reloadInterval_ > 0)) return;
    // Nothing refreshes under a screen: whoever asks meanwhile (a load or a
    // failure ending, the application coming back) waits for its dismissal,
    // which arms the timer.
    if (isFullScreenPresented()) return;
    std::weak_ptr<GADSlot> weak = selfPtr();
    reloadTimer_ = gad_scheduledTimerWithTimeInterval(reloadInterval_, false, 0, [weak](NSTimer&) {
        if (auto s = weak.lock()) s->reloadCurrentRequest();
    });
}

void GADSlot::deactivateReloadTimer() {
    if (reloadTimer_) reloadTimer_->invalidate();
    reloadTimer_ = nullptr;
}

void GADSlot::reloadCurrentRequest() {
    if (!reloadable_) return;
    auto d = slotDelegate();
    if (d && d->slotShouldReloadCurrentRequest(selfPtr()).value_or(false)) {
        loadNextRequestWithAutoRefresh(true);
    } else {
        scheduleAdReloadTimer();
    }
}

// --- The load's time limit ---

void GADSlot::armLoadTimeout() {
    disarmLoadTimeout();
    std::weak_ptr<GADSlot> weak = selfPtr();
    loadTimeoutTimer_ = gad_scheduledTimerWithTimeInterval(GADSDKCoreController::kAnswerTimeoutSeconds, false, 0,
                                                           [weak](NSTimer&) {
                                                               if (auto s = weak.lock()) s->loadTimedOut();
                                                           });
}

void GADSlot::disarmLoadTimeout() {
    if (loadTimeoutTimer_) loadTimeoutTimer_->invalidate();
    loadTimeoutTimer_ = nullptr;
}

void GADSlot::loadTimedOut() {
    loadTimeoutTimer_ = nullptr;
    if (state_ < 2 || state_ > 5) return;
    didFailToReceiveAdWithErrorShouldCancelPendingActions(GADRequestError::errorWithCodeRequest(5, loadingRequest_), true);
}

void GADSlot::withdrawFromController() {
    if (!awaitingController_) return;
    awaitingController_ = false;
    GADSDKCoreController::sharedInstance()->cancelBuildAdURL(this);
}

// --- Fetcher answers ---

void GADSlot::adFetcherDidFetchAd(const std::shared_ptr<GADAdFetcher>& fetcher, const std::shared_ptr<GADAd>& ad) {
    if (fetcher != adFetcher_) return;
    auto keep = selfPtr();
    didFetchAdContent();
    processAdResponse(ad);
}

void GADSlot::adFetcherDidFailToFetchAdWithErrorResponseCode(const std::shared_ptr<GADAdFetcher>& fetcher,
                                                             const std::shared_ptr<GADAd>& ad, const NSError& error,
                                                             unsigned long) {
    if (fetcher != adFetcher_) return;
    auto keep = selfPtr();
    // An ad the server sent no interval for stops the refresh; code 13 (a
    // response the library refused) keeps the current one.
    if (error.code != 13) setReloadInterval(ad ? ad->reloadInterval() : 0);
    didFailToReceiveAdWithErrorShouldCancelPendingActions(error, false);
}

// --- Cancellation ---

void GADSlot::cancelLoad() {
    mediationManager_->cancel();
    if (adFetcher_) adFetcher_->cancel();
    adFetcher_ = nullptr;
    loadingAd_ = nullptr;
    // A creative handed to the ad view but not started there goes with its load.
    if (adView_ && state_ == 5) adView_->dropPageNotStarted();
    disarmLoadTimeout();
    withdrawFromController();
    holdInterceptionEnable(false);
    resetState();
}

void GADSlot::cancelPendingActions() {
    deactivateReloadTimer();
    cancelLoad();
    mediationManager_->cancel();
}

void GADSlot::cancelPendingAndFutureActions() {
    loadOnReturn_ = nullptr;
    cancelPendingActions();
    slotDelegate_.reset();
    reloadable_ = false;
    deactivateReloadTimer();
    invalidateState();
}

void GADSlot::invalidate() {
    adViewDelegate_ = nullptr;
    if (auto view = std::move(adView_)) {
        view->setDelegate(nullptr);
        GADRunOnMainThread([view] { view->removeFromSuperview(); });
    }
    activeViewMonitoredView_ = nullptr;
    invalidateState();
}

// --- Application, window and full-screen events ---

void GADSlot::appWillBecomeInactive() {
    deactivateReloadTimer();
    sampleActiveView();
}

void GADSlot::appDidBecomeActive() {
    scheduleAdReloadTimer();
    sampleActiveView();
}

void GADSlot::adWillPresentFullScreen(const std::shared_ptr<NSObject>& screen) {
    noteFullScreen(screen, true);
    deactivateReloadTimer();
    // A refresh already under way would put its ad into the view the person
    // is looking at (an expanded ad is this slot's own ad view) and arm the
    // timer under the screen. It is dropped: the dismissal arms the timer, so
    // the next refresh comes a full interval after the screen goes, as when
    // none was under way. A creative already going into the ad view is past
    // saving and finishes; one only handed over (a tap's message on the ad
    // on show came first) is dropped with its load.
    const bool creativeInAdView = loadingPageStarted() || (loadingAd_ && loadingAd_->hasAdNetworkJavaScript());
    if (hasAutoRefreshed_ && isMakingRequest() && !creativeInAdView) cancelLoad();
}

void GADSlot::adDidRelinquishFullScreen(const std::shared_ptr<NSObject>& screen) {
    noteFullScreen(screen, false);
    if (reloadAfterFullScreen_ && !isFullScreenPresented() && !intermission() && !isOwnNetworksScreen(screen))
        return reloadForAdType();
    // While a takeover of this slot's own, or its own network's screen, is
    // still ending, its end makes the load a size change owes, once the
    // owner heard of the dismissal; the timer stands in should it never end.
    scheduleAdReloadTimer();
}

bool GADSlot::isOwnNetworksScreen(const std::shared_ptr<NSObject>& screen) const {
    auto connector = std::dynamic_pointer_cast<GADMAdNetworkConnector>(screen);
    // A connector still showing posts its screen's end on evidence alone (the
    // network never reported it): no dismissal will follow to wait for.
    return connector && connector->adManager() == mediationManager_ && !connector->isShowing();
}

void GADSlot::noteFullScreen(const std::shared_ptr<NSObject>& screen, bool up) {
    // Every screen the library shows is announced by an object (its
    // controller, or a network's connector); one told without one is only
    // the timer's stop and start. One entry per screen however often it is
    // announced; a screen gone without its dismissal holds nothing up.
    if (!screen) return;
    std::erase_if(fullScreensUp_, [&](const std::weak_ptr<NSObject>& entry) {
        auto shown = entry.lock();
        return !shown || shown == screen;
    });
    if (up) fullScreensUp_.push_back(screen);
}

bool GADSlot::isFullScreenPresented() const {
    return std::any_of(fullScreensUp_.begin(), fullScreensUp_.end(),
                       [](const std::weak_ptr<NSObject>& entry) { return !entry.expired(); });
}

void GADSlot::bannerDidMoveToWindow(const std::shared_ptr<UIWindow>& window) {
    if (window) {
        startActiveViewMonitoring();
        return;
    }
    sampleActiveView();
    stopActiveViewMonitoring();
    NSNotificationCenter::defaultCenter().postNotificationName(kGADSlotDidLeaveWindowNotification, selfPtr());
}

void GADSlot::interstitialViewWillAppear() { startActiveViewMonitoring(); }

void GADSlot::interstitialViewWillDisappear() {
    sampleActiveView();
    stopActiveViewMonitoring();
}
