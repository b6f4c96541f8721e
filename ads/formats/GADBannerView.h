#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ads/formats/GADBannerViewDelegate.h"
#include "ads/loading/GADAdSize.h"
#include "ads/loading/GADSlotDelegates.h"
#include "ads/mediation/GADAdMediationDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIView.h"

class GADAdView;
class GADRequest;
class GADSlot;
class UIViewController;

// The slot asks its owner for its frame, bounds, root view controller and
// purchase delegate under the names the view already uses for its own
// properties. This layer answers those questions under other names, so a
// banner's frame() and rootViewController() stay the view's.
class GADBannerSlotQuestions : public GADSlotDelegate {
public:
    std::optional<CGRect> frame() final { return slotOwnerFrame(); }
    std::optional<CGRect> bounds() final { return slotOwnerBounds(); }
    std::optional<std::shared_ptr<GADInAppPurchaseDelegate>> inAppPurchaseDelegate() final {
        return slotOwnerInAppPurchaseDelegate();
    }
    std::optional<std::shared_ptr<UIViewController>> rootViewController() final {
        return slotOwnerRootViewController();
    }

protected:
    virtual CGRect slotOwnerFrame() = 0;
    virtual CGRect slotOwnerBounds() = 0;
    virtual std::shared_ptr<GADInAppPurchaseDelegate> slotOwnerInAppPurchaseDelegate() = 0;
    virtual std::shared_ptr<UIViewController> slotOwnerRootViewController() = 0;
};

// The view a host puts in its hierarchy to show a refreshing banner ad. It
// owns one slot, which does all loading, refreshing and rendering; the banner
// answers the slot's questions (may it load, refresh), keeps its own frame and
// ad size in step, and passes the slot's outcomes to the publisher's delegate
// on the main thread.
//
// Initialisers are factories: `GADBannerView::initWithAdSize(size)`, or
// `GADBannerView::initWithAdSize<ZUDBannerView>(size)` for a subclass, which
// adds no initialisers of its own.
class GADBannerView : public UIView,
                      public GADBannerSlotQuestions,
                      public GADSlotAdLoadDelegate,
                      public GADSlotAdEventDelegate,
                      public GADSlotAdResponseDelegate,
                      public GADSlotAdKeyDelegate,
                      public GADAdMediationDelegate {
public:
    template <class T = GADBannerView>
    static std::shared_ptr<T> initWithFrameAdSize(CGRect frame, GADAdSize size) {
        auto view = std::make_shared<T>(frame);
        view->commonInitWithAdSize(size);
        return view;
    }
    // A zero frame, which then takes the size's dimensions.
    template <class T = GADBannerView>
    static std::shared_ptr<T> initWithAdSize(GADAdSize size) {
        return initWithFrameAdSize<T>(CGRect{}, size);
    }
    template <class T = GADBannerView>
    static std::shared_ptr<T> initWithAdSizeOrigin(GADAdSize size, CGPoint origin) {
        auto view = initWithAdSize<T>(size);
        CGRect frame = view->frame();
        frame.origin = origin;
        view->setFrame(frame);
        return view;
    }
    // The standard size of the frame's dimensions when there is one, else a
    // custom size.
    template <class T = GADBannerView>
    static std::shared_ptr<T> initWithFrame(CGRect frame) {
        return initWithFrameAdSize<T>(frame, GADAdSizeForCGSize(frame.size));
    }
    // A custom 0 x 0 size.
    template <class T = GADBannerView>
    static std::shared_ptr<T> init() {
        return initWithFrame<T>(CGRect{});
    }
    // What decoding an interface file does: the frame the file holds, and
    // the size made from it; nothing loads.
    template <class T = GADBannerView>
    static std::shared_ptr<T> initWithCoder(CGRect decodedFrame) {
        return initWithFrame<T>(decodedFrame);
    }

    explicit GADBannerView(CGRect frame);
    ~GADBannerView() override;
    std::string className() const override { return "GADBannerView"; }

    // --- Public ---
    // Hands the request (none: a default one) to the slot. A load made while
    // the application is in the background is made once it is active again
    // and ends then as any load does; nothing is fetched meanwhile, and the
    // refresh waits for the application as before.
    void loadRequest(const std::shared_ptr<GADRequest>& request);
    GADAdSize adSize() const;
    // Reloads when the change needs a new ad.
    void setAdSize(GADAdSize size);
    std::optional<std::string> adUnitID() const;
    void setAdUnitID(const std::optional<std::string>& adUnitID);
    using UIView::bounds;
    using UIView::frame;
    // These two hide the slot's questions of the same names on purpose: the
    // slot asks them through its delegate interface, answered below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
    std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_.lock(); }
    std::shared_ptr<GADInAppPurchaseDelegate> inAppPurchaseDelegate() const { return inAppPurchaseDelegate_.lock(); }
#pragma GCC diagnostic pop
    void setRootViewController(const std::shared_ptr<UIViewController>& controller);
    std::shared_ptr<GADBannerViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADBannerViewDelegate>& delegate) { delegate_ = delegate; }
    void setInAppPurchaseDelegate(const std::shared_ptr<GADInAppPurchaseDelegate>& delegate) {
        inAppPurchaseDelegate_ = delegate;
    }
    bool isAutoloadEnabled() const { return autoloadEnabled_; }
    void setAutoloadEnabled(bool enabled);
    // The adapter class that delivered the shown ad, as the slot knows it.
    std::optional<std::string> adNetworkClassName() const;
    bool hasAutoRefreshed() const;
    // The shown view while the slot is mediating, else none.
    std::shared_ptr<UIView> mediatedAdView() const;
    std::shared_ptr<GADAdView> adView() const;

    // --- Base view overrides ---
    void setFrame(CGRect frame) override;
    void setBounds(CGRect bounds) override;
    CGSize intrinsicContentSize() const override;
    // Any alpha but 0 shows the banner fully opaque.
    void setAlpha(CGFloat alpha) override;
    void didMoveToWindow() override;
    // The slot's own ad view, on every road back into the banner, fills the
    // banner's bounds as they are then.
    void didAddSubview(const std::shared_ptr<UIView>& subview) override;

    // --- Internal ---
    const std::shared_ptr<GADSlot>& slot() const { return slot_; }
    const std::shared_ptr<UIView>& rootAdView() const { return rootAdView_; }
    void setRootAdView(const std::shared_ptr<UIView>& view);
    bool hasLoadedAd() const { return hasLoadedAd_; }
    // The banner's bounds in the window, turned to the interface orientation;
    // zero unless the window is on the main screen.
    CGRect bannerFrameInInterface() const;

    // --- The slot's delegates ---
    // GADSlotDelegate
    std::optional<bool> slotShouldLoadRequest(const std::shared_ptr<GADSlot>&,
                                              const std::shared_ptr<GADRequest>&) override;
    std::optional<bool> slotShouldReloadCurrentRequest(const std::shared_ptr<GADSlot>&) override;
    std::optional<CGRect> frameInInterface() override { return bannerFrameInInterface(); }
    std::optional<Dictionary> coordinatesOfContentInScreen(const std::shared_ptr<UIScreen>& screen) override;
    std::optional<std::shared_ptr<UIView>> swipeToViewControllerView() override;
    bool slotDidReceiveAdView(const std::shared_ptr<GADSlot>&, const std::shared_ptr<UIView>& view) override;
    bool slotContentSizeDidChange(const std::shared_ptr<GADSlot>&, CGSize size) override;
    bool setAdSizeAndReload(const GADAdSize& size, bool reload) override;
    std::optional<bool> slotShouldChangeAudioSessionCategoryTo(const std::shared_ptr<GADSlot>&,
                                                               const std::string& category) override;
    long slotOwnerAdType() const override { return 1; }
    // GADSlotAdLoadDelegate
    void slotFinishedLoadingAdContent(const std::shared_ptr<GADSlot>&) override;
    void slotDidFailToLoadAdContentWithError(const std::shared_ptr<GADSlot>&, const NSError& error) override;
    // GADSlotAdEventDelegate
    void slotWillPresentScreen(const std::shared_ptr<GADSlot>&) override;
    void slotWillDismissScreen(const std::shared_ptr<GADSlot>&) override;
    void slotDidDismissScreen(const std::shared_ptr<GADSlot>&) override;
    void slotWillLeaveApplication(const std::shared_ptr<GADSlot>&) override;
    // GADSlotAdResponseDelegate
    bool slotShouldProcessAdResponseError(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADAd>&,
                                          NSError* error) override;
    bool slotShouldProcessMediatedAdResponseError(const std::shared_ptr<GADSlot>&, const std::shared_ptr<GADAd>&,
                                                  NSError* error) override;
    // GADSlotAdKeyDelegate
    void cacheViewHierarchyInformationForSlot(const std::shared_ptr<GADSlot>&) override;
    Value viewHierarchyInformationForSlot(const std::shared_ptr<GADSlot>&) override;
    // GADAdMediationDelegate
    std::string connectorClassForAd(const std::shared_ptr<GADAd>&) override { return "GADMAdNetworkConnectorBanner"; }

    // The user default that bounds the ancestors described, and its default.
    static constexpr const char* kParentViewCountKey = "/vozodo/ads/ad_key_parent_view_count";
    static constexpr long kDefaultParentViewCount = 20;

protected:
    CGRect slotOwnerFrame() override { return UIView::frame(); }
    CGRect slotOwnerBounds() override { return UIView::bounds(); }
    std::shared_ptr<GADInAppPurchaseDelegate> slotOwnerInAppPurchaseDelegate() override { return inAppPurchaseDelegate(); }
    std::shared_ptr<UIViewController> slotOwnerRootViewController() override { return rootViewController(); }

    void commonInitWithAdSize(GADAdSize size);
    // setAdSize: with an outside size (frame, bounds): fluid sizes keep
    // their flag and height.
    void setAdSizeFromExternalCGSize(CGSize size);
    std::shared_ptr<GADBannerView> selfPtr() { return std::static_pointer_cast<GADBannerView>(shared_from_this()); }
    // Runs `call` with the delegate on the main thread, keeping the banner
    // alive through it (a host may release it from inside).
    void toDelegate(std::function<void(GADBannerViewDelegate&, const std::shared_ptr<GADBannerView>&)> call,
                    std::function<void(GADBannerView&)> after = nullptr);

private:
    bool hasLoadedAd_ = false;
    bool hasInitialized_ = false;
    Value viewHierarchy_;
    dispatch_queue_t lockQueue_;
    bool autoloadEnabled_ = false;
    std::weak_ptr<UIViewController> rootViewController_;
    std::weak_ptr<GADBannerViewDelegate> delegate_;
    std::weak_ptr<GADInAppPurchaseDelegate> inAppPurchaseDelegate_;
    std::shared_ptr<UIView> rootAdView_;
    std::shared_ptr<GADSlot> slot_;
};
