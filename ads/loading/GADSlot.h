#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ads/loading/GADAd.h"
#include "ads/loading/GADAdType.h"
#include "ads/loading/GADSDKCoreWebView.h"
#include "ads/loading/GADSlotDelegates.h"
#include "ads/measurement/GADActiveViewMonitorDelegate.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

class GADActiveViewMonitor;
class GADAdView;
class GADSDKCoreWebView;
class UIView;

// The engine of one ad placement. So far what measurement reads (the ad it
// shows) and what the ad view's delegates and handlers call; the loading,
// rendering and click work comes with the slot itself, so those operations
// do nothing yet (a test records them through a subclass).
class GADSlot : public NSObject,
                public GADActiveViewMonitorDelegate,
                public GADAdViewActiveViewMonitoring {
public:
    std::string className() const override { return "GADSlot"; }

    const std::shared_ptr<GADAd>& ad() const { return ad_; }
    void setAd(std::shared_ptr<GADAd> ad) { ad_ = std::move(ad); }
    // The shown ad came through mediation.
    bool isMediating() const { return ad_ && ad_->responseType() == GADAd::Mediation; }

    // States: 0 idle ... 5 rendering, 6 holding a valid ad, 8 invalidated.
    int state() const { return state_; }
    void setState(int state) { state_ = state; }
    // Millisecond clock time of the last ad load.
    std::uint64_t timeLastLoaded() const { return timeLastLoaded_; }
    void setTimeLastLoaded(std::uint64_t ms) { timeLastLoaded_ = ms; }
    bool isMRAIDEnabled() const { return mraidEnabled_; }
    void setMRAIDEnabled(bool enabled) { mraidEnabled_ = enabled; }
    const std::shared_ptr<GADAdType>& adType() const { return adType_; }
    void setAdType(std::shared_ptr<GADAdType> type) { adType_ = std::move(type); }
    std::shared_ptr<NSObject> placement() const { return placement_.lock(); }
    void setPlacement(const std::shared_ptr<NSObject>& placement) { placement_ = placement; }
    std::shared_ptr<GADAdView> adView() const { return adView_.lock(); }
    void setAdView(const std::shared_ptr<GADAdView>& view) { adView_ = view; }
    std::shared_ptr<GADSlotDelegate> slotDelegate() const { return slotDelegate_.lock(); }
    void setSlotDelegate(const std::shared_ptr<GADSlotDelegate>& d) { slotDelegate_ = d; }
    std::shared_ptr<GADSlotAdLoadDelegate> adLoadDelegate() const { return adLoadDelegate_.lock(); }
    void setAdLoadDelegate(const std::shared_ptr<GADSlotAdLoadDelegate>& d) { adLoadDelegate_ = d; }
    std::shared_ptr<GADSlotAdEventDelegate> adEventDelegate() const { return adEventDelegate_.lock(); }
    void setAdEventDelegate(const std::shared_ptr<GADSlotAdEventDelegate>& d) { adEventDelegate_ = d; }
    std::shared_ptr<GADSlotAdResponseDelegate> adResponseDelegate() const { return adResponseDelegate_.lock(); }
    void setAdResponseDelegate(const std::shared_ptr<GADSlotAdResponseDelegate>& d) { adResponseDelegate_ = d; }
    std::shared_ptr<GADSlotAdKeyDelegate> adKeyDelegate() const { return adKeyDelegate_.lock(); }
    void setAdKeyDelegate(const std::shared_ptr<GADSlotAdKeyDelegate>& d) { adKeyDelegate_ = d; }

    // The click URL for a person's gesture on the URL; so far the URL itself.
    virtual std::shared_ptr<NSURL> gestureClickURLWithURL(const std::shared_ptr<NSURL>& url) { return url; }
    virtual void adWasClicked() {}
    virtual void didReceiveValidAd() {}
    virtual void didLoadAdHTMLInWebView() {}
    virtual void didMakeAdImpression() {}
    virtual void adFinishedLoadingContent() {}
    virtual void didFailToReceiveAdWithErrorShouldCancelPendingActions(const NSError&, bool) {}
    virtual void updateContentSize(CGSize) {}
    virtual void pingClickURLs() {}
    virtual void enableSwipeToViewController() {}
    virtual void disableSwipeToViewController() {}
    // What the click actions tell the slot's owner: a screen over the host
    // comes and goes, the application is left for another.
    virtual void adWillPresentScreen() {}
    virtual void adWillDismissScreen() {}
    virtual void adDidDismissScreen() {}
    virtual void adWillLeaveApplication() {}
    virtual void willLeaveAppDueToClick() {}

    // Active view: whether and how much of the shown ad is on screen. The
    // bodies live in GADSlot+ActiveView.cpp.
    bool viewHasMadeImpression() const { return viewHasMadeImpression_; }
    void setViewHasMadeImpression(bool made);
    void startActiveViewReportingIfEnabled();
    void finishActiveViewReporting();
    bool canEnableActiveViewMonitoring();
    void createActiveViewMonitor();
    bool monitoredViewIsSubviewOfDeviceScreen();
    void activeViewMonitorWillUnload();
    Dictionary activeViewParametersActiveViewUnloaded(const std::shared_ptr<GADActiveViewMonitor>& monitor,
                                                      bool unloaded);
    std::optional<std::string> activeViewJSCommandWithParams(const Dictionary& params);
    static Dictionary dictionaryForBounds(CGRect bounds);
    std::string adFormat();
    // What the application, window and full-screen events ask of the monitor;
    // nothing while the slot has none.
    void sampleActiveView();
    void startActiveViewMonitoring();
    void stopActiveViewMonitoring();
    // GADActiveViewMonitorDelegate
    void activeViewMonitorDidRefresh(const std::shared_ptr<GADActiveViewMonitor>& monitor) override;
    // GADAdViewActiveViewMonitoring
    bool activeViewMonitoringStarted() override;
    void activeViewMonitoringDidStop() override;
    void activeViewVisibilityChanged(bool visible) override;
    std::uint32_t activeViewID() const { return activeViewID_; }
    bool sendActiveViewMessagesToAdView() const { return sendActiveViewMessagesToAdView_; }
    const std::shared_ptr<GADActiveViewMonitor>& activeViewMonitor() const { return activeViewMonitor_; }
    const std::shared_ptr<UIView>& activeViewMonitoredView() const { return activeViewMonitoredView_; }
    void setActiveViewMonitoredView(std::shared_ptr<UIView> view) { activeViewMonitoredView_ = std::move(view); }
    const std::shared_ptr<GADSDKCoreWebView>& SDKCoreWebView() const { return SDKCoreWebView_; }

private:
    std::shared_ptr<GADAd> ad_;
    int state_ = 0;
    std::uint64_t timeLastLoaded_ = 0;
    bool mraidEnabled_ = false;
    std::shared_ptr<GADAdType> adType_;
    std::weak_ptr<NSObject> placement_;
    std::weak_ptr<GADAdView> adView_;
    std::weak_ptr<GADSlotDelegate> slotDelegate_;
    std::weak_ptr<GADSlotAdLoadDelegate> adLoadDelegate_;
    std::weak_ptr<GADSlotAdEventDelegate> adEventDelegate_;
    std::weak_ptr<GADSlotAdResponseDelegate> adResponseDelegate_;
    std::weak_ptr<GADSlotAdKeyDelegate> adKeyDelegate_;

    // Active view
    std::uint32_t activeViewID_ = 0;
    bool sendActiveViewMessagesToAdView_ = false;
    bool viewHasMadeImpression_ = false;
    std::shared_ptr<GADActiveViewMonitor> activeViewMonitor_;
    std::shared_ptr<GADSDKCoreWebView> SDKCoreWebView_;
    std::shared_ptr<UIView> activeViewMonitoredView_;
};
