#pragma once

#include <memory>
#include <string>

#include "ads/mediation/iad/GADMAdapterIAd.h"
#include "platform/iad/ADInterstitialAd.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UIView;

// From system 7 the adapter shows the network's interstitial itself: the ad
// drawn into a container filling this controller's view, under a close button
// in the top-left corner.
class GADMAdapterIAdInterstitialViewController : public UIViewController {
public:
    std::string className() const override { return "GADMAdapterIAdInterstitialViewController"; }
    static std::shared_ptr<GADMAdapterIAdInterstitialViewController> create();

    void presentInterstitialFromRootViewController(const std::shared_ptr<ADInterstitialAd>& ad,
                                                   const std::shared_ptr<UIViewController>& root);
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The close button's action: ends the ad, on a later main-queue turn, as
    // the network's own finished action does.
    void interstitialAdActionDidFinish();

    const std::shared_ptr<UIButton>& closeButton() const { return closeButton_; }
    const std::shared_ptr<UIView>& iAdInterstitialView() const { return iAdInterstitialView_; }

private:
    std::shared_ptr<UIButton> closeButton_;
    std::shared_ptr<ADInterstitialAd> interstitialAd_;
    std::shared_ptr<UIView> iAdInterstitialView_;
};

// The interstitial part of the adapter. Idle, loading, loaded, shown, and
// back to idle after a failure, an unload or a finished action.
class GADMAdapterIAdInterstitial : public NSObject,
                                   public GADMAdapterIAdInterstitialInterface,
                                   public ADInterstitialAdDelegate {
public:
    explicit GADMAdapterIAdInterstitial(GADMAdapterIAdLinks links) : links_(std::move(links)) {}
    ~GADMAdapterIAdInterstitial() override { stopBeingDelegate(); }
    std::string className() const override { return "GADMAdapterIAdInterstitial"; }
    // initWithGADMAdNetworkConnector:adapter:
    static std::shared_ptr<GADMAdapterIAdInterstitial> create(GADMAdapterIAdLinks links);
    static bool currentPlatformIsSupported();

    void getInterstitial() override;
    void stopBeingDelegate() override;
    void presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) override;

    void interstitialAdDidUnload(const std::shared_ptr<ADInterstitialAd>& ad) override;
    void interstitialAdDidFailWithError(const std::shared_ptr<ADInterstitialAd>& ad, const NSError& error) override;
    bool interstitialAdDidLoad(const std::shared_ptr<ADInterstitialAd>& ad) override;
    std::optional<bool> interstitialAdActionShouldBeginWillLeaveApplication(const std::shared_ptr<ADInterstitialAd>& ad,
                                                                            bool willLeave) override;
    bool interstitialAdActionDidFinish(const std::shared_ptr<ADInterstitialAd>& ad) override;

    const std::shared_ptr<ADInterstitialAd>& iAdInterstitial() const { return iAdInterstitial_; }
    const std::shared_ptr<GADMAdapterIAdInterstitialViewController>& interstitialPresentationViewController() const {
        return interstitialPresentationViewController_;
    }

private:
    void dropAd();
    void endShownAd();

    std::shared_ptr<ADInterstitialAd> iAdInterstitial_;
    std::shared_ptr<GADMAdapterIAdInterstitialViewController> interstitialPresentationViewController_;
    GADMAdapterIAdLinks links_;
    // The ad went to the screen; an unload before that is a failed load.
    bool presented_ = false;
};
