#pragma once

// The adapter of the platform's own ad network: a facade that picks a banner
// implementation by the running system and always has the interstitial one,
// forwarding the adapter operations to them. The implementations keep the
// connector and the facade weakly and report with the facade as adapter, so
// the connector knows the reports for its own adapter's.
//
// Interfaces and classes sharing a name follow the mediation rule: the
// interface takes the suffix `Interface`.

#include <cstdint>
#include <memory>
#include <string>

#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "platform/foundation/NSObject.h"
#include "platform/iad/ADBannerView.h"

class ClassRegistry;
class GADMAdapterIAd;
class GADMAdapterIAdBannerDelegate;

inline constexpr const char* kGADMAdapterIAd = "GADMAdapterIAd";

class GADMAdapterIAdBannerInterface {
public:
    virtual ~GADMAdapterIAdBannerInterface() = default;
    virtual void getBannerWithSize(GADAdSize size) = 0;
    virtual void stopBeingDelegate() = 0;
    virtual bool isBannerAnimationOK(std::int32_t animationType) = 0;
    virtual void changeAdSizeTo(GADAdSize size) = 0;
};

class GADMAdapterIAdInterstitialInterface {
public:
    virtual ~GADMAdapterIAdInterstitialInterface() = default;
    virtual void getInterstitial() = 0;
    virtual void stopBeingDelegate() = 0;
    virtual void presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) = 0;
};

// What every part of the adapter holds: the connector and the facade, both
// weakly.
struct GADMAdapterIAdLinks {
    std::weak_ptr<GADMAdNetworkConnectorInterface> connector;
    std::weak_ptr<GADMAdapterIAd> adapter;
    std::shared_ptr<GADMAdNetworkConnectorInterface> liveConnector() const { return connector.lock(); }
    // The facade as the connector knows it (nullptr once it is gone).
    GADMAdapterPtr liveAdapter() const;
};

class GADMAdapterIAd : public NSObject, public GADMAdNetworkAdapterInterface {
public:
    explicit GADMAdapterIAd(std::weak_ptr<GADMAdNetworkConnectorInterface> connector)
        : connector_(std::move(connector)) {}
    ~GADMAdapterIAd() override;
    std::string className() const override { return kGADMAdapterIAd; }
    // initWithGADMAdNetworkConnector:
    static std::shared_ptr<GADMAdapterIAd> create(const std::shared_ptr<GADMAdNetworkConnectorInterface>& connector);
    // As a current banner and interstitial adapter, without the native ask.
    static void registerClasses(ClassRegistry& registry);
    static std::string adapterVersionText() { return "1.0.0"; }

    void getBannerWithSize(GADAdSize size) override;
    void getInterstitial() override;
    void stopBeingDelegate() override;
    bool isBannerAnimationOK(std::int32_t animationType) override;
    void presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) override;
    bool changeAdSizeTo(GADAdSize size) override;

    const std::shared_ptr<GADMAdapterIAdBannerInterface>& bannerAdapter() const { return bannerAdapter_; }
    const std::shared_ptr<GADMAdapterIAdInterstitialInterface>& interstitialAdapter() const {
        return interstitialAdapter_;
    }

private:
    std::shared_ptr<GADMAdapterIAdBannerInterface> bannerAdapter_;
    std::shared_ptr<GADMAdapterIAdInterstitialInterface> interstitialAdapter_;
    std::weak_ptr<GADMAdNetworkConnectorInterface> connector_;
};

// The banner view's delegate: the network's banner events as connector
// reports.
class GADMAdapterIAdBannerDelegate : public NSObject, public ADBannerViewDelegate {
public:
    GADMAdapterIAdBannerDelegate(GADMAdapterIAdLinks links, const std::shared_ptr<ADBannerView>& bannerView)
        : links_(std::move(links)), bannerView_(bannerView) {}
    std::string className() const override { return "GADMAdapterIAdBannerDelegate"; }
    std::shared_ptr<ADBannerView> bannerView() const { return bannerView_.lock(); }

    bool bannerViewDidLoadAd(const std::shared_ptr<ADBannerView>& banner) override;
    bool bannerViewDidFailToReceiveAdWithError(const std::shared_ptr<ADBannerView>& banner,
                                               const NSError& error) override;
    std::optional<bool> bannerViewActionShouldBeginWillLeaveApplication(const std::shared_ptr<ADBannerView>& banner,
                                                                        bool willLeave) override;
    bool bannerViewActionDidFinish(const std::shared_ptr<ADBannerView>& banner) override;

private:
    GADMAdapterIAdLinks links_;
    std::weak_ptr<ADBannerView> bannerView_;
};

// Below system 7: fixed sizes by content size identifier, validated first.
class GADMAdapterIAdBannerPreIOS7 : public NSObject, public GADMAdapterIAdBannerInterface {
public:
    explicit GADMAdapterIAdBannerPreIOS7(GADMAdapterIAdLinks links);
    ~GADMAdapterIAdBannerPreIOS7() override { stopBeingDelegate(); }
    std::string className() const override { return "GADMAdapterIAdBannerPreIOS7"; }
    static bool currentPlatformIsSupported();

    void getBannerWithSize(GADAdSize size) override;
    void stopBeingDelegate() override;
    bool isBannerAnimationOK(std::int32_t animationType) override;
    void changeAdSizeTo(GADAdSize size) override;

    bool validPhoneSize(GADAdSize size) const;
    bool validTabletSize(GADAdSize size) const;
    bool usePortraitIdentifier() const;
    void adjustADBannerToAdSize();

    bool useIOS6API() const { return useIOS6API_; }
    const std::shared_ptr<ADBannerView>& bannerView() const { return bannerView_; }
    const std::shared_ptr<GADMAdapterIAdBannerDelegate>& bannerViewDelegate() const { return bannerViewDelegate_; }

private:
    bool useIOS6API_ = false;
    std::shared_ptr<ADBannerView> bannerView_;
    std::shared_ptr<GADMAdapterIAdBannerDelegate> bannerViewDelegate_;
    GADMAdapterIAdLinks links_;
    GADAdSize adSize_{};
};

// From system 7: the network sizes the banner itself (sizeThatFits).
class GADMAdapterIAdBannerIOS7 : public NSObject, public GADMAdapterIAdBannerInterface {
public:
    explicit GADMAdapterIAdBannerIOS7(GADMAdapterIAdLinks links) : links_(std::move(links)) {}
    ~GADMAdapterIAdBannerIOS7() override { stopBeingDelegate(); }
    std::string className() const override { return "GADMAdapterIAdBannerIOS7"; }
    static bool currentPlatformIsSupported();

    void getBannerWithSize(GADAdSize size) override;
    void stopBeingDelegate() override;
    bool isBannerAnimationOK(std::int32_t animationType) override;
    void changeAdSizeTo(GADAdSize size) override { adjustADBannerToAdSize(size); }
    void adjustADBannerToAdSize(GADAdSize size);

    const std::shared_ptr<ADBannerView>& bannerView() const { return bannerView_; }
    const std::shared_ptr<GADMAdapterIAdBannerDelegate>& bannerViewDelegate() const { return bannerViewDelegate_; }

private:
    std::shared_ptr<ADBannerView> bannerView_;
    std::shared_ptr<GADMAdapterIAdBannerDelegate> bannerViewDelegate_;
    GADMAdapterIAdLinks links_;
};
