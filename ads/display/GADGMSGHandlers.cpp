/*
 * Turns the messages a page sends into calls on the ad view, the slot, the opener and shared
 * services. Constant tables map message names to member actions, and some messages pick a second
 * action from a sub-table by a parameter. Parameters come from the page, so a missing or unusable
 * one usually makes the action do nothing, and several actions also ask for a recent gesture.
 * Handlers that need a slot's placement or a view's controller have messages buffered while it is
 * absent. The precache handler is also the delegate of its own download and reports its progress
 * back to the page.
 */
#include "ads/display/GADGMSGHandlers.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "ads/display/GADAdViewActiveViewReporter.h"
#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADMRAIDResizeProperties.h"
#include "ads/display/GADOverlayPresenters.h"
#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADGeometry.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/NSURLRequest+GADNSURLRequestUtilities.h"
#include "ads/loading/GADClickTrackerCollection.h"
#include "ads/loading/GADOpaqueSignals.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADCSI.h"
#include "platform/avfoundation/AudioToolbox.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSFileHandle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSURLResponse.h"
#include "platform/foundation/NSUUID.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"

namespace {

// Hands back a borrowed pointer, so callers copy the text when they need it beyond the
// dictionary's life. Null covers both a missing key and a value that holds no string.
const std::string* param(const Dictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it != d.end() ? it->second.string() : nullptr;
}

// An absent key equals nothing, so a flag such as custom_close counts as off unless the page sends
// exactly 1.
bool paramEquals(const Dictionary& d, std::string_view key, std::string_view value) {
    auto p = param(d, key);
    return p && *p == value;
}

// Tests presence alone, whatever the value: words such as start, stop and abort carry their
// meaning in the key.
bool has(const Dictionary& d, std::string_view key) { return d.find(key) != d.end(); }

// Binds a member operation of a handler class into a table action.
template <class H>
GADGMSGHandler::Action action(void (H::*op)(const std::shared_ptr<GADAdView>&, const Dictionary&)) {
    // The cast to H is unchecked, so a table may list only operations of the class whose handler
    // looks names up in it.
    return [op](GADGMSGHandler& handler, const std::shared_ptr<GADAdView>& adView, const Dictionary& params) {
        (static_cast<H&>(handler).*op)(adView, params);
    };
}

const GADGMSGHandler::ActionTable kActiveViewActions = {
    {"trackActiveViewUnit", action(&GADActiveViewGMSGHandler::didReceiveTrackNotification)},
    {"untrackActiveViewUnit", action(&GADActiveViewGMSGHandler::didReceiveUntrackNotification)},
    {"visibilityChanged", action(&GADActiveViewGMSGHandler::didReceiveVisibilityNotification)},
};
const GADGMSGHandler::ActionTable kCSIActions = {
    {"instrument", action(&GADCSIGMSGHandler::didReceiveCSINotification)},
};
// Looked up by the action parameter of an instrument message, not by message name, so these keys
// are not messages of their own.
const GADGMSGHandler::ActionTable kCSISubActions = {
    {"tick", action(&GADCSIGMSGHandler::didReceiveTickAction)},
    {"experiment", action(&GADCSIGMSGHandler::didReceiveExperimentAction)},
    {"extra", action(&GADCSIGMSGHandler::didReceiveExtraAction)},
};
const GADGMSGHandler::ActionTable kDefaultActions = {
    {"httpTrack", action(&GADDefaultGMSGHandler::didReceiveTrackHTTPNotification)},
    {"log", action(&GADDefaultGMSGHandler::didReceiveLogNotification)},
    {"touch", action(&GADDefaultGMSGHandler::didReceiveTouchNotification)},
    {"vibrate", action(&GADDefaultGMSGHandler::didReceiveVibrateNotification)},
    {"canOpenURLs", action(&GADDefaultGMSGHandler::didReceiveCanOpenURLsNotification)},
    {"close", action(&GADDefaultGMSGHandler::didReceiveCloseNotification)},
};
const GADGMSGHandler::ActionTable kOpenerActions = {
    {"click", action(&GADOpenerGMSGHandler::didReceiveClickNotification)},
    {"open", action(&GADOpenerGMSGHandler::didReceiveOpenNotification)},
    {"fetchAppStore", action(&GADOpenerGMSGHandler::fetchInAppStore)},
};
// Keys are values of the a parameter of an open message. Two operations serve two keys each: video
// opens as browser does, and call as app does.
const GADGMSGHandler::ActionTable kOpenSubActions = {
    {"in_app_store", action(&GADOpenerGMSGHandler::actionOpenInAppStore)},
    {"in_app_purchase", action(&GADOpenerGMSGHandler::actionOpenInAppPurchase)},
    {"browser", action(&GADOpenerGMSGHandler::actionOpenBrowser)},
    {"webapp", action(&GADOpenerGMSGHandler::actionOpenWebApp)},
    {"expand", action(&GADOpenerGMSGHandler::actionExpand)},
    {"video", action(&GADOpenerGMSGHandler::actionOpenBrowser)},
    {"call", action(&GADOpenerGMSGHandler::actionOpenApp)},
    {"app", action(&GADOpenerGMSGHandler::actionOpenApp)},
};
const GADGMSGHandler::ActionTable kMRAIDActions = {
    {"mraid", action(&GADMRAIDGMSGHandler::adViewDidReceiveMRAIDNotification)},
    {"mraidLoaded", action(&GADMRAIDGMSGHandler::adViewDidReceiveMRAIDLoadNotification)},
};
// Keys are values of the a parameter of an mraid message; unlike the open table, this one has no
// fallback entry.
const GADGMSGHandler::ActionTable kMRAIDSubActions = {
    {"resize", action(&GADMRAIDGMSGHandler::adViewActionResize)},
    {"storePicture", action(&GADMRAIDGMSGHandler::adViewActionStorePicture)},
    {"createCalendarEvent", action(&GADMRAIDGMSGHandler::adViewActionCreateCalendarEvent)},
    {"setOrientationProperties", action(&GADMRAIDGMSGHandler::adViewActionSetOrientationProperties)},
};
const GADGMSGHandler::ActionTable kAppEventActions = {
    {"appEvent", action(&GADAppEventGMSGHandler::didReceiveAppEventNotification)},
};
const GADGMSGHandler::ActionTable kAdAppActions = {
    {"customClose", action(&GADAdAppGMSGHandler::configureCustomCloseButtonWithArguments)},
    {"setInterstitialProperties", action(&GADAdAppGMSGHandler::updateInterstitialPropertiesWithArguments)},
};
const GADGMSGHandler::ActionTable kSwipeActions = {
    {"enableSwipeToViewController", action(&GADSwipeToViewControllerGMSGHandler::enableSwipeToViewController)},
    {"disableSwipeToViewController", action(&GADSwipeToViewControllerGMSGHandler::disableSwipeToViewController)},
};
const GADGMSGHandler::ActionTable kDelayActions = {
    {"delayPageLoaded", action(&GADDelayPageLoadGMSGHandler::delayPageLoadWithArguments)},
};
const GADGMSGHandler::ActionTable kRewardActions = {
    {"reward", action(&GADRewardBasedVideoAdGMSGHandler::didReceiveRewardBasedVideoAdAction)},
};
const GADGMSGHandler::ActionTable kPrecacheActions = {
    {"precache", action(&GADPrecacheGMSGHandler::didReceivePrecacheNotification)},
};

}  // namespace

// --- Active view ---

namespace {

// A unit's ID as the page sent it; text that names no possible ID (negative,
// or wider than an ID, which would otherwise wrap onto another unit) is none.
std::optional<std::uint32_t> activeViewIDParam(const Dictionary& d) {
    auto text = param(d, "hashCode");
    if (!text) return std::nullopt;
    // Read as 64 bits so that the range test sees the whole number: 4294967296 would become 0 if
    // narrowed first, but here it exceeds UINT32_MAX and gives no ID.
    std::int64_t id = Value(*text).integerValue();
    if (id < 0 || id > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
    return static_cast<std::uint32_t>(id);
}

}  // namespace

const GADGMSGHandler::ActionTable* GADActiveViewGMSGHandler::actionBlockDictionary() const { return &kActiveViewActions; }

// Tracking starts on the ad view's own reporter, so no unit ID is read from the message.
void GADActiveViewGMSGHandler::didReceiveTrackNotification(const std::shared_ptr<GADAdView>& adView, const Dictionary&) {
    if (adView) adView->activeViewReporter()->start();
}

void GADActiveViewGMSGHandler::didReceiveUntrackNotification(const std::shared_ptr<GADAdView>& adView,
                                                             const Dictionary& p) {
    // The view's own reporter comes first: while it is reporting, the message stops it and the ID
    // is not read. Otherwise, or without a view, the ID goes to the delegate, which is told only
    // when both exist.
    if (adView && adView->activeViewReporter()->reporting()) {
        adView->activeViewReporter()->stop();
        return;
    }
    auto id = activeViewIDParam(p);
    auto d = delegate();
    if (id && d) d->activeViewGMSGHandlerDidReceiveUntrackNotificationForActiveViewID(*this, *id);
}

// Only the text 1 means visible; any other value that is present, such as true, is passed on as
// not visible. A missing value is not guessed, and the message is dropped.
void GADActiveViewGMSGHandler::didReceiveVisibilityNotification(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    auto id = activeViewIDParam(p);
    auto visible = param(p, "isVisible");
    auto d = delegate();
    if (id && visible && d) d->activeViewGMSGHandlerDidReceiveVisibilityNotificationForActiveViewID(*this, *visible == "1", *id);
}

// --- Timing messages ---

const GADGMSGHandler::ActionTable* GADCSIGMSGHandler::actionBlockDictionary() const { return &kCSIActions; }
const GADGMSGHandler::ActionTable& GADCSIGMSGHandler::subActionBlockDictionary() { return kCSISubActions; }

void GADCSIGMSGHandler::didReceiveCSINotification(const std::shared_ptr<GADAdView>& adView, const Dictionary& p) {
    auto a = param(p, "action");
    // The end iterator stands for both a missing action and an unknown one, so a single test drops
    // either.
    auto entry = a ? kCSISubActions.find(*a) : kCSISubActions.end();
    if (entry != kCSISubActions.end()) entry->second(*this, adView, p);
}

// Stores the label's timestamp, then measures it against an earlier label. With the start label at
// 1000 and this tick at 1250, the recorder gets a completed timing that begins at 1000 and has
// length 250. The timestamp is stored before the start is looked up, so a tick without a known
// start can still serve as the start of a later one.
void GADCSIGMSGHandler::didReceiveTickAction(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    auto label = param(p, "label");
    auto stamp = param(p, "timestamp");
    std::int64_t timestamp = stamp ? Value(*stamp).integerValue() : 0;
    // Zero doubles as the mark for no timestamp, so a tick sent as 0 is not stored; the start
    // lookup below treats 0 the same way.
    if (!label || timestamp == 0) return;
    auto csi = GADCSI::sharedInstance();
    csi->setTimestampForLabel(timestamp, *label);
    auto startLabel = param(p, "start_label");
    std::int64_t start = csi->timestampForLabel(startLabel ? *startLabel : kDefaultStartLabel);
    // Equal times pass and give a length of 0. A start later than the tick would give a negative
    // length, so no timing is recorded.
    if (start == 0 || timestamp < start) return;
    auto recorder = csi->timeRecorderForAction("make_wv");
    if (!recorder) return;
    // Apart as floating-point numbers: two page-given extremes cannot overflow.
    auto variable = GADCSIVariableTiming::create(*label, static_cast<double>(start));
    variable->setLength(static_cast<double>(timestamp) - static_cast<double>(start));
    recorder->addCompletedVariable(variable);
}

void GADCSIGMSGHandler::didReceiveExperimentAction(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    auto value = param(p, "value");
    // Experiments go to the same recorder as the ticks. When it does not exist, the value is
    // dropped and not kept for later.
    auto recorder = value ? GADCSI::sharedInstance()->timeRecorderForAction("make_wv") : nullptr;
    if (recorder) recorder->addExperimentID(*value);
}

void GADCSIGMSGHandler::didReceiveExtraAction(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    auto name = param(p, "name");
    auto value = param(p, "value");
    // Both halves of the pair are required before the recorder is even looked up, so a name
    // without a value sets nothing.
    auto recorder = name && value ? GADCSI::sharedInstance()->timeRecorderForAction("make_wv") : nullptr;
    if (recorder) recorder->setCustomizedParameterValueForKey(Value(*value), *name);
}

// --- Default ---

const GADGMSGHandler::ActionTable* GADDefaultGMSGHandler::actionBlockDictionary() const { return &kDefaultActions; }

// Accepts a number or its text. The fallback covers a missing key and values of other types, but
// not text that is no number: that goes through integerValue, so callers still have to check the
// range.
long GADDefaultGMSGHandler::integerForKeyFromDictionaryWithDefaultValue(const std::string& key, const Dictionary& d,
                                                                        long fallback) {
    auto it = d.find(key);
    if (it == d.end() || !(it->second.isString() || it->second.isNumber())) return fallback;
    return static_cast<long>(it->second.integerValue());
}

void GADDefaultGMSGHandler::didReceiveTrackHTTPNotification(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    auto u = param(p, "u");
    // Nothing is tracked when u is missing or makes no URL. The address is tracked as the page
    // sent it, whereas a click first goes through the slot.
    if (auto url = u ? NSURL::URLWithString(*u) : nullptr) GADClickTrackerCollection::sharedInstance()->trackURL(url);
}

void GADDefaultGMSGHandler::didReceiveLogNotification(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    // The page's text is an argument and never the format, because a percent sign in it would
    // otherwise be read as a directive.
    if (auto s = param(p, "string")) GADLogToConsole("%@", *s);
}

void GADDefaultGMSGHandler::didReceiveTouchNotification(const std::shared_ptr<GADAdView>& adView, const Dictionary& p) {
    // A page reports touches only while a person is touching it.
    if (!adView || !adView->hasRecentGesture()) return;
    // A value the page did not send is recorded as -1. All three are read before the dispatch, so
    // the block holds plain numbers and does not depend on the dictionary.
    long x = integerForKeyFromDictionaryWithDefaultValue("tx", p, -1);
    long y = integerForKeyFromDictionaryWithDefaultValue("ty", p, -1);
    long d = integerForKeyFromDictionaryWithDefaultValue("td", p, -1);
    dispatch_async(dispatch_get_main_queue(), [x, y, d] { GADOpaqueSignalsRecordTouch(x, y, d); });
}

// The limit is kept per ad view, so one ad does not hold back another; calls with a null view
// share one entry. A refused request leaves the stored time alone, so a page that keeps asking
// does not push its next vibration further away.
void GADDefaultGMSGHandler::didReceiveVibrateNotification(const std::shared_ptr<GADAdView>& adView, const Dictionary&) {
    std::uint64_t now = GADMonotonicTimeInMilliseconds();
    auto key = adView.get();
    auto last = lastVibrateMs_.find(key);
    // Relies on a clock that does not run backwards: the difference is unsigned, and a smaller now
    // would wrap to a huge value and pass the test.
    if (last != lastVibrateMs_.end() && now - last->second < static_cast<std::uint64_t>(kVibrateIntervalSeconds * 1000)) {
        return;
    }
    lastVibrateMs_[key] = now;
    AudioServicesPlaySystemSound(kSystemSoundID_Vibrate);
}

void GADDefaultGMSGHandler::didReceiveCanOpenURLsNotification(const std::shared_ptr<GADAdView>& adView,
                                                              const Dictionary& p) {
    auto urls = param(p, "urls");
    if (!urls || !adView) return;
    Array pieces;
    std::size_t start = 0;
    // Splits at each comma and keeps empty pieces: a:,,b: gives a:, an empty piece and b:, and an
    // empty text gives one empty piece. The last piece has no comma after it, so it is added
    // before the loop ends.
    while (true) {
        auto comma = urls->find(',', start);
        pieces.emplace_back(urls->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::weak_ptr<GADAdView> weak = adView;
    // Only a weak reference to the view goes to the main queue, so a waiting query does not keep a
    // closed ad alive. The answers are dropped if the view has gone by then.
    dispatch_async(dispatch_get_main_queue(), [weak, pieces] {
        auto answers = GADDevice::sharedInstance()->canOpenURLs(pieces);
        if (auto view = weak.lock()) view->postJSNotificationUserInfo("openableURLs", answers);
    });
}

void GADDefaultGMSGHandler::didReceiveCloseNotification(const std::shared_ptr<GADAdView>& adView, const Dictionary&) {
    // The cast limits this to screens of the library's own controller type; for a controller of
    // another type, such as the host's, the message does nothing.
    auto controller = adView ? std::dynamic_pointer_cast<GADViewController>(adView->viewController()) : nullptr;
    if (controller) controller->relinquishScreenWithCompletion(nullptr);
}

// --- Opener ---

const GADGMSGHandler::ActionTable* GADOpenerGMSGHandler::actionBlockDictionary() const { return &kOpenerActions; }
const GADGMSGHandler::ActionTable& GADOpenerGMSGHandler::subActionBlockDictionary() { return kOpenSubActions; }

// Null covers both a missing u and text that makes no URL, so callers need one test.
std::shared_ptr<NSURL> GADOpenerGMSGHandler::URLFromParams(const Dictionary& params) {
    auto u = param(params, "u");
    return u ? NSURL::URLWithString(*u) : nullptr;
}

// Builds a UIKit mask in which bit n allows orientation n. 6 is bits 1 and 2, the two portrait
// orientations; 24 is bits 3 and 4, the two landscape ones; 30 is all four, used when o is absent
// or unknown.
long GADOpenerGMSGHandler::orientationFromParams(const Dictionary& params) {
    auto o = param(params, "o");
    if (!o) return 30;
    if (*o == "p") return 6;
    if (*o == "l") return 24;
    if (*o == "c") {
        // Keeps the kind of orientation on screen now: a status bar at 3 or 4 is landscape and
        // gives 24, while any other value, unknown (0) included, gives 6.
        auto orientation = static_cast<long>(UIApplication::sharedApplication()->statusBarOrientation());
        return orientation == 3 || orientation == 4 ? 24 : 6;
    }
    return 30;
}

bool GADOpenerGMSGHandler::shouldUseCustomClose(const Dictionary& params) { return paramEquals(params, "custom_close", "1"); }

void GADOpenerGMSGHandler::didReceiveClickNotification(const std::shared_ptr<GADAdView>& adView, const Dictionary& p) {
    // A click URL is minted only for a person's gesture.
    if (!adView || !adView->hasRecentGesture()) return;
    auto url = URLFromParams(p);
    auto slot = opener_->slot();
    if (!url || !slot) return;
    // When the slot makes no click URL, nothing is tracked; the plain URL is not sent in its
    // place.
    if (auto click = slot->gestureClickURLWithURL(url)) GADClickTrackerCollection::sharedInstance()->trackURL(click);
}

// The gesture test made here serves all the open sub-actions. They do not repeat it, so they
// depend on being reached through this method.
void GADOpenerGMSGHandler::didReceiveOpenNotification(const std::shared_ptr<GADAdView>& adView, const Dictionary& p) {
    // A page opens something only when a person asked for it.
    if (!adView || !adView->hasRecentGesture()) return;
    auto a = param(p, "a");
    auto entry = a ? kOpenSubActions.find(*a) : kOpenSubActions.end();
    // A missing or unlisted a is treated as app. That entry has to stay in the table, because the
    // result of this second find is used without a test.
    if (entry == kOpenSubActions.end()) entry = kOpenSubActions.find("app");
    entry->second(*this, adView, p);
}

void GADOpenerGMSGHandler::fetchInAppStore(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    if (auto id = param(p, "product_id")) opener_->fetchInAppStoreForProductID(*id);
}

void GADOpenerGMSGHandler::actionOpenInAppStore(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    auto id = param(p, "product_id");
    auto wait = param(p, "wait_for_fetch");
    // Waiting is the default: only a wait_for_fetch that is present and differs from true turns it
    // off. A missing product ID does not stop the call, since the fallback URL goes along with it.
    opener_->openInAppStoreWithProductIDFallbackURLShouldWaitForFetch(id ? std::optional<std::string>(*id) : std::nullopt,
                                                                      URLFromParams(p), !wait || *wait == "true");
}

void GADOpenerGMSGHandler::actionOpenInAppPurchase(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    auto id = param(p, "product_id");
    if (!id) return;
    // A missing quantity becomes 0, which the range test below refuses, so the page has to state a
    // number from 1 to 10 itself.
    long quantity = GADDefaultGMSGHandler::integerForKeyFromDictionaryWithDefaultValue("quantity", p, 0);
    if (quantity < 1 || quantity > 10) return;
    std::vector<std::string> formats;
    if (auto reports = param(p, "report_urls")) {
        std::string piece;
        // The added space ends the last piece, which would otherwise be left in piece and lost.
        // Runs of separators add no empty entries: a, two spaces, b gives just a and b.
        for (char c : *reports + " ") {
            if (c == ' ' || c == '\n' || c == '\r') {
                if (!piece.empty()) formats.push_back(piece);
                piece.clear();
            } else {
                piece += c;
            }
        }
    }
    opener_->openInAppPurchaseQuantityReportingURLStringFormats(*id, quantity, formats);
}

void GADOpenerGMSGHandler::actionOpenBrowser(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    if (auto url = URLFromParams(p)) opener_->openBrowserToURLSupportedOrientations(url, orientationFromParams(p));
}

void GADOpenerGMSGHandler::actionOpenWebApp(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    // A usable u wins over html. The markup is taken only when u is missing or makes no URL, and
    // with neither nothing opens.
    if (auto url = URLFromParams(p)) {
        opener_->openWebAppSupportedOrientationsUsingCustomClose(url, orientationFromParams(p), shouldUseCustomClose(p));
    } else if (auto html = param(p, "html")) {
        opener_->openWebAppWithHTMLSupportedOrientationsUsingCustomClose(*html, orientationFromParams(p),
                                                                         shouldUseCustomClose(p));
    }
}

// Reads only the orientation and close settings. Both have defaults, so an expand that passed the
// gesture test reaches the opener even without parameters.
void GADOpenerGMSGHandler::actionExpand(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    opener_->expandToWebAppWithSupportedOrientationsUsingCustomClose(orientationFromParams(p), shouldUseCustomClose(p));
}

void GADOpenerGMSGHandler::actionOpenApp(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    auto url = URLFromParams(p);
    auto slot = opener_->slot();
    if (!url || !slot) return;
    // Opens the click URL the slot makes from u, not u itself, and opens nothing when there is
    // none. The browser and web app actions hand u on unchanged.
    if (auto click = slot->gestureClickURLWithURL(url)) opener_->openApp(click);
}

// --- App events ---

const GADGMSGHandler::ActionTable* GADAppEventGMSGHandler::actionBlockDictionary() const { return &kAppEventActions; }

// Events wait while the slot exists but has no placement. Once the slot is gone they are not held:
// the action runs and returns at its own slot test, so the buffer does not fill with events that
// have nowhere to go.
bool GADAppEventGMSGHandler::shouldBufferNotification(const std::shared_ptr<GADNotification>&,
                                                      const std::shared_ptr<GADAdView>&) {
    auto s = slot();
    return s && !s->placement();
}

void GADAppEventGMSGHandler::didReceiveAppEventNotification(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    auto name = param(p, "name");
    auto s = slot();
    if (!name || !s) return;
    auto info = param(p, "info");
    if (auto d = s->slotDelegate()) {
        // An absent info reaches the delegate as nullopt, which keeps it distinct from an empty
        // text.
        d->slotDidReceiveAppEventWithInfo(s, *name, info ? std::optional<std::string>(*info) : std::nullopt);
    }
}

// --- Ad app ---

const GADGMSGHandler::ActionTable* GADAdAppGMSGHandler::actionBlockDictionary() const { return &kAdAppActions; }

// Both actions change the view's controller, so a message waits while there is none. A null view
// is not buffered: the action runs and finds no controller. A buffered message whose view has
// since been destroyed ends the same way, because flushBuffer then passes null.
bool GADAdAppGMSGHandler::shouldBufferNotification(const std::shared_ptr<GADNotification>&,
                                                   const std::shared_ptr<GADAdView>& adView) {
    return adView && !adView->viewController();
}

void GADAdAppGMSGHandler::configureCustomCloseButtonWithArguments(const std::shared_ptr<GADAdView>& adView,
                                                                  const Dictionary& p) {
    auto controller = adView ? std::dynamic_pointer_cast<GADAdAppViewController>(adView->viewController()) : nullptr;
    // Each message sets the flag anew, so one without custom_close switches it back to false.
    if (controller) controller->setUseCustomClose(paramEquals(p, "custom_close", "1"));
}

void GADAdAppGMSGHandler::updateInterstitialPropertiesWithArguments(const std::shared_ptr<GADAdView>& adView,
                                                                    const Dictionary& p) {
    auto controller = adView ? std::dynamic_pointer_cast<GADAdAppViewController>(adView->viewController()) : nullptr;
    // The presenter may change only while the controller's view has no superview, that is, before
    // it is on screen. A message that does not mention transparentBackground leaves the present
    // choice alone, rather than counting as 0.
    if (!controller || !has(p, "transparentBackground") || controller->view()->superview()) return;
    if (paramEquals(p, "transparentBackground", "1")) {
        controller->setPresenter(std::make_shared<GADTransparentOverlayPresenter>());
    } else {
        controller->setPresenter(nullptr);
    }
}

// --- Swipe ---

const GADGMSGHandler::ActionTable* GADSwipeToViewControllerGMSGHandler::actionBlockDictionary() const {
    return &kSwipeActions;
}

void GADSwipeToViewControllerGMSGHandler::enableSwipeToViewController(const std::shared_ptr<GADAdView>&,
                                                                      const Dictionary& p) {
    auto s = slot_.lock();
    if (!s) return;
    auto page = s->adOfPage();
    if (auto settings = page ? page->swipeToViewControllerConfigurations() : nullptr) {
        // A missing or unknown direction gives 0, the same value that disabling writes back.
        long direction = paramEquals(p, "swipe_direction", "top_to_bottom")   ? 1
                         : paramEquals(p, "swipe_direction", "bottom_to_top") ? 2
                                                                              : 0;
        settings->setSwipeDirection(direction);
        settings->setAdDraggable(paramEquals(p, "ad_draggable", "1"));
    }
    // Comes after the settings are written, so the slot finds them in place when it turns the
    // swipe on. It is called even when the page has no settings object.
    s->enableSwipeToViewController();
}

void GADSwipeToViewControllerGMSGHandler::disableSwipeToViewController(const std::shared_ptr<GADAdView>&,
                                                                       const Dictionary&) {
    auto s = slot_.lock();
    if (!s) return;
    // The reverse of the enabling order: the swipe is turned off first, and only then do the
    // settings return to 0 and false.
    s->disableSwipeToViewController();
    auto page = s->adOfPage();
    if (auto settings = page ? page->swipeToViewControllerConfigurations() : nullptr) {
        settings->setSwipeDirection(0);
        settings->setAdDraggable(false);
    }
}

// --- Delayed page loads ---

const GADGMSGHandler::ActionTable* GADDelayPageLoadGMSGHandler::actionBlockDictionary() const { return &kDelayActions; }

void GADDelayPageLoadGMSGHandler::delayPageLoadWithArguments(const std::shared_ptr<GADAdView>& adView,
                                                             const Dictionary& p) {
    if (!adView) return;
    // The block holds the handler strongly, so the count it changes still exists when it runs; the
    // view is held weakly and may go in between.
    auto self = std::static_pointer_cast<GADDelayPageLoadGMSGHandler>(shared_from_this());
    const auto& message = notificationInAction();
    // Read now, because the message in action is known only while the action runs. The page noted
    // on the message is preferred, since another may have started by the time a buffered message
    // is handled; the view's current count serves when the message carries none.
    const std::uint64_t sender =
        message && message->sentByPage() ? *message->sentByPage() : adView->pageLoadCount();
    std::weak_ptr<GADAdView> weakView = adView;
    dispatch_async(dispatch_get_main_queue(), [self, weakView, sender, p] {
        // Judged by the page that sent it: once another page has started,
        // the sender's delay has nothing left to hold.
        auto view = weakView.lock();
        if (!view || view->pageLoadCount() != sender) return;
        // Delays an earlier page left open must not count for this one: with two starts never
        // stopped on page 4, the first message from page 5 sets the count to 0 before it is
        // handled.
        if (self->page_ != sender) {
            self->page_ = sender;
            self->delayCount_ = 0;
        }
        self->handleDelayLoadWithParameters(p);
    });
}

// Takes one command per message, tested in the order start, stop, cancel. Two starts and a stop
// report the changes 0 to 1, 1 to 2 and 2 to 1, so the delegate can tell the first delay and the
// end of the last one from the two numbers. The count is kept even when the delegate is gone.
void GADDelayPageLoadGMSGHandler::handleDelayLoadWithParameters(const Dictionary& p) {
    auto d = delegate_.lock();
    if (has(p, "start")) {
        long old = delayCount_++;
        if (d) d->loadHandlerDidChangeDelayFromTo(*this, old, delayCount_);
    } else if (has(p, "stop")) {
        // A stop without a start is ignored and not reported. Below zero, the next start would
        // bring the count only back to 0 and its delay would not show.
        if (delayCount_ <= 0) return;
        long old = delayCount_--;
        if (d) d->loadHandlerDidChangeDelayFromTo(*this, old, delayCount_);
    } else if (has(p, "cancel")) {
        // Ends this page's delay only: the next page must still be heard.
        delayCount_ = 0;
        if (d) d->loadHandlerDidCancel(*this);
    }
}

// --- Rewards ---

const GADGMSGHandler::ActionTable* GADRewardBasedVideoAdGMSGHandler::actionBlockDictionary() const {
    return &kRewardActions;
}

void GADRewardBasedVideoAdGMSGHandler::didReceiveRewardBasedVideoAdAction(const std::shared_ptr<GADAdView>& adView,
                                                                          const Dictionary& p) {
    // The action parameter has one value, so at most one of the two branches runs; any other value
    // is ignored.
    if (paramEquals(p, "action", "video_start")) didReceiveStartVideoAction(adView, p);
    if (paramEquals(p, "action", "grant")) didReceiveGrantRewardAction(adView, p);
}

void GADRewardBasedVideoAdGMSGHandler::didReceiveStartVideoAction(const std::shared_ptr<GADAdView>& adView,
                                                                  const Dictionary&) {
    // The delegate is asked of the ad view at each message and not stored here, so a change of
    // delegate takes effect with the next message.
    if (auto d = adView ? adView->rewardBasedVideoAdGMSGHandlerDelegate() : nullptr) {
        d->rewardBasedVideoAdGMSGHandlerDidReceiveStartVideoNotification(*this);
    }
}

void GADRewardBasedVideoAdGMSGHandler::didReceiveGrantRewardAction(const std::shared_ptr<GADAdView>& adView,
                                                                   const Dictionary& p) {
    auto d = adView ? adView->rewardBasedVideoAdGMSGHandlerDelegate() : nullptr;
    if (!d) return;
    auto type = param(p, "type");
    auto amount = param(p, "amount");
    // Both are required: a grant that names no type is no reward. The amount
    // is plain decimal text an exact decimal holds (no hex, infinities, NaN).
    auto reward = GADAdReward::initWithRewardTypeRewardAmount(
        type ? std::optional<std::string>(*type) : std::nullopt, amount ? NSDecimalNumber::decimalNumberWithString(*amount) : nullptr);
    if (!reward) return;
    // One grant per page: a page that repeats it gains nothing.
    std::uint64_t load = adView->pageLoadCount();
    // Marks are kept per view: a second grant at page load 3 is dropped, while load 4 may grant
    // again. The test comes after the reward has been built, so a malformed grant does not use up
    // the page's one chance.
    auto granted = grantedLoad_.find(adView.get());
    if (granted != grantedLoad_.end() && granted->second == load) return;
    // Recorded before the delegate is told, so a repeat that arrives during that call is already
    // refused.
    grantedLoad_[adView.get()] = load;
    d->rewardBasedVideoAdGMSGHandlerDidReceiveRewardNotificationWithRewardItem(*this, reward);
}

// --- Precache ---

const GADGMSGHandler::ActionTable* GADPrecacheGMSGHandler::actionBlockDictionary() const { return &kPrecacheActions; }

// With a current Device, destruction cancels a running download and removes the cached file, even
// a completed one, so a page cannot count on cachedSrc beyond the handler's life. No event is
// sent.
GADPrecacheGMSGHandler::~GADPrecacheGMSGHandler() {
    if (Device::current()) lastBytesAfterCleanUp();
}

void GADPrecacheGMSGHandler::didReceivePrecacheNotification(const std::shared_ptr<GADAdView>& adView, const Dictionary& p) {
    // Progress events go to the view of the first message. The flag is separate from the weak
    // pointer, so a view that has since been destroyed is not replaced by a later one.
    if (!adViewSet_) {
        adViewSet_ = true;
        adView_ = adView;
    }
    if (auto src = param(p, "src")) {
        auto url = NSURL::URLWithString(*src);
        // Lowercased because URL schemes ignore case: HTTP must pass as http does.
        const std::string scheme = asciiLowercase(url && url->scheme() ? *url->scheme() : "");
        // Only web resources: a page must not have local files copied.
        if (url && (scheme == "http" || scheme == "https")) sourceURL_ = url;
    }
    // A message that carries both abort and src only aborts; its src is noted but not loaded.
    if (has(p, "abort")) {
        abort();
    } else if (has(p, "src")) {
        preload();
    }
}

void GADPrecacheGMSGHandler::preload() {
    // started_ stays set after the download has ended, and only lastBytesAfterCleanUp clears it,
    // so a repeated src message does not fetch the file again.
    if (!sourceURL_ || started_) return;
    queue_ = std::make_shared<NSOperationQueue>();
    // One operation at a time keeps the callbacks in order. The chunks are simply appended to the
    // file, so two callbacks running at once could mix them up.
    queue_->setMaxConcurrentOperationCount(1);
    auto request = gad_requestForURL(sourceURL_, std::nullopt, std::nullopt, std::nullopt);
    auto self = std::static_pointer_cast<GADPrecacheGMSGHandler>(shared_from_this());
    // False keeps the connection from starting by itself, since the delegate queue has to be set
    // before the first callback can come.
    connection_ = NSURLConnection::create(request, self, false);
    if (!connection_) return;
    connection_->setDelegateQueue(queue_);
    connection_->start();
    started_ = true;
}

void GADPrecacheGMSGHandler::abort() {
    // The clean-up comes first because it yields the byte count. It leaves expected_ and
    // cachedURL_ set, so the event can still report them.
    auto bytes = lastBytesAfterCleanUp();
    dispatchPrecacheEventWithBytesLoadedTotalBytesEvent(bytes, expected_, "precacheCanceled");
}

// Returns the handler to its unstarted state and gives the bytes written to the open file, or 0
// when none is open. The order matters: the connection and its queue stop before the file goes,
// the offset is read before the handle closes, and the file is removed after that. Resetting
// connection_ also makes a late callback fail the identity test that the connection methods begin
// with.
std::int64_t GADPrecacheGMSGHandler::lastBytesAfterCleanUp() {
    if (connection_) connection_->cancel();
    connection_.reset();
    // Cancelled work is dropped; nothing waits, so this may run on the queue itself.
    if (queue_) queue_->cancelAllOperations();
    queue_.reset();
    std::int64_t offset = 0;
    if (file_) {
        offset = static_cast<std::int64_t>(file_->offsetInFile());
        file_->closeFile();
        file_.reset();
    }
    if (cachedURL_) NSFileManager::defaultManager()->removeItemAtPath(cachedURL_->path());
    started_ = false;
    return offset;
}

// Called from within a callback of the connection it ends. The caller must return straight after
// it, because connection_, queue_ and file_ are gone.
void GADPrecacheGMSGHandler::cancelOversize() {
    auto bytes = lastBytesAfterCleanUp();
    dispatchPrecacheEventWithBytesLoadedTotalBytesEvent(bytes, expected_, "precacheCanceled");
}

// Each event carries the same five keys, with empty text for a URL that is not known yet, so the
// page need not test which are present. Without a view there is no page to tell, and the event is
// dropped.
void GADPrecacheGMSGHandler::dispatchPrecacheEventWithBytesLoadedTotalBytesEvent(std::int64_t loaded, std::int64_t total,
                                                                                  const std::string& event) {
    auto adView = adView_.lock();
    if (!adView) return;
    Dictionary info{{"bytesLoaded", loaded},
                    {"totalBytes", total},
                    {"event", event},
                    {"src", sourceURL_ ? sourceURL_->absoluteString() : std::string()},
                    {"cachedSrc", cachedURL_ ? cachedURL_->absoluteString() : std::string()}};
    adView->postJSNotificationUserInfo("onPrecacheEvent", info);
}

bool GADPrecacheGMSGHandler::connectionDidReceiveResponse(const std::shared_ptr<NSURLConnection>& connection,
                                                          const std::shared_ptr<NSURLResponse>& response) {
    // A connection that was cancelled or replaced may still call back, and its response must not
    // touch the state of the present one.
    if (connection != connection_) return true;
    auto manager = NSFileManager::defaultManager();
    // A new UUID folder for each response lets the file keep the server's name without meeting
    // another download of the same name.
    std::string folder = GADDevice::sharedInstance()->temporaryPathWithCreation(true) + "/" + NSUUID().UUIDString();
    // The server names the file; only as one plain component inside the folder.
    std::string name = response ? response->suggestedFilename() : "";
    // Keeps what follows the last slash of either kind, so a/b\c.mp4 becomes c.mp4. A name that
    // ends in a slash becomes empty and gets the fixed name below, as do the two dot names, which
    // stand for folders and not files.
    if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") name = "precache";
    bool made = manager->createDirectoryAtPath(folder, true);
    cachedURL_ = NSURL::fileURLWithPath(folder + "/" + name);
    made = made && cachedURL_ && manager->createFileAtPath(cachedURL_->path(), Data());
    if (made) file_ = NSFileHandle::fileHandleForWritingAtPath(cachedURL_->path());
    if (!made || !file_) {
        if (made) cachedURL_.reset();
        dispatchPrecacheEventWithBytesLoadedTotalBytesEvent(0, expected_, "precacheCanceled");
        return true;
    }
    // Without a response the length is -1, meaning unknown. That passes the size test below, and
    // the limit is then enforced chunk by chunk in connectionDidReceiveData.
    expected_ = response ? static_cast<std::int64_t>(response->expectedContentLength()) : -1;
    if (expected_ > kMaxBytes) {
        cancelOversize();
        return true;
    }
    dispatchPrecacheEventWithBytesLoadedTotalBytesEvent(0, expected_, "precacheProgress");
    return true;
}

bool GADPrecacheGMSGHandler::connectionDidReceiveData(const std::shared_ptr<NSURLConnection>& connection, const Data& data) {
    if (connection != connection_) return true;
    if (!file_) {
        dispatchPrecacheEventWithBytesLoadedTotalBytesEvent(0, expected_, "precacheProgress");
        return true;
    }
    // Tested before the write, so the file does not grow past kMaxBytes even when the announced
    // length was missing or too small. Reaching the limit exactly is allowed: with a limit of 100
    // and 90 bytes written, 10 more pass and 11 cancel the download.
    if (static_cast<std::int64_t>(file_->offsetInFile()) + static_cast<std::int64_t>(data.size()) > kMaxBytes) {
        cancelOversize();
        return true;
    }
    file_->writeData(data);
    // The file is only appended to, so the offset after the write is the total loaded so far.
    dispatchPrecacheEventWithBytesLoadedTotalBytesEvent(static_cast<std::int64_t>(file_->offsetInFile()), expected_,
                                                        "precacheProgress");
    return true;
}

bool GADPrecacheGMSGHandler::connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>& connection) {
    if (connection != connection_) return true;
    std::int64_t length = 0;
    if (file_) {
        // The length is taken while the handle is still open, and the handle is closed before the
        // event goes out, so the page hears of completion only when writing has ended. cachedURL_
        // stays set, which tells the page where the file is.
        length = static_cast<std::int64_t>(file_->offsetInFile());
        file_->closeFile();
        file_.reset();
    }
    connection_.reset();
    dispatchPrecacheEventWithBytesLoadedTotalBytesEvent(length, expected_, "precacheComplete");
    return true;
}

bool GADPrecacheGMSGHandler::connectionDidFailWithError(const std::shared_ptr<NSURLConnection>& connection, const NSError&) {
    if (connection != connection_) return true;
    std::int64_t bytes = file_ ? static_cast<std::int64_t>(file_->offsetInFile()) : 0;
    connection_.reset();
    dispatchPrecacheEventWithBytesLoadedTotalBytesEvent(bytes, expected_, "precacheCanceled");
    return true;
}

std::optional<std::shared_ptr<NSCachedURLResponse>> GADPrecacheGMSGHandler::connectionWillCacheResponse(
    const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSCachedURLResponse>&) {
    // An optional that holds a null pointer, not nullopt: the delegate does answer, and its answer
    // is that the URL cache stores nothing. The handler keeps its own copy in a file.
    return std::shared_ptr<NSCachedURLResponse>();
}

// --- MRAID ---

const GADGMSGHandler::ActionTable* GADMRAIDGMSGHandler::actionBlockDictionary() const { return &kMRAIDActions; }
const GADGMSGHandler::ActionTable& GADMRAIDGMSGHandler::subActionBlockDictionary() { return kMRAIDSubActions; }

void GADMRAIDGMSGHandler::adViewDidReceiveMRAIDNotification(const std::shared_ptr<GADAdView>& adView, const Dictionary& p) {
    auto a = param(p, "a");
    // A missing or unknown a leads to the end iterator and is dropped without an error to the
    // page.
    auto entry = a ? kMRAIDSubActions.find(*a) : kMRAIDSubActions.end();
    if (entry != kMRAIDSubActions.end()) entry->second(*this, adView, p);
}

void GADMRAIDGMSGHandler::adViewDidReceiveMRAIDLoadNotification(const std::shared_ptr<GADAdView>&, const Dictionary&) {
    if (auto slot = opener_->slot()) slot->MRAIDAdDidLoad();
}

void GADMRAIDGMSGHandler::adViewActionResize(const std::shared_ptr<GADAdView>& adView, const Dictionary& p) {
    // A resize puts a screen over the host as an expand does: only when a
    // person asked for it.
    if (!adView || !adView->hasRecentGesture()) return;
    opener_->openWebAppWithResizeProperties(GADMRAIDResizeProperties::MRAIDResizePropertiesWithDictionary(p));
}

void GADMRAIDGMSGHandler::adViewActionCreateCalendarEvent(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    opener_->openCalendarWithDictionary(p);
}

// Settles the mask first, then takes the lightest step that suits it: nothing when the status bar
// already fits, a request to follow the device when the device is held in an allowed way, and
// otherwise a short-lived screen that forces the turn.
void GADMRAIDGMSGHandler::adViewActionSetOrientationProperties(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    // A banner in the host's own controller cannot turn the interface.
    auto controller = std::dynamic_pointer_cast<GADViewController>(opener_->viewController());
    if (!controller) return;
    // Landscape until the page's properties prove good.
    controller->setSupportedInterfaceOrientations(24);
    auto allow = param(p, "allowOrientationChange");
    auto force = param(p, "forceOrientation");
    const long statusBar = static_cast<long>(UIApplication::sharedApplication()->statusBarOrientation());
    unsigned mask = 0;
    // Both properties must be present, even though forceOrientation is not read when change is
    // allowed.
    if (allow && force) {
        if (Value(*allow).boolValue()) {
            mask = GADViewController::kAllOrientations;
        } else if (*force == "none") {
            // With none, change is forbidden but no direction is named, so the present kind is
            // kept: landscape (3 or 4) gives 24, anything else 6.
            mask = statusBar == 3 || statusBar == 4 ? 24 : 6;
        } else {
            mask = GADOrientationMaskFromString(*force);
        }
    }
    // An unknown word would leave the screen no orientation at all.
    if (!mask) {
        // The early return leaves the landscape mask set above in force.
        if (auto slot = opener_->slot()) slot->handleErrorAction("Received invalid orientation properties", "setOrientationProperties");
        return;
    }
    controller->setSupportedInterfaceOrientations(mask);
    if (GADOrientationMaskContainsOrientation(mask, statusBar)) return;
    const auto device = static_cast<int>(UIDevice::currentDevice()->orientation());
    // The range test stands before the shift, since shifting by a negative count or by 32 is
    // undefined. A device at 3 gives bit 8, which is in 24 but not in 6; one lying face up is 5
    // and gives 32, which is in neither. The last comparison asks that the controller and the
    // status bar agree on the present orientation.
    if (controller->shouldAutorotate() && device >= 0 && device < 32 && (mask & (1u << device)) &&
        statusBar == static_cast<long>(controller->interfaceOrientation())) {
        UIViewController::attemptRotationToDeviceOrientation();
        return;
    }
    // Presenting and taking away a screen of the new orientations makes the
    // platform turn the interface to one of them.
    std::weak_ptr<GADViewController> weak = controller;
    // Each later stage locks the controller anew, so a screen that goes away midway is not kept
    // alive and the remaining steps are skipped.
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto c = weak.lock();
        // A screen closed meanwhile (in the same script, say) presents
        // nothing more: what it presented would join its takeover as it ends.
        if (!c || c->isRelinquishing() || c->isBeingDismissed()) return;
        auto turner = std::make_shared<GADViewController>();
        turner->setSlot(c->slot());
        // Read from the controller when the block runs, so a mask set by a later message in the
        // meantime is the one used.
        turner->setSupportedInterfaceOrientations(c->supportedInterfaceOrientations());
        // Fully transparent, and shown and dismissed without animation, so the helper screen
        // itself is not seen.
        turner->view()->setAlpha(0);
        c->presentViewController(turner, false, [weak] {
            // The dismissal waits for another turn of the main queue, so the presentation's
            // completion has returned before its screen is taken away.
            dispatch_async(dispatch_get_main_queue(), [weak] {
                auto c = weak.lock();
                if (!c) return;
                c->dismissViewControllerAnimated(false, [weak] {
                    if (auto c = weak.lock()) {
                        // Asks for the orientation again, because statusBar above holds the one
                        // from before the turn.
                        c->viewChangedToOrientation(UIApplication::sharedApplication()->statusBarOrientation());
                    }
                });
            });
        });
    });
}

void GADMRAIDGMSGHandler::adViewActionStorePicture(const std::shared_ptr<GADAdView>&, const Dictionary& p) {
    auto iurl = param(p, "iurl");
    auto url = iurl ? NSURL::URLWithString(*iurl) : nullptr;
    // Pending downloads are known by their absolute URL text. A repeat is dropped without an
    // error, since the first request is still being served.
    if (url && pendingPictureDownloads_.count(url->absoluteString())) return;
    // A page could otherwise stack question upon question: while one is on
    // screen, further requests are dropped like repeats.
    if (asking_ && asking_->isAsking()) return;
    // A missing or unusable iurl is passed on as a null URL. Whenever no picture comes back, the
    // page gets an error instead of silence.
    auto picture = GADMRAIDPicture::initWithURL(url);
    if (!picture) {
        if (auto slot = opener_->slot()) slot->handleErrorAction("Could not initialize picture download.", "storePicture");
        return;
    }
    // The delegate, the pending entry and asking_ are all set before storing begins, so a callback
    // that comes during that call finds its entry to erase.
    picture->setDelegate(self<GADMRAIDGMSGHandler>());
    if (url) pendingPictureDownloads_[url->absoluteString()] = picture;
    asking_ = picture;
    picture->storeInPhotoAlbum();
}

bool GADMRAIDGMSGHandler::MRAIDPictureDidStorePictureWithURL(const std::shared_ptr<GADMRAIDPicture>&,
                                                             const std::shared_ptr<NSURL>& url) {
    // Once the entry is gone, the page may ask for the same URL again. asking_ is not reset here,
    // because the test in adViewActionStorePicture asks the picture itself whether its question is
    // still open.
    if (url) pendingPictureDownloads_.erase(url->absoluteString());
    return true;
}

bool GADMRAIDGMSGHandler::MRAIDPictureFailedToStorePictureWithURLMessage(const std::shared_ptr<GADMRAIDPicture>&,
                                                                         const std::shared_ptr<NSURL>& url,
                                                                         const std::string& message) {
    // Erased before the error is reported, so a retry made in answer to that error is not taken
    // for a repeat.
    if (url) pendingPictureDownloads_.erase(url->absoluteString());
    if (auto slot = opener_->slot()) slot->handleErrorAction(message, "storePicture");
    return true;
}
