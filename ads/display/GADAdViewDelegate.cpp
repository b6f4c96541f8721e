/*
 * Decides what becomes of everything a page in an ad view tries to do: each navigation is loaded
 * in place, dropped, or turned into a message, a click or a call on the opener. The base policy
 * does the sorting, and the banner, web app and browser delegates wrap it with their own click
 * counting and load reporting. Message URLs are read on a background queue and return to the main
 * thread, where the handlers are offered them in turn. The banner delegate ties each page to a
 * load of its slot, so a page's start must be heard before its finish or failure can count. Use
 * the factory functions: they register the handlers, and queued blocks need a delegate owned by a
 * shared_ptr.
 */
#include "ads/display/GADAdViewDelegate.h"

#include <algorithm>
#include <array>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADBrowserViewController.h"
#include "ads/display/GADGMSGHandlers.h"
#include "ads/display/GADMRAIDInterceptor.h"
#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/loading/GADClickTrackerCollection.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADCSI.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/UIApplication.h"

namespace {

// Names match exactly, case included. The array size must equal the number of names: a larger size
// would leave null pointers at the end for std::find to compare with a std::string.
constexpr std::array<const char*, 7> kPostableNames = {
    "loadHtml", "showOverlay", "hideOverlay", "sendMessageToNativeJs", "sendMessageToSdk",
    "nativeAdPreProcess", "nativeAdCustomClick"};

// The statistics hang on the ad of the slot's page, not on the slot. The result is null without a
// slot or such an ad, so callers check it.
std::shared_ptr<GADStatisticDictionary> adStatistics(const std::shared_ptr<GADSlot>& slot) {
    auto shown = slot ? slot->adOfPage() : nullptr;
    return shown ? shown->statistics() : nullptr;
}

void stampLandingStart(const std::shared_ptr<GADSlot>& slot) {
    // The first start wins while stampLandingEnd overwrites. With starts at 1000 and 4000 ms and
    // finishes at 1800 and 4600 ms, the ad keeps start 1000 and end 4600.
    if (auto stats = adStatistics(slot); stats && !stats->objectForKeyedSubscript("tlanding_page_load_start")) {
        stats->setObjectForKeyShouldNotifyDelegate(GADAbsoluteTime::absoluteTimeInMilliseconds(),
                                                   "tlanding_page_load_start", true);
    }
}

// An expanded banner's page is still its slot's: a creative that was
// rendering when its ad expanded ends its load wherever it is shown.
std::shared_ptr<GADBannerAdViewDelegate> homeOfExpandedBanner(const std::shared_ptr<GADAdView>& adView) {
    // Null when the ad view has no home delegate or its home is not a banner delegate; callers
    // then have nobody to pass the event on to.
    return adView ? std::dynamic_pointer_cast<GADBannerAdViewDelegate>(adView->homeDelegate()) : nullptr;
}

void stampLandingEnd(const std::shared_ptr<GADSlot>& slot) {
    if (auto stats = adStatistics(slot)) {
        stats->setObjectForKeyShouldNotifyDelegate(GADAbsoluteTime::absoluteTimeInMilliseconds(),
                                                   "tlanding_page_load_end", true);
    }
}

}  // namespace

// --- GADAdViewDelegate ---

std::shared_ptr<GADAdViewDelegate> GADAdViewDelegate::create(std::shared_ptr<GADOpener> opener) {
    auto d = std::make_shared<GADAdViewDelegate>();
    d->registerStandardHandlers(std::move(opener));
    return d;
}

// The opener is shared and may outlive this delegate in other hands. Clearing its references keeps
// it from acting for an ad view whose delegate is gone.
GADAdViewDelegate::~GADAdViewDelegate() {
    if (opener_) {
        opener_->setViewController(nullptr);
        opener_->setSlot(nullptr);
        opener_->setAdView(nullptr);
    }
}

void GADAdViewDelegate::registerStandardHandlers(std::shared_ptr<GADOpener> opener) {
    // A null argument keeps the opener made with the delegate, so opener_ is set either way. The
    // swap must come before the handlers below are made, or they would hold a different opener
    // from the one basePolicy prepares.
    if (opener) opener_ = std::move(opener);
    // Registration order is the order in which offer() asks, and the first handler to claim a
    // message ends the search. Handlers a subclass adds afterwards are asked after these.
    addGMSGHandler(std::make_shared<GADActiveViewGMSGHandler>());
    addGMSGHandler(std::make_shared<GADOpenerGMSGHandler>(opener_));
    addGMSGHandler(std::make_shared<GADDefaultGMSGHandler>());
    addGMSGHandler(std::make_shared<GADMRAIDGMSGHandler>(opener_));
    addGMSGHandler(std::make_shared<GADVideoPlayerGMSGHandler>());
    addGMSGHandler(std::make_shared<GADPrecacheGMSGHandler>());
    addGMSGHandler(std::make_shared<GADCSIGMSGHandler>());
    addGMSGHandler(std::make_shared<GADRewardBasedVideoAdGMSGHandler>());
}

bool GADAdViewDelegate::isPostableMessageName(const std::string& name) {
    return std::find(kPostableNames.begin(), kPostableNames.end(), name) != kPostableNames.end();
}

std::optional<bool> GADAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<GADAdView>& adView, const std::shared_ptr<NSURLRequest>& request,
    UIWebViewNavigationType type) {
    return basePolicy(adView, request, type);
}

// True lets the ad view load the request itself. False ends the navigation here, whether it was
// dropped or already carried out in another way, so a caller must not open the URL again. The
// order of the tests matters, as the last line takes whatever scheme is left.
bool GADAdViewDelegate::basePolicy(const std::shared_ptr<GADAdView>& adView, const std::shared_ptr<NSURLRequest>& request,
                                   UIWebViewNavigationType type) {
    auto url = request ? request->URL() : nullptr;
    if (!url) return false;
    // The opener is pointed at this navigation before any branch, because the branches below, the
    // handlers sharing it and the banner's click path all act through it.
    opener_->setNavigationURL(url->absoluteString());
    opener_->setViewController(adView ? adView->viewController() : nullptr);
    opener_->setAdView(adView);
    // Lowercased so that "HTTPS" and "https" take the same branch. A URL without a scheme becomes
    // an empty string and falls through to the end.
    std::string scheme = asciiLowercase(url->scheme().value_or(""));
    bool gesture = adView && adView->hasRecentGesture();

    if (type == UIWebViewNavigationTypeLinkClicked) {
        auto current = adView ? adView->request() : nullptr;
        // A clicked link that differs from the current page only in its fragment is refused:
        // page.html#b followed on page.html#a compares as page.html on both sides.
        if (url->fragment() && current && current->URL() &&
            gad_absoluteStringWithoutFragmentComponent(*url) ==
                gad_absoluteStringWithoutFragmentComponent(*current->URL())) {
            return false;
        }
        auto slot = opener_->slot();
        // The prefix test covers both http and https. For an MRAID slot the link opens in the
        // browser, so the creative's own page stays where it is.
        if (scheme.rfind("http", 0) == 0 && slot && slot->isMRAIDEnabled()) {
            opener_->openBrowserToURLSupportedOrientations(url, 30);
            return false;
        }
    }
    // Tested before the scheme rules, so a message is neither loaded as a page nor handed to the
    // opener as an application link.
    if (GADNotification::isNotificationURL(*url)) {
        auto self = selfPtr();
        // Made on the first message and then kept: messages stay in order only while they share
        // one queue.
        if (!messageQueue_) messageQueue_ = dispatch_queue_create("com.vozodo.rerid.gmsg");
        // The page on show is the sender now; by the time the message is
        // handled another page may have started.
        std::optional<std::uint64_t> sender;
        if (adView) {
            sender = adView->pageLoadCount();
            // Paired with pageMessageHandled in handleGMSGURL, which runs once for each message
            // counted here, even when the URL yields no notification.
            adView->pageMessageSent();
        }
        // The block owns the delegate and the ad view, so both live until the message has been
        // read.
        dispatch_async(messageQueue_, [self, url, adView, sender] { self->handleGMSGURL(url, adView, sender); });
        return false;
    }
    // Composers, deeplinks and other applications only for a person's gesture.
    if (scheme == "mailto" || scheme == "sms") {
        // Without a gesture the request is simply dropped; in neither case does the page navigate.
        if (gesture) scheme == "mailto" ? opener_->openEmailComposer(url) : opener_->openSmsComposer(url);
        return false;
    }
    if (scheme == "file") return false;
    if (scheme == "about") return true;
    if (scheme == "deeplink+") {
        // A missing setting counts as enabled. When it is set to false, the URL passes the web
        // test below and reaches the last branch as an ordinary application link.
        Value enabled = NSUserDefaults::standardUserDefaults()->objectForKey("/vozodo/ads/deeplinkplus_enabled");
        if (!enabled || enabled.boolValue()) {
            if (gesture) handleDeeplinkPlusURL(url);
            return false;
        }
    }
    if (scheme == "http" || scheme == "https") {
        // The ad view's URL is brought up to date before the load begins, and left alone when it
        // already equals the requested one.
        if (adView && (!adView->URL() || !(*adView->URL() == *url))) adView->setURLForView(url, adView);
        return true;
    }
    // Any scheme not dealt with above ends here, for example tel. It may leave through the opener
    // on a gesture, but is not loaded in the ad view.
    if (gesture) opener_->openApp(url);
    return false;
}

// Reads the URL on the calling queue and does the rest on the main queue. Both queues keep their
// order, so messages reach the handlers as the page sent them.
void GADAdViewDelegate::handleGMSGURL(const std::shared_ptr<NSURL>& url, const std::shared_ptr<GADAdView>& adView,
                                      std::optional<std::uint64_t> sentByPage) {
    auto notification = GADNotification::initWithNotificationURL(url);
    auto self = selfPtr();
    dispatch_async(dispatch_get_main_queue(), [self, notification, adView, sentByPage] {
        if (notification) {
            notification->setSentByPage(sentByPage);
            self->offer(notification, adView);
        }
        // Counted on the main thread, where the ad view lives.
        if (adView && sentByPage) adView->pageMessageHandled();
    });
}

void GADAdViewDelegate::offer(const std::shared_ptr<GADNotification>& notification,
                              const std::shared_ptr<GADAdView>& adView) {
    // Iterates over a copy, since a handler may cause another to be added, and growing the vector
    // would invalidate the loop's iterators.
    auto handlers = handlers_;
    for (auto& handler : handlers) {
        if (handler->handleNotification(notification, adView)) return;
    }
    // Only names the library listens for: a page must not speak for the system.
    if (!isPostableMessageName(notification->name())) return;
    // Observers run on a later turn of the main thread, not inside the offering. The ad view is
    // the posted object, so they can tell whose message it is.
    NSOperationQueue::mainQueue()->addOperationWithBlock([notification, adView] {
        NSNotificationCenter::defaultCenter().postNotificationName(notification->name(), adView,
                                                                  notification->parameters());
    });
}

// Picks one of two destinations. If primaryUrl is shop:item and the device can open it, that is
// opened and the primaryTrackingUrl values are pinged; otherwise fallbackUrl and the
// fallbackTrackingUrl values are used. Without a usable primaryUrl nothing happens, even if a
// fallback is given.
void GADAdViewDelegate::handleDeeplinkPlusURL(const std::shared_ptr<NSURL>& url) {
    if (!url || !gad_isHostEqualToString(*url, "navigate", true)) return;
    auto primaryText = gad_parameterValueForKey(*url, "primaryUrl");
    auto primary = primaryText ? NSURL::URLWithString(*primaryText) : nullptr;
    if (!primary) return;
    auto opened = GADDevice::sharedInstance()->canOpenURLs(Array{Value(*primaryText)});
    bool canOpen = opened[*primaryText].boolValue();
    std::shared_ptr<NSURL> target;
    std::optional<std::vector<std::string>> trackers;
    if (canOpen) {
        target = primary;
        trackers = gad_parameterValuesForKey(*url, "primaryTrackingUrl");
    } else {
        if (auto fallback = gad_parameterValueForKey(*url, "fallbackUrl")) target = NSURL::URLWithString(*fallback);
        trackers = gad_parameterValuesForKey(*url, "fallbackTrackingUrl");
    }
    if (trackers && !trackers->empty()) {
        Array urls;
        for (auto& t : *trackers) urls.emplace_back(t);
        GADClickTrackerCollection::sharedInstance()->trackURLs(urls, false);
    }
    // Still null when the primary cannot be opened and the fallback is absent or does not parse;
    // then nothing opens.
    if (target) opener_->openApp(target);
}

void GADAdViewDelegate::adViewDidFinishLoad(const std::shared_ptr<GADAdView>& adView) {
    if (adView) adView->forceRotateToOrientation(static_cast<long>(UIApplication::sharedApplication()->statusBarOrientation()));
    // Never reset, so it stays true through later pages and failures.
    hasLoadedAtLeastOnce_ = true;
}

void GADAdViewDelegate::adViewDidMoveToPlacement(const std::shared_ptr<GADAdView>&, const std::shared_ptr<NSObject>&) {
    auto self = selfPtr();
    // The block holds the delegate, so its handlers are still there if the flush runs later. The
    // list is copied for the same reason as in offer().
    GADRunOnMainThread([self] {
        auto handlers = self->handlers_;
        for (auto& handler : handlers) handler->flushBuffer();
    });
}

// --- GADBannerAdViewDelegate ---

std::shared_ptr<GADBannerAdViewDelegate> GADBannerAdViewDelegate::initWithSlot(const std::shared_ptr<GADSlot>& slot,
                                                                             std::shared_ptr<GADOpener> opener) {
    // The delegate must belong to a shared_ptr before setUpWithSlot runs, because that calls
    // shared_from_this, which throws on an object no shared_ptr owns.
    auto d = std::make_shared<GADBannerAdViewDelegate>();
    d->setUpWithSlot(slot, std::move(opener));
    return d;
}

void GADBannerAdViewDelegate::setUpWithSlot(const std::shared_ptr<GADSlot>& slot, std::shared_ptr<GADOpener> opener) {
    registerStandardHandlers(std::move(opener));
    slot_ = slot;
    // Must follow registerStandardHandlers, which may replace the opener; set earlier, the slot
    // would go to the one thrown away.
    this->opener()->setSlot(slot);
    addGMSGHandler(std::make_shared<GADAppEventGMSGHandler>(slot));
    addGMSGHandler(std::make_shared<GADAdAppGMSGHandler>());
    addGMSGHandler(std::make_shared<GADSwipeToViewControllerGMSGHandler>(slot));
    // This handler reports back to the delegate through loadHandlerDidChangeDelayFromTo and
    // loadHandlerDidCancel.
    addGMSGHandler(std::make_shared<GADDelayPageLoadGMSGHandler>(
        std::static_pointer_cast<GADBannerAdViewDelegate>(shared_from_this())));
}

bool GADBannerAdViewDelegate::isClick(UIWebViewNavigationType type) const {
    auto s = slot();
    if (!s) return false;
    int state = s->state();
    // State 5 is the one in which adViewDidFinishLoad still accepts a page, so touches before the
    // ad has been received are no clicks.
    if (state == 1 || state == 5 || state == 8) return false;
    double since = static_cast<double>(GADMonotonicTimeInMilliseconds() - s->timeLastLoaded()) / 1000.0;
    // A touch right after loading was hardly meant for the new ad. Loaded at 10000 ms, a touch at
    // 10100 gives 0.1 s and is refused, while one at 10150 gives 0.15 s and passes.
    if (!(since >= kMinimumSecondsBeforeClick)) return false;
    // Going back or reloading only revisits a page, so it is no click even with a recent gesture.
    if (type == UIWebViewNavigationTypeBackForward || type == UIWebViewNavigationTypeReload) return false;
    auto adView = s->adView();
    return adView && adView->touched() && adView->hasRecentGesture();
}

// Anything that is not a click gets the base answer unchanged. A click always returns false, so
// the creative is never replaced by its own landing page.
std::optional<bool> GADBannerAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<GADAdView>& adView, const std::shared_ptr<NSURLRequest>& request,
    UIWebViewNavigationType type) {
    auto s = slot();
    if (s && !(s->adType() && s->adType()->isInterstitial())) {
        opener()->setViewController(adView ? adView->viewController() : nullptr);
    }
    // A click is judged on the ad view this delegate serves.
    bool click = s && adView && adView->touched() && adView->hasRecentGesture() && isClick(type);
    if (!click) return basePolicy(adView, request, type);
    // A false answer means the base policy has already opened or dropped the URL, so nothing more
    // is done for this click.
    if (basePolicy(adView, request, type)) {
        auto current = adView->request();
        opener()->setReferringURL(current ? current->URL() : nullptr);
        auto clickURL = s->gestureClickURLWithURL(request->URL());
        std::string scheme = asciiLowercase(request->URL()->scheme().value_or(""));
        // Opening counts the click itself; counting here too would count it twice.
        if (scheme.rfind("http", 0) == 0 && clickURL) {
            opener()->openApp(clickURL);
        } else if (adView->takeTouchForClick()) {
            // Reached for an about page, or when the slot gives no click URL. Nothing is opened
            // then, so the click is counted here, and only if the touch is still there to be
            // taken.
            s->adWasClicked();
        }
    }
    return false;
}

void GADBannerAdViewDelegate::adViewDidStartLoad(const std::shared_ptr<GADAdView>&) {
    // The page the slot last handed over, not the load running now: a page a
    // later load has not yet replaced still speaks for its own.
    if (auto s = slot()) pageLoad_ = s->adViewPageLoad();
    // A delay and a finish are the page's own: what the last page held, or
    // never released, holds nothing of this one.
    loadDelayed_ = false;
    loadFinished_ = false;
}

// If load 4 begins while a page of load 3 is on show, pageLoad_ stays 3 until another page starts.
// A late finish is therefore checked as load 3 and not mistaken for load 4.
bool GADBannerAdViewDelegate::pageSpeaksForLoadInProgress() const {
    auto s = slot();
    return s && s->isLoadInProgress(pageLoad_);
}

void GADBannerAdViewDelegate::adViewDidFinishLoad(const std::shared_ptr<GADAdView>& adView) {
    // Noted before the delay is looked at, so that releasing the delay later knows there is a
    // finish to carry out.
    loadFinished_ = true;
    if (loadDelayed_) return;
    GADAdViewDelegate::adViewDidFinishLoad(adView);
    GADCSI::sharedInstance()->recordTimestampForLabel("native:view_load");
    auto s = slot();
    // The base work above is done for any page; the slot hears only of a page from its load in
    // progress, and only in state 5.
    if (!s || s->state() != 5 || !pageSpeaksForLoadInProgress()) return;
    s->didReceiveValidAd();
    s->didLoadAdHTMLInWebView();
    if (adView) adView->setHidden(false);
    // The impression follows the unhiding of the view. An interstitial is loaded ahead of being
    // shown, so its impression is not made here.
    if (!(s->adType() && s->adType()->isInterstitial())) s->didMakeAdImpression();
    s->adFinishedLoadingContent();
}

// Only the edges of the count matter. In 0, 1, 2, 1, 0 the first step sets the delay, the middle
// ones do nothing, and the last releases it and runs the held finish if the page has finished by
// then.
void GADBannerAdViewDelegate::loadHandlerDidChangeDelayFromTo(GADDelayPageLoadGMSGHandler&, long from, long to) {
    if (from == 0 && to > 0) {
        loadDelayed_ = true;
    } else if (from > 0 && to == 0) {
        loadDelayed_ = false;
        if (loadFinished_) {
            auto s = slot();
            adViewDidFinishLoad(s ? s->adView() : nullptr);
        }
    }
}

void GADBannerAdViewDelegate::loadHandlerDidCancel(GADDelayPageLoadGMSGHandler&) {
    // The page gave up its delay: nothing of it is held any more.
    loadDelayed_ = false;
    auto s = slot();
    // Giving up takes the same road as a failed load, including its check that the page belongs to
    // the load in progress.
    adViewDidFailLoadWithError(s ? s->adView() : nullptr, NSError{"NSURLErrorDomain", NSURLErrorCancelled, {}});
}

void GADBannerAdViewDelegate::adViewDidFailLoadWithError(const std::shared_ptr<GADAdView>&, const NSError&) {
    auto s = slot();
    // A page that fails, cancels or gives up after its load ended, or while a
    // later load runs, has no load left to fail.
    if (!s || !pageSpeaksForLoadInProgress()) return;
    // The page's own error is not passed on: the slot gets the same request error for a network
    // failure and for a cancelled delay.
    s->didFailToReceiveAdWithErrorShouldCancelPendingActions(GADRequestError::errorWithCodeRequest(2, nullptr), false);
}

void GADBannerAdViewDelegate::adViewContentSizeDidChange(const std::shared_ptr<GADAdView>&, CGSize size) {
    if (auto s = slot()) s->updateContentSize(size);
}

// --- GADAdAppAdViewDelegate ---

std::shared_ptr<GADAdAppAdViewDelegate> GADAdAppAdViewDelegate::initWithAdAppViewController(
    const std::shared_ptr<GADAdAppViewController>& controller) {
    auto d = std::make_shared<GADAdAppAdViewDelegate>();
    // With null, this delegate uses the opener made with it and shares none with the banner.
    d->registerStandardHandlers(nullptr);
    d->controller_ = controller;
    d->addGMSGHandler(std::make_shared<GADAdAppGMSGHandler>());
    auto slot = controller ? controller->slot() : nullptr;
    // App events are wired only for an interstitial's slot. A null controller is accepted and
    // leaves just the common handlers.
    if (slot && slot->adType() && slot->adType()->isInterstitial()) {
        d->addGMSGHandler(std::make_shared<GADAppEventGMSGHandler>(slot));
    }
    return d;
}

GADAdAppAdViewDelegate::~GADAdAppAdViewDelegate() {
    // A delegate that goes away in mid-load still gives back its switch-on, which nobody else
    // would do.
    if (intercepting_ && Device::current()) GADMRAIDInterceptor::disableCanInitWithRequest();
}

std::optional<bool> GADAdAppAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<GADAdView>& adView, const std::shared_ptr<NSURLRequest>& request,
    UIWebViewNavigationType type) {
    const bool loadsHere = basePolicy(adView, request, type);
    // Only a link the page follows itself is counted here: every other road
    // a link takes (the in-app browser, a composer, another application)
    // goes through the opener, which counts that click.
    if (type == UIWebViewNavigationTypeLinkClicked && loadsHere) {
        Value off = NSUserDefaults::standardUserDefaults()->objectForKey(
            "/vozodo/ads/disable_interstitial_click_ping_on_click_navigation");
        // Counting is on unless the setting is exactly the string "1"; a missing value, or a
        // number 1, leaves it on.
        if (!(off.isString() && *off.string() == "1")) {
            auto controller = webAppViewController();
            if (auto slot = controller ? controller->slot() : nullptr) {
                // The ping waits for a later turn, after the navigation has been answered, and the
                // block keeps the slot alive until then.
                dispatch_async(dispatch_get_main_queue(), [slot] { slot->pingClickURLs(); });
            }
        }
    }
    return loadsHere;
}

void GADAdAppAdViewDelegate::adViewDidStartLoad(const std::shared_ptr<GADAdView>& adView) {
    auto controller = webAppViewController();
    stampLandingStart(controller ? controller->slot() : nullptr);
    // The guard keeps the switching balanced: two starts followed by one finish make one enable
    // and one disable.
    if (!intercepting_) {
        intercepting_ = true;
        GADMRAIDInterceptor::enableCanInitWithRequest();
    }
    GADAdViewDelegate::adViewDidStartLoad(adView);
    // The home delegate must hear the start too, since that is where it notes the page's load and
    // clears its flags; its finish and failure depend on both.
    if (auto home = homeOfExpandedBanner(adView)) home->adViewDidStartLoad(adView);
}

void GADAdAppAdViewDelegate::interceptionOff() {
    // Makes repeated calls harmless, so a finish followed by a failure or by destruction does not
    // switch off twice.
    if (!intercepting_) return;
    intercepting_ = false;
    GADMRAIDInterceptor::disableCanInitWithRequest();
}

void GADAdAppAdViewDelegate::adViewDidFinishLoad(const std::shared_ptr<GADAdView>& adView) {
    auto controller = webAppViewController();
    stampLandingEnd(controller ? controller->slot() : nullptr);
    interceptionOff();
    GADAdViewDelegate::adViewDidFinishLoad(adView);
    if (auto home = homeOfExpandedBanner(adView)) home->adViewDidFinishLoad(adView);
}

// No landing end is stamped for a failure, so the statistics keep the end of the last page that
// finished, if there was one.
void GADAdAppAdViewDelegate::adViewDidFailLoadWithError(const std::shared_ptr<GADAdView>& adView, const NSError& error) {
    interceptionOff();
    GADAdViewDelegate::adViewDidFailLoadWithError(adView, error);
    if (auto home = homeOfExpandedBanner(adView)) home->adViewDidFailLoadWithError(adView, error);
}

// --- GADBrowserAdViewDelegate ---

std::shared_ptr<GADBrowserAdViewDelegate> GADBrowserAdViewDelegate::create() {
    auto d = std::make_shared<GADBrowserAdViewDelegate>();
    d->registerStandardHandlers(nullptr);
    return d;
}

std::shared_ptr<GADBrowserViewController> GADBrowserAdViewDelegate::browserControllerForAdView(
    const std::shared_ptr<GADAdView>& adView) {
    // Null for an ad view that is not the browser's own kind; the callers then skip statistics and
    // toolbar but still run the base behaviour.
    auto browserView = std::dynamic_pointer_cast<GADBrowserAdView>(adView);
    return browserView ? browserView->browserViewController() : nullptr;
}

std::optional<bool> GADBrowserAdViewDelegate::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<GADAdView>& adView, const std::shared_ptr<NSURLRequest>& request,
    UIWebViewNavigationType type) {
    auto controller = browserControllerForAdView(adView);
    // Counted before the policy decides, so a link or form that is then refused still adds one. An
    // https link raises "plpsnc", an http one "plpnc", and other schemes neither.
    if (controller && request && request->URL() &&
        (type == UIWebViewNavigationTypeLinkClicked || type == UIWebViewNavigationTypeFormSubmitted)) {
        std::string scheme = asciiLowercase(request->URL()->scheme().value_or(""));
        auto stats = adStatistics(controller->slot());
        if (stats && scheme == "http") stats->incrementNumberForKeyShouldNotifyDelegate("plpnc", true);
        if (stats && scheme == "https") stats->incrementNumberForKeyShouldNotifyDelegate("plpsnc", true);
    }
    return basePolicy(adView, request, type);
}

void GADBrowserAdViewDelegate::adViewDidStartLoad(const std::shared_ptr<GADAdView>& adView) {
    auto controller = browserControllerForAdView(adView);
    if (controller) stampLandingStart(controller->slot());
    GADAdViewDelegate::adViewDidStartLoad(adView);
    // The toolbar is refreshed last in all three load callbacks, once the base class has dealt
    // with the event.
    if (controller) controller->refreshToolbar();
}

void GADBrowserAdViewDelegate::adViewDidFinishLoad(const std::shared_ptr<GADAdView>& adView) {
    auto controller = browserControllerForAdView(adView);
    if (controller) stampLandingEnd(controller->slot());
    GADAdViewDelegate::adViewDidFinishLoad(adView);
    if (controller) controller->refreshToolbar();
}

void GADBrowserAdViewDelegate::adViewDidFailLoadWithError(const std::shared_ptr<GADAdView>& adView, const NSError& error) {
    GADAdViewDelegate::adViewDidFailLoadWithError(adView, error);
    if (auto controller = browserControllerForAdView(adView)) controller->refreshToolbar();
}
