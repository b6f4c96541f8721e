#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ads/display/GADViewController.h"

class GADAdAppAdViewDelegate;
class GADAdView;
class NSURL;
class UIButton;
class UIImageView;

// A full-screen ad web view with a close button. The interstitial shows its
// slot's own ad view; an expanded banner lends its ad view and gets it back;
// a supplemental screen loads a second ad view of its own.
class GADAdAppViewController : public GADViewController {
public:
    static constexpr CGFloat kCloseButtonSide = 32;

    // initWithAdView:; with none, a new ad view of this controller's.
    static std::shared_ptr<GADAdAppViewController> initWithAdView(std::shared_ptr<GADAdView> adView);
    static std::shared_ptr<GADAdAppViewController> init() { return initWithAdView(nullptr); }
    GADAdAppViewController();
    ~GADAdAppViewController() override;
    std::string className() const override { return "GADAdAppViewController"; }

    // Whether the ad view's delegate has finished a load.
    virtual bool isLoaded();
    // Takes the ad view into this screen; once, at the first appearance.
    virtual void configureView();
    // Absent content is ignored; before there is an ad view it waits.
    void load(const std::shared_ptr<NSURL>& url);
    void loadHTMLBaseURL(const std::optional<std::string>& html, const std::shared_ptr<NSURL>& baseURL);

    // --- Close button ---
    bool useCustomClose() const { return useCustomClose_; }
    virtual void setUseCustomClose(bool custom);
    long customClosePosition() const { return customClosePosition_; }
    void setCustomClosePosition(long position);
    void updateCloseButtonVisibilityAndImage();
    void positionMRAIDCloseButton();
    void closeButtonPressed() { relinquishScreenWithCompletion(nullptr); }

    const std::shared_ptr<GADAdView>& adView() const { return adView_; }
    void setAdView(std::shared_ptr<GADAdView> adView) { adView_ = std::move(adView); }
    const std::shared_ptr<GADAdAppAdViewDelegate>& adViewDelegate() const { return adViewDelegate_; }
    void setAdViewDelegate(std::shared_ptr<GADAdAppAdViewDelegate> d) { adViewDelegate_ = std::move(d); }
    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
    void setCloseButton(std::shared_ptr<UIButton> button) { closeButton_ = std::move(button); }
    const std::optional<std::string>& originalAudioSessionCategory() const { return originalAudioSessionCategory_; }

    // --- GADViewController ---
    bool shouldDismissOnApplicationEnteringForeground() override;
    void relinquishScreenWithCompletion(std::function<void()> completion) override;
    void viewChangedToOrientation(UIInterfaceOrientation orientation) override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;

protected:
    // The construction steps that need the controller itself.
    void setUpWithAdView(std::shared_ptr<GADAdView> adView);
    // The MRAID event handler of the shown ad, when there is one.
    void tellMRAIDVisibility(bool visible);

private:
    bool slotHasMRAID() const;

    bool viewHasAppeared_ = false;
    std::shared_ptr<NSURL> URLToLoad_;
    std::optional<std::string> HTMLToLoad_;
    std::shared_ptr<NSURL> HTMLBaseURLToLoad_;
    std::optional<std::string> originalAudioSessionCategory_;
    bool useCustomClose_ = false;
    long customClosePosition_ = 0;
    std::shared_ptr<GADAdView> adView_;
    std::shared_ptr<GADAdAppAdViewDelegate> adViewDelegate_;
    std::shared_ptr<UIButton> closeButton_;
};

// The interstitial: the slot's own ad view, shown while the slot's
// placement is taken.
class GADInterstitialViewController : public GADAdAppViewController {
public:
    // initWithSlot:; nullptr without a slot.
    static std::shared_ptr<GADInterstitialViewController> initWithSlot(const std::shared_ptr<GADSlot>& slot);
    std::string className() const override { return "GADInterstitialViewController"; }
    const std::shared_ptr<NSObject>& placement() const { return placement_; }

    // Refuses without a placement of the slot.
    bool presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& root,
                                             std::function<void()> completion) override;
    // The slot holds a valid ad.
    bool isLoaded() override;
    void finishAppearing() override;
    void relinquishScreenWithCompletion(std::function<void()> completion) override;
    void finishDismissal() override;

private:
    std::shared_ptr<NSObject> placement_;
};

// A banner expanded in place: its ad view comes over, a still image stays in
// its place, and the ad view goes back when the screen is given back.
class GADExpandedAdAppViewController : public GADAdAppViewController {
public:
    // Nothing without an ad view.
    static std::shared_ptr<GADExpandedAdAppViewController> initWithAdView(std::shared_ptr<GADAdView> adView);
    ~GADExpandedAdAppViewController() override;
    std::string className() const override { return "GADExpandedAdAppViewController"; }
    const std::shared_ptr<UIImageView>& renderedBanner() const { return renderedBanner_; }

    bool isLoaded() override { return true; }
    void configureView() override;
    void relinquishScreenWithCompletion(std::function<void()> completion) override;

private:
    std::shared_ptr<UIImageView> renderedBanner_;
};

// A second ad view for an MRAID two-part expand; the banner stays in place
// and hears the states.
class GADSupplementalAdAppViewController : public GADAdAppViewController {
public:
    static std::shared_ptr<GADSupplementalAdAppViewController> init();
    std::string className() const override { return "GADSupplementalAdAppViewController"; }

    void finishAppearing() override;
    void finishDismissal() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
};
