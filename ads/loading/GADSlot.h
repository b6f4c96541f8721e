#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ads/display/GADMRAIDEventHandling.h"
#include "ads/display/GADPercentDrivenUserInteractionAnimationController.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADAdFetcher.h"
#include "ads/loading/GADAdType.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/loading/GADSDKCoreWebView.h"
#include "ads/loading/GADSlotDelegates.h"
#include "ads/measurement/GADActiveViewMonitorDelegate.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/storekit/SKStoreProductViewController.h"

class GADActiveViewMonitor;
class GADAdView;
class GADBannerAdViewDelegate;
class GADCSITimeRecorder;
class GADCorrelator;
class GADInAppPurchase;
class GADInAppPurchaseDelegate;
class GADIntermission;
class GADMAdManager;
class GADMConfig;
class GADRequest;
class GADScheduler;
class GADViewControllerFullScreenSwipeAnimation;
class UIPanGestureRecognizer;
class GADSlotStatistics;
class GADStatisticDictionary;
class NSTimer;
class UIWindow;
class GADSDKCoreWebView;
class UIView;
class UIViewController;

// Posted by the full-screen controllers around a full-screen ad.
inline const std::string kAdModalViewControllerWillPresentFullScreen = "kAdModalViewControllerWillPresentFullScreen";
inline const std::string kAdModalViewControllerDidDismissFullScreen = "kAdModalViewControllerDidDismissFullScreen";

// The engine of one ad placement: it decides whether a request may start,
// asks the SDK-core page for it (or takes a shortcut a request's extras hand
// in), fetches and shows the response in its own ad view, refreshes on a
// timer and tells up to five owner objects about every outcome. Main thread,
// except setRequestID and requestParameters, which the SDK-core controller
// calls on its URL queue. Made with create(); owners send it
// cancelPendingAndFutureActions when they go away.
class GADSlot : public NSObject,
                public GADActiveViewMonitorDelegate,
                public GADAdViewActiveViewMonitoring,
                public GADSDKCoreControllerDelegate,
                public GADAdFetcherDelegate,
                public GADMRAIDEventHandling,
                public GADPercentDrivenUserInteractionAnimationControllerDelegate,
                public SKStoreProductViewControllerDelegate {
public:
    // The test identifier of the simulator.
    static constexpr const char* kGADSimulatorID = "Simulator";
    static constexpr double kDefaultReloadInterval = 60.0;
    // Posted with the slot when its banner leaves its window.
    static constexpr const char* kGADSlotDidLeaveWindowNotification = "GADSlotDidLeaveWindowNotification";
    static constexpr const char* kCreativeOrientationChangedNotification = "gad_slot_creative_orientation_changed";

    // initWithFrame: (a zero frame for init). T is GADSlot or a subclass.
    template <class T = GADSlot>
    static std::shared_ptr<T> create(CGRect frame = CGRectZero) {
        auto slot = std::make_shared<T>(frame);
        slot->setUp();
        return slot;
    }
    // The parts of creation that need no reference to the slot itself;
    // create() adds the rest.
    explicit GADSlot(CGRect frame = CGRectZero);
    ~GADSlot() override;
    std::string className() const override { return "GADSlot"; }
    std::string description() const override;

    // --- Properties ---
    // Load states: 0 idle, 1 the SDK-core page failed, 2 ad URL asked,
    // 3 ad URL received, 4 fetching, 5 rendering, 6 valid ad, 7 failed,
    // 8 invalidated (never left). Observable under the key "state".
    int state() const { return state_; }
    void setState(int state);
    void resetState() { setState(0); }
    void invalidateState() { setState(8); }
    long CSIIdentifier() override { return CSIIdentifier_; }
    bool hasAutoRefreshed() const { return hasAutoRefreshed_; }
    void setHasAutoRefreshed(bool v) { hasAutoRefreshed_ = v; }
    bool reloadable() const { return reloadable_; }
    void setReloadable(bool v) { reloadable_ = v; }
    bool manualImpressionsEnabled() const { return manualImpressionsEnabled_; }
    void setManualImpressionsEnabled(bool v) { manualImpressionsEnabled_ = v; }
    bool calledLoadAndDisplayRequest() const { return calledLoadAndDisplayRequest_; }
    void setCalledLoadAndDisplayRequest(bool v) { calledLoadAndDisplayRequest_ = v; }
    bool swipeToViewControllerEnabled() const { return swipeToViewControllerEnabled_; }
    void setSwipeToViewControllerEnabled(bool v) { swipeToViewControllerEnabled_ = v; }
    bool isAdCustomRendered() const { return adCustomRendered_; }
    void setAdCustomRendered(bool v) { adCustomRendered_ = v; }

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

    const std::optional<std::string>& adUnitID() const { return adUnitID_; }
    // Also names the slot's statistics.
    void setAdUnitID(std::optional<std::string> adUnitID);
    const std::shared_ptr<GADAd>& ad() const { return ad_; }
    void setAd(std::shared_ptr<GADAd> ad) { ad_ = std::move(ad); }
    // The ad whose page the ad view shows: the ad on screen until another
    // replaces it there (a new load's fetch clears ad() but leaves the page),
    // or a load's own while it renders its creative there (once that page
    // has started: one only handed over leaves the page on show). What
    // the page asks (its clicks, its kind) is judged by this ad.
    std::shared_ptr<GADAd> adOfPage() const;
    // The rendering load's page has started in the ad view.
    bool loadingPageStarted() const;
    const std::shared_ptr<GADAdType>& adType() const { return adType_; }
    void setAdType(std::shared_ptr<GADAdType> type) { adType_ = std::move(type); }
    const std::shared_ptr<GADRequest>& loadingRequest() const { return loadingRequest_; }
    void setLoadingRequest(const std::shared_ptr<GADRequest>& request);
    const std::shared_ptr<GADCorrelator>& correlator() const { return correlator_; }
    void setCorrelator(std::shared_ptr<GADCorrelator> correlator) { correlator_ = std::move(correlator); }
    // Millisecond clock time the last ad finished loading.
    std::uint64_t timeLastLoaded() const { return timeLastLoaded_; }
    void setTimeLastLoaded(std::uint64_t ms) { timeLastLoaded_ = ms; }
    std::shared_ptr<GADAdView> adView() const { return adView_; }
    const std::shared_ptr<GADSlotStatistics>& slotStats() const { return slotStats_; }
    void setSlotStats(std::shared_ptr<GADSlotStatistics> stats) { slotStats_ = std::move(stats); }
    std::shared_ptr<NSObject> placement() const { return placement_.lock(); }
    // Tells the ad view, and renders a custom-rendered ad waiting for a place.
    void setPlacement(const std::shared_ptr<NSObject>& placement);
    // The takeover of the screen under way for this slot's ad; its
    // participants keep it alive.
    std::shared_ptr<GADIntermission> intermission() const { return intermission_.lock(); }
    void setIntermission(const std::shared_ptr<GADIntermission>& intermission) { intermission_ = intermission; }
    const std::shared_ptr<GADBannerAdViewDelegate>& adViewDelegate() const { return adViewDelegate_; }
    void setAdViewDelegate(std::shared_ptr<GADBannerAdViewDelegate> d) { adViewDelegate_ = std::move(d); }
    const std::shared_ptr<GADAd>& loadingAd() const { return loadingAd_; }
    void setLoadingAd(std::shared_ptr<GADAd> ad) { loadingAd_ = std::move(ad); }
    const std::shared_ptr<GADAdFetcher>& adFetcher() const { return adFetcher_; }
    void setAdFetcher(std::shared_ptr<GADAdFetcher> fetcher) { adFetcher_ = std::move(fetcher); }
    const std::optional<Dictionary>& applicationStatistics() const { return applicationStatistics_; }
    void setApplicationStatistics(std::optional<Dictionary> s) { applicationStatistics_ = std::move(s); }
    const std::vector<std::shared_ptr<GADStatisticDictionary>>& pendingAdStatistics() const {
        return pendingAdStatistics_;
    }
    void setPendingAdStatistics(std::vector<std::shared_ptr<GADStatisticDictionary>> s) {
        pendingAdStatistics_ = std::move(s);
    }
    const std::shared_ptr<NSTimer>& reloadTimer() const { return reloadTimer_; }
    std::optional<std::string> requestID() const;
    void setRequestID(const std::string& requestID) override;
    const std::shared_ptr<GADRequest>& nextRequest() const { return nextRequest_; }
    void setNextRequest(const std::shared_ptr<GADRequest>& request);
    double reloadInterval() const { return reloadInterval_; }
    // Below one second switches refresh off (0).
    void setReloadInterval(double seconds);
    CGSize newAdSize() const { return newAdSize_; }
    void setNewAdSize(CGSize size) { newAdSize_ = size; }
    const std::shared_ptr<GADMAdManager>& mediationManager() const { return mediationManager_; }
    // Of a load waiting past its time limit; null when none waits.
    const std::shared_ptr<NSTimer>& loadTimeoutTimer() const { return loadTimeoutTimer_; }
    // Every load the slot starts takes the next number (0 before the first).
    // A page, and whatever else reports late, speaks only for the load it
    // belongs to, and only while that load is in progress.
    std::uint64_t loadNumber() const { return loadNumber_; }
    // The load that last gave the ad view a page to show.
    std::uint64_t adViewPageLoad() const { return adViewPageLoad_; }
    bool isLoadInProgress(std::uint64_t load) const { return load == loadNumber_ && state_ >= 2 && state_ <= 5; }

    // --- Loading ---
    // A load the gate refuses only because the application is away (not a
    // refresh) is made once the application is active again, with the next
    // request of that moment, and ends as any load does; nothing is fetched
    // meanwhile. Waiting loads are one: the latest request is the one made.
    void loadRequest(const std::shared_ptr<GADRequest>& request);
    void loadNextRequestWithAutoRefresh(bool autoRefresh);
    bool shouldMakeRequest(const std::shared_ptr<GADRequest>& request);
    bool isMakingRequest() const;
    void logRequestTestAdInstructions();
    void loadAdHeaders(const std::shared_ptr<GADAd>& ad, const std::optional<Dictionary>& headers) override;
    void resetRequestState();
    void scheduleAdReloadTimer();
    void deactivateReloadTimer();
    void reloadCurrentRequest();
    void mediatedAdNetworkAutoRefreshed() { hasAutoRefreshed_ = true; }

    // GADAdFetcherDelegate
    void adFetcherDidFetchAd(const std::shared_ptr<GADAdFetcher>& fetcher, const std::shared_ptr<GADAd>& ad) override;
    void adFetcherDidFailToFetchAdWithErrorResponseCode(const std::shared_ptr<GADAdFetcher>& fetcher,
                                                        const std::shared_ptr<GADAd>& ad, const NSError& error,
                                                        unsigned long responseCode) override;

    // --- Cancellation ---
    void cancelLoad();
    void cancelPendingActions();
    void cancelPendingAndFutureActions();
    void invalidate();

    // --- Application, window and full-screen events ---
    void appWillBecomeInactive();
    void appDidBecomeActive();
    // `screen`: the notification's object, the screen's controller or a
    // network's connector.
    void adWillPresentFullScreen(const std::shared_ptr<NSObject>& screen = nullptr);
    void adDidRelinquishFullScreen(const std::shared_ptr<NSObject>& screen = nullptr);
    // A full-screen presentation the slot was told of is still up.
    bool isFullScreenPresented() const;
    void bannerDidMoveToWindow(const std::shared_ptr<UIWindow>& window);
    void interstitialViewWillAppear();
    void interstitialViewWillDisappear();
    void applicationVolumeDidChange() { postVolumeNotification(); }
    void postVolumeNotification();
    bool shouldChangeAudioSessionCategoryTo(const std::string& category);

    // --- Requester of the SDK-core page ---
    std::optional<Dictionary> requestParameters() override;
    long requestedAdType() override;
    void loadAdURLWithParameters(const Dictionary& parameters) override;
    void invalidJavaScriptRequest() override;
    void failedJavaScriptFile() override;
    // The valid sizes as "320x50|300x250" ("" for none).
    static std::string multipleAdSizeParameterFromSizes(const Array& sizes);
    // --- In-app purchases (GADSlot+Purchase.cpp) ---
    // The default purchase flow while the host enabled it, else the slot
    // delegate's; its presence sends "iap_set".
    std::shared_ptr<GADInAppPurchaseDelegate> inAppPurchaseDelegate();
    // An ad's offer goes to that delegate on the main thread; without one it
    // is dropped with a public log line.
    void didReceiveInAppPurchase(const std::shared_ptr<GADInAppPurchase>& purchase);

    // --- State machine and load steps ---
    void willRequestAdURL();
    void didFailToRetrieveSDKCoreWithError(const NSError& error);
    void didReceiveAdURL() { setState(3); }
    void willFetchAdContent();
    void didFetchAdContent();
    void willProcessMediationResponse();
    // A missing error becomes the internal error (code 11).
    virtual void didFailToReceiveAdWithErrorShouldCancelPendingActions(const std::optional<NSError>& error,
                                                                       bool cancelPendingActions);
    void didReceiveInvalidAd();
    virtual void didReceiveValidAd();
    void willStartAdRendering() { setState(5); }
    // Also marks the ad view's next page as this load's.
    void willLoadAdHTMLInWebView();
    virtual void didLoadAdHTMLInWebView();
    virtual void didMakeAdImpression();
    void willLeaveAppDueToClick();
    void processAdResponse(const std::shared_ptr<GADAd>& ad);

    // --- Notifications to the owners ---
    void adFailedToReceiveContentWithError(const NSError& error);
    virtual void adFinishedLoadingContent();
    void adWillPresentScreen();
    void adWillDismissScreen();
    void adDidDismissScreen();
    void adWillLeaveApplication();
    void willProcessAd();
    virtual void updateContentSize(CGSize size);

    // --- Orientation notices for MRAID ads ---
    void beginListeningToDeviceOrientationChangeEvent();
    void endListeningToDeviceOrientationChangeEvent();
    void addCreativeOrientationChangeObserver(const std::shared_ptr<NSObject>& observer,
                                              NSNotificationCenter::Handler handler);
    void didChangeDeviceOrientation();
    bool isListeningToDeviceOrientationChangeEvent() const { return isListeningToDeviceOrientationChangeEvent_; }

    // --- Ads that carry an ad network's script ---
    void loadAdNetworkJavaScriptRequest(const std::shared_ptr<GADAd>& ad);

    // --- Responses ---
    void processStandardAdResponse(const std::shared_ptr<GADAd>& ad);
    void finishedLoadingAdResponse(const std::shared_ptr<GADAd>& ad);
    void setViewForAdUsingView(const std::shared_ptr<UIView>& view);
    static bool validateAdResponseWithAdSizeAndValidAdSizes(GADAdSize size, const std::optional<Array>& validAdSizes);
    void processCustomRenderingAdResponse(const std::shared_ptr<GADAd>& ad);
    void renderPendingCustomRenderingAd();
    void setAdTypeAndReloadRequest(const std::shared_ptr<GADAdType>& type, bool reload);
    // The reload a new ad type asks for.
    void reloadForAdType();

    // --- Mediation ---
    bool isMediating() const { return ad_ && ad_->responseType() == GADAd::Mediation; }
    void processMediationAdResponse(const std::shared_ptr<GADAd>& ad);
    bool changeAdTypeTo(const std::shared_ptr<GADAdType>& type);
    // The mediated network puts its interstitial up from the root; false
    // when no network was asked (not a mediated interstitial, or its
    // waterfall holds no network).
    bool presentMediatedInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root);
    // The adapter class that delivered the shown ad: the library's own for
    // an ad it rendered itself, the received network's otherwise.
    std::optional<std::string> adNetworkClassName() const;
    // The configuration of the current mediation response.
    const std::shared_ptr<GADMConfig>& mediationConfiguration() const { return mediationConfiguration_; }
    // Stores the configuration and, when it suits the type, starts the waterfall.
    void requestAdWithTypeMediationConfig(const std::shared_ptr<GADAdType>& type,
                                          const std::shared_ptr<GADMConfig>& config);
    // False after failing the load when the stored configuration cannot serve the type.
    bool hasConsistentMediationConfigForAdType(const std::shared_ptr<GADAdType>& type);
    // What connectors give adapters: the owner's root view controller.
    std::shared_ptr<UIViewController> viewControllerForPresentingModalView();

    // --- Clicks and impressions ---
    virtual std::shared_ptr<NSURL> gestureClickURLWithURL(const std::shared_ptr<NSURL>& url);
    bool isVozodoAdURL(const std::shared_ptr<NSURL>& url);
    virtual void adWasClicked();
    virtual void pingClickURLs();
    void pingImpressionURLs();
    void pingManualTrackingURLs();

    // --- MRAID (GADSlot+MRAID.cpp) ---
    // The current ad speaks MRAID: its page loaded the script.
    virtual bool isMRAIDEnabled() const;
    // The page reported the script loaded: the slot becomes the ad's event
    // handler and tells the page its screen, features and readiness.
    void MRAIDAdDidLoad() override;
    void MRAIDAdDidUnload() override;
    void updateVisibility(bool visible) override;
    void updatePositionFromView(const std::shared_ptr<UIView>& view) override;
    void handleErrorAction(const std::string& message, const std::string& action) override;
    void notifyOrientationToMRAIDCreative();
    void notifyDeviceFeatures();
    void SDKDidBecomeReady();
    static Dictionary creativePositionDictionaryForActiveViewBounds(CGRect bounds);
    // What the page was last told: the application frame, the ad web view's
    // rectangle and the banner's default position.
    CGRect usableInterfaceFrame() const { return usableInterfaceFrame_; }
    CGRect creativeWebViewFrame() const { return creativeWebViewFrame_; }
    CGRect creativeAdFrame() const { return creativeAdFrame_; }
    // The slot holds one enable of the MRAID interceptor while a load runs.
    bool holdsInterceptionEnable() const { return holdsInterceptionEnable_; }

    // --- Swipe to the store page (GADSlot+Swipe.cpp) ---
    // The position checker's shortest interval: a server value below it (or
    // the controller's default, 0) would spin the main queue.
    static constexpr double kMinimumSwipeCheckerInterval = 0.1;
    // Reports the ad's position to its page while the ad has swipe settings.
    virtual void scheduleSwipeToViewControllerChecker();
    virtual void unscheduleSwipeToViewControllerChecker();
    void canEnableSwipeToViewController();
    // The page's switches; a test's recording slot may listen in.
    virtual void enableSwipeToViewController();
    virtual void disableSwipeToViewController();
    void setUpAnimationController();
    void handlePanGesture(const std::shared_ptr<UIPanGestureRecognizer>& recognizer);
    // `view` null: the point is in window coordinates.
    bool shouldProcessTouchInView(CGPoint point, const std::shared_ptr<UIView>& view);
    void loadStoreProductViewController();
    bool productViewControllerDidFinish(const std::shared_ptr<SKStoreProductViewController>& controller) override;
    void animationControllerDidFinishAnimationTransition(
        const std::shared_ptr<GADPercentDrivenUserInteractionAnimationController>& controller) override;
    void animationControllerDidCancelAnimationTransition(
        const std::shared_ptr<GADPercentDrivenUserInteractionAnimationController>& controller) override;
    bool swipeToViewControllerAnimationControllerInitialized() const { return swipeAnimationControllerInitialized_; }
    const std::shared_ptr<GADPercentDrivenUserInteractionAnimationController>& animationController() const {
        return animationController_;
    }
    const std::shared_ptr<GADViewControllerFullScreenSwipeAnimation>& animation() const { return animation_; }
    const std::shared_ptr<SKStoreProductViewController>& swipeableStoreProductViewController() const {
        return swipeableStoreProductViewController_;
    }
    const std::shared_ptr<UIPanGestureRecognizer>& swipeGestureRecognizer() const { return swipeGestureRecognizer_; }
    // The slot itself while a swipe presentation runs.
    const std::shared_ptr<GADSlot>& strongSlotForSwipeToViewController() const { return strongSlotForSwipe_; }
    const std::optional<Dictionary>& savedParamsForCheckingSwipeToViewController() const { return savedSwipeParams_; }
    const std::shared_ptr<GADScheduler>& swipeToViewControllerChecker() const { return swipeChecker_; }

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

protected:
    // The creation steps that hand the slot itself out.
    void setUp();
    // For a test's recording slot that shows its ad in a view of the test's.
    void setAdView(std::shared_ptr<GADAdView> view) { adView_ = std::move(view); }

private:
    // The request gate's answer: a load refused only because the application
    // is away may wait for it.
    enum class Gate { Open, Shut, AppAway };
    Gate requestGate(const std::shared_ptr<GADRequest>& request);
    // Makes the owner's load once the application is active again.
    void loadWhenAppIsActive();
    // The response delegate's say on a response: true when that ended the
    // road (its error failed the load, or it took the ad over).
    bool responseDelegateEndedRoad(const std::shared_ptr<GADAd>& ad, bool mediated);
    void armLoadTimeout();
    void disarmLoadTimeout();
    void loadTimedOut();
    void withdrawFromController();
    // The recorder that times a load from its request to its end.
    static std::shared_ptr<GADCSITimeRecorder> loadRecorder();
    std::shared_ptr<GADSlot> selfPtr() { return self<GADSlot>(); }
    void holdInterceptionEnable(bool hold);
    void noteFullScreen(const std::shared_ptr<NSObject>& screen, bool up);
    // The screen is the one this slot's mediated network shows, ending by the
    // network's report (the slot's owner hears its dismissal next).
    bool isOwnNetworksScreen(const std::shared_ptr<NSObject>& screen) const;

    int state_ = 0;
    std::uint64_t loadNumber_ = 0;
    std::uint64_t adViewPageLoad_ = 0;
    std::int32_t CSIIdentifier_ = 0;
    std::shared_ptr<GADMAdManager> mediationManager_;
    std::shared_ptr<GADMConfig> mediationConfiguration_;
    bool slotHasAttemptedAnAdRequestAtLeastOnce_ = false;
    bool isListeningToDeviceOrientationChangeEvent_ = false;
    std::shared_ptr<GADAd> pendingCustomRenderingAd_;
    std::string adResponseKey_, netWorkLatencyKey_, adRenderingKey_, totalTimeKey_;
    bool hasAutoRefreshed_ = false;
    bool reloadable_ = false;
    bool manualImpressionsEnabled_ = false;
    bool calledLoadAndDisplayRequest_ = false;
    bool swipeToViewControllerEnabled_ = false;
    bool swipeAnimationControllerInitialized_ = false;
    std::shared_ptr<GADPercentDrivenUserInteractionAnimationController> animationController_;
    std::shared_ptr<GADViewControllerFullScreenSwipeAnimation> animation_;
    std::shared_ptr<SKStoreProductViewController> swipeableStoreProductViewController_;
    std::shared_ptr<UIPanGestureRecognizer> swipeGestureRecognizer_;
    std::shared_ptr<GADSlot> strongSlotForSwipe_;
    std::optional<Dictionary> savedSwipeParams_;
    std::shared_ptr<GADScheduler> swipeChecker_;
    int swipeCheckerTaskID_ = 0;
    bool adCustomRendered_ = false;
    std::weak_ptr<GADSlotDelegate> slotDelegate_;
    std::weak_ptr<GADSlotAdLoadDelegate> adLoadDelegate_;
    std::weak_ptr<GADSlotAdEventDelegate> adEventDelegate_;
    std::weak_ptr<GADSlotAdResponseDelegate> adResponseDelegate_;
    std::weak_ptr<GADSlotAdKeyDelegate> adKeyDelegate_;
    std::optional<std::string> adUnitID_;
    std::shared_ptr<GADAd> ad_;
    // The ad last put on screen; kept through the next load's fetch.
    std::shared_ptr<GADAd> shownAd_;
    std::shared_ptr<GADAdType> adType_;
    std::shared_ptr<GADRequest> loadingRequest_;
    std::shared_ptr<GADCorrelator> correlator_;
    std::uint64_t timeLastLoaded_ = 0;
    std::shared_ptr<GADAdView> adView_;
    std::shared_ptr<GADSlotStatistics> slotStats_;
    std::weak_ptr<NSObject> placement_;
    std::weak_ptr<GADIntermission> intermission_;
    std::shared_ptr<GADBannerAdViewDelegate> adViewDelegate_;
    std::shared_ptr<GADAd> loadingAd_;
    std::shared_ptr<GADAdFetcher> adFetcher_;
    std::optional<Dictionary> applicationStatistics_;
    std::vector<std::shared_ptr<GADStatisticDictionary>> pendingAdStatistics_;
    std::shared_ptr<NSTimer> reloadTimer_;
    // The full-screen presentations up now, by the object that announced them.
    std::vector<std::weak_ptr<NSObject>> fullScreensUp_;
    // A new size's reload waits for the last of them to go.
    bool reloadAfterFullScreen_ = false;
    // Written on the controller's URL queue, read on the main thread.
    mutable std::mutex requestIDLock_;
    std::optional<std::string> requestID_;
    std::shared_ptr<GADRequest> nextRequest_;
    double reloadInterval_ = kDefaultReloadInterval;
    CGSize newAdSize_{};
    std::shared_ptr<NSTimer> loadTimeoutTimer_;
    // A request sits in the SDK-core controller's table.
    bool awaitingController_ = false;
    // Owns the wait of a load asked for while the application is away.
    std::shared_ptr<NSObject> loadOnReturn_;
    bool holdsInterceptionEnable_ = false;

    // MRAID
    CGRect usableInterfaceFrame_{};
    CGRect creativeWebViewFrame_{};
    CGRect creativeAdFrame_{};

    // Active view
    std::uint32_t activeViewID_ = 0;
    bool sendActiveViewMessagesToAdView_ = false;
    bool viewHasMadeImpression_ = false;
    std::shared_ptr<GADActiveViewMonitor> activeViewMonitor_;
    std::shared_ptr<GADSDKCoreWebView> SDKCoreWebView_;
    std::shared_ptr<UIView> activeViewMonitoredView_;
    // A sample's command to the ad's page or the slot's SDK-core page.
    void sendActiveViewCommand(const Dictionary& params);
};
