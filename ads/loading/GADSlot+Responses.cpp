// What the slot does with a response in hand and with the clicks and
// impressions of the ad it shows.
#include "ads/display/GADAdView.h"
#include "ads/display/GADAdViewDelegate.h"
#include "ads/display/GADNotification.h"
#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/loading/GADAdNetworkJavaScriptAdViewDelegate.h"
#include "ads/loading/GADClickTrackerCollection.h"
#include "ads/loading/GADOpaqueSignals.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADMAdManager.h"
#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/NSValue.h"
#include "platform/uikit/UIScrollView.h"

namespace {

// The ad server's own domains when the server has sent no list.
constexpr const char* kBuiltInAdDomains = ".vozodo.com,.vozodoads.com,.vozodoservices.com";

bool isZero(CGSize s) { return s.width == 0 && s.height == 0; }

Array urlArray(const GADURLSet& urls) {
    Array out;
    for (const auto& url : urls) out.emplace_back(url);
    return out;
}

}  // namespace

// --- Standard responses ---

bool GADSlot::responseDelegateEndedRoad(const std::shared_ptr<GADAd>& ad, bool mediated) {
    auto responder = adResponseDelegate();
    if (!responder) return false;
    NSError error;
    const bool process = mediated ? responder->slotShouldProcessMediatedAdResponseError(selfPtr(), ad, &error)
                                  : responder->slotShouldProcessAdResponseError(selfPtr(), ad, &error);
    if (!error.domain.empty()) {
        didFailToReceiveAdWithErrorShouldCancelPendingActions(error, false);
        return true;
    }
    if (!process) {
        didReceiveValidAd();
        return true;
    }
    return false;
}

void GADSlot::processStandardAdResponse(const std::shared_ptr<GADAd>& ad) {
    auto keep = selfPtr();
    if (responseDelegateEndedRoad(ad, false)) return;
    loadingAd_ = ad;
    setReloadInterval(ad->reloadInterval());
    scheduleAdReloadTimer();
    if (ad->customAdSizeString()) {
        newAdSize_ = adType_ && adType_->isInterstitial() ? CGSizeZero : GADCGSizeFromSizeString(ad->customAdSizeString());
    }
    if (adView_) adView_->scrollView()->setScrollEnabled(ad->isScrollEnabled());
    const std::string html =
        stringByTrimmingCharactersInSet(ad->adHTML().value_or(""), NSCharacterSet::whitespaceAndNewlineCharacterSet());
    if (html.empty()) {
        didFailToReceiveAdWithErrorShouldCancelPendingActions(GADRequestError::errorWithCodeRequest(1, loadingRequest_),
                                                              false);
        return;
    }
    if (!adView_) return;
    // A load after an ad-network-script ad gets the ordinary delegate back,
    // whose finished page completes the load.
    if (std::dynamic_pointer_cast<GADAdNetworkJavaScriptAdViewDelegate>(adViewDelegate_)) {
        adViewDelegate_ = GADBannerAdViewDelegate::initWithSlot(keep);
    }
    if (adViewDelegate_) adView_->setDelegate(adViewDelegate_);
    adView_->setAdDebugDialog(ad->debugDialog());
    willLoadAdHTMLInWebView();
    adView_->loadHTMLStringBaseURL(html, ad->adBaseURL());
    setViewForAdUsingView(adView_);
}

void GADSlot::finishedLoadingAdResponse(const std::shared_ptr<GADAd>& ad) {
    ad_ = ad;
    shownAd_ = ad;
    if (ad) ad->setFilledRequest(loadingRequest_);
    loadingAd_ = nullptr;
    setViewHasMadeImpression(false);
    finishActiveViewReporting();
}

// --- The view and the server's size ---

void GADSlot::setViewForAdUsingView(const std::shared_ptr<UIView>& view) {
    auto keep = selfPtr();
    auto owner = slotDelegate();
    if (owner) owner->slotDidReceiveAdView(keep, view);
    if (isZero(newAdSize_)) return;
    const GADAdSize size = GADAdSizeForCGSize(newAdSize_);
    const auto valid = owner ? owner->validAdSizes() : std::nullopt;
    if (owner && valid && validateAdResponseWithAdSizeAndValidAdSizes(size, valid)) {
        const CGSize current = adType_ ? GADAdSizeToCGSize(adType_->adSize()) : CGSizeZero;
        if (current.width != newAdSize_.width || current.height != newAdSize_.height)
            owner->slotWillResizeToAdSize(keep, size);
        owner->setAdSizeAndReload(size, false);
        if (view && view == adView_) {
            if (auto bounds = owner->bounds()) adView_->setFrame(*bounds);
        }
    }
    newAdSize_ = CGSizeZero;
}

bool GADSlot::validateAdResponseWithAdSizeAndValidAdSizes(GADAdSize size, const std::optional<Array>& validAdSizes) {
    if (!validAdSizes) return false;
    for (const Value& entry : *validAdSizes) {
        GADAdSize candidate = GADAdSizeUnboxValue(entry.objectAs<NSValue>());
        if (GADAdSizeIsEqual(candidate, kGADAdSizeInvalid)) continue;
        if (GADAdSizeIsEqual(candidate, size)) return true;
    }
    return false;
}

// --- Custom rendering ---

void GADSlot::processCustomRenderingAdResponse(const std::shared_ptr<GADAd>& ad) {
    reloadable_ = false;
    deactivateReloadTimer();
    // The host renders from here on, at its own pace.
    disarmLoadTimeout();
    pendingCustomRenderingAd_ = ad;
    if (placement()) renderPendingCustomRenderingAd();
}

void GADSlot::setPlacement(const std::shared_ptr<NSObject>& placement) {
    placement_ = placement;
    if (adView_) adView_->didMoveToPlacement(placement);
    if (pendingCustomRenderingAd_ && placement) renderPendingCustomRenderingAd();
}

void GADSlot::renderPendingCustomRenderingAd() {
    auto keep = selfPtr();
    auto shown = ad_;
    auto shownBefore = shownAd_;
    auto pending = std::move(pendingCustomRenderingAd_);
    pendingCustomRenderingAd_ = nullptr;
    finishedLoadingAdResponse(pending);
    NSError error;
    std::optional<bool> rendered;
    if (auto owner = slotDelegate()) rendered = owner->slotNotifyPublisherToRenderCustomRenderingAdError(keep, pending, &error);
    if (rendered == true) return;
    ad_ = shown;
    shownAd_ = shownBefore;
    adFailedToReceiveContentWithError(
        !error.domain.empty() ? error
                  : GADRequestError::errorWithCodeCustomMessage(12, "Custom rendered ad could not be rendered by delegate.")
                        .error());
    // The load is over: without this the slot would count as loading for
    // ever and refuse every later request.
    didReceiveInvalidAd();
}

// --- Ad type ---

void GADSlot::setAdTypeAndReloadRequest(const std::shared_ptr<GADAdType>& type, bool reload) {
    if (adType_ && type && adType_->isEqual(type)) return;
    if (!adType_ && !type) return;
    adType_ = type;
    // Under a screen the size is taken now, but the ad the person is looking
    // at (an expanded or resized ad is this slot's own ad view) stays until
    // the last screen goes; then one load serves every change made meanwhile.
    // A screen that is going still holds it until its owner has heard it go:
    // hosts lay out as the ad's view comes back, after the screen's own
    // record has ended but before the dismissal is told.
    const bool held = reload && (isFullScreenPresented() || intermission());
    if (reload && !held && isZero(newAdSize_) && adView_) adView_->hideForSizeChange();
    if (isMediating()) {
        if (changeAdTypeTo(type)) return;
        if (auto owner = slotDelegate()) owner->slotDidReceiveAdView(selfPtr(), nullptr);
    }
    if (held) {
        reloadAfterFullScreen_ = true;
    } else if (reload) {
        reloadForAdType();
    }
}

void GADSlot::reloadForAdType() {
    reloadAfterFullScreen_ = false;
    if (isZero(newAdSize_) && adView_) adView_->hideForSizeChange();
    cancelPendingActions();
    if (slotHasAttemptedAnAdRequestAtLeastOnce_) loadNextRequestWithAutoRefresh(false);
}

// --- Clicks and impressions ---

bool GADSlot::isVozodoAdURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return false;
    const auto host = url->host();
    if (!host) return false;
    std::string list = NSUserDefaults::standardUserDefaults()->stringForKey("/vozodo/ads/as_domains");
    if (list.empty()) list = kBuiltInAdDomains;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string domain = list.substr(start, end - start);
        if (host->size() >= domain.size() && host->compare(host->size() - domain.size(), domain.size(), domain) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::shared_ptr<GADAd> GADSlot::adOfPage() const {
    if (loadingPageStarted() && loadingAd_) return loadingAd_;
    return ad_ ? ad_ : shownAd_;
}

bool GADSlot::loadingPageStarted() const {
    // Handed to the ad view is not yet shown: until the page starts there,
    // the page on show (and what it asks) is still the ad's before.
    return state_ == 5 && adViewPageLoad_ == loadNumber_ && adViewDelegate_ &&
           adViewDelegate_->pageLoad() == loadNumber_;
}

std::shared_ptr<NSURL> GADSlot::gestureClickURLWithURL(const std::shared_ptr<NSURL>& url) {
    if (!url) return url;
    if (GADNotification::isNotificationURL(*url) || url->absoluteString() == "about:blank") return url;
    const auto clicked = adOfPage();
    if (auto ticket = gad_impressionTicket(*url); ticket && clicked && clicked->statistics())
        clicked->statistics()->setObjectForKeyedSubscript(Value(*ticket), "pit");
    const auto query = url->query();
    if (!query || query->empty() || !isVozodoAdURL(url)) return url;
    const auto ai = gad_parameterValueForKey(*url, "ai");
    if (!ai || ai->empty()) return url;
    std::string signal;
    if (GADOpaqueSignalsFillClickParameter(*ai, signal) != 1) return url;
    auto signed_ = gad_appendQueryValueForKey(*url, std::nullopt, signal);
    return signed_ ? signed_ : url;
}

void GADSlot::adWasClicked() {
    GADApplication::sharedInstance()->incrementTotalAdClickCount();
    const auto clicked = adOfPage();
    if (!clicked || !clicked->statistics()) return;
    clicked->statistics()->setObjectForKeyedSubscript(GADAbsoluteTime::absoluteTimeInMilliseconds(), "tclickcurr");
    clicked->statistics()->incrementNumberForKeyShouldNotifyDelegate("pcc", true);
}

void GADSlot::pingClickURLs() {
    if (const auto clicked = adOfPage())
        GADClickTrackerCollection::sharedInstance()->trackURLs(urlArray(clicked->clickURLs()), false);
    if (auto owner = slotDelegate()) owner->slotDidReceiveAdClick(selfPtr());
}

void GADSlot::pingImpressionURLs() {
    if (!ad_) return;
    Array urls = urlArray(ad_->impressionURLs());
    ad_->removeAllImpressionURLs();
    GADClickTrackerCollection::sharedInstance()->trackURLs(urls, false);
}

void GADSlot::pingManualTrackingURLs() {
    if (!ad_) return;
    Array urls = urlArray(ad_->manualImpressionURLs());
    ad_->removeAllManualImpressionURLs();
    GADClickTrackerCollection::sharedInstance()->trackURLs(urls, false);
}

