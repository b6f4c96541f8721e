/*
 * Turns waiting ad requesters into calls to a JavaScript page and hands the page's answers back to
 * them. A requester passed to buildAdURL moves through three holders: the waiting list until the
 * page has loaded, the on-their-way list while its parameters are built, and a map keyed by
 * request ID until an answer or a cancel removes it. Answers arrive through the SDKCoreGMSGHandler
 * methods, which take the requester out of the map and call it on the main queue. The same object
 * stores the constants the page delivers and keeps a bounded cache of pages still running active
 * view. Shared state is guarded by lockQueue_, so code already running there must not
 * dispatch_sync to it again.
 */
#include "ads/loading/GADSDKCoreController.h"

#include <algorithm>
#include <cmath>

#include "ads/display/GADMRAIDInterceptor.h"
#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADTokenDispenser.h"
#include "ads/foundation/NSDictionary+GADAdditions.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADRequest.h"
#include "ads/measurement/GADCSI.h"
#include "ads/measurement/GADCharacterSets.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Device.h"

namespace {

// Prepended to a constant's name to form its user defaults key: "ping_interval" is stored as
// "/vozodo/ads/ping_interval".
constexpr const char* kPrefix = "/vozodo/ads/";

// Constants stored as they come, when present and not empty.
const char* const kStringConstants[] = {
    "bad_ad_report_path", "as_domains", "iap_equivalent_classes", "iap_report_format", "iap_retry_suffix",
    "native_ad_support_url", "banner_prevent_autoplay", "web_view_cache_max_capacity", "ad_key_parent_view_count",
    "enable_signed_in_ads", "minimum_signed_in_ads_token_lifespan", "content_age_weight", "content_length_weight",
    "space_delimited_unicode_range", "minimum_paragraph_length", "maximum_shingle_count",
    "content_queue_maximum_capacity", "shingle_length", "traversal_interval", "character_delimited_unicode_range",
    "csi_request_batch_size", "csi_reporting_probability", "csi_reporting_interval",
    "disable_interstitial_click_ping_on_click_navigation", "url_time_to_live", "maximum_retry_url_count",
    "ping_interval", "prefetch_experiment_id", "prefetch_enabled", "deeplinkplus_enabled",
    "gads:interstitial_ad_pool:enabled", "gads:interstitial_ad_pool:max_pools",
    "gads:interstitial_ad_pool:max_pool_depth", "gads:interstitial_ad_pool:time_limit_sec",
};

// Null when the name is missing or its value is not a string. The pointer is borrowed from the
// dictionary, so it must not outlive it.
const std::string* constant(const Dictionary& constants, const char* name) {
    auto it = constants.find(name);
    return it == constants.end() ? nullptr : it->second.string();
}

// Keeps empty parts: "a,,b" gives "a", "" and "b", and an empty string gives one empty part. The
// loop runs one step past the last character to close the final part.
std::vector<std::string> split(const std::string& s, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == separator) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// The entries of a JSON object whose key and value are both strings; nothing when none.
std::optional<Dictionary> stringDictionaryFromJSONConstant(const std::string* text) {
    // Missing text, undecodable JSON, a non-object and an object without string values all end in
    // nothing, so callers that store only a result leave the earlier setting in place.
    if (!text) return std::nullopt;
    auto decoded = gad_decodedJSONObjectError(*text);
    if (!decoded || !decoded->dictionary()) return std::nullopt;
    Dictionary out;
    for (const auto& [k, v] : *decoded->dictionary())
        if (v.string()) out[k] = v;
    if (out.empty()) return std::nullopt;
    return out;
}

// A sampling interval from the server: a finite positive number of seconds, else nothing.
std::optional<double> interval(const Value& v) {
    // Strings are accepted because constants may carry numbers as text. A bool is ruled out
    // separately, so true is not taken for a length of time.
    if (!v.string() && !(v.isNumber() && !v.isBool())) return std::nullopt;
    double seconds = v.doubleValue();
    if (!std::isfinite(seconds) || seconds <= 0) return std::nullopt;
    return seconds;
}

}  // namespace

// The delegate is set here and not in the constructor, because no shared_ptr to the controller
// exists until make_shared returns. A controller made any other way is not connected to its page's
// messages.
std::shared_ptr<GADSDKCoreController> GADSDKCoreController::sharedInstance() {
    return Device::current()->shared<GADSDKCoreController>([] {
        auto controller = std::make_shared<GADSDKCoreController>();
        controller->activeSDKCoreWebView_->SDKCoreGMSGHandler()->setDelegate(controller);
        return controller;
    });
}

// Two queues are needed: the URL queue runs requester code and waits on lockQueue_ from there,
// which would deadlock if both jobs shared one serial queue.
GADSDKCoreController::GADSDKCoreController()
    : lockQueue_(dispatch_queue_create("com.vozodo.rerid.sdk-core-controller")),
      requestURLQueue_(dispatch_queue_create("com.vozodo.rerid.sdk-core-controller-url")),
      activeSDKCoreWebView_(GADSDKCoreWebView::create()) {}

// Passes the raw pointer, since a shared_ptr to this object can no longer be obtained during
// destruction.
GADSDKCoreController::~GADSDKCoreController() { activeSDKCoreWebView_->removeObserver(this); }

// The key joins name and identifier, so "rur_ios" with identifier 7 becomes "rur_ios7". Whoever
// ends or cancels the timing must build the same key. Without a recorder nothing is timed.
void GADSDKCoreController::startTiming(const char* name, long identifier) {
    if (auto r = GADCSI::sharedInstance()->timeRecorderForAction("load_ad_ios"))
        r->startTimingVariableWithNameKey(name, name + std::to_string(identifier));
}

// The append is queued before attemptToRefreshActiveWebViewSDKCore does its dispatch_sync on the
// same queue, so the requester is already listed when the page's state is read. A null requester
// is ignored.
void GADSDKCoreController::buildAdURL(const std::shared_ptr<GADSDKCoreControllerDelegate>& requester) {
    if (!requester) return;
    startTiming("rur_ios", requester->CSIIdentifier());
    auto keep = self<GADSDKCoreController>();
    dispatch_async(lockQueue_, [keep, requester] { keep->pendingActiveWebViewLoadDelegates_.push_back(requester); });
    attemptToRefreshActiveWebViewSDKCore();
}

// Searches all three holders, as the requester may be at any stage. The pointer is only compared,
// never dereferenced. Being synchronous, it guarantees that the lists no longer hold the requester
// on return; a callback already queued on the main queue is not withdrawn. Must not be called on
// lockQueue_.
void GADSDKCoreController::cancelBuildAdURL(const GADSDKCoreControllerDelegate* requester) {
    dispatch_sync(lockQueue_, [&] {
        std::erase_if(pendingActiveWebViewLoadDelegates_, [&](const auto& r) { return r.get() == requester; });
        std::erase_if(requestersOnTheirWay_, [&](const auto& r) { return r.get() == requester; });
        std::erase_if(pendingBuildAdURLDelegates_, [&](const auto& e) { return e.second.get() == requester; });
    });
}

// Reloads the page when it is too old, idle or failed. In other states the current page is kept
// and the requester waits in the list for its notification. The decision is taken from values
// copied under the lock, and acted on outside it, because both branches call into the page.
void GADSDKCoreController::attemptToRefreshActiveWebViewSDKCore() {
    bool stale = false;
    std::int32_t state = 0;
    dispatch_sync(lockQueue_, [&] {
        stale = GADMonotonicTimeInMilliseconds() - lastWebViewRefreshTimestamp_ > kPageLifetimeMilliseconds;
        state = activeSDKCoreWebView_->state();
    });
    if (stale || state == GADSDKCoreWebView::Idle || state == GADSDKCoreWebView::Failed) {
        refreshActiveWebViewSDKCore();
    } else {
        observeSDKCoreWebViewForSDKCoreLoadRequestCompleted();
    }
}

// Page age counts from the start of the refresh, not from the end of loading. The flag makes the
// next loaded notification ask for the constants again.
void GADSDKCoreController::refreshActiveWebViewSDKCore() {
    auto keep = self<GADSDKCoreController>();
    activeSDKCoreWebView_->refreshSDKCoreAndNotifyObserver(keep);
    dispatch_async(lockQueue_, [keep] {
        keep->SDKConstantsNeedReload_ = true;
        keep->lastWebViewRefreshTimestamp_ = GADMonotonicTimeInMilliseconds();
    });
}

// The registration covers a single notification, so it has to be repeated for as long as
// requesters wait.
void GADSDKCoreController::observeSDKCoreWebViewForSDKCoreLoadRequestCompleted() {
    activeSDKCoreWebView_->addObserverForOneTimeNotification(self<GADSDKCoreController>());
}

// Sorts the waiting requesters by the page's state in one locked step, then acts on them after the
// lock is released, since sending and observing use the queues and the page again.
void GADSDKCoreController::didFinishLoadingSDKCoreInSDKCoreWebView(const std::shared_ptr<GADSDKCoreWebView>& page) {
    auto keep = self<GADSDKCoreController>();
    bool stillWaiting = false;
    std::vector<std::shared_ptr<GADSDKCoreControllerDelegate>> toSend, toFail;
    dispatch_sync(lockQueue_, [&] {
        auto state = page->state();
        // Queued ahead of the ad calls for this batch, which are only enqueued later from the URL
        // queue. It repeats on each loaded notification until the constants arrive and clear the
        // flag.
        if (SDKConstantsNeedReload_ && state == GADSDKCoreWebView::Loaded) {
            auto json = gad_JSONStringPretty(Dictionary{{"js", GADRequest::sdkVersion()}}, false).value_or("");
            page->enqueueJavaScriptCommand("ZIZE_getSdkConstants(" + json + ");");
        }
        // Swapping with an empty vector empties the waiting list, so no requester is sent twice.
        // Entering the on-their-way list in the same locked step leaves no gap in which
        // cancelBuildAdURL could miss one.
        if (state == GADSDKCoreWebView::Loaded) {
            toSend.swap(pendingActiveWebViewLoadDelegates_);
            requestersOnTheirWay_.insert(requestersOnTheirWay_.end(), toSend.begin(), toSend.end());
        } else if (state == GADSDKCoreWebView::Failed) {
            toFail.swap(pendingActiveWebViewLoadDelegates_);
        }
        // With 0 as the refresh time, the page's age becomes the whole reading of the monotonic
        // clock, so a page that never loaded does not get a fresh lifetime.
        if (!page->hasSDKCoreLoadedAtLeastOnce()) lastWebViewRefreshTimestamp_ = 0;
        stillWaiting = !pendingActiveWebViewLoadDelegates_.empty();
    });
    for (auto& r : toSend) asynchronouslyRequestURLForDelegate(r);
    // Only weak references go to the main queue, so a requester released in the meantime gets no
    // failure call.
    for (auto& r : toFail) {
        std::weak_ptr<GADSDKCoreControllerDelegate> weak = r;
        dispatch_async(dispatch_get_main_queue(), [weak] {
            if (auto requester = weak.lock()) requester->failedJavaScriptFile();
        });
    }
    // Loaded and failed both empty the list, so this applies only when the notification came in
    // another state.
    if (stillWaiting) observeSDKCoreWebViewForSDKCoreLoadRequestCompleted();
}

// Missing parameters give nothing, while a dictionary that yields no JSON gives an empty string.
// Values are first made fit for JSON.
std::optional<std::string> GADSDKCoreController::adRequestParameterJSONFromParameters(
    const std::optional<Dictionary>& parameters) {
    if (!parameters) return std::nullopt;
    Value safe = gad_JSONSafeDictionary(Value(*parameters));
    const Dictionary* d = safe.dictionary();
    return d ? gad_JSONStringPretty(*d, false).value_or("") : std::string();
}

// Checks for withdrawal twice, before and after the parameters are built, because the requester's
// own code runs in between without the lock and a cancel can arrive meanwhile.
void GADSDKCoreController::asynchronouslyRequestURLForDelegate(
    const std::shared_ptr<GADSDKCoreControllerDelegate>& requester) {
    auto keep = self<GADSDKCoreController>();
    dispatch_async(requestURLQueue_, [keep, requester] {
        // A requester withdrawn after it left the waiting list and before its
        // ask is sent is neither asked nor kept: nothing else would let go of
        // it while the page stays silent.
        auto onItsWay = [&](bool take) {
            // Touches the guarded list, so this lambda may only be called inside a block on
            // lockQueue_. With take set, it also removes the entry.
            auto& onTheirWay = keep->requestersOnTheirWay_;
            auto it = std::find(onTheirWay.begin(), onTheirWay.end(), requester);
            if (it == onTheirWay.end()) return false;
            if (take) onTheirWay.erase(it);
            return true;
        };
        bool withdrawn = false;
        dispatch_sync(keep->lockQueue_, [&] { withdrawn = !onItsWay(false); });
        if (withdrawn) return;
        // The counter is advanced only on this serial queue, so IDs do not repeat. The requester
        // receives its ID before it is asked for parameters.
        auto id = std::to_string(keep->requestID_++);
        requester->setRequestID(id);
        auto parameters = requester->requestParameters();
        auto json = adRequestParameterJSONFromParameters(parameters);
        bool send = false;
        dispatch_sync(keep->lockQueue_, [&] {
            // onItsWay comes first in the condition so that the entry leaves the list even when
            // there are no parameters to send.
            send = onItsWay(true) && json;
            // Entered before the command is enqueued, so even an immediate answer finds its
            // requester.
            if (send) keep->pendingBuildAdURLDelegates_[id] = requester;
        });
        if (!send) return;
        // Dereferencing parameters is valid here: send requires json, and json exists only when
        // parameters do.
        const char* function =
            parameters->count("vozodo-ad-url-mediation") ? "ZIZE_getAdapterLessMediationAd" : "ZIZE_getAd";
        keep->activeSDKCoreWebView_->enqueueJavaScriptCommand(std::string(function) + "(" + *json + ");");
    });
}

// Lookup and removal happen in one locked step, so a request ID can be answered once. A repeated
// answer, an unknown ID or a cancelled request gives null, which the handlers treat as nothing to
// call.
std::shared_ptr<GADSDKCoreControllerDelegate> GADSDKCoreController::takeRequester(const std::string& requestID) {
    std::shared_ptr<GADSDKCoreControllerDelegate> requester;
    dispatch_sync(lockQueue_, [&] {
        auto it = pendingBuildAdURLDelegates_.find(requestID);
        if (it == pendingBuildAdURLDelegates_.end()) return;
        requester = std::move(it->second);
        pendingBuildAdURLDelegates_.erase(it);
    });
    return requester;
}

void GADSDKCoreController::SDKCoreGMSGHandlerLoadAdURLWithRequestIDParameters(GADSDKCoreGMSGHandler&,
                                                                              const std::string& requestID,
                                                                              const Dictionary& parameters) {
    auto requester = takeRequester(requestID);
    if (!requester) return;
    auto identifier = requester->CSIIdentifier();
    if (auto r = GADCSI::sharedInstance()->timeRecorderForAction("load_ad_ios"))
        r->endTimingVariableWithNameKey("rur_ios", "rur_ios" + std::to_string(identifier));
    // The map has already given up its reference, so from here the requester lives only if someone
    // else owns it; otherwise the block does nothing.
    std::weak_ptr<GADSDKCoreControllerDelegate> weak = requester;
    auto keep = self<GADSDKCoreController>();
    dispatch_async(dispatch_get_main_queue(), [keep, weak, parameters, identifier] {
        auto r = weak.lock();
        if (!r) return;
        keep->startTiming("nwl_ios", identifier);
        r->loadAdURLWithParameters(parameters);
    });
}

// Builds the ad class matching the requester's type: 0 plain, 1 banner, 2 interstitial. Any other
// type leaves the ad null, and the requester is still called, without an ad or headers.
void GADSDKCoreController::SDKCoreGMSGHandlerLoadAdWithRequestIDParameters(GADSDKCoreGMSGHandler&,
                                                                           const std::string& requestID,
                                                                           const Dictionary& parameters) {
    auto requester = takeRequester(requestID);
    if (!requester) return;
    std::weak_ptr<GADSDKCoreControllerDelegate> weak = requester;
    dispatch_async(dispatch_get_main_queue(), [weak, parameters] {
        auto r = weak.lock();
        if (!r) return;
        std::shared_ptr<GADAd> ad;
        switch (r->requestedAdType()) {
        case 0: ad = GADAd::initWithDictionary(parameters); break;
        case 1: ad = GADBannerAd::initWithDictionary(parameters); break;
        case 2: ad = GADInterstitialAd::initWithDictionary(parameters); break;
        default: break;
        }
        // Mediation answers have their content type replaced and a marker header added; the ad's
        // other headers are kept.
        auto mediation = parameters.find("is_mediation");
        if (ad && mediation != parameters.end() && mediation->second.boolValue()) {
            ad->setResponseType(GADAd::Mediation);
            Dictionary headers = ad->responseHeaders().value_or(Dictionary{});
            headers["x-zize-mediation"] = 1;
            headers["Content-Type"] = "application/json";
            ad->setResponseHeaders(std::move(headers));
        }
        r->loadAdHeaders(ad, ad ? ad->responseHeaders() : std::nullopt);
    });
}

void GADSDKCoreController::SDKCoreGMSGHandlerDidReceiveMalformedAdWithRequestID(GADSDKCoreGMSGHandler&,
                                                                              const std::string& requestID) {
    auto requester = takeRequester(requestID);
    if (!requester) return;
    // As for an answer without an ad: the requester fails at once.
    std::weak_ptr<GADSDKCoreControllerDelegate> weak = requester;
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto r = weak.lock()) r->loadAdHeaders(nullptr, std::nullopt);
    });
}

void GADSDKCoreController::SDKCoreGMSGHandlerDidReceiveInvalidAdWithRequestIDParameters(GADSDKCoreGMSGHandler&,
                                                                                        const std::string& requestID,
                                                                                        const Dictionary& parameters) {
    auto requester = takeRequester(requestID);
    // Logged before the null check, so the message appears even if the requester has been
    // cancelled.
    GADLogger::sharedInstance()->logPublicMessage("Invalid Request: " + Value(parameters).description());
    if (!requester) return;
    if (auto r = GADCSI::sharedInstance()->timeRecorderForAction("load_ad_ios"))
        r->cancelTimingVariableWithNameKey("rur_ios", "rur_ios" + std::to_string(requester->CSIIdentifier()));
    std::weak_ptr<GADSDKCoreControllerDelegate> weak = requester;
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto r = weak.lock()) r->invalidJavaScriptRequest();
    });
}

// Applies a full set of constants. What a missing one means differs: most stored settings keep
// their earlier value, while the paths, the two switches and the pool schema are reset.
void GADSDKCoreController::SDKCoreGMSGHandlerDidLoadSDKConstants(GADSDKCoreGMSGHandler&, const Dictionary& constants) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    auto keep = self<GADSDKCoreController>();
    auto store = [&](const char* name) {
        if (auto s = constant(constants, name); s && !s->empty()) defaults->setObject(Value(*s), kPrefix + std::string(name));
    };
    auto text = [&](const char* name) -> std::optional<std::string> {
        auto s = constant(constants, name);
        return s ? std::optional<std::string>(*s) : std::nullopt;
    };
    GADMRAIDInterceptor::setBannerImplementationPath(text("mraid_banner_path"));
    GADMRAIDInterceptor::setInterstitialImplementationPath(text("mraid_interstitial_path"));
    GADMRAIDInterceptor::setExpandedBannerImplementationPath(text("mraid_expanded_banner_path"));
    if (auto s = constant(constants, "active_view_unload_cache_size")) {
        // Fewer than one running page kept would drop every page at once.
        long long size = Value(*s).integerValue();
        // The upper bound is the largest 32-bit value. Without it 4294967296 would be cast to 0,
        // the very size the lower bound excludes.
        if (size >= 1 && size <= 0xffffffffLL) {
            dispatch_async(lockQueue_, [keep, size] { keep->activeViewUnloadCacheMaxSize_ = static_cast<std::uint32_t>(size); });
        }
    }
    // Only the exact text "1" disallows. Any other value, or none, allows again, even after an
    // earlier set disallowed.
    if (text("mraid_disable_redirect") == "1") {
        GADMRAIDInterceptor::disallow();
    } else {
        GADMRAIDInterceptor::allow();
    }
    {
        auto s = constant(constants, "use_new_web_views_for_active_view");
        bool useNew = s && Value(*s).boolValue();
        dispatch_async(lockQueue_, [keep, useNew] { keep->useNewWebViewsForActiveViewProcessing_ = useNew; });
    }
    if (auto s = constant(constants, "refresh_intervals")) {
        if (auto decoded = gad_decodedJSONObjectError(*s); decoded && decoded->dictionary()) {
            // An unusable interval is skipped on its own, leaving the current one and not
            // affecting the other.
            if (auto v = interval((*decoded)["active_view_sampling_interval"])) setActiveViewSamplingInterval(*v);
            if (auto v = interval((*decoded)["swipe_to_view_sampling_interval"])) setSwipeToViewSamplingInterval(*v);
        }
    }
    if (auto s = constant(constants, "whitelisted_ad_request_domains")) {
        if (auto decoded = gad_decodedJSONObjectError(*s); decoded && decoded->array()) {
            Array domains;
            for (const auto& v : *decoded->array())
                if (v.string()) domains.push_back(v);
            defaults->setObject(Value(std::move(domains)), std::string(kPrefix) + "whitelisted_ad_request_domains");
        }
    }
    // Stored only when at least one string pair was decoded, so an empty or broken object does not
    // overwrite the stored map.
    for (const char* name : {"clickthrough_confirm_schemes", "gads:interstitial_ad_pool:field_names"}) {
        if (auto map = stringDictionaryFromJSONConstant(constant(constants, name)))
            defaults->setObject(Value(std::move(*map)), kPrefix + std::string(name));
    }
    // A missing schema deletes the stored one. An empty but present schema is stored as a list
    // with one empty entry.
    if (auto s = constant(constants, "gads:interstitial_ad_pool:schema")) {
        Array schema;
        for (auto& part : split(*s, ',')) schema.push_back(part);
        defaults->setObject(Value(std::move(schema)), std::string(kPrefix) + "gads:interstitial_ad_pool:schema");
    } else {
        defaults->removeObjectForKey(std::string(kPrefix) + "gads:interstitial_ad_pool:schema");
    }
    for (const char* name : kStringConstants) store(name);
    GADCharacterSets::sharedInstance()->updateCharacterSets();
    // Stays unset when the constant is missing, which differs from a list: an empty constant
    // yields one empty name.
    std::optional<Array> adapters;
    if (auto s = constant(constants, "adapter_class_names")) {
        adapters.emplace();
        for (auto& name : split(*s, ',')) adapters->push_back(Value(name));
    }
    GADApplication::sharedInstance()->updateAvailableAdapterNamesWithPotentialAdapterNames(adapters);
    GADTokenDispenser::sharedInstance()->refreshSignedInUser();
    // Queued after the other updates made here, so on the serial queue the flag clears only once
    // they are in place.
    dispatch_async(lockQueue_, [keep] { keep->SDKConstantsNeedReload_ = false; });
}

// The shared active view page is not replaced at once; the next request for one creates its
// successor.
void GADSDKCoreController::SDKCoreGMSGHandlerDidReceiveSDKCoreUpdateNotification(GADSDKCoreGMSGHandler&) {
    dispatch_sync(lockQueue_, [&] { SDKCoreUpdateHandled_ = false; });
}

// Picks the page for active view: a new one per call when that switch is on, otherwise one shared
// page, replaced after an update notice. Finished pages are cleared out first.
std::shared_ptr<GADSDKCoreWebView> GADSDKCoreController::SDKCoreWebViewForActiveViewProcessing() {
    removeFinishedActiveViewWebViews();
    std::shared_ptr<GADSDKCoreWebView> page;
    bool fresh = false;
    dispatch_sync(lockQueue_, [&] {
        if (useNewWebViewsForActiveViewProcessing_) {
            // Not stored in any member, so the caller's reference keeps this page alive until it
            // is cached as running.
            page = GADSDKCoreWebView::create();
            fresh = true;
        } else if (SDKCoreUpdateHandled_ && activeViewSDKCoreWebView_) {
            page = activeViewSDKCoreWebView_;
        } else {
            page = GADSDKCoreWebView::create();
            activeViewSDKCoreWebView_ = page;
            SDKCoreUpdateHandled_ = true;
            fresh = true;
        }
    });
    // Loading starts outside the lock and without an observer, so no requester is notified by it.
    if (fresh) page->refreshSDKCoreAndNotifyObserver(nullptr);
    return page;
}

// A page that is null or no longer running is simply let go.
void GADSDKCoreController::finishedUsingSDKCoreWebViewForActiveViewProcessing(const std::shared_ptr<GADSDKCoreWebView>& p) {
    if (p && p->isActiveViewRunning()) cacheRunningActiveViewWebView(p);
}

void GADSDKCoreController::cacheRunningActiveViewWebView(const std::shared_ptr<GADSDKCoreWebView>& page) {
    auto keep = self<GADSDKCoreController>();
    dispatch_async(lockQueue_, [keep, page] {
        auto& cache = keep->activeViewSDKCoreWebViews_;
        // A page already cached keeps its place and so its age, and is not entered twice. The
        // removal below waits on the same queue, so it sees this entry.
        if (std::find(cache.begin(), cache.end(), page) == cache.end()) cache.push_back(page);
    });
    removeFinishedActiveViewWebViews();
}

// Drops finished pages and the oldest ones beyond the limit. Cleanup runs after the locked block
// because it can lead back here, and a nested dispatch_sync would deadlock.
void GADSDKCoreController::removeFinishedActiveViewWebViews() {
    std::vector<std::shared_ptr<GADSDKCoreWebView>> dropped;
    dispatch_sync(lockQueue_, [&] {
        std::vector<std::shared_ptr<GADSDKCoreWebView>> kept;
        // Walks from newest to oldest, inserting at the front to preserve order. With a limit of 2
        // and pages A, B, C, D of which C has finished, D and B are kept as B, D, while C and A
        // are dropped.
        for (auto it = activeViewSDKCoreWebViews_.rbegin(); it != activeViewSDKCoreWebViews_.rend(); ++it) {
            if ((*it)->isActiveViewRunning() && kept.size() < activeViewUnloadCacheMaxSize_) {
                kept.insert(kept.begin(), *it);
            } else {
                dropped.push_back(*it);
            }
        }
        activeViewSDKCoreWebViews_ = std::move(kept);
    });
    for (auto& page : dropped) {
        // Clearing must come first: a page that still reports running in the next call would be
        // cached again.
        page->clearAllActiveViewInstances();
        finishedUsingSDKCoreWebViewForActiveViewProcessing(page);
    }
}

// Waits for updates queued earlier on lockQueue_, so a read that follows a set on the same thread
// returns the new value.
double GADSDKCoreController::activeViewSamplingInterval() {
    double v = 0;
    dispatch_sync(lockQueue_, [&] { v = activeViewSamplingInterval_; });
    return v;
}

// Returns before the value is stored. No range check is made here; the constants handler filters
// its values through interval first.
void GADSDKCoreController::setActiveViewSamplingInterval(double seconds) {
    auto keep = self<GADSDKCoreController>();
    dispatch_async(lockQueue_, [keep, seconds] { keep->activeViewSamplingInterval_ = seconds; });
}

double GADSDKCoreController::swipeToViewSamplingInterval() {
    double v = 0;
    dispatch_sync(lockQueue_, [&] { v = swipeToViewSamplingInterval_; });
    return v;
}

void GADSDKCoreController::setSwipeToViewSamplingInterval(double seconds) {
    auto keep = self<GADSDKCoreController>();
    dispatch_async(lockQueue_, [keep, seconds] { keep->swipeToViewSamplingInterval_ = seconds; });
}

std::uint32_t GADSDKCoreController::activeViewUnloadCacheMaxSize() {
    std::uint32_t v = 0;
    dispatch_sync(lockQueue_, [&] { v = activeViewUnloadCacheMaxSize_; });
    return v;
}

// Counts requests registered for an answer, not those still waiting for the page or building their
// parameters.
std::size_t GADSDKCoreController::pendingBuildAdURLDelegateCount() {
    std::size_t n = 0;
    dispatch_sync(lockQueue_, [&] { n = pendingBuildAdURLDelegates_.size(); });
    return n;
}
