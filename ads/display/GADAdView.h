#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/display/GADVideoPlayer.h"
#include "ads/foundation/GADCacheSet.h"
#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIView.h"
#include "platform/webkit/UIWebView.h"

class GADAdView;
class GADAdViewTouchGestureRecognizer;
class GADImpressionTicketGestureRecognizer;
class GADAdViewActiveViewReporter;
class GADVideoPlayer;
class AVPlayerLayer;
class UIViewController;
class UIWindow;

// What the owner of an ad view hears of its page's navigations. Every
// operation is optional: the probing defaults answer "not implemented".
class GADAdViewDelegateInterface {
public:
    virtual ~GADAdViewDelegateInterface() = default;
    virtual std::optional<bool> adViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<GADAdView>&,
                                                                               const std::shared_ptr<NSURLRequest>&,
                                                                               UIWebViewNavigationType) {
        return std::nullopt;
    }
    virtual void adViewDidStartLoad(const std::shared_ptr<GADAdView>&) {}
    virtual void adViewDidFinishLoad(const std::shared_ptr<GADAdView>&) {}
    virtual void adViewDidFailLoadWithError(const std::shared_ptr<GADAdView>&, const NSError&) {}
    virtual void adViewDidMoveToPlacement(const std::shared_ptr<GADAdView>&, const std::shared_ptr<NSObject>&) {}
    virtual void adViewContentSizeDidChange(const std::shared_ptr<GADAdView>&, CGSize) {}
};

// Receives the page's reward messages.
class GADRewardBasedVideoAdGMSGHandler;
class GADAdReward;
class GADRewardBasedVideoAdGMSGHandlerDelegate {
public:
    virtual ~GADRewardBasedVideoAdGMSGHandlerDelegate() = default;
    virtual bool rewardBasedVideoAdGMSGHandlerDidReceiveStartVideoNotification(GADRewardBasedVideoAdGMSGHandler&) {
        return false;
    }
    virtual bool rewardBasedVideoAdGMSGHandlerDidReceiveRewardNotificationWithRewardItem(
        GADRewardBasedVideoAdGMSGHandler&, const std::shared_ptr<GADAdReward>&) {
        return false;
    }
};

// A place in the view hierarchy, kept while an ad view is shown elsewhere.
class GADAdViewState : public NSObject {
public:
    std::string className() const override { return "GADAdViewState"; }
    CGRect frame{};
    std::shared_ptr<UIView> superview;
    std::weak_ptr<GADAdViewDelegateInterface> delegate;
    std::weak_ptr<UIViewController> viewController;
};

// Web views of ad views that went away, blanked and kept for the next ad view.
class GADWebViewCacheSet : public GADCacheSet, public UIWebViewDelegate {
public:
    static std::shared_ptr<GADWebViewCacheSet> create(std::uint32_t maxCapacity);
    ~GADWebViewCacheSet() override;
    std::string className() const override { return "GADWebViewCacheSet"; }

    // Blanks the web view first (on the main queue); nothing at capacity 0.
    void addObject(const std::shared_ptr<NSObject>& object) override;
    void clearWebView(const std::shared_ptr<UIWebView>& webView);
    std::size_t clearingCount() const { return clearing_.size(); }

    std::optional<bool> webViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<UIWebView>&,
                                                                        const std::shared_ptr<NSURLRequest>&,
                                                                        UIWebViewNavigationType) override;
    bool webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) override;
    bool webViewDidFailLoadWithError(const std::shared_ptr<UIWebView>&, const NSError&) override;

    GADWebViewCacheSet() = default;

private:
    std::vector<std::shared_ptr<UIWebView>> clearing_;
};

// The view every HTML creative lives in: owns one web view, is its delegate,
// and bridges page and native code ("gmsg" URLs one way, calls of the page's
// ZIZE_ReceiveMessage the other).
class GADAdView : public UIView,
                  public UIWebViewDelegate,
                  public UIGestureRecognizerDelegate,
                  public UIAlertViewDelegate,
                  public NSKeyValueObserver,
                  public GADVideoPlayerDelegate {
public:
    // initWithFrame:
    static std::shared_ptr<GADAdView> create(CGRect frame);
    ~GADAdView() override;
    std::string className() const override { return "GADAdView"; }

    void reset();
    void configureAsBannerAdView();
    void configureAsInterstitialAdView();

    // Hidden by its slot while a load for another size is under way (the
    // creative on show would be stretched to the new size). Only that hiding
    // is marked: any later change of the hidden flag, the next ad shown or
    // anyone else's, ends the mark, so a host that hides the view itself
    // still hides it.
    void hideForSizeChange() {
        UIView::setHidden(true);
        hiddenForSizeChange_ = true;
    }
    bool isHiddenForSizeChange() const { return hiddenForSizeChange_ && isHidden(); }
    void setHidden(bool hidden) override {
        hiddenForSizeChange_ = false;
        UIView::setHidden(hidden);
    }

    // Loading and the web view. A page's messages are handled a few turns
    // after it sends them, and they are that page's: a new page waits until
    // the messages the page on show sent before it started have been handled
    // (the ad view delegate reports each one sent and handled).
    void loadHTMLStringBaseURL(const std::string& html, const std::shared_ptr<NSURL>& baseURL);
    void loadRequest(const std::shared_ptr<NSURLRequest>& request);
    void pageMessageSent();
    void pageMessageHandled();
    // A page asked for that has not started yet is not shown at all (its
    // load was given up); the page on show stays.
    void dropPageNotStarted();
    void goBack() { webView_->goBack(); }
    void goForward() { webView_->goForward(); }
    void stopLoading() { webView_->stopLoading(); }
    void reload() { webView_->reload(); }
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);
    void executeJavaScriptAsynchronouslyFromString(const std::string& script);
    void setURLForView(const std::shared_ptr<NSURL>& url, const std::shared_ptr<UIView>& view);
    const std::shared_ptr<NSURL>& URL() const { return url_; }
    const std::shared_ptr<UIWebView>& webView() const { return webView_; }
    const std::shared_ptr<UIScrollView>& scrollView() const { return webView_->scrollView(); }
    bool canGoBack() const { return webView_->canGoBack(); }
    bool canGoForward() const { return webView_->canGoForward(); }
    bool isLoading() const { return webView_->isLoading(); }
    std::shared_ptr<NSURLRequest> request() const { return webView_->request(); }
    // Opacity is set on both views and read from the web view; the
    // background colour is the web view's alone.
    void setOpaque(bool opaque) override;
    bool isOpaque() const override;
    void setBackgroundColor(std::shared_ptr<UIColor> color) override;
    std::shared_ptr<UIColor> backgroundColor() const override;

    // Native-to-page messages.
    static std::string JSCommandForNotificationNameUserInfo(const std::string& name, const std::optional<Dictionary>& userInfo);
    void postJSNotificationUserInfo(const std::string& name, const std::optional<Dictionary>& userInfo);
    void dispatchSDKEventParameters(const std::string& name, const std::optional<Dictionary>& parameters);
    // Events a loading page can hold.
    static constexpr std::size_t kMaxQueuedEvents = 20;
    std::size_t queuedEventCount() const;

    // Orientation emulation.
    void setHTMLWindowOrientationShouldDispatchOrientationChangeEvent(long orientation, bool dispatchEvent);
    void forceRotateToOrientation(long orientation) { setHTMLWindowOrientationShouldDispatchOrientationChangeEvent(orientation, true); }
    void didRotateToOrientation(long orientation) { setHTMLWindowOrientationShouldDispatchOrientationChangeEvent(orientation, false); }
    int orientation() const { return orientation_; }

    // Placement, state and layout.
    void didMoveToPlacement(const std::shared_ptr<NSObject>& placement);
    void saveState();
    void restoreState();
    // Re-applies the video frame after the base layout.
    void layoutSubviews() override;

    // Video: the player and the layer that shows it over the ad.
    const std::shared_ptr<GADVideoPlayer>& videoPlayer() const { return videoPlayer_; }
    void setVideoPlayer(std::shared_ptr<GADVideoPlayer> player) { videoPlayer_ = std::move(player); }
    const std::shared_ptr<AVPlayerLayer>& videoPlayerLayer() const { return videoPlayerLayer_; }
    void setVideoPlayerLayer(std::shared_ptr<AVPlayerLayer> layer) { videoPlayerLayer_ = std::move(layer); }
    CGRect cachedVideoPlayerFrame() const { return cachedVideoPlayerFrame_; }
    void setCachedVideoPlayerFrame(CGRect frame) { cachedVideoPlayerFrame_ = frame; }
    // The player layer's frame; the zero rectangle stands for the ad view's
    // bounds. Nothing without a player layer.
    void setVideoPlayerFrame(CGRect frame);
    // Makes the player at the first call (this view its delegate), then gives
    // it the source (none makes no media player).
    void setUpVideoPlayerWithURL(const std::shared_ptr<NSURL>& url);
    void hideVideo();
    void showVideo();
    // About the axis out of the screen.
    void rotateVideoToDegrees(float degrees);
    // GADVideoPlayerDelegate: the media player is shown beneath the page.
    void playerDidCacheFileAtURL(const std::shared_ptr<GADVideoPlayer>&, const std::shared_ptr<NSURL>&) override {}
    void playerDidCreateAVPlayer(const std::shared_ptr<GADVideoPlayer>&, const std::shared_ptr<AVPlayer>&) override;
    bool hasSavedState() const { return static_cast<bool>(savedState_); }
    // While a screen holds the view (its state saved): the delegate it has
    // where it normally lives.
    std::shared_ptr<GADAdViewDelegateInterface> homeDelegate() const {
        return savedState_ ? savedState_->delegate.lock() : nullptr;
    }
    // Main-frame loads started so far: a page's one-time grants count per load.
    std::uint64_t pageLoadCount() const { return pageLoadCount_; }

    // Touches. `touched` lasts until the slot clears it; a gesture is recent
    // while a touch is under way or for a second after it ended, which is
    // what lets a page act as if a person asked. A touch that is abandoned
    // (cancelled, or its recognizer reset before it ended) leaves no gesture.
    bool touched() const { return touched_; }
    void setTouched(bool touched) { touched_ = touched; }
    static constexpr double kRecentGestureSeconds = 1.0;
    bool hasRecentGesture() const;
    void touchBegan();
    void touchMeasured();
    void touchAbandoned() {
        // The recognizer also resets after a touch that ended: only one still
        // under way is given up.
        if (touchUnderWay_) touchSpentOnClick_ = true;
        touchUnderWay_ = false;
    }
    // A click the library makes on a person's behalf (a tap on a native ad's
    // view, a host's custom click) counts as a touch that just ended, so
    // the page's answers pass the gesture checks. Pages cannot reach it.
    void recordLibraryMadeClick() {
        touched_ = true;
        touchMeasured();
    }
    // One touch counts one click, however often the page acts on it within
    // its grace: true once for each touch, false with no touch to spend.
    bool takeTouchForClick() {
        if (touchSpentOnClick_) return false;
        touchSpentOnClick_ = true;
        return true;
    }
    bool showDebug() const { return showDebug_; }
    void setShowDebug(bool show) { showDebug_ = show; }
    const std::optional<std::string>& adDebugDialog() const { return adDebugDialog_; }
    void setAdDebugDialog(std::optional<std::string> text) { adDebugDialog_ = std::move(text); }
    void handleGesture(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::shared_ptr<UIAlertView>& alertView() const { return alertView_; }
    const std::shared_ptr<GADAdViewTouchGestureRecognizer>& touchGestureRecognizer() const { return touchRecognizer_; }
    const std::shared_ptr<GADImpressionTicketGestureRecognizer>& impressionTicketGestureRecognizer() const {
        return ticketRecognizer_;
    }

    // Owners.
    virtual std::shared_ptr<UIViewController> viewController() const { return viewController_.lock(); }
    virtual void setViewController(const std::shared_ptr<UIViewController>& controller) { viewController_ = controller; }
    // The controller the view answers to where it normally lives: at once,
    // or, while a screen holds the view (its state saved), once the screen
    // puts it back.
    void setHomeViewController(const std::shared_ptr<UIViewController>& controller) {
        if (savedState_) {
            savedState_->viewController = controller;
        } else {
            setViewController(controller);
        }
    }
    std::shared_ptr<GADAdViewDelegateInterface> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADAdViewDelegateInterface>& delegate) { delegate_ = delegate; }
    std::shared_ptr<GADRewardBasedVideoAdGMSGHandlerDelegate> rewardBasedVideoAdGMSGHandlerDelegate() const {
        return rewardDelegate_.lock();
    }
    void setRewardBasedVideoAdGMSGHandlerDelegate(const std::shared_ptr<GADRewardBasedVideoAdGMSGHandlerDelegate>& d) {
        rewardDelegate_ = d;
    }
    const std::shared_ptr<GADAdViewActiveViewReporter>& activeViewReporter() const { return activeViewReporter_; }

    // UIWebViewDelegate.
    std::optional<bool> webViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<UIWebView>&,
                                                                        const std::shared_ptr<NSURLRequest>&,
                                                                        UIWebViewNavigationType) override;
    bool webViewDidStartLoad(const std::shared_ptr<UIWebView>&) override;
    bool webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) override;
    bool webViewDidFailLoadWithError(const std::shared_ptr<UIWebView>&, const NSError&) override;
    // UIGestureRecognizerDelegate.
    std::optional<bool> gestureRecognizerShouldReceiveTouch(const std::shared_ptr<UIGestureRecognizer>&,
                                                            const std::shared_ptr<UITouch>&) override;
    std::optional<bool> gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        const std::shared_ptr<UIGestureRecognizer>&, const std::shared_ptr<UIGestureRecognizer>&) override;
    // UIAlertViewDelegate.
    bool alertViewClickedButtonAtIndex(const std::shared_ptr<UIAlertView>&, long index) override;
    // Key-value observation of the web view's "scrollView.contentSize".
    void observeValueForKeyPath(const std::string& keyPath, const std::shared_ptr<NSObject>& object,
                                const Dictionary& change, void* context) override;

    // Class-wide state, kept per process.
    static std::shared_ptr<GADWebViewCacheSet> webViewCache();
    static std::shared_ptr<UIWebView> cachedWebView();
    static void cacheWebView(const std::shared_ptr<UIWebView>& webView);
    static std::shared_ptr<UIWindow> placeholderWindow();

    explicit GADAdView(CGRect frame);

protected:
    std::shared_ptr<GADAdView> selfPtr() { return std::static_pointer_cast<GADAdView>(shared_from_this()); }
    void setUp();

private:
    std::shared_ptr<UIWebView> webView_;
    std::shared_ptr<NSURL> url_;
    std::shared_ptr<GADAdViewState> savedState_;
    std::shared_ptr<NSOperationQueue> eventQueue_;
    std::shared_ptr<GADAdViewTouchGestureRecognizer> touchRecognizer_;
    std::shared_ptr<GADImpressionTicketGestureRecognizer> ticketRecognizer_;
    bool gestureRecognizersAdded_ = false;
    bool hiddenForSizeChange_ = false;
    bool touched_ = false;
    bool touchUnderWay_ = false;
    bool touchSpentOnClick_ = true;
    std::optional<std::uint64_t> lastTouchMs_;
    bool showDebug_ = false;
    std::weak_ptr<UIViewController> viewController_;
    std::optional<std::string> adDebugDialog_;
    int orientation_ = 0;
    std::shared_ptr<UIAlertView> alertView_;
    std::shared_ptr<GADAdViewActiveViewReporter> activeViewReporter_;
    std::weak_ptr<GADAdViewDelegateInterface> delegate_;
    std::weak_ptr<GADRewardBasedVideoAdGMSGHandlerDelegate> rewardDelegate_;
    std::shared_ptr<AVPlayerLayer> videoPlayerLayer_;
    std::shared_ptr<GADVideoPlayer> videoPlayer_;
    CGRect cachedVideoPlayerFrame_{};
    std::uint64_t pageLoadCount_ = 0;
    // Asks the web view for the waiting page once its messages are handled.
    void issueWaitingPage();
    void waitForPage(std::function<void()> load);
    // The next page: waiting for the page on show's messages, or asked of
    // the web view and not yet started there (kept to ask again).
    std::function<void()> waitingPage_;
    std::function<void()> issuedPage_;
    std::uint64_t pageWaitsForMessage_ = 0;
    // A page asked for is called back for a late message once, so a page
    // that never stops talking cannot keep the next one out.
    bool pageCalledBack_ = false;
    // Whether the page on show was still holding its events when the next
    // page was asked of the web view (it had not finished loading).
    bool eventsHeldBeforeIssue_ = false;
    std::uint64_t messagesSent_ = 0;
    std::uint64_t messagesHandled_ = 0;
};

// The ad view of the in-app browser.
class GADBrowserViewController;
class GADBrowserAdView : public GADAdView {
public:
    static std::shared_ptr<GADBrowserAdView> create(CGRect frame);
    std::string className() const override { return "GADBrowserAdView"; }
    // Only a browser controller is kept.
    void setViewController(const std::shared_ptr<UIViewController>& controller) override;
    std::shared_ptr<GADBrowserViewController> browserViewController() const;
    using GADAdView::GADAdView;
};

// Sends a creative's debug text to the bad-ad report service.
void GADReportBadAd(const std::string& debugText);
