// The slot's side of MRAID: it is the event handler of an ad whose page loaded
// the script, and tells the page its screen, features, readiness, visibility,
// position and errors.
#include "ads/display/GADAdView.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADGeometry.h"
#include "ads/foundation/GADStringFromValue.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "platform/eventkit/EKEventStore.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

// True while the ad whose page is running has a handler, which MRAIDAdDidLoad sets. adOfPage picks
// the loading ad once its page has started and the ad on show before that, so the answer follows
// the page and not the load.
bool GADSlot::isMRAIDEnabled() const {
    const auto shown = adOfPage();
    return shown && shown->MRAIDEventHandler();
}

// Wires the slot to the page and brings it up to date in a fixed order: screen, features, then
// readiness. The handler comes first because notifyOrientationToMRAIDCreative does nothing while
// isMRAIDEnabled finds none.
void GADSlot::MRAIDAdDidLoad() {
    std::weak_ptr<GADMRAIDEventHandling> handler = std::static_pointer_cast<GADMRAIDEventHandling>(selfPtr());
    if (ad_) ad_->setMRAIDEventHandler(handler);
    if (loadingAd_) loadingAd_->setMRAIDEventHandler(handler);
    std::weak_ptr<GADSlot> weak = selfPtr();
    addCreativeOrientationChangeObserver(selfPtr(), [weak](const NSNotification&) {
        if (auto s = weak.lock()) s->notifyOrientationToMRAIDCreative();
    });
    // updatePositionFromView sends a frame only when it differs from the last one. Zeroing them
    // makes the first real frame count as a change, so a new page is not left without its size and
    // position.
    usableInterfaceFrame_ = creativeWebViewFrame_ = creativeAdFrame_ = CGRectZero;
    startActiveViewReportingIfEnabled();
    notifyOrientationToMRAIDCreative();
    // Posts one orientation notice at once when listening begins, so the observer added above must
    // already be in place to hear it.
    beginListeningToDeviceOrientationChangeEvent();
    notifyDeviceFeatures();
    SDKDidBecomeReady();
}

void GADSlot::MRAIDAdDidUnload() { endListeningToDeviceOrientationChangeEvent(); }

void GADSlot::notifyOrientationToMRAIDCreative() {
    if (!isMRAIDEnabled() || !adView_) return;
    auto device = GADDevice::sharedInstance();
    const CGRect screen = device->standardizedOrientedScreenBounds();
    const CGRect application = device->standardizedOrientedApplicationFrame();
    usableInterfaceFrame_ = application;
    adView_->postJSNotificationUserInfo(
        "onScreenInfoChanged", Dictionary{{"width", Value(screen.size.width)},
                                          {"height", Value(screen.size.height)},
                                          {"maxSizeWidth", Value(application.size.width)},
                                          {"maxSizeHeight", Value(application.size.height)},
                                          {"isOrientationLandscape", Value(GADStringFromBOOL(device->orientationLandscape()))}});
}

void GADSlot::notifyDeviceFeatures() {
    if (!adView_) return;
    auto device = GADDevice::sharedInstance();
    const auto calendar = EKEventStore::authorizationStatusForEntityType(EKEntityTypeEvent);
    // Not yet asked counts: the person is asked when the page adds an event.
    const bool calendarUsable = calendar == EKAuthorizationStatusNotDetermined || calendar == EKAuthorizationStatusAuthorized;
    adView_->postJSNotificationUserInfo("onDeviceFeaturesReceived", Dictionary{{"sms", Value(device->canText())},
                                                                               {"tel", Value(device->canMakePhoneCalls())},
                                                                               {"calendar", Value(calendarUsable)},
                                                                               {"storePicture", Value(true)},
                                                                               {"inlineVideo", Value(true)}});
}

void GADSlot::SDKDidBecomeReady() {
    if (adView_) adView_->postJSNotificationUserInfo("onReadyEventReceived", Dictionary{{"js", Value(GADRequest::sdkVersion())}});
}

void GADSlot::updateVisibility(bool visible) {
    if (adView_) adView_->dispatchSDKEventParameters("onAdVisibilityChanged", Dictionary{{"visible", Value(GADStringFromBOOL(visible))}});
}

// Standardizing turns a rect with negative sides into the same area with positive ones: x 100 and
// width -20 become x 80 and width 20. The page thus gets no negative width or height.
Dictionary GADSlot::creativePositionDictionaryForActiveViewBounds(CGRect bounds) {
    const CGRect r = CGRectStandardize(bounds);
    return Dictionary{{"width", Value(r.size.width)},
                      {"height", Value(r.size.height)},
                      {"x", Value(r.origin.x)},
                      {"y", Value(r.origin.y)}};
}

// Reports two rects, each only on change: where the web view is now, and where the owner places
// the ad. Both are relative to the application frame, not to the screen.
void GADSlot::updatePositionFromView(const std::shared_ptr<UIView>& view) {
    const CGRect application = GADDevice::sharedInstance()->standardizedOrientedApplicationFrame();
    // Screen figures go out before any rect measured against the new application frame.
    if (!CGRectEqualToRect(application, usableInterfaceFrame_)) notifyOrientationToMRAIDCreative();
    auto window = view ? view->window() : nullptr;
    if (window && window->screen()) {
        // Converting to a null view gives window coordinates, which are then turned to the
        // interface orientation. With the application frame starting at y 20, a view at y 70 is
        // reported at y 50.
        CGRect frame = GADRectInInterfaceOrientation(view->convertRectToView(view->bounds(), nullptr));
        frame = CGRectOffset(frame, -application.origin.x, -application.origin.y);
        if (!CGRectEqualToRect(frame, creativeWebViewFrame_)) {
            creativeWebViewFrame_ = frame;
            if (adView_) adView_->dispatchSDKEventParameters("onSizeChanged", creativePositionDictionaryForActiveViewBounds(frame));
        }
    }
    auto delegate = slotDelegate();
    auto placed = delegate ? delegate->frameInInterface() : std::nullopt;
    // A missing or zero rect means the owner has no place to tell, so the last position sent
    // stands.
    if (!placed || CGRectEqualToRect(*placed, CGRectZero)) return;
    const CGRect position = CGRectOffset(*placed, -application.origin.x, -application.origin.y);
    if (CGRectEqualToRect(position, creativeAdFrame_)) return;
    creativeAdFrame_ = position;
    if (adView_) {
        adView_->dispatchSDKEventParameters("onDefaultPositionReceived", creativePositionDictionaryForActiveViewBounds(position));
    }
}

void GADSlot::handleErrorAction(const std::string& message, const std::string& action) {
    if (adView_) adView_->dispatchSDKEventParameters("onError", Dictionary{{"message", Value(message)}, {"action", Value(action)}});
}
