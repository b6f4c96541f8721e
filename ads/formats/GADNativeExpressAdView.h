#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ads/formats/GADBannerView.h"

// A view that shows one inner banner pinned to its edges and passes the
// banner's callbacks on under its own names: it requests and renders exactly
// as a banner of its size.
class GADNativeExpressAdView : public UIView, public GADBannerViewDelegate {
public:
    static std::shared_ptr<GADNativeExpressAdView> initWithFrameAdSize(CGRect frame, GADAdSize size);
    static std::shared_ptr<GADNativeExpressAdView> initWithAdSize(GADAdSize size);
    static std::shared_ptr<GADNativeExpressAdView> initWithAdSizeOrigin(GADAdSize size, CGPoint origin);
    static std::shared_ptr<GADNativeExpressAdView> initWithFrame(CGRect frame);
    static std::shared_ptr<GADNativeExpressAdView> initWithCoder(CGRect decodedFrame);

    GADNativeExpressAdView(CGRect frame, std::shared_ptr<GADBannerView> bannerView);
    std::string className() const override { return "GADNativeExpressAdView"; }

    const std::shared_ptr<GADBannerView>& bannerView() const { return bannerView_; }
    std::shared_ptr<GADNativeExpressAdViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADNativeExpressAdViewDelegate>& d) { delegate_ = d; }

    void loadRequest(const std::shared_ptr<GADRequest>& request) { bannerView_->loadRequest(request); }
    std::optional<std::string> adUnitID() const { return bannerView_->adUnitID(); }
    void setAdUnitID(const std::optional<std::string>& id) { bannerView_->setAdUnitID(id); }
    std::shared_ptr<UIViewController> rootViewController() const { return bannerView_->rootViewController(); }
    void setRootViewController(const std::shared_ptr<UIViewController>& c) { bannerView_->setRootViewController(c); }
    GADAdSize adSize() const { return bannerView_->adSize(); }
    void setAdSize(GADAdSize size) { bannerView_->setAdSize(size); }
    bool isAutoloadEnabled() const { return bannerView_->isAutoloadEnabled(); }
    void setAutoloadEnabled(bool enabled) { bannerView_->setAutoloadEnabled(enabled); }
    std::optional<std::string> adNetworkClassName() const { return bannerView_->adNetworkClassName(); }

    // GADBannerViewDelegate: each passed on renamed, with this view as sender.
    bool adViewDidReceiveAd(const std::shared_ptr<GADBannerView>&) override;
    bool adViewDidFailToReceiveAdWithError(const std::shared_ptr<GADBannerView>&, const GADRequestError&) override;
    bool adViewWillPresentScreen(const std::shared_ptr<GADBannerView>&) override;
    bool adViewWillDismissScreen(const std::shared_ptr<GADBannerView>&) override;
    bool adViewDidDismissScreen(const std::shared_ptr<GADBannerView>&) override;
    bool adViewWillLeaveApplication(const std::shared_ptr<GADBannerView>&) override;

private:
    static std::shared_ptr<GADNativeExpressAdView> commonInit(CGRect frame, std::shared_ptr<GADBannerView> banner);
    // The banner's four edges on this view's, by visual format.
    void pinBanner();
    // Runs `call` with the delegate; the view lives through it.
    bool toDelegate(const std::function<void(GADNativeExpressAdViewDelegate&,
                                             const std::shared_ptr<GADNativeExpressAdView>&)>& call);

    std::shared_ptr<GADBannerView> bannerView_;
    std::weak_ptr<GADNativeExpressAdViewDelegate> delegate_;
    // This view while its ad's screen is up (from will-present to
    // did-dismiss): the banner's takeover holds the banner, and the banner
    // holds its delegate, this view, only weakly; the host may let this view
    // go meanwhile, and must still hear the screen's end.
    std::shared_ptr<GADNativeExpressAdView> showing_;
};
