/*
 * Loads the SDK-core page in a hidden ad view and carries messages both ways between it and native
 * code. Navigation requests from a loaded page that are notification URLs go first to the SDK-core
 * handler, then to the active-view handler, and are refused as navigations once handled. Answers
 * and commands go back as JavaScript, queued until the page is Loaded. Each class guards its
 * shared state with its own lockQueue_, and delegate and load-observer callbacks are posted to the
 * main queue. A load runs from Loading through Accepted to Loaded, or ends in Failed.
 */
#include "ads/loading/GADSDKCoreWebView.h"

#include "ads/display/GADAdViewDelegate.h"
#include "ads/display/GADNotification.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/NSDictionary+GADAdditions.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/foundation/NSURLRequest+GADNSURLRequestUtilities.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADAdServer.h"
#include "ads/measurement/GADCSI.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"

namespace {

std::shared_ptr<GADCSITimeRecorder> loadAdRecorder() { return GADCSI::sharedInstance()->timeRecorderForAction("load_ad_ios"); }

// A missing key gives an empty string, so a message without "request_id" is still forwarded, with
// an empty ID.
std::string stringParameter(const Dictionary& parameters, const char* key) {
    auto it = parameters.find(key);
    return it == parameters.end() ? std::string() : it->second.stringValue();
}

}  // namespace

// --- GADSDKCoreGMSGHandler ---

GADSDKCoreGMSGHandler::GADSDKCoreGMSGHandler()
    : lockQueue_(dispatch_queue_create("com.vozodo.rerid.sdk-core-gmsghandler")) {}

// Maps each action name in a page message to a member function. The lambdas capture just the
// member pointer and get the handler as an argument, which lets a single static table serve every
// instance. The downcast in bind relies on the table being used with handlers of this class.
const GADGMSGHandler::ActionTable* GADSDKCoreGMSGHandler::actionBlockDictionary() const {
    using H = GADSDKCoreGMSGHandler;
    auto bind = [](void (H::*op)(const std::shared_ptr<GADAdView>&, const Dictionary&)) -> Action {
        return [op](GADGMSGHandler& h, const std::shared_ptr<GADAdView>& v, const Dictionary& p) {
            (static_cast<H&>(h).*op)(v, p);
        };
    };
    static const ActionTable table = {
        {"loadAdURL", bind(&H::adViewDidReceiveLoadAdURLAction)},
        {"loadAd", bind(&H::adViewDidReceiveLoadAdAction)},
        {"invalidRequest", bind(&H::adViewDidReceiveInvalidAdRequestAction)},
        {"loadSdkConstants", bind(&H::adViewDidReceiveLoadSDKConstantsAction)},
        {"fetchHttpRequest", bind(&H::adViewDidReceiveFetchAdAction)},
        {"requestReload", bind(&H::adViewDidReceiveSDKCoreReloadRequestWithParameters)},
    };
    return &table;
}

// Posts f to the main queue with the handler held weakly and its delegate looked up at delivery
// time. If either is gone by then, the message is dropped without a trace. f must own what it
// uses, which is why the callers capture their IDs and dictionaries by value.
template <class F>
void GADSDKCoreGMSGHandler::toDelegate(F f) {
    std::weak_ptr<GADSDKCoreGMSGHandler> weak = self<GADSDKCoreGMSGHandler>();
    dispatch_async(dispatch_get_main_queue(), [weak, f] {
        auto handler = weak.lock();
        if (!handler) return;
        if (auto d = handler->delegate()) f(*handler, *d);
    });
}

using Handler = GADSDKCoreGMSGHandler;
using HandlerDelegate = GADSDKCoreGMSGHandlerDelegate;

void GADSDKCoreGMSGHandler::adViewDidReceiveLoadAdURLAction(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    auto id = stringParameter(p, "request_id");
    toDelegate([id, p](Handler& h, HandlerDelegate& d) { d.SDKCoreGMSGHandlerLoadAdURLWithRequestIDParameters(h, id, p); });
}

void GADSDKCoreGMSGHandler::adViewDidReceiveLoadAdAction(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    auto id = stringParameter(p, "request_id");
    auto text = p.find("fetched_ad");
    // Only an object is an ad: a fragment that decodes fails the request like
    // text that does not.
    std::optional<Value> decoded;
    // The ad arrives as JSON text inside a string parameter; a missing or non-string "fetched_ad"
    // leaves decoded empty and takes the malformed path below.
    if (text != p.end() && text->second.string()) decoded = gad_decodedJSONObjectError(*text->second.string());
    if (!decoded || !decoded->dictionary()) {
        toDelegate([id](Handler& h, HandlerDelegate& d) { d.SDKCoreGMSGHandlerDidReceiveMalformedAdWithRequestID(h, id); });
        return;
    }
    Dictionary ad = *decoded->dictionary();
    toDelegate([id, ad](Handler& h, HandlerDelegate& d) { d.SDKCoreGMSGHandlerLoadAdWithRequestIDParameters(h, id, ad); });
}

void GADSDKCoreGMSGHandler::adViewDidReceiveInvalidAdRequestAction(const std::shared_ptr<GADAdView>&,
                                                                   const Dictionary& p) {
    auto id = stringParameter(p, "request_id");
    toDelegate([id, p](Handler& h, HandlerDelegate& d) {
        d.SDKCoreGMSGHandlerDidReceiveInvalidAdWithRequestIDParameters(h, id, p);
    });
}

void GADSDKCoreGMSGHandler::adViewDidReceiveLoadSDKConstantsAction(const std::shared_ptr<GADAdView>&,
                                                                   const Dictionary& p) {
    // The whole parameter dictionary is passed on as the constants; no request ID is read, since
    // the constants belong to no single request.
    toDelegate([p](Handler& h, HandlerDelegate& d) { d.SDKCoreGMSGHandlerDidLoadSDKConstants(h, p); });
}

void GADSDKCoreGMSGHandler::adViewDidReceiveSDKCoreReloadRequestWithParameters(const std::shared_ptr<GADAdView>&,
                                                                               const Dictionary&) {
    toDelegate([](Handler& h, HandlerDelegate& d) { d.SDKCoreGMSGHandlerDidReceiveSDKCoreUpdateNotification(h); });
}

// Performs an HTTP request on the page's behalf. The request is decoded, checked, registered under
// its ID and started; the page gets its answer through reply, either at once for a refusal or
// later from one of the two fetcher callbacks.
void GADSDKCoreGMSGHandler::adViewDidReceiveFetchAdAction(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    auto invalid = [&](const std::string& fetchID, const std::string& what) {
        auto error = GADRequestError::errorWithCodeCustomMessage(GADRequestErrorCodeInternalError, what);
        reply(false, fetchID, nullptr, 0, error.localizedDescription());
    };
    NSError jsonError;
    auto decoded = gad_decodedJSONObjectError(stringParameter(p, "http_request"), &jsonError);
    if (!decoded) {
        // Nothing was decoded, so there is no ID to return and the page sees an empty
        // "http_request_id".
        reply(false, "", nullptr, 0, jsonError.localizedDescription());
        return;
    }
    // The page's request is untrusted: every member is checked before use.
    const Value& req = *decoded;
    if (!req.dictionary()) return invalid("", "Invalid HTTP request for fetching");
    const std::string* fetchID = req["http_request_id"].string();
    if (!fetchID) return invalid("", "Invalid HTTP request ID for fetching");
    // A second request with the ID of a running fetch is ignored without a reply, because the page
    // could not tell its answer from that of the first.
    if (isFetchInProgressForFetchRequestID(*fetchID)) return;
    const Value& urlValue = req["url"];
    auto url = urlValue.string() && !urlValue.string()->empty() ? NSURL::URLWithString(*urlValue.string()) : nullptr;
    const std::string scheme = asciiLowercase(url ? url->scheme().value_or("") : std::string());
    if (!url || (scheme != "http" && scheme != "https"))
        return invalid(*fetchID, "Invalid URL (" + urlValue.stringValue() + ") requested for fetching");
    const Value& body = req["post_body"];
    const Value& type = req["content_type"];
    // Null or absent means there is no body or type. Any other non-string, such as the number 5,
    // refuses the request instead of being converted to text.
    if ((!body.isNull() && !body.string()) || (!type.isNull() && !type.string()))
        return invalid(*fetchID, "Invalid body requested for fetching");
    Dictionary headers;
    // Headers are treated more leniently than the body: an entry without a string key and value is
    // skipped and the request goes on. When a key is repeated, the last value wins.
    if (const Array* entries = req["headers"].array()) {
        for (const auto& entry : *entries) {
            const std::string* key = entry["key"].string();
            const std::string* value = entry["value"].string();
            if (key && value) headers[*key] = *value;
        }
    }
    // No body stays nullopt, whereas an empty string becomes an empty Data, so the request builder
    // can tell the two apart.
    std::optional<Data> data;
    if (body.string()) data = Data(body.string()->begin(), body.string()->end());
    std::optional<std::string> contentType;
    if (type.string()) contentType = *type.string();
    auto urlRequest = gad_requestForURL(url, data, headers, contentType);
    auto fetcher = std::make_shared<GADAdFetcher>();
    auto id = *fetchID;
    // Registration must come before the start. The callbacks find the ID by looking the fetcher up
    // in this map, and one that arrived before the entry existed would return without answering
    // the page.
    dispatch_sync(lockQueue_, [&] { adFetchers_.emplace(id, fetcher); });
    NSError startError;
    // A fetch that cannot start is unregistered before the page is told, so its ID is already free
    // for another try when the reply goes out.
    if (!fetcher->fetchRequestURLDelegateError(urlRequest, weakSelf<GADSDKCoreGMSGHandler>(), &startError)) {
        removeAdFetcherForFetchRequestID(id);
        reply(false, id, nullptr, 0, startError.localizedDescription());
    }
}

bool GADSDKCoreGMSGHandler::isFetchInProgressForFetchRequestID(const std::string& fetchID) {
    bool busy = false;
    dispatch_sync(lockQueue_, [&] { busy = adFetchers_.count(fetchID) > 0; });
    return busy;
}

std::size_t GADSDKCoreGMSGHandler::fetchesInProgress() {
    std::size_t n = 0;
    dispatch_sync(lockQueue_, [&] { n = adFetchers_.size(); });
    return n;
}

// Reverse lookup by pointer identity over the running fetches. An empty result means the fetch has
// been removed, and the callbacks then send no reply.
std::optional<std::string> GADSDKCoreGMSGHandler::fetchRequestIDForAdFetcher(const std::shared_ptr<GADAdFetcher>& f) {
    std::optional<std::string> id;
    dispatch_sync(lockQueue_, [&] {
        for (const auto& [key, fetcher] : adFetchers_)
            if (fetcher == f) id = key;
    });
    return id;
}

// Takes the entry out under the lock but cancels after leaving it. If cancel called back into this
// handler, a dispatch_sync on lockQueue_ from inside that queue would deadlock. An unknown ID does
// nothing.
void GADSDKCoreGMSGHandler::removeAdFetcherForFetchRequestID(const std::string& fetchID) {
    std::shared_ptr<GADAdFetcher> fetcher;
    dispatch_sync(lockQueue_, [&] {
        auto it = adFetchers_.find(fetchID);
        if (it == adFetchers_.end()) return;
        fetcher = std::move(it->second);
        adFetchers_.erase(it);
    });
    if (fetcher) fetcher->cancel();
}

void GADSDKCoreGMSGHandler::adFetcherDidFetchAd(const std::shared_ptr<GADAdFetcher>& fetcher,
                                                const std::shared_ptr<GADAd>& ad) {
    // Keeps the handler alive to the end of the callback, even if its last outside owner lets go
    // meanwhile.
    auto keep = self<GADSDKCoreGMSGHandler>();
    auto id = fetchRequestIDForAdFetcher(fetcher);
    if (!id) return;
    // Success is reported with a fixed 200. The entry is removed only afterwards, so a duplicate
    // request stays ignored until the answer has been handed to the page.
    reply(true, *id, ad, 200, "");
    removeAdFetcherForFetchRequestID(*id);
}

void GADSDKCoreGMSGHandler::adFetcherDidFailToFetchAdWithErrorResponseCode(const std::shared_ptr<GADAdFetcher>& fetcher,
                                                                           const std::shared_ptr<GADAd>& ad,
                                                                           const NSError& error,
                                                                           unsigned long responseCode) {
    auto keep = self<GADSDKCoreGMSGHandler>();
    auto id = fetchRequestIDForAdFetcher(fetcher);
    if (!id) return;
    // A failure may still come with an ad object, in which case its headers and body are passed to
    // the page along with the error text.
    reply(false, *id, ad, static_cast<long>(responseCode), error.localizedDescription());
    removeAdFetcherForFetchRequestID(*id);
}

// Builds the answer to a fetch and queues it as a script call on the page. A null ad gives an
// empty body and an empty header list. "reason" is present on failure alone.
void GADSDKCoreGMSGHandler::reply(bool success, const std::string& fetchID, const std::shared_ptr<GADAd>& ad,
                                  long responseCode, const std::string& reason) {
    Array headers;
    if (ad && ad->responseHeaders()) {
        for (const auto& [key, value] : *ad->responseHeaders())
            headers.push_back(Dictionary{{"key", key}, {"value", value.stringValue()}});
    }
    Dictionary response{{"response_code", responseCode},
                        {"body", ad && ad->adHTML() ? *ad->adHTML() : std::string()},
                        {"http_request_id", fetchID},
                        {"headers", std::move(headers)}};
    // "success" is the text "true" or "false", not a JSON boolean, so page script must compare
    // strings: a bare test would take "false" as true.
    Dictionary message{{"success", success ? "true" : "false"}, {"response", std::move(response)}};
    if (!success) message["reason"] = reason;
    auto json = gad_JSONStringPretty(message, false).value_or("");
    // The JSON goes in unquoted, as an object literal argument. If the page has gone away, the
    // answer is dropped.
    if (auto page = SDKCoreWebView())
        page->enqueueJavaScriptCommand("ZIZE_ReceiveMessage('fetchHttpRequestCompleted', " + json + ")");
}

// --- GADSDKCoreWebView ---

std::shared_ptr<GADSDKCoreWebView> GADSDKCoreWebView::create() {
    // The wiring is done here and not in the constructor because shared pointers to the page can
    // be handed out only once make_shared has returned. A page built without create() would get no
    // load callbacks and its handlers no owner.
    auto page = std::make_shared<GADSDKCoreWebView>();
    page->adView_->setDelegate(page);
    page->SDKCoreGMSGHandler_->setSDKCoreWebView(page);
    page->activeViewGMSGHandler_->setDelegate(page);
    return page;
}

GADSDKCoreWebView::GADSDKCoreWebView()
    : lockQueue_(dispatch_queue_create("com.vozodo.rerid.sdk-core-web-view")),
      adViewDelegate_(GADAdViewDelegate::create()),
      adView_(GADAdView::create({{0, 0}, {1, 1}})),
      activeViewGMSGHandler_(std::make_shared<GADActiveViewGMSGHandler>()),
      SDKCoreGMSGHandler_(std::make_shared<GADSDKCoreGMSGHandler>()) {
    // The view exists to run the page's script and is not meant to be seen, hence one point by one
    // and hidden.
    adView_->setHidden(true);
}

// Returns a snapshot that may be outdated once the caller acts on it. It must not be called from a
// block running on lockQueue_, where dispatch_sync would wait for itself; such blocks read state_
// directly.
std::int32_t GADSDKCoreWebView::state() {
    std::int32_t s = 0;
    dispatch_sync(lockQueue_, [&] { s = state_; });
    return s;
}

bool GADSDKCoreWebView::hasSDKCoreLoadedAtLeastOnce() {
    bool loaded = false;
    dispatch_sync(lockQueue_, [&] { loaded = hasSDKCoreLoadedAtLeastOnce_; });
    return loaded;
}

// Starts a load unless one is already under way, in which case the observer simply joins it. A
// Loaded or Failed page is loaded again.
void GADSDKCoreWebView::refreshSDKCoreAndNotifyObserver(const std::shared_ptr<GADSDKCoreWebViewNotification>& observer) {
    auto keep = self<GADSDKCoreWebView>();
    auto s = state();
    if (s != Loading && s != Accepted) {
        if (auto r = loadAdRecorder()) r->startTimingVariableWithName("jsf_ios");
        // The state changes before the request is issued, because the navigation and finish
        // callbacks decide by it. It also has to precede the registration below: an observer added
        // while the state was still Loaded would be told of the previous load at once.
        dispatch_sync(lockQueue_, [&] { state_ = Loading; });
        adView_->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(kGADSDKCorePageURL)));
    }
    addObserverForOneTimeNotification(observer);
}

// Registers an observer for a single notice; adding it twice before the notice still gives one. If
// the load is already over, the notice is triggered straight away, so a late caller does not wait
// for an event that has passed.
void GADSDKCoreWebView::addObserverForOneTimeNotification(const std::shared_ptr<GADSDKCoreWebViewNotification>& o) {
    if (!o) return;
    auto keep = self<GADSDKCoreWebView>();
    dispatch_async(lockQueue_, [keep, o] {
        bool known = false;
        for (auto& e : keep->SDKCoreObservers_) known = known || e == o;
        if (!known) keep->SDKCoreObservers_.push_back(o);
        if (keep->state_ == Loaded || keep->state_ == Failed) keep->notifyAllObserversOnlyOnceThatSDKCoreRequestIsFinished();
    });
}

// On return the observer is off the list, but a notice already posted to the main queue still
// reaches it.
void GADSDKCoreWebView::removeObserver(const GADSDKCoreWebViewNotification* observer) {
    dispatch_sync(lockQueue_, [&] {
        std::erase_if(SDKCoreObservers_, [&](const auto& e) { return e.get() == observer; });
    });
}

void GADSDKCoreWebView::notifyAllObserversOnlyOnceThatSDKCoreRequestIsFinished() {
    auto keep = self<GADSDKCoreWebView>();
    dispatch_async(lockQueue_, [keep] {
        // The state is tested again because this block runs later than the call, and a new load
        // may have begun in between. The observers then stay listed for the end of that load.
        if (keep->state_ == Loading || keep->state_ == Accepted) return;
        // Emptying the list before delivery is what makes the notice one-time: an observer that
        // registers again from its callback joins a fresh list. The explicit clear is needed
        // because a moved-from vector has no guaranteed contents.
        auto observers = std::move(keep->SDKCoreObservers_);
        keep->SDKCoreObservers_.clear();
        for (auto& o : observers) {
            dispatch_async(dispatch_get_main_queue(), [keep, o] { o->didFinishLoadingSDKCoreInSDKCoreWebView(keep); });
        }
    });
}

// Queues a script command and tries to send it. Before the page is Loaded the command waits, and
// adViewDidFinishLoad sends it later.
void GADSDKCoreWebView::enqueueJavaScriptCommand(const std::string& command) {
    auto keep = self<GADSDKCoreWebView>();
    dispatch_async(lockQueue_, [keep, command] {
        // New commands are dropped while the page is Failed. Those queued before the failure stay
        // and go out if a later load succeeds.
        if (keep->state_ == Failed) return;
        while (keep->pendingJSCommands_.size() >= kMaxPendingCommands) keep->pendingJSCommands_.pop_front();
        // When the queue is full the oldest commands have just been discarded, so it holds at most
        // kMaxPendingCommands, the newest ones.
        keep->pendingJSCommands_.push_back(command);
    });
    dispatchPendingJavaScriptCommands();
}

void GADSDKCoreWebView::dispatchPendingJavaScriptCommands() {
    auto keep = self<GADSDKCoreWebView>();
    dispatch_async(lockQueue_, [keep] {
        if (keep->state_ != Loaded) return;
        // The commands are posted one by one from this queue to the main queue, which keeps them
        // in the order they were enqueued.
        auto commands = std::move(keep->pendingJSCommands_);
        keep->pendingJSCommands_.clear();
        for (auto& command : commands) {
            dispatch_async(dispatch_get_main_queue(),
                           [keep, command] { keep->adView_->executeJavaScriptAsynchronouslyFromString(command); });
        }
    });
}

void GADSDKCoreWebView::postJSNotificationUserInfo(const std::string& name, const std::optional<Dictionary>& userInfo) {
    // This goes directly to the view and not through the command queue, so it neither waits for
    // the page to be Loaded nor keeps order with queued commands.
    adView_->postJSNotificationUserInfo(name, userInfo);
}

void GADSDKCoreWebView::setActiveViewObserverForActiveViewID(const std::shared_ptr<GADAdViewActiveViewMonitoring>& o,
                                                             std::uint32_t activeViewID) {
    std::weak_ptr<GADAdViewActiveViewMonitoring> weak = o;
    auto keep = self<GADSDKCoreWebView>();
    dispatch_async(lockQueue_, [keep, weak, activeViewID] {
        // The first observer for an ID keeps it; a later one is ignored until the entry is
        // removed. An observer that died before this block ran is not registered at all.
        if (weak.expired() || keep->activeViewObservers_.count(activeViewID)) return;
        keep->activeViewObservers_[activeViewID] = weak;
        keep->runningActiveViewObserverIdentifiers_.insert(activeViewID);
    });
}

void GADSDKCoreWebView::removeActiveViewObserverForActiveViewID(std::uint32_t activeViewID) {
    // The ID stays in the running set, so isActiveViewRunning remains true until the page sends
    // its untrack message or everything is cleared.
    dispatch_sync(lockQueue_, [&] { activeViewObservers_.erase(activeViewID); });
}

bool GADSDKCoreWebView::isActiveViewRunning() {
    bool running = false;
    dispatch_sync(lockQueue_, [&] { running = !runningActiveViewObserverIdentifiers_.empty(); });
    return running;
}

void GADSDKCoreWebView::clearAllActiveViewInstances() {
    std::map<std::uint32_t, std::weak_ptr<GADAdViewActiveViewMonitoring>> observers;
    dispatch_sync(lockQueue_, [&] {
        runningActiveViewObserverIdentifiers_.clear();
        // The observers are swapped out and told after the lock is released, since one that called
        // removeActiveViewObserverForActiveViewID from its callback would otherwise deadlock. They
        // are called on the caller's own thread, unlike the untrack path, which posts to the main
        // queue.
        observers.swap(activeViewObservers_);
    });
    for (auto& [id, weak] : observers)
        if (auto o = weak.lock()) o->activeViewMonitoringDidStop();
}

// The page has finished with this ID: it leaves both collections, and its observer, if still
// alive, is told on the main queue. A repeated message finds no entry and does nothing.
void GADSDKCoreWebView::activeViewGMSGHandlerDidReceiveUntrackNotificationForActiveViewID(GADActiveViewGMSGHandler&,
                                                                                         std::uint32_t activeViewID) {
    std::weak_ptr<GADAdViewActiveViewMonitoring> weak;
    dispatch_sync(lockQueue_, [&] {
        auto it = activeViewObservers_.find(activeViewID);
        if (it != activeViewObservers_.end()) weak = it->second;
        runningActiveViewObserverIdentifiers_.erase(activeViewID);
        activeViewObservers_.erase(activeViewID);
    });
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto o = weak.lock()) o->activeViewMonitoringDidStop();
    });
}

void GADSDKCoreWebView::activeViewGMSGHandlerDidReceiveVisibilityNotificationForActiveViewID(GADActiveViewGMSGHandler&,
                                                                                           bool visible,
                                                                                           std::uint32_t activeViewID) {
    std::weak_ptr<GADAdViewActiveViewMonitoring> weak;
    dispatch_sync(lockQueue_, [&] {
        auto it = activeViewObservers_.find(activeViewID);
        // Unlike untracking, this leaves the observer registered, since visibility can change many
        // times. An unknown ID leaves weak empty and the block does nothing.
        if (it != activeViewObservers_.end()) weak = it->second;
    });
    dispatch_async(dispatch_get_main_queue(), [weak, visible] {
        if (auto o = weak.lock()) o->activeViewVisibilityChanged(visible);
    });
}

// Decides on each navigation of the hidden view. It returns true for the page's own URL, and for a
// notification URL that neither handler took if adViewDelegate_ allows it.
std::optional<bool> GADSDKCoreWebView::adViewShouldStartLoadWithRequestNavigationType(
    const std::shared_ptr<GADAdView>& adView, const std::shared_ptr<NSURLRequest>& request,
    UIWebViewNavigationType type) {
    auto keep = self<GADSDKCoreWebView>();
    auto url = request ? request->URL() : nullptr;
    auto s = state();
    // Once the page's URL has been let through, further navigations are refused until that load
    // finishes or fails.
    if (s == Accepted || !url) return false;
    if (url->absoluteString() == kGADSDKCorePageURL) {
        // Accepted records that the page itself was requested, which lets adViewDidFinishLoad tell
        // a real page load from one that ended without it.
        dispatch_sync(lockQueue_, [&] { state_ = Accepted; });
        return true;
    }
    if (s != Loaded || !GADNotification::isNotificationURL(*url)) return false;
    // A handled message has done its work by now; refusing the navigation keeps the page in place.
    // The active-view handler sees only what the first one leaves.
    if (SDKCoreGMSGHandler_->handleRequest(request, adView)) return false;
    if (activeViewGMSGHandler_->handleRequest(request, adView)) return false;
    // No opinion from the delegate counts as a refusal.
    return adViewDelegate_->adViewShouldStartLoadWithRequestNavigationType(adView, request, type).value_or(false);
}

// Ends a load: Accepted becomes Loaded and Loading becomes Failed. In other states the finish
// changes nothing, so a later frame's finish does not disturb a Loaded page.
void GADSDKCoreWebView::adViewDidFinishLoad(const std::shared_ptr<GADAdView>& adView) {
    auto keep = self<GADSDKCoreWebView>();
    bool finished = false;
    dispatch_sync(lockQueue_, [&] {
        if (state_ == Accepted) {
            state_ = Loaded;
            hasSDKCoreLoadedAtLeastOnce_ = true;
            finished = true;
        } else if (state_ == Loading) {
            // The page itself never came: the load ended without it.
            state_ = Failed;
        }
    });
    if (finished) {
        if (auto r = loadAdRecorder()) r->endTimingVariableWithName("jsf_ios");
    }
    adViewDelegate_->adViewDidFinishLoad(adView);
    // The waiting commands are flushed before the observers are told. Both steps pass through
    // lockQueue_ in this order, so commands queued during the load reach the main queue ahead of
    // the notices.
    dispatchPendingJavaScriptCommands();
    notifyAllObserversOnlyOnceThatSDKCoreRequestIsFinished();
}

void GADSDKCoreWebView::adViewDidFailLoadWithError(const std::shared_ptr<GADAdView>& adView, const NSError& error) {
    auto keep = self<GADSDKCoreWebView>();
    auto failing = error.userInfo.find(NSURLErrorFailingURLStringErrorKey);
    // The page's own URL failing marks it Failed from any state. An error for another URL after
    // the page is Loaded leaves it usable.
    bool pageFailed = failing != error.userInfo.end() && failing->second.stringValue() == kGADSDKCorePageURL;
    bool failed = false;
    dispatch_sync(lockQueue_, [&] {
        // A load still under way that ends in failure (a refused redirect, an
        // error for another URL) leaves no page either.
        if (pageFailed || state_ == Loading || state_ == Accepted) {
            state_ = Failed;
            failed = true;
        }
    });
    if (failed) {
        // The timing is cancelled, not ended, so a failed load does not count as a measured load
        // time.
        if (auto r = loadAdRecorder()) r->cancelTimingVariableWithName("jsf_ios");
    }
    adViewDelegate_->adViewDidFailLoadWithError(adView, error);
    // Observers are told of a failure through the same callback as a success, so they have to
    // check the page's state to learn which it was.
    notifyAllObserversOnlyOnceThatSDKCoreRequestIsFinished();
}
