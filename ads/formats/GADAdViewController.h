#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/formats/GADBannerView.h"
#include "platform/uikit/UIViewController.h"

class GADRequest;
class NSLayoutConstraint;
class UISwipeGestureRecognizer;

// A container a host puts around its own content view to show a banner above
// or below it. It owns the banner, pins content and banner with layout
// constraints, makes room for the banner once an ad has arrived, slides it
// out of sight when it is hidden, rotated or swiped away, and reloads after
// a swipe.
class GADAdViewController : public UIViewController, public GADBannerViewDelegate {
public:
    // init and initWithCoder:.
    static std::shared_ptr<GADAdViewController> init() { return std::make_shared<GADAdViewController>(); }
    GADAdViewController();
    std::string className() const override { return "GADAdViewController"; }

    // The host's content view; the controller's own view is the container
    // around it. The banner is made as soon as the view is loaded and an ad
    // unit is set, whichever comes last; a content view the host sets counts
    // as the view loaded.
    void setView(std::shared_ptr<UIView> view) override;
    void loadView() override;
    void viewDidLoad() override;

    const std::optional<std::string>& adViewAdUnitID() const { return adViewAdUnitID_; }
    void setAdViewAdUnitID(std::optional<std::string> adUnitID);
    const std::shared_ptr<GADRequest>& request() const { return request_; }
    // A publisher request replaces a plain banner by a publisher banner.
    void setRequest(std::shared_ptr<GADRequest> request);
    // 0 bottom, 1 top; other values place the banner nowhere.
    long adViewPositionVertical() const { return adViewPositionVertical_; }
    void setAdViewPositionVertical(long position);
    // 0 leading, 1 centre, 2 trailing; other values place the banner nowhere.
    long adViewPositionHorizontal() const { return adViewPositionHorizontal_; }
    void setAdViewPositionHorizontal(long position);
    bool adViewHidden() const { return adViewHidden_; }
    void setAdViewHidden(bool hidden);
    bool allowsHidingAds() const { return allowsHidingAds_; }
    void setAllowsHidingAds(bool allows);
    bool animatesVisibility() const { return animatesVisibility_; }
    void setAnimatesVisibility(bool animates) { animatesVisibility_ = animates; }
    // The size of a banner made from now on.
    GADAdSize adSize() const { return adSize_; }
    void setAdSize(GADAdSize size) { adSize_ = size; }
    const std::shared_ptr<UIView>& originalContentView() const { return originalContentView_; }

    const std::shared_ptr<GADBannerView>& bannerView() const { return bannerView_; }
    const std::shared_ptr<NSLayoutConstraint>& bannerPositionConstraintVertical() const {
        return bannerPositionConstraintVertical_;
    }
    const std::shared_ptr<NSLayoutConstraint>& bannerPositionConstraintHorizontal() const {
        return bannerPositionConstraintHorizontal_;
    }
    const std::shared_ptr<NSLayoutConstraint>& topConstraint() const { return topConstraint_; }
    const std::shared_ptr<NSLayoutConstraint>& bottomConstraint() const { return bottomConstraint_; }
    const std::shared_ptr<UISwipeGestureRecognizer>& swipeRecognizer() const { return swipeRecognizer_; }
    bool handlingSwipe() const { return handlingSwipe_; }
    // How long a swiped-away banner stays away before it loads again.
    static constexpr double kSwipeAwaySeconds = 5.0;
    // Beyond its own height, how far above the top guide a hidden top banner sits.
    static constexpr CGFloat kTopHiddenMargin = 20;

    void setUpBannerViewIfNeededWithOldBannerView(const std::shared_ptr<GADBannerView>& oldBannerView);
    void setUpPositionConstraints();
    void resetContentViewConstraints();
    void bannerPositionUpdated();
    void updateAdViewHidden(bool hidden);
    void updateLayout();
    void bannerSwiped();

    void willRotateToInterfaceOrientationDuration(UIInterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation fromOrientation) override;

    // GADBannerViewDelegate: only a received ad changes the layout.
    bool adViewDidReceiveAd(const std::shared_ptr<GADBannerView>&) override;

private:
    // Runs `work` with animated layout off, then gives the setting back.
    void withoutAnimation(const std::function<void()>& work);
    // Out of sight until an ad shows the banner, whatever rebuilds the layout.
    bool staysHidden() const { return !hasReceivedValidAd_ || laidOutHidden_; }

    std::shared_ptr<NSLayoutConstraint> bannerPositionConstraintVertical_;
    std::shared_ptr<NSLayoutConstraint> bannerPositionConstraintHorizontal_;
    std::shared_ptr<NSLayoutConstraint> topConstraint_, bottomConstraint_, leadingConstraint_, trailingConstraint_;
    std::shared_ptr<UIView> contentView_;
    std::shared_ptr<UISwipeGestureRecognizer> swipeRecognizer_;
    bool handlingSwipe_ = false;
    bool hasReceivedValidAd_ = false;
    // Laid out out of sight (no ad yet, hidden by the host, swiped away or
    // turned) until the next ad shows the banner.
    bool laidOutHidden_ = true;
    // Inside loadView: the view it sets is followed by viewDidLoad.
    bool loadingView_ = false;
    std::shared_ptr<GADBannerView> bannerView_;
    bool animatesVisibility_ = true;
    bool adViewHidden_ = false;
    bool allowsHidingAds_ = false;
    std::shared_ptr<UIView> originalContentView_;
    std::optional<std::string> adViewAdUnitID_;
    std::shared_ptr<GADRequest> request_;
    long adViewPositionVertical_ = 0;
    long adViewPositionHorizontal_ = 1;
    GADAdSize adSize_ = kGADAdSizeSmartBannerPortrait;
};
