/*
 * Wraps a web view as an ad view: it loads pages, sends them SDK events as script calls, and
 * passes web view, gesture and content-size callbacks to its delegate. Two waits govern the order
 * of things. A new page starts only after the messages already sent by the page on show have been
 * handled, and events stay in a suspended queue until a page has finished loading. The view can
 * also save its place and go back to it, which expanding a banner relies on. Old web views are
 * blanked and kept for reuse in a cache held, like the placeholder window, per Device.
 */
#include "ads/display/GADAdView.h"

#include <cmath>
#include <cstdio>

#include "ads/display/GADAdURLStash.h"
#include "ads/display/GADAdViewActiveViewReporter.h"
#include "ads/display/GADBrowserViewController.h"
#include "ads/display/GADInteractionChecks.h"
#include "ads/display/GADScriptSafeJSON.h"
#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADViewUtilities.h"
#include "ads/foundation/NSDictionary+GADAdditions.h"
#include "ads/foundation/NSURLRequest+GADNSURLRequestUtilities.h"
#include "ads/loading/GADRequest.h"
#include "ads/measurement/GADPingConnection.h"
#include "platform/avfoundation/AVPlayerLayer.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIWindow.h"

namespace {

const char* kBadAdReportURL = "https://badad.vozodo.com/report";
const char* kContentSizeKeyPath = "scrollView.contentSize";
// Tells this class's own observation apart from any a subclass makes.
char kContentSizeContext;

// What the ad view class keeps per process.
struct AdViewClassState {
    // The once-token lives beside the cache it guards, so each Device reads the capacity and
    // builds its cache for itself.
    dispatch_once_t cacheOnce;
    std::shared_ptr<GADWebViewCacheSet> cache;
    std::shared_ptr<UIWindow> placeholderWindow;
    bool userAgentCaptured = false;
};

AdViewClassState& adViewClassState() { return *Device::require("GADAdView").shared<AdViewClassState>(); }

// JSON text cannot carry every value: non-finite numbers and objects other
// than strings, numbers, booleans, arrays and dictionaries are left out so
// the call stays valid.
Value jsonable(const Value& value, bool* ok) {
    // A value that cannot be carried clears ok, and the enclosing array or dictionary then drops
    // that entry alone: {a: NaN, b: [1, infinity]} becomes {b: [1]}. A container itself is always
    // kept, even when it ends up empty, so a dictionary passed in comes back as a dictionary.
    switch (value.type()) {
        case Value::Type::Null:
        case Value::Type::Bool:
        case Value::Type::Int:
        case Value::Type::UInt:
        case Value::Type::String:
            return value;
        case Value::Type::Double:
            if (std::isfinite(value.doubleValue())) return value;
            break;
        case Value::Type::Array: {
            Array out;
            for (auto& item : *value.array()) {
                bool keep = true;
                Value v = jsonable(item, &keep);
                if (keep) out.push_back(std::move(v));
            }
            return out;
        }
        case Value::Type::Dictionary: {
            Dictionary out;
            for (auto& [key, item] : *value.dictionary()) {
                bool keep = true;
                Value v = jsonable(item, &keep);
                if (keep) out.emplace(key, std::move(v));
            }
            return out;
        }
        default:
            break;
    }
    *ok = false;
    return {};
}

// The name sits between single quotes in the call: it must not end the
// string, nor the line.
std::string quotedName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters in the test below.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '\'' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else if (c == 0xE2 && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(name[i + 2]) == 0xA8 || static_cast<unsigned char>(name[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(name[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Two bytes are skipped here and the loop's own step passes the third.
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

// --- GADWebViewCacheSet ---

std::shared_ptr<GADWebViewCacheSet> GADWebViewCacheSet::create(std::uint32_t maxCapacity) {
    auto set = std::make_shared<GADWebViewCacheSet>();
    set->initWithMaxCapacity(maxCapacity);
    return set;
}

GADWebViewCacheSet::~GADWebViewCacheSet() {
    // These web views have this set as their delegate and may still be loading, so both ties are
    // cut before it goes.
    for (auto& webView : clearing_) {
        webView->setDelegate(nullptr);
        webView->stopLoading();
    }
}

void GADWebViewCacheSet::addObject(const std::shared_ptr<NSObject>& object) {
    auto webView = std::dynamic_pointer_cast<UIWebView>(object);
    // With no capacity nothing could be kept, so the blanking load is not even started.
    if (!webView || maxCapacity() == 0) return;
    std::weak_ptr<GADWebViewCacheSet> weak = std::static_pointer_cast<GADWebViewCacheSet>(shared_from_this());
    // Ad views hand their web view over from their destructor, so the blanking waits for a later
    // turn of the main queue. The block owns the web view until then but not the set, which may go
    // first.
    dispatch_async(dispatch_get_main_queue(), [weak, webView] {
        if (auto self = weak.lock()) self->clearWebView(webView);
    });
}

void GADWebViewCacheSet::clearWebView(const std::shared_ptr<UIWebView>& webView) {
    // At most three are blanked at a time: with three in the list a further one is simply let go.
    if (!webView || clearing_.size() > 2) return;
    webView->stopLoading();
    webView->setDelegate(std::static_pointer_cast<GADWebViewCacheSet>(shared_from_this()));
    webView->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("about:blank")));
    clearing_.push_back(webView);
}

std::optional<bool> GADWebViewCacheSet::webViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType) {
    // Only the blank page may load while the set is the delegate; anything the old page still
    // tries to open is refused.
    return request && request->URL() && request->URL()->absoluteString() == "about:blank";
}

bool GADWebViewCacheSet::webViewDidFinishLoad(const std::shared_ptr<UIWebView>& webView) {
    webView->setDelegate(nullptr);
    std::erase(clearing_, webView);
    // A web view is worth reusing only if the old page is really gone, which an empty body shows.
    // Otherwise it is dropped.
    if (webView->stringByEvaluatingJavaScriptFromString("document.body.innerHTML").empty()) {
        // Calls the base class by name: this class's own addObject would start the blanking over
        // again.
        GADCacheSet::addObject(webView);
    }
    return true;
}

bool GADWebViewCacheSet::webViewDidFailLoadWithError(const std::shared_ptr<UIWebView>& webView, const NSError&) {
    webView->setDelegate(nullptr);
    // One that failed to blank is not cached, but its place among the three is freed.
    std::erase(clearing_, webView);
    return true;
}

// --- GADAdView ---

GADAdView::GADAdView(CGRect frame) : UIView(frame) {}

// Two steps, because setUp hands out shared pointers to the view and those cannot be had inside
// the constructor.
std::shared_ptr<GADAdView> GADAdView::create(CGRect frame) {
    auto view = std::make_shared<GADAdView>(frame);
    view->setUp();
    return view;
}

void GADAdView::setUp() {
    auto self = selfPtr();
    activeViewReporter_ = std::make_shared<GADAdViewActiveViewReporter>();
    ticketRecognizer_ = std::make_shared<GADImpressionTicketGestureRecognizer>();
    ticketRecognizer_->setDelegate(self);
    touchRecognizer_ = std::make_shared<GADAdViewTouchGestureRecognizer>();
    touchRecognizer_->setDelegate(self);
    showDebug_ = true;

    // A reused web view keeps the frame of its last owner, so it is resized; a null answer means
    // the cache had none to give.
    webView_ = cachedWebView();
    if (webView_) {
        webView_->setFrame(frame());
    } else {
        webView_ = UIWebView::create(frame());
    }
    webView_->setDelegate(self);
    webView_->scrollView()->setBounces(true);
    addSubview(webView_);
    webView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    gad_fillSuperview(webView_);

    eventQueue_ = std::make_shared<NSOperationQueue>();
    // One event at a time, so a page sees its events in the order sent.
    eventQueue_->setMaxConcurrentOperationCount(1);
    // Held from the start: there is no page yet to hear events, and webViewDidFinishLoad lets them
    // go.
    eventQueue_->setSuspended(true);
    reset();

    // Gives the view a window before it has a place on screen. A view has one superview at a time,
    // so adding it elsewhere takes it out of this window.
    if (GADDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(8, 0, 0)) placeholderWindow()->addSubview(self);

    NSAddObserverForKeyPath(webView_, std::static_pointer_cast<NSKeyValueObserver>(self), kContentSizeKeyPath, 0,
                            &kContentSizeContext);
}

GADAdView::~GADAdView() {
    if (alertView_) alertView_->setDelegate(nullptr);
    // The stash and the web view cache belong to the Device, so they are touched only while there
    // is one.
    if (url_ && Device::current()) GADAdURLStash::remove(url_);
    if (webView_) {
        // The web view may live on in the cache, so the delegate, the observation and the
        // superview are all undone before it is handed over. An observer left behind would point
        // at a destroyed object.
        webView_->setDelegate(nullptr);
        if (Device::current()) NSRemoveObserverForKeyPath(webView_.get(), this, kContentSizeKeyPath, &kContentSizeContext);
        webView_->removeFromSuperview();
        if (Device::current()) cacheWebView(webView_);
    }
}

void GADAdView::reset() {
    webView_->setClipsToBounds(true);
    webView_->setScalesPageToFit(true);
    webView_->setAllowsInlineMediaPlayback(true);
    webView_->setMediaPlaybackRequiresUserAction(false);
    webView_->setMediaPlaybackAllowsAirPlay(true);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    setOpaque(false);
    setBackgroundColor(UIColor::clearColor());
    webView_->setDataDetectorTypes(UIDataDetectorTypeNone);
    webView_->scrollView()->setScrollEnabled(true);
    webView_->scrollView()->setScrollsToTop(false);
    // reset runs in setUp and again when a banner is expanded, while the recognizers must be
    // attached only once.
    if (!gestureRecognizersAdded_) {
        gestureRecognizersAdded_ = true;
        ticketRecognizer_->addTarget(selfPtr(), &GADAdView::handleGesture);
        addGestureRecognizer(ticketRecognizer_);
        addGestureRecognizer(touchRecognizer_);
    }
}

void GADAdView::setOpaque(bool opaque) {
    UIView::setOpaque(opaque);
    // The web view is null until setUp has made it, so these overrides must work without one.
    if (webView_) webView_->setOpaque(opaque);
}

bool GADAdView::isOpaque() const { return webView_ ? webView_->isOpaque() : UIView::isOpaque(); }

void GADAdView::setBackgroundColor(std::shared_ptr<UIColor> color) {
    // The colour goes to the web view alone, and backgroundColor reads it from there; without a
    // web view it is not kept.
    if (webView_) webView_->setBackgroundColor(std::move(color));
}

std::shared_ptr<UIColor> GADAdView::backgroundColor() const { return webView_ ? webView_->backgroundColor() : nullptr; }

void GADAdView::configureAsInterstitialAdView() {
    webView_->scrollView()->setBounces(false);
    webView_->setScalesPageToFit(false);
}

void GADAdView::configureAsBannerAdView() {
    configureAsInterstitialAdView();
    Value prevent = NSUserDefaults::standardUserDefaults()->objectForKey("/vozodo/ads/banner_prevent_autoplay");
    // An absent preference counts as false, so media may start by itself unless the preference
    // says otherwise.
    webView_->setMediaPlaybackRequiresUserAction(prevent && prevent.boolValue());
    setHidden(true);
}

void GADAdView::loadHTMLStringBaseURL(const std::string& html, const std::shared_ptr<NSURL>& baseURL) {
    // The closure is stored in the view itself, so a strong reference would keep the view alive
    // through its own member.
    std::weak_ptr<GADAdView> weak = selfPtr();
    waitForPage([weak, html, baseURL] {
        auto me = weak.lock();
        if (!me) return;
        // The new URL is registered when the load starts, not when it is asked for, so the page on
        // show can still be found by its own URL while the new one waits.
        me->setURLForView(baseURL, me);
        me->webView_->loadHTMLStringBaseURL(html, baseURL);
    });
}

void GADAdView::loadRequest(const std::shared_ptr<NSURLRequest>& request) {
    std::weak_ptr<GADAdView> weak = selfPtr();
    waitForPage([weak, request] {
        if (auto me = weak.lock()) me->webView_->loadRequest(request);
    });
}

void GADAdView::waitForPage(std::function<void()> load) {
    // One asked of the web view earlier starts there and is replaced, as before.
    issuedPage_ = nullptr;
    // A page still waiting from an earlier call is replaced, so only the latest request is loaded.
    waitingPage_ = std::move(load);
    // The page waits for the messages sent up to now. With 5 sent and 3 handled it starts after
    // two more are handled; with all handled it starts at once.
    pageWaitsForMessage_ = messagesSent_;
    pageCalledBack_ = false;
    issueWaitingPage();
}

void GADAdView::issueWaitingPage() {
    if (!waitingPage_ || messagesHandled_ < pageWaitsForMessage_) return;
    // The closure is kept after the start so that pageMessageSent can put it back. A moved-from
    // function has no certain state, hence the explicit null that follows.
    issuedPage_ = std::move(waitingPage_);
    waitingPage_ = nullptr;
    // Events from here on are the new page's: it hears them once it has loaded.
    eventsHeldBeforeIssue_ = eventQueue_->isSuspended();
    // Events still queued were meant for the page being replaced. They are marked as cancelled,
    // which is why queuedEventCount leaves such operations out.
    eventQueue_->cancelAllOperations();
    eventQueue_->setSuspended(true);
    issuedPage_();
}

void GADAdView::pageMessageSent() {
    ++messagesSent_;
    // The page on show spoke after the next page was asked for but before
    // that one started: the next page waits for this message too.
    if (!issuedPage_ || pageCalledBack_) return;
    // Set once for each page asked for, so a page that keeps sending messages cannot put off its
    // successor for ever.
    pageCalledBack_ = true;
    // Say the page was issued at 5 messages and a sixth arrives before it starts loading: the load
    // is stopped, the closure goes back to waiting, and it is issued again once 6 are handled.
    webView_->stopLoading();
    waitingPage_ = std::move(issuedPage_);
    issuedPage_ = nullptr;
    pageWaitsForMessage_ = messagesSent_;
    // The old page stays on show for now, so its queue is again held or running as it was before
    // the issue.
    eventQueue_->setSuspended(eventsHeldBeforeIssue_);
}

void GADAdView::pageMessageHandled() {
    // Handled never overtakes sent, so an extra call cannot release a page too early.
    if (messagesHandled_ < messagesSent_) ++messagesHandled_;
    issueWaitingPage();
}

void GADAdView::dropPageNotStarted() {
    // Drops a page that is waiting or issued. One whose load has begun is left alone, because
    // webViewDidStartLoad has already cleared issuedPage_.
    waitingPage_ = nullptr;
    if (!issuedPage_) return;
    issuedPage_ = nullptr;
    webView_->stopLoading();
    eventQueue_->setSuspended(eventsHeldBeforeIssue_);
}

void GADAdView::setURLForView(const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIView>& view) {
    // Removing comes before adding: when the same URL is set again, the other order would erase
    // the new entry.
    if (url_) GADAdURLStash::remove(url_);
    url_ = url;
    GADAdURLStash::add(url, view);
}

std::string GADAdView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    return webView_->stringByEvaluatingJavaScriptFromString(script);
}

void GADAdView::executeJavaScriptAsynchronouslyFromString(const std::string& script) {
    // The timer runs the script after the current evaluation has returned, so the caller gets no
    // result. The text is placed inside a function body as it stands and must be complete
    // statements.
    stringByEvaluatingJavaScriptFromString("setTimeout(function(){" + script + "}, 1);");
}

std::string GADAdView::JSCommandForNotificationNameUserInfo(const std::string& name,
                                                            const std::optional<Dictionary>& userInfo) {
    std::string command = "ZIZE_ReceiveMessage('" + quotedName(name) + "'";
    if (userInfo) {
        bool ok = true;
        Value safe = jsonable(Value(*userInfo), &ok);
        // The dereference holds because jsonable returns a dictionary for a dictionary.
        auto json = gad_JSONStringPretty(*safe.dictionary(), false);
        command += ", " + (json ? scriptSafeJSON(*json) : std::string());
    }
    command += ");";
    return command;
}

void GADAdView::postJSNotificationUserInfo(const std::string& name, const std::optional<Dictionary>& userInfo) {
    std::string command = JSCommandForNotificationNameUserInfo(name, userInfo);
    auto self = selfPtr();
    // The script runs on a later turn of the run loop, and the block keeps the view alive until
    // then.
    CFRunLoopPerformBlock([self, command] { self->stringByEvaluatingJavaScriptFromString(command); });
}

std::size_t GADAdView::queuedEventCount() const {
    std::size_t live = 0;
    for (auto& op : eventQueue_->operations()) live += op->isCancelled() ? 0 : 1;
    return live;
}

void GADAdView::dispatchSDKEventParameters(const std::string& name, const std::optional<Dictionary>& parameters) {
    Dictionary info;
    info["version"] = GADRequest::sdkVersion();
    if (auto submodel = GADDevice::sharedInstance()->deviceSubmodel()) info["device"] = *submodel;
    if (parameters) {
        // Copied last, so a parameter called "version" or "device" replaces the standard value.
        for (auto& [key, value] : *parameters) info[key] = value;
    }
    // The limit counts only while the queue is held. A full queue drops the new event and keeps
    // the older ones, which the page will need first.
    if (eventQueue_->isSuspended() && queuedEventCount() >= kMaxQueuedEvents) return;
    // The queue belongs to the view, so a held event must not own the view in turn.
    std::weak_ptr<GADAdView> weak = selfPtr();
    eventQueue_->addOperationWithBlock([weak, name, info] {
        if (auto view = weak.lock()) view->postJSNotificationUserInfo(name, info);
    });
}

void GADAdView::setHTMLWindowOrientationShouldDispatchOrientationChangeEvent(long orientation, bool dispatchEvent) {
    // The range check also guards the table index below. An unchanged orientation returns early,
    // so no event is sent for it even if one was asked for.
    if (orientation < 1 || orientation > 4 || orientation == orientation_) return;
    orientation_ = static_cast<int>(orientation);
    static constexpr long kAngles[] = {0, 0, 180, 90, -90};
    // The page's window.orientation is replaced by a getter that returns degrees: orientation 3
    // gives 90 and 4 gives -90.
    std::string script = "window.__defineGetter__('orientation',function(){return " +
                         std::to_string(kAngles[orientation]) + ";});";
    if (dispatchEvent) {
        script +=
            "(function(){var event = document.createEvent('Events');event.initEvent('orientationchange', true, "
            "false);window.dispatchEvent(event);})();";
    }
    executeJavaScriptAsynchronouslyFromString(script);
}

void GADAdView::didMoveToPlacement(const std::shared_ptr<NSObject>& placement) {
    if (auto d = delegate()) d->adViewDidMoveToPlacement(selfPtr(), placement);
}

void GADAdView::saveState() {
    // The first save wins, so a second one made while the view is away cannot overwrite the place
    // it came from.
    if (savedState_) return;
    savedState_ = std::make_shared<GADAdViewState>();
    savedState_->frame = frame();
    savedState_->superview = superview();
    savedState_->delegate = delegate_;
    savedState_->viewController = viewController_;
}

void GADAdView::restoreState() {
    if (!savedState_) return;
    // Taken out of the member first, so hasSavedState is already false during the move and what
    // the state holds is released on return.
    auto state = std::move(savedState_);
    savedState_.reset();
    auto self = selfPtr();
    removeFromSuperview();
    setFrame(state->frame);
    // With no saved superview the view stays detached, but its delegate and controller are still
    // put back.
    if (state->superview) state->superview->addSubview(self);
    delegate_ = state->delegate;
    viewController_ = state->viewController;
}

bool GADAdView::hasRecentGesture() const {
    if (touchUnderWay_) return true;
    // A finger still down counts whatever its age. After that the time since the last measured
    // touch must be under the limit, which is converted from seconds to milliseconds; with no
    // touch yet the answer is false.
    return lastTouchMs_ && GADMonotonicTimeInMilliseconds() - *lastTouchMs_ < static_cast<std::uint64_t>(kRecentGestureSeconds * 1000);
}

void GADAdView::touchBegan() {
    touchUnderWay_ = true;
    // A new touch has not been used for a click yet, whatever became of the one before.
    touchSpentOnClick_ = false;
}

void GADAdView::touchMeasured() {
    // One measured without having begun here (made by the library on a
    // person's behalf) is a touch of its own.
    if (!touchUnderWay_) touchSpentOnClick_ = false;
    touchUnderWay_ = false;
    lastTouchMs_ = GADMonotonicTimeInMilliseconds();
}

void GADAdView::handleGesture(const std::shared_ptr<UIGestureRecognizer>&) {
    std::string message = adDebugDialog_ ? *adDebugDialog_ : "Creative information is not available";
    if (!showDebug_) return;
    // An earlier alert may still be up; without its delegate, a tap on it no longer reaches this
    // view.
    if (alertView_) alertView_->setDelegate(nullptr);
    alertView_ = std::make_shared<UIAlertView>("Debug Creative Info", message, selfPtr(), "OK");
    if (adDebugDialog_) {
        // The added buttons follow OK at index 0, so Copy is 1 and Report is 2, the numbers
        // alertViewClickedButtonAtIndex tests for. Their order must not change.
        alertView_->addButtonWithTitle("Copy");
        alertView_->addButtonWithTitle("Report");
    }
    alertView_->show();
}

bool GADAdView::alertViewClickedButtonAtIndex(const std::shared_ptr<UIAlertView>&, long index) {
    if (!adDebugDialog_ || adDebugDialog_->empty()) return true;
    if (index == 1) UIPasteboard::generalPasteboard()->setString(*adDebugDialog_);
    if (index == 2) GADReportBadAd(*adDebugDialog_);
    return true;
}

std::optional<bool> GADAdView::webViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<UIWebView>&, const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type) {
    auto& state = adViewClassState();
    // The user agent is taken from the first request that carries one, and later requests are not
    // looked at.
    if (!state.userAgentCaptured && request) {
        auto agent = request->valueForHTTPHeaderField("User-Agent");
        if (agent && !agent->empty()) {
            GADDevice::sharedInstance()->setUserAgentString(*agent);
            state.userAgentCaptured = true;
        }
    }
    if (auto d = delegate()) {
        // The delegate may decline to decide by giving no answer; the load then goes ahead, as it
        // does without a delegate.
        if (auto answer = d->adViewShouldStartLoadWithRequestNavigationType(selfPtr(), request, type)) return *answer;
    }
    return true;
}

bool GADAdView::webViewDidStartLoad(const std::shared_ptr<UIWebView>&) {
    // From here the load counts as started: pageMessageSent and dropPageNotStarted will no longer
    // stop it.
    issuedPage_ = nullptr;
    ++pageLoadCount_;
    if (auto d = delegate()) d->adViewDidStartLoad(selfPtr());
    return true;
}

bool GADAdView::webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) {
    auto self = selfPtr();
    // Events held for this page are released before the delegate is told, so any the delegate
    // sends now line up behind them.
    eventQueue_->setSuspended(false);
    if (auto d = delegate()) d->adViewDidFinishLoad(self);
    CGRect b = bounds();
    // Setting the same frame again would change nothing, so the height goes to 1 and back to give
    // the web view a real size change.
    webView_->setFrame(CGRect{{0, 0}, {b.size.width, 1.0}});
    webView_->setFrame(b);
    return true;
}

bool GADAdView::webViewDidFailLoadWithError(const std::shared_ptr<UIWebView>&, const NSError& error) {
    // The event queue is not touched: if it is held, events go on waiting until some load
    // finishes.
    if (auto d = delegate()) d->adViewDidFailLoadWithError(selfPtr(), error);
    return true;
}

std::optional<bool> GADAdView::gestureRecognizerShouldReceiveTouch(const std::shared_ptr<UIGestureRecognizer>& recognizer,
                                                                   const std::shared_ptr<UITouch>&) {
    if (recognizer == touchRecognizer_) {
        // The recognizer serves here as a notice that a touch has begun. The answer is true in any
        // case, so no touch is kept from the page.
        touched_ = true;
        touchBegan();
    }
    return true;
}

std::optional<bool> GADAdView::gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
    const std::shared_ptr<UIGestureRecognizer>& first, const std::shared_ptr<UIGestureRecognizer>& other) {
    // When one ad view lies inside another, two ticket recognizers could answer the same gesture;
    // this pair alone is kept from firing together.
    if (first == ticketRecognizer_ && std::dynamic_pointer_cast<GADImpressionTicketGestureRecognizer>(other)) return false;
    return true;
}

void GADAdView::observeValueForKeyPath(const std::string&, const std::shared_ptr<NSObject>&, const Dictionary&,
                                       void* context) {
    // Observations made with another context are not for this class.
    if (context != &kContentSizeContext) return;
    auto scrollView = webView_->scrollView();
    if (auto d = delegate()) d->adViewContentSizeDidChange(selfPtr(), scrollView ? scrollView->contentSize() : CGSizeZero);
}

void GADAdView::layoutSubviews() {
    UIView::layoutSubviews();
    // The video layer does not follow the view's size by itself. A zero cached frame makes it fill
    // the layer's bounds.
    if (videoPlayerLayer_) setVideoPlayerFrame(cachedVideoPlayerFrame_);
}

std::shared_ptr<GADWebViewCacheSet> GADAdView::webViewCache() {
    auto& state = adViewClassState();
    dispatch_once(state.cacheOnce, [&] {
        Value stored = NSUserDefaults::standardUserDefaults()->objectForKey("/vozodo/ads/web_view_cache_max_capacity");
        std::int64_t capacity = stored.isNumber() || stored.isString() ? stored.integerValue() : 0;
        // Only 0 to 9 is accepted: -1 or 10 becomes 0, as does a missing value, and 0 turns
        // caching off. The preference is read once, so a later change has no effect on this cache.
        if (capacity < 0 || capacity > 9) capacity = 0;
        state.cache = GADWebViewCacheSet::create(static_cast<std::uint32_t>(capacity));
    });
    return state.cache;
}

std::shared_ptr<UIWebView> GADAdView::cachedWebView() {
    return std::dynamic_pointer_cast<UIWebView>(webViewCache()->anyObject());
}

void GADAdView::cacheWebView(const std::shared_ptr<UIWebView>& webView) { webViewCache()->addObject(webView); }

std::shared_ptr<UIWindow> GADAdView::placeholderWindow() {
    auto& state = adViewClassState();
    // Made on first use and then shared by the ad views of the Device.
    if (!state.placeholderWindow) state.placeholderWindow = std::make_shared<UIWindow>();
    return state.placeholderWindow;
}

// --- GADBrowserAdView ---

std::shared_ptr<GADBrowserAdView> GADBrowserAdView::create(CGRect frame) {
    auto view = std::make_shared<GADBrowserAdView>(frame);
    view->setUp();
    return view;
}

void GADBrowserAdView::setViewController(const std::shared_ptr<UIViewController>& controller) {
    // Any other controller is ignored. So is null, for which the cast gives null: the present
    // controller then stays.
    if (std::dynamic_pointer_cast<GADBrowserViewController>(controller)) GADAdView::setViewController(controller);
}

std::shared_ptr<GADBrowserViewController> GADBrowserAdView::browserViewController() const {
    return std::dynamic_pointer_cast<GADBrowserViewController>(viewController());
}

// --- Bad-ad reports ---

void GADReportBadAd(const std::string& debugText) {
    std::string target = kBadAdReportURL;
    Value stored = NSUserDefaults::standardUserDefaults()->objectForKey("/vozodo/ads/bad_ad_report_path");
    // A non-empty string preference replaces the built-in target. If the text makes no URL,
    // nothing is sent.
    if (stored.isString() && !stored.string()->empty()) target = *stored.string();
    auto url = NSURL::URLWithString(target);
    if (!url) return;
    Dictionary body{{"debugHeader", debugText}};
    auto json = gad_JSONStringPretty(body, false);
    if (!json) return;
    auto request = gad_requestForURL(url, Data(json->begin(), json->end()), std::nullopt, std::string("application/json"));
    if (!request) return;
    // A report must reach the server and not be answered from the local cache.
    request->setCachePolicy(NSURLRequestReloadIgnoringLocalCacheData);
    GADSendPing(request, NSOperationQueue::mainQueue(), nullptr);
}
