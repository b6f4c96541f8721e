/*
 * Measures how visible the slot's ad is and reports it as JavaScript calls. A monitor watches the
 * view, and its refreshes come back to the slot, which builds a dictionary of boxes and flags and
 * wraps it in a command. sendActiveViewMessagesToAdView_ picks the receiver: the slot's own ad
 * view, or an SDK-core page with which the slot registers under an id. That flag has to be set
 * before the monitor is created, because creation decides whether to register.
 * finishActiveViewReporting undoes it all.
 */
#include "ads/display/GADAdView.h"
#include "ads/display/GADMRAIDEventHandling.h"
#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/NSDictionary+GADAdditions.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADActiveViewMonitor.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Flags travel as the text "1" or "0", not as JSON booleans.
std::string flag(bool b) { return b ? "1" : "0"; }

}  // namespace

// Only records the fact. Measuring begins when startActiveViewReportingIfEnabled is called
// afterwards.
void GADSlot::setViewHasMadeImpression(bool made) { viewHasMadeImpression_ = made; }

bool GADSlot::canEnableActiveViewMonitoring() {
    // Both conditions come first and outweigh the rest: a mediating slot, or one without an
    // impression, is not measured even if its ad has configurations.
    if (isMediating() || !viewHasMadeImpression_) return false;
    return (ad() && ad()->activeViewConfigurations()) || isMRAIDEnabled() || sendActiveViewMessagesToAdView_;
}

// May be called again: an existing monitor is kept and merely sampled once more.
void GADSlot::startActiveViewReportingIfEnabled() {
    if (!canEnableActiveViewMonitoring()) return;
    if (!activeViewMonitor_) createActiveViewMonitor();
    if (!activeViewMonitor_) return;
    activeViewMonitor_->sample();
    // The sample above is taken even for a view outside any window, but continuous monitoring
    // starts only when the view is in one.
    if (monitoredViewIsSubviewOfDeviceScreen()) activeViewMonitor_->startMonitoring();
}

void GADSlot::createActiveViewMonitor() {
    activeViewMonitor_ = GADActiveViewMonitor::initWithView(activeViewMonitoredView_);
    if (!activeViewMonitor_) return;
    auto self = this->self<GADSlot>();
    if (!sendActiveViewMessagesToAdView_) {
        // An id is drawn only on the SDK-core route, where the page uses it to tell units apart.
        // On the ad view route activeViewID_ keeps its former value.
        activeViewID_ = GADApplication::sharedInstance()->nextActiveViewID();
        // The page is borrowed from the controller, and finishActiveViewReporting has to hand it
        // back.
        SDKCoreWebView_ = GADSDKCoreController::sharedInstance()->SDKCoreWebViewForActiveViewProcessing();
        SDKCoreWebView_->setActiveViewObserverForActiveViewID(self, activeViewID_);
    }
    // Set last, once the receiver is known. A refresh reported earlier would find no page on the
    // SDK-core route, and its command would be dropped.
    activeViewMonitor_->setDelegate(self);
}

bool GADSlot::monitoredViewIsSubviewOfDeviceScreen() {
    // Tells only that the view is in some window, not that it can be seen. The stricter test is
    // made when the parameters are built.
    return activeViewMonitoredView_ && activeViewMonitoredView_->window();
}

void GADSlot::finishActiveViewReporting() {
    if (activeViewMonitor_) {
        activeViewMonitor_->stopMonitoring();
        activeViewMonitor_->setDelegate(nullptr);
        // The closing message takes its figures from the monitor and, on the SDK-core route,
        // travels through the page, so it comes before either is released. The delegate is already
        // cleared by then, so the monitor no longer reports to this slot.
        activeViewMonitorWillUnload();
        activeViewMonitor_.reset();
    }
    if (SDKCoreWebView_) {
        // Unregister under the same id before the page goes back to the controller. As both
        // pointers end up empty, a second call does nothing.
        SDKCoreWebView_->removeActiveViewObserverForActiveViewID(activeViewID_);
        GADSDKCoreController::sharedInstance()->finishedUsingSDKCoreWebViewForActiveViewProcessing(SDKCoreWebView_);
        SDKCoreWebView_.reset();
    }
}

void GADSlot::activeViewMonitorDidRefresh(const std::shared_ptr<GADActiveViewMonitor>& monitor) {
    sendActiveViewCommand(activeViewParametersActiveViewUnloaded(monitor, false));
    auto handler = ad() ? ad()->MRAIDEventHandler() : nullptr;
    // MRAID ads also learn their position on each refresh, apart from the active-view command.
    if (handler && monitor) handler->updatePositionFromView(monitor->monitoredView());
}

void GADSlot::activeViewMonitorWillUnload() {
    if (activeViewMonitor_) sendActiveViewCommand(activeViewParametersActiveViewUnloaded(activeViewMonitor_, true));
}

// Nothing is sent when the JSON cannot be made or when the chosen receiver is absent.
void GADSlot::sendActiveViewCommand(const Dictionary& params) {
    auto command = activeViewJSCommandWithParams(params);
    if (!command) return;
    if (sendActiveViewMessagesToAdView_) {
        if (auto view = adView()) view->executeJavaScriptAsynchronouslyFromString(*command);
    } else if (SDKCoreWebView_) {
        SDKCoreWebView_->enqueueJavaScriptCommand(*command);
    }
}

Dictionary GADSlot::activeViewParametersActiveViewUnloaded(const std::shared_ptr<GADActiveViewMonitor>& monitor,
                                                           bool unloaded) {
    // Each step tolerates null. Without a view, the ad and window boxes are zero and the
    // visible-window flag is "0".
    auto view = monitor ? monitor->monitoredView() : nullptr;
    auto window = view ? view->window() : nullptr;
    auto application = UIApplication::sharedApplication();
    // Being in a window is not enough: it must be shown, belong to a screen, and the application
    // must be active.
    bool onVisibleWindow = window && !window->isHidden() && window->screen() &&
                           application->applicationState() == UIApplicationState::Active;
    // Converting to a null view gives adBox in window coordinates, as UIKit defines it. hashCode
    // carries the id under which the slot registered on the SDK-core route.
    Dictionary unit{
        {"adBox", dictionaryForBounds(view ? view->convertRectToView(view->bounds(), nullptr) : CGRectZero)},
        {"globalVisibleBox", dictionaryForBounds(monitor ? monitor->monitoredViewVisibleBounds() : CGRectZero)},
        {"viewBox", dictionaryForBounds(window ? window->bounds() : CGRectZero)},
        {"screenDimension", dictionaryForBounds(UIScreen::mainScreen()->applicationFrame())},
        {"screenOrientation", static_cast<int>(application->statusBarOrientation())},
        {"isSubViewOfVisibleWindow", flag(onVisibleWindow)},
        {"isVisible", flag(monitor && monitor->monitoredViewVisible())},
        {"ad_type_mraid", flag(isMRAIDEnabled())},
        {"zizeVersion", GADRequest::sdkVersion()},
        {"adFormat", adFormat()},
        {"timestamp", GADAbsoluteTime::absoluteTimeInMilliseconds()},
        {"hashCode", activeViewID_},
    };
    if (ad() && ad()->activeViewConfigurations()) unit["activeViewJSON"] = *ad()->activeViewConfigurations();
    // Present only in the closing message, so its absence marks an ordinary update.
    if (unloaded) unit["doneReasonCode"] = "u";
    // GCC 12 at -O3, with this file batched among others, takes the value
    // in the one-element list below for one whose variant may be unset: a
    // false report of its flow analysis into the variant's copy (the value
    // is made on the line itself), so it is silenced here alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    // The receiver gets a list even though one slot reports just one unit.
    return Dictionary{{"units", Array{Value(std::move(unit))}}};
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
}

std::optional<std::string> GADSlot::activeViewJSCommandWithParams(const Dictionary& params) {
    auto json = gad_JSONStringPretty(params, false);
    if (!json) return std::nullopt;
    // The JSON goes in unquoted, so the script receives an object and not a string to parse, as in
    // ZIZE_updateActiveView({"units":[...]}).
    return "ZIZE_updateActiveView(" + *json + ")";
}

Dictionary GADSlot::dictionaryForBounds(CGRect bounds) {
    // Standardizing makes negative sizes positive, so left never exceeds right: x 10 with width -4
    // becomes left 6 and right 10. An ordinary box at (10, 20) of 300 by 50 gives top 20, bottom
    // 70, left 10, right 310.
    CGRect r = CGRectStandardize(bounds);
    return Dictionary{{"top", r.origin.y},
                      {"bottom", r.origin.y + r.size.height},
                      {"left", r.origin.x},
                      {"right", r.origin.x + r.size.width}};
}

// A slot without an ad type counts as a banner.
std::string GADSlot::adFormat() { return adType() && adType()->isInterstitial() ? "interstitial_mb" : "banner_mb"; }

void GADSlot::sampleActiveView() {
    if (activeViewMonitor_) activeViewMonitor_->sample();
}

// Unlike startActiveViewReportingIfEnabled, this neither creates a monitor nor checks for a
// window. It only resumes one that exists.
void GADSlot::startActiveViewMonitoring() {
    if (activeViewMonitor_) activeViewMonitor_->startMonitoring();
}

void GADSlot::stopActiveViewMonitoring() {
    if (activeViewMonitor_) activeViewMonitor_->stopMonitoring();
}

bool GADSlot::activeViewMonitoringStarted() {
    // Measuring already under way keeps its destination.
    if (activeViewMonitor_) return false;
    // Must precede the start, since the flag both permits measuring by itself and steers the
    // messages to the ad view.
    sendActiveViewMessagesToAdView_ = true;
    startActiveViewReportingIfEnabled();
    // True means that the ad view was chosen as receiver, not that a monitor exists. Before an
    // impression none is created, but the flag stays set for a later start.
    return true;
}

void GADSlot::activeViewMonitoringDidStop() {
    sendActiveViewMessagesToAdView_ = false;
    // Dropping the monitor also lets activeViewMonitoringStarted succeed again, as it refuses
    // while one exists.
    finishActiveViewReporting();
}

void GADSlot::activeViewVisibilityChanged(bool visible) {
    // Visibility is passed on to MRAID ads only. For others the change ends here.
    if (!isMRAIDEnabled()) return;
    if (auto handler = ad() ? ad()->MRAIDEventHandler() : nullptr) handler->updateVisibility(visible);
}
