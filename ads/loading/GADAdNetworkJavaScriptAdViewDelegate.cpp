/*
 * Takes an ad network's script page from HTML to a shown or failed ad. GADSlot hands the HTML to
 * its ad view with a fresh delegate, and the first finished load starts a repeating check for
 * visible content instead of reporting success. The load then ends when content renders, when too
 * many checks find the page blank, or when the page navigates to a passback address. The flags and
 * the check count are not reset here, so a delegate serves one load.
 */
#include "ads/loading/GADAdNetworkJavaScriptAdViewDelegate.h"

#include "ads/display/GADAdView.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/Device.h"

// A null `passbackURL` is allowed: isPassbackRequest then recognises the "passback" scheme alone.
std::shared_ptr<GADAdNetworkJavaScriptAdViewDelegate> GADAdNetworkJavaScriptAdViewDelegate::initWithSlotPassbackURL(
    const std::shared_ptr<GADSlot>& slot, const std::shared_ptr<NSURL>& passbackURL) {
    auto d = std::make_shared<GADAdNetworkJavaScriptAdViewDelegate>();
    d->setUpWithSlot(slot, nullptr);
    d->passbackURL_ = passbackURL;
    return d;
}

GADAdNetworkJavaScriptAdViewDelegate::~GADAdNetworkJavaScriptAdViewDelegate() {
    // A check left running would fire for ever with nobody to hear it.
    if (Device::current()) stopRenderingTimer();
}

// The scheme alone is enough for a match; otherwise both host and path must match passbackURL_.
// The query and scheme take no part in that second test, so a network may append parameters to its
// address.
bool GADAdNetworkJavaScriptAdViewDelegate::isPassbackRequest(const std::shared_ptr<NSURLRequest>& request) const {
    const auto& url = request ? request->URL() : nullptr;
    if (!url) return false;
    if (gad_isSchemeEqualToString(*url, "passback", false)) return true;
    if (!passbackURL_) return false;
    const auto host = passbackURL_->host();
    return host && gad_isHostEqualToString(*url, *host, false) &&
           gad_isEquivalentToURLString(passbackURL_->path(), url->path());
}

std::optional<bool> GADAdNetworkJavaScriptAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<GADAdView>& adView, const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type) {
    if (!request || !request->URL()) return false;
    if (!isPassbackRequest(request)) return GADBannerAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(adView, request, type);
    wasPassbackReceived_ = true;
    // Comes before the test of the load below, so a passback that is otherwise ignored still ends
    // the checks.
    stopRenderingTimer();
    // The network gives up only the load its page belongs to, and only while
    // that load runs: a passback after the ad showed or the check gave up, or
    // while a later load runs, changes nothing (not even the refresh).
    auto s = slot();
    if (!s || !pageSpeaksForLoadInProgress()) return false;
    s->didFailToReceiveAdWithErrorShouldCancelPendingActions(
        GADRequestError::errorWithCodeCustomMessage(1, "Passback URL received.").error(), true);
    s->scheduleAdReloadTimer();
    return false;
}

void GADAdNetworkJavaScriptAdViewDelegate::adViewDidFinishLoad(const std::shared_ptr<GADAdView>& adView) {
    // A web page can finish loading more than once. Only the first finish may start the check,
    // because a second start would overwrite the timer field and leave the first timer running.
    if (renderingCheckHasStarted_ || wasPassbackReceived_ || !pageSpeaksForLoadInProgress()) return;
    renderingCheckHasStarted_ = true;
    if (auto s = slot()) s->willLoadAdHTMLInWebView();
    // The base class is not told of the finish here; adViewDidRenderContent does that once
    // something shows.
    startRenderingTimerForAdView(adView);
}

void GADAdNetworkJavaScriptAdViewDelegate::startRenderingTimerForAdView(const std::shared_ptr<GADAdView>& adView) {
    adViewRenderedChecker_ = std::make_shared<GADAdViewRenderedChecker>();
    adViewRenderedChecker_->setAdView(adView);
    adViewRenderedChecker_->setDelegate(std::static_pointer_cast<GADAdNetworkJavaScriptAdViewDelegate>(shared_from_this()));
    // The timer keeps the checker, as a target timer keeps its target.
    auto checker = adViewRenderedChecker_;
    // The run loop owns the scheduled timer, so the field can be weak. The first check comes 0.2 s
    // from now, not at once.
    checkRenderingTimer_ = NSTimer::scheduledTimerWithTimeInterval(
        kRenderCheckInterval, true, [checker](NSTimer&) { checker->checkIsContentRenderedInAdView(); });
}

void GADAdNetworkJavaScriptAdViewDelegate::stopRenderingTimer() {
    if (adViewRenderedChecker_) {
        // The timer's closure still holds the checker after the field is cleared, so the checker
        // is cut off from the view and this object first.
        adViewRenderedChecker_->setAdView(nullptr);
        adViewRenderedChecker_->setDelegate(nullptr);
        adViewRenderedChecker_ = nullptr;
    }
    if (auto timer = checkRenderingTimer_.lock()) timer->invalidate();
    checkRenderingTimer_.reset();
}

void GADAdNetworkJavaScriptAdViewDelegate::adViewDidRenderContent(const std::shared_ptr<GADAdView>& adView) {
    auto self = std::static_pointer_cast<GADAdNetworkJavaScriptAdViewDelegate>(shared_from_this());
    // Capturing `self` keeps the delegate alive until the block has run.
    GADRunOnMainThread([self, adView] {
        self->stopRenderingTimer();
        // Names the base version on purpose: this class's override would return at once, since
        // renderingCheckHasStarted_ is already true.
        self->GADBannerAdViewDelegate::adViewDidFinishLoad(adView);
    });
}

void GADAdNetworkJavaScriptAdViewDelegate::adViewDidFailToRenderContent(const std::shared_ptr<GADAdView>& adView) {
    // A load that already ended (a page's cancel, the slot's time limit)
    // waits for nothing more.
    if (!pageSpeaksForLoadInProgress()) {
        stopRenderingTimer();
        return;
    }
    // Blank checks 1 to 100 return here and leave the timer running; number 101 goes on to fail
    // the load.
    if (++checkRenderingCount_ < kRenderCheckLimit) return;
    stopRenderingTimer();
    adViewDidFailLoadWithError(adView, GADRequestError::errorWithCodeCustomMessage(1, "Ad check timed out.").error());
}

void GADSlot::loadAdNetworkJavaScriptRequest(const std::shared_ptr<GADAd>& ad) {
    // Holds the slot for the whole call, even if a failure callback drops its other owners.
    auto keep = selfPtr();
    if (!ad->adHTML() || ad->adHTML()->empty()) {
        didFailToReceiveAdWithErrorShouldCancelPendingActions(
            GADRequestError::errorWithCodeCustomMessage(2, "Empty ad HTML.").error(), true);
        scheduleAdReloadTimer();
        return;
    }
    auto delegate = GADAdNetworkJavaScriptAdViewDelegate::initWithSlotPassbackURL(keep, ad->adNetworkPassbackURL());
    adViewDelegate_ = delegate;
    if (!adView_) return;
    adView_->setDelegate(delegate);
    // Set before the load begins, so a callback that arrives during the call below already finds
    // this load's number.
    adViewPageLoad_ = loadNumber_;
    adView_->loadHTMLStringBaseURL(*ad->adHTML(), ad->adBaseURL());
}
