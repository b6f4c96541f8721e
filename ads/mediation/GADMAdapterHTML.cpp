/*
 * Shows the HTML carried in an entry's credentials in a web view and tells the connector how the
 * load went. getBannerWithSize drops the previous load, checks the credentials, builds the view
 * and starts a repeating check. The outcome then comes back through webViewIsRendered, once
 * something shows, or through the navigation filter, when the page passes back. Both share
 * reported_, so a page already answered for cannot add a no-fill. The checker and its timer are
 * set up and torn down on the main thread.
 */
#include "ads/mediation/GADMAdapterHTML.h"

#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/NSDictionary+GADAdditions.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/loading/GADAdServer.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIKitTypes.h"

GADMAdapterHTML::GADMAdapterHTML(const std::shared_ptr<GADMAdNetworkConnectorInterface>& connector)
    : connector_(connector) {}

GADMAdapterHTML::~GADMAdapterHTML() {
    // Dropped first, so nothing below can report to the connector in the name of an adapter that
    // is going away.
    connector_.reset();
    // No self here: only what needs no reference to the adapter. A check
    // left running would fire for ever with nobody to hear it; without a
    // device there is no run loop left to stop it on.
    if (webView_) webView_->setDelegate(nullptr);
    // The wait is needed: the block uses this and must be finished before the members are
    // destroyed.
    if (Device::current()) GADRunOnMainThreadAndWait([this] { stopRenderingTimer(); });
}

void GADMAdapterHTML::registerClass(ClassRegistry& registry) {
    ClassInfo info{kClassName, "NSObject", {}, {}};
    info.interfaces = {kGADMAdNetworkAdapter, "GADMWebViewRenderedCheckerDelegate", "UIWebViewDelegate"};
    info.instanceOperations = {kGADGetBannerWithSize, kGADGetInterstitial};
    info.classOperations[kGADAdapterVersion] = [] { return std::optional<std::string>("1.1"); };
    info.classOperations[kGADNetworkExtrasClass] = [] { return std::optional<std::string>(); };
    info.initialisers[kGADInitWithGADMAdNetworkConnector] = GADMConnectorInitialiser<GADMAdapterHTML>();
    registry.registerClass(std::move(info));
}

std::shared_ptr<NSURL> GADMAdapterHTML::baseURL() {
    return NSURL::URLWithString(std::string("https://") + kGADAdServerHost + "/");
}

NSError GADMAdapterHTML::errorWithCodeText(std::int32_t code, const std::string& text) {
    return GADRequestError::errorWithCodeCustomMessage(code, text).error();
}

// Sets reported_ before calling out, so a passback arriving during the report adds no second
// failure. The codes used here are 2 for unusable credentials, 1 for a passback and 0 for
// interstitials.
void GADMAdapterHTML::fail(std::int32_t code, const std::string& text) {
    reported_ = true;
    if (auto connector = connector_.lock()) connector->adapterDidFailAd(me(), errorWithCodeText(code, text));
}

void GADMAdapterHTML::getBannerWithSize(GADAdSize size) {
    clearWebView();
    // Each load gets its own full run of checks, and its own outcome.
    checkRenderingCount_ = 0;
    reported_ = false;
    auto connector = connector_.lock();
    // With the connector gone the credentials are empty, so the load stops at the HTML check and
    // its failure reaches nobody.
    const Dictionary credentials = connector ? connector->credentials() : Dictionary();
    const auto html = gad_stringForKey(credentials, kHTMLKey);
    const auto passback = gad_stringForKey(credentials, kPassbackURLKey);
    // A missing passback URL is fine, since "passback:" navigations still work; one that is
    // present but empty or unparsable fails the load. This is tested before the HTML, so an entry
    // with both faults reports the passback one.
    if (passback) {
        if (passback->empty()) return fail(2, "Empty passback URL in TYM response.");
        passbackURL_ = NSURL::URLWithString(*passback);
        if (!passbackURL_) return fail(2, "Invalid passback URL in TYM response.");
    }
    if (!html || html->empty()) return fail(2, "Missing HTML in TYM response.");
    createWebViewWithSize(size);
    webView_->loadHTMLStringBaseURL(*html, baseURL());
    startRenderingTimer();
}

void GADMAdapterHTML::getInterstitial() { fail(0, "Interstitials not supported."); }

void GADMAdapterHTML::presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>&) {
    fail(0, "Interstitials not supported.");
}

void GADMAdapterHTML::stopBeingDelegate() {
    if (webView_) webView_->setDelegate(nullptr);
    stopRenderingTimer();
}

// The order matters: stopBeingDelegate needs webView_ to detach the old view, so the pointer is
// cleared only afterwards.
void GADMAdapterHTML::clearWebView() {
    stopBeingDelegate();
    webView_ = nullptr;
    passbackURL_ = nullptr;
}

void GADMAdapterHTML::createWebViewWithSize(GADAdSize size) {
    const CGSize cgSize = GADAdSizeToCGSize(size);
    webView_ = UIWebView::create(CGRectMake(0, 0, cgSize.width, cgSize.height));
    webView_->setScalesPageToFit(false);
    webView_->setClipsToBounds(true);
    webView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Together with the clear background this lets whatever lies behind the banner show through
    // where the page paints nothing.
    webView_->setOpaque(false);
    webView_->setBackgroundColor(UIColor::clearColor());
    webView_->setAllowsInlineMediaPlayback(true);
    webView_->setMediaPlaybackRequiresUserAction(true);
    webView_->setDataDetectorTypes(UIDataDetectorTypeNone);
    webView_->setDelegate(me());
}

// Expects no check to be running, which getBannerWithSize ensures through clearWebView. Otherwise
// the reference to the earlier timer would be overwritten and stopRenderingTimer could no longer
// reach it.
void GADMAdapterHTML::startRenderingTimer() {
    GADRunOnMainThreadAndWait([this] {
        webViewRenderedChecker_ = std::make_shared<GADMWebViewRenderedChecker>(webView_, me());
        // The timer keeps the checker, as a target timer keeps its target.
        auto checker = webViewRenderedChecker_;
        auto timer = NSTimer::timerWithTimeInterval(kRenderCheckInterval, true,
                                                    [checker](NSTimer&) { checker->checkIsContentRenderedInWebView(); });
        NSRunLoop::mainRunLoop().addTimer(timer, NSDefaultRunLoopMode);
        // Held weakly, because the run loop keeps a scheduled timer alive until it is invalidated.
        checkRenderingTimer_ = timer;
    });
}

// Can be called repeatedly, or with nothing running. The checker is emptied as well as released,
// because the timer's block holds it too and it may outlive this call.
void GADMAdapterHTML::stopRenderingTimer() {
    GADRunOnMainThreadAndWait([this] {
        if (webViewRenderedChecker_) {
            webViewRenderedChecker_->setWebView(nullptr);
            webViewRenderedChecker_->setDelegate(nullptr);
            webViewRenderedChecker_ = nullptr;
        }
        if (auto timer = checkRenderingTimer_.lock()) timer->invalidate();
        checkRenderingTimer_.reset();
    });
}

// Answers from a view that has since been replaced are dropped before they count. With a check
// every 0.2 seconds and a limit of 101, a page that stays blank is given up after about 20
// seconds.
void GADMAdapterHTML::webViewIsRendered(const std::shared_ptr<UIWebView>& webView, bool rendered) {
    if (!webView || webView != webView_) return;
    ++checkRenderingCount_;
    if (rendered) {
        stopRenderingTimer();
        reported_ = true;
        if (auto connector = connector_.lock()) connector->adapterDidReceiveAdView(me(), webView);
    } else if (checkRenderingCount_ >= kRenderCheckLimit) {
        // Silent: the waterfall's time-out moves on.
        stopRenderingTimer();
    }
}

std::optional<bool> GADMAdapterHTML::webViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<UIWebView>& webView, const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType) {
    if (!webView || webView != webView_ || !request || !request->URL()) return false;
    if (isPassbackRequest(request)) {
        stopRenderingTimer();
        // A no-fill only while the banner is still owed: after the checks
        // ended silently the waterfall still waits for this network, but a
        // page that showed its ad, or passed back already, has had its say.
        if (!reported_) fail(1, "Ad network returned no ad.");
        return false;
    }
    // Clicks, full-screen content and leaving the application go unreported.
    return true;
}

// The scheme test needs no passback URL. Otherwise host and path must both match, while scheme and
// query are not compared: with a passback path of "/none", a navigation to "/none?x=1" on the same
// host counts. A passback URL without a host matches nothing here.
bool GADMAdapterHTML::isPassbackRequest(const std::shared_ptr<NSURLRequest>& request) const {
    const auto& url = request ? request->URL() : nullptr;
    if (!url) return false;
    if (url->scheme() == std::optional<std::string>("passback")) return true;
    if (!passbackURL_) return false;
    const auto host = passbackURL_->host();
    return host && url->host() == host && gad_isEquivalentToURLString(passbackURL_->path(), url->path());
}
