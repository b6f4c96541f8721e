// The slot's load states, the steps that move them, the one failure road,
// the page's answers and what the owners are told.
#include "ads/display/GADAdView.h"
#include "ads/display/GADMRAIDInterceptor.h"
#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADMobileAds.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADAdFetcher.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADCSI.h"
#include "platform/avfoundation/AVAudioSession.h"
#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/uikit/UIApplication.h"

namespace {

Value now() { return GADAbsoluteTime::absoluteTimeInMilliseconds(); }

}  // namespace

std::shared_ptr<GADCSITimeRecorder> GADSlot::loadRecorder() {
    return GADCSI::sharedInstance()->timeRecorderForAction("load_ad_ios");
}

// Moves the load on and settles what hangs on the state: interception, the load timeout, the
// controller and the observers. Repeating the current state does nothing, and 8 is final, so no
// late answer can bring the slot back.
void GADSlot::setState(int state) {
    if (state == state_ || state_ == 8) return;
    // One enable per load, given back however the load ends (failed, shown,
    // invalidated; cancelLoad and destruction give it back too), so another
    // slot's load in flight keeps interception on. The reset to 0 inside a
    // load (a fetched ad taking over) keeps it.
    if (state_ == 0 && state == 2) {
        // Taken only on the step from 0 to 2, so a load must start from 0 to gain an enable.
        holdInterceptionEnable(true);
    } else if (state == 1 || state >= 6) {
        holdInterceptionEnable(false);
    }
    // Set before the observers are told, so that they read the new value.
    state_ = state;
    // A load that ended, or a slot that is gone, waits for nothing more.
    if (state == 1 || state == 6 || state == 7 || state == 8) disarmLoadTimeout();
    if (state == 8) withdrawFromController();
    // Not while the slot is being destroyed: nobody can observe it then.
    if (auto me = weak_from_this().lock()) NSDidChangeValueForKey(me, "state");
}

// The flag lets repeated calls pass without effect, keeping enables and disables in pairs. A load
// that goes to 7 and then 8 asks to let go twice, but only the first call disables.
void GADSlot::holdInterceptionEnable(bool hold) {
    if (holdsInterceptionEnable_ == hold) return;
    holdsInterceptionEnable_ = hold;
    if (hold) {
        GADMRAIDInterceptor::enableCanInitWithRequest();
    } else {
        GADMRAIDInterceptor::disableCanInitWithRequest();
    }
}

// A new number comes first: loadingPageStarted compares it with the numbers on the ad view and its
// delegate, so a page from the load before no longer counts as this load's.
void GADSlot::willRequestAdURL() {
    ++loadNumber_;
    setState(2);
    // willFetchAdContent reads this snapshot for the request time and sequence number.
    applicationStatistics_ = GADApplication::sharedInstance()->nextRequestStatisticsDictionaryForSlot(selfPtr());
}

void GADSlot::didFailToRetrieveSDKCoreWithError(const NSError& error) {
    setState(1);
    adFailedToReceiveContentWithError(error);
}

void GADSlot::willLoadAdHTMLInWebView() {
    // Marks the ad view's page as this load's. It must be set before the HTML is loaded, as
    // processStandardAdResponse does; loadingPageStarted also waits for the delegate to carry the
    // same number.
    adViewPageLoad_ = loadNumber_;
    willStartAdRendering();
}

void GADSlot::willFetchAdContent() {
    setState(4);
    const auto& stats = loadingAd_ ? loadingAd_->statistics() : nullptr;
    if (!stats) return;
    const Dictionary snapshot = applicationStatistics_.value_or(Dictionary{});
    auto currts = snapshot.find("currts");
    stats->setObjectForKeyedSubscript(currts != snapshot.end() ? currts->second : now(), "treq");
    stats->setObjectForKeyedSubscript(now(), "tfetch");
    if (adUnitID_) stats->setObjectForKeyedSubscript(Value(*adUnitID_), "slotid");
    if (auto seq = snapshot.find("seq_num"); seq != snapshot.end()) stats->setObjectForKeyedSubscript(seq->second, "seq_num");
}

void GADSlot::didFetchAdContent() {
    if (loadingAd_ && loadingAd_->statistics()) loadingAd_->statistics()->setObjectForKeyedSubscript(now(), "tresponse");
    const auto& app = GADApplication::sharedInstance()->statistics();
    // loadAdURLWithParameters counts buffered and offline answers under these three keys; a
    // fetched ad starts the count again from 0.
    for (const char* key : {"oar", "bas_on", "bas_off"}) app->setObjectForKeyedSubscript(Value(0), key);
}

void GADSlot::willProcessMediationResponse() {
    if (loadingAd_ && loadingAd_->statistics())
        loadingAd_->statistics()->setObjectForKeyShouldNotifyDelegate(Value(true), "ismediation", true);
    setState(4);
}

// The order is stop, end, tell: work in flight is cut off first, then the state becomes 7, and the
// owner hears last. Without an error given, code 11 is reported.
void GADSlot::didFailToReceiveAdWithErrorShouldCancelPendingActions(const std::optional<NSError>& error,
                                                                    bool cancelPendingActions) {
    // Held because the owner may let go of the slot when it is told.
    auto keep = selfPtr();
    if (cancelPendingActions) {
        this->cancelPendingActions();
    } else {
        // The refresh stays, but nothing of the failed load may go on: an
        // answer still on its way would give the load a second outcome.
        if (adFetcher_) adFetcher_->cancel();
        withdrawFromController();
    }
    didReceiveInvalidAd();
    adFailedToReceiveContentWithError(error ? *error : GADRequestError::errorWithCode(11).error());
}

// Timings are cancelled rather than ended, so a failed load adds no durations. The owner is not
// told here; that is left to the caller.
void GADSlot::didReceiveInvalidAd() {
    if (auto r = loadRecorder()) {
        r->cancelTimingVariableWithNameKey("awr_ios", adRenderingKey_);
        r->cancelTimingVariableWithNameKey("ttc_ios", totalTimeKey_);
    }
    GADCSI::sharedInstance()->sendReport();
    setState(7);
    loadingAd_ = nullptr;
    GADApplication::sharedInstance()->didNotSendAdStatistics(pendingAdStatistics_);
}

// Counterpart of didReceiveInvalidAd: the same two timings are ended and kept, and the statistics
// taken by requestParameters are cleared instead of being given back.
void GADSlot::didReceiveValidAd() {
    if (auto r = loadRecorder()) {
        r->endTimingVariableWithNameKey("awr_ios", adRenderingKey_);
        r->endTimingVariableWithNameKey("ttc_ios", totalTimeKey_);
    }
    GADCSI::sharedInstance()->sendReport();
    setState(6);
    pendingAdStatistics_.clear();
}

void GADSlot::didLoadAdHTMLInWebView() {
    // The argument refers to loadingAd_ itself, which finishedLoadingAdResponse sets to null, so
    // that method must be done with its parameter before then. From here on the ad is in ad_.
    finishedLoadingAdResponse(loadingAd_);
    if (adView_) adView_->setTouched(false);
    // One reading serves both the ad and the slot, so the two times agree.
    const Value loaded = now();
    if (ad_ && ad_->statistics()) ad_->statistics()->setObjectForKeyShouldNotifyDelegate(loaded, "tload", true);
    timeLastLoaded_ = loaded.unsignedIntegerValue();
    postVolumeNotification();
}

// Each call raises "pimp", but pingImpressionURLs empties the ad's list as it sends, so a repeat
// does not ping the same URLs again.
void GADSlot::didMakeAdImpression() {
    GADApplication::sharedInstance()->statistics()->incrementNumberForKeyShouldNotifyDelegate("pimp", false);
    pingImpressionURLs();
    setViewHasMadeImpression(true);
    startActiveViewReportingIfEnabled();
}

void GADSlot::willLeaveAppDueToClick() {
    if (ad_ && ad_->statistics()) ad_->statistics()->setObjectForKeyedSubscript(Value(true), "pclb");
}

// Sends a response down the road for its type; a native ad takes the standard one. The rendering
// timing started here is closed by didReceiveValidAd or didReceiveInvalidAd, and only standard and
// custom rendering responses are timed.
void GADSlot::processAdResponse(const std::shared_ptr<GADAd>& ad) {
    if (!ad) return;
    const auto type = ad->responseType();
    if (type == GADAd::Standard || type == GADAd::CustomRendering) {
        if (auto r = loadRecorder()) {
            r->endTimingVariableWithNameKey("arf_ios", adResponseKey_);
            r->endTimingVariableWithNameKey("nwl_ios", netWorkLatencyKey_);
            r->startTimingVariableWithNameKey("awr_ios", adRenderingKey_);
        }
    }
    // Runs before the new ad is handled, as it closes the Active View reporting and the swipe
    // state left by the ad before.
    willProcessAd();
    switch (type) {
    case GADAd::Standard:
    case GADAd::Native: processStandardAdResponse(ad); break;
    case GADAd::Mediation: processMediationAdResponse(ad); break;
    case GADAd::CustomRendering: processCustomRenderingAdResponse(ad); break;
    default: break;
    }
}

// --- The page's answers ---

long GADSlot::requestedAdType() {
    auto d = slotDelegate();
    return d ? d->slotOwnerAdType() : 0;
}

void GADSlot::loadAdURLWithParameters(const Dictionary& parameters) {
    awaitingController_ = false;
    didReceiveAdURL();
    // The key alone marks a failure, whatever its value.
    if (parameters.count("errors")) {
        didFailToReceiveAdWithErrorShouldCancelPendingActions(GADRequestError::errorWithCodeRequest(0, loadingRequest_),
                                                              false);
        return;
    }
    const auto& stats = GADApplication::sharedInstance()->statistics();
    auto scenario = parameters.find("request_scenario");
    const std::string* name = scenario == parameters.end() ? nullptr : scenario->second.string();
    const std::string text = name ? *name : std::string();
    // An offline answer can count twice: "offline_buffer" raises both "bas_off" and "oar",
    // "offline_empty" only "oar", and "online_buffer" only "bas_on". A missing or non-text
    // scenario counts nowhere.
    if (text == "offline_buffer") stats->incrementNumberForKeyShouldNotifyDelegate("bas_off", false);
    if (text == "offline_empty" || text == "offline_buffer") {
        stats->incrementNumberForKeyShouldNotifyDelegate("oar", false);
        stats->setObjectForKeyedSubscript(stats->objectForKeyedSubscript("seq_num"), "losn");
    } else if (text == "online_buffer") {
        stats->incrementNumberForKeyShouldNotifyDelegate("bas_on", false);
    }
    auto ad = std::make_shared<GADAd>();
    auto url = parameters.find("url");
    if (url != parameters.end() && url->second.string()) ad->setAdURL(NSURL::URLWithString(*url->second.string()));
    loadAdHeaders(ad, std::nullopt);
}

void GADSlot::invalidJavaScriptRequest() {
    awaitingController_ = false;
    didFailToReceiveAdWithErrorShouldCancelPendingActions(GADRequestError::errorWithCodeRequest(0, loadingRequest_),
                                                          false);
}

// Unlike invalidJavaScriptRequest this ends in state 1, not 7, and reports code 2 without a
// request.
void GADSlot::failedJavaScriptFile() {
    awaitingController_ = false;
    didFailToRetrieveSDKCoreWithError(GADRequestError::errorWithCodeRequest(2, nullptr));
}

// --- What the owners are told ---

void GADSlot::adFailedToReceiveContentWithError(const NSError& error) {
    if (auto d = adLoadDelegate()) d->slotDidFailToLoadAdContentWithError(selfPtr(), error);
}

void GADSlot::adFinishedLoadingContent() {
    if (ad_ && ad_->swipeToViewControllerConfigurations()) scheduleSwipeToViewControllerChecker();
    if (auto d = adLoadDelegate()) d->slotFinishedLoadingAdContent(selfPtr());
}

void GADSlot::adWillPresentScreen() {
    if (auto d = adEventDelegate()) d->slotWillPresentScreen(selfPtr());
}

void GADSlot::adWillDismissScreen() {
    if (auto d = adEventDelegate()) d->slotWillDismissScreen(selfPtr());
}

// The owner hears of the dismissal first; then a reload put off by setAdTypeAndReloadRequest runs.
// If another full screen is still up, the reload waits for a later dismissal.
void GADSlot::adDidDismissScreen() {
    auto keep = selfPtr();
    if (auto d = adEventDelegate()) d->slotDidDismissScreen(keep);
    if (reloadAfterFullScreen_ && !isFullScreenPresented()) reloadForAdType();
}

void GADSlot::adWillLeaveApplication() {
    GADApplication::sharedInstance()->willLeaveApplicationDueToClickOnAd(ad_);
    if (auto d = adEventDelegate()) d->slotWillLeaveApplication(selfPtr());
}

void GADSlot::willProcessAd() {
    finishActiveViewReporting();
    unscheduleSwipeToViewControllerChecker();
    disableSwipeToViewController();
    swipeableStoreProductViewController_.reset();
}

// Only a fluid ad's measured size is passed on. For any other ad the given size is replaced by the
// one in the ad's custom size string.
void GADSlot::updateContentSize(CGSize size) {
    const auto& shown = ad_ ? ad_ : loadingAd_;
    if (!(shown && shown->isFluid())) size = GADCGSizeFromSizeString(ad_ ? ad_->customAdSizeString() : std::nullopt);
    if (auto d = slotDelegate()) d->slotContentSizeDidChange(selfPtr(), size);
}

// --- Orientation notices ---

void GADSlot::beginListeningToDeviceOrientationChangeEvent() {
    if (isListeningToDeviceOrientationChangeEvent_) return;
    // Tells observers the orientation as it is now, since the system notice comes only with the
    // next change.
    didChangeDeviceOrientation();
    isListeningToDeviceOrientationChangeEvent_ = true;
    std::weak_ptr<GADSlot> weak = selfPtr();
    NSNotificationCenter::defaultCenter().addObserver(selfPtr(), [weak](const NSNotification&) {
        if (auto s = weak.lock()) s->didChangeDeviceOrientation();
    }, UIApplicationDidChangeStatusBarOrientationNotification);
}

void GADSlot::endListeningToDeviceOrientationChangeEvent() {
    if (!isListeningToDeviceOrientationChangeEvent_) return;
    isListeningToDeviceOrientationChangeEvent_ = false;
    // A slot being destroyed: its observations lapse with it.
    if (weak_from_this().expired()) return;
    auto& center = NSNotificationCenter::defaultCenter();
    center.removeObserver(selfPtr(), UIApplicationDidChangeStatusBarOrientationNotification);
    // Also drops the observer that MRAIDAdDidLoad added, so a later page does not get each notice
    // twice.
    center.removeObserver(selfPtr(), kCreativeOrientationChangedNotification, selfPtr());
}

void GADSlot::addCreativeOrientationChangeObserver(const std::shared_ptr<NSObject>& observer,
                                                   NSNotificationCenter::Handler handler) {
    // The slot is passed as the sender to match, so notices of the same name from other slots do
    // not reach this observer.
    NSNotificationCenter::defaultCenter().addObserver(observer, std::move(handler), kCreativeOrientationChangedNotification,
                                                      selfPtr());
}

void GADSlot::didChangeDeviceOrientation() {
    NSNotificationCenter::defaultCenter().postNotificationName(kCreativeOrientationChangedNotification, selfPtr());
}

// --- Audio ---

void GADSlot::postVolumeNotification() {
    if (!adView_) return;
    auto session = AVAudioSession::sharedInstance();
    adView_->postJSNotificationUserInfo(
        "volume", Dictionary{{"app_volume", Value(static_cast<double>(GADMobileAds::sharedInstance()->clampedApplicationVolume()))},
                             {"device_volume", Value(static_cast<double>(session->outputVolume()))},
                             {"port_names", Value(GADDevice::sharedInstance()->audioRoutePortNames())}});
}

bool GADSlot::shouldChangeAudioSessionCategoryTo(const std::string& category) {
    auto d = slotDelegate();
    // With no owner, or an owner that gives no answer, the change is allowed.
    return d ? d->slotShouldChangeAudioSessionCategoryTo(selfPtr(), category).value_or(true) : true;
}
