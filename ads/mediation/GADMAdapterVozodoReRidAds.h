#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ads/formats/GADAdLoaderDelegate.h"
#include "ads/formats/GADBannerViewDelegate.h"
#include "ads/formats/GADInterstitialDelegate.h"
#include "ads/formats/GADNativeAd.h"
#include "ads/formats/GADRewardBasedVideoAdDelegate.h"
#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "ads/mediation/GADMRewardBasedVideoAdNetworkConnector.h"
#include "platform/foundation/NSObject.h"

class ClassRegistry;
class GADAdLoader;
class GADBannerView;
class GADInterstitial;
class GADRequest;
class GADRewardBasedVideoAd;

// The built-in adapter of the library's own network: a waterfall entry of
// ours is loaded through the public format objects (a banner whose slot does
// not refresh, an interstitial, a native ad loader, a private reward-based
// video ad) with the entry's "pubid" as ad unit and the publisher's targeting
// rebuilt from the connector; the adapter is the delegate of what it made and
// relays each event to its connector as it comes. Main thread.
class GADMAdapterVozodoReRidAds : public NSObject,
                                  public GADMRewardBasedVideoAdNetworkAdapter,
                                  public GADRewardBasedVideoAdClickDelegate,
                                  public GADRewardBasedVideoAdDelegate,
                                  public GADMAdNetworkAdapterInterface,
                                  public GADBannerViewDelegate,
                                  public GADInterstitialDelegate,
                                  public GADInterstitialAdClickDelegate,
                                  public GADNativeAppInstallAdLoaderDelegate,
                                  public GADNativeContentAdLoaderDelegate {
public:
    static constexpr const char* kClassName = kGADNativeAdOwnNetworkClassName;

    // Made by one of the two initialisers; serves that one connector.
    explicit GADMAdapterVozodoReRidAds(const std::shared_ptr<GADMAdNetworkConnectorInterface>& connector);
    explicit GADMAdapterVozodoReRidAds(
        const std::shared_ptr<GADMRewardBasedVideoAdNetworkConnectorInterface>& rewardConnector);
    ~GADMAdapterVozodoReRidAds() override;
    std::string className() const override { return kClassName; }
    // Under its name with both initialisers, every format ask and resizing.
    static void registerClass(ClassRegistry& registry);

    // GADMAdNetworkAdapterInterface
    void getBannerWithSize(GADAdSize size) override;
    void getInterstitial() override;
    bool getNativeAdWithAdTypesOptions(const Array& adTypes, const Array& options) override;
    void presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) override;
    bool changeAdSizeTo(GADAdSize size) override;
    bool isBannerAnimationOK(std::int32_t) override { return true; }
    // Both interfaces': the loader and the reward ad keep this adapter as
    // their delegate.
    void stopBeingDelegate() override;
    std::optional<std::string> adapterVersion() override;

    // GADMRewardBasedVideoAdNetworkAdapter
    void setUpWithUserID(const std::optional<std::string>& userID) override;
    void requestRewardBasedVideoAd() override;
    void presentRewardBasedVideoAdWithRootViewController(const std::shared_ptr<UIViewController>& root) override;

    // The publisher's targeting (and the entry's inline ad) for the format
    // objects, from the connector.
    std::shared_ptr<GADRequest> request();

    // GADBannerViewDelegate
    bool adViewDidReceiveAd(const std::shared_ptr<GADBannerView>& view) override;
    bool adViewDidFailToReceiveAdWithError(const std::shared_ptr<GADBannerView>&, const GADRequestError& error) override;
    bool adViewWillPresentScreen(const std::shared_ptr<GADBannerView>&) override;
    bool adViewWillDismissScreen(const std::shared_ptr<GADBannerView>&) override;
    bool adViewDidDismissScreen(const std::shared_ptr<GADBannerView>&) override;
    bool adViewWillLeaveApplication(const std::shared_ptr<GADBannerView>&) override;
    // GADInterstitialDelegate, GADInterstitialAdClickDelegate
    bool interstitialDidReceiveAd(const std::shared_ptr<GADInterstitial>&) override;
    bool interstitialDidFailToReceiveAdWithError(const std::shared_ptr<GADInterstitial>&,
                                                 const GADRequestError& error) override;
    bool interstitialWillPresentScreen(const std::shared_ptr<GADInterstitial>&) override;
    bool interstitialWillDismissScreen(const std::shared_ptr<GADInterstitial>&) override;
    bool interstitialDidDismissScreen(const std::shared_ptr<GADInterstitial>&) override;
    bool interstitialWillLeaveApplication(const std::shared_ptr<GADInterstitial>&) override;
    bool interstitialDidReceiveAdClick(const std::shared_ptr<GADInterstitial>&) override;
    // Native ad loader delegates
    void adLoaderDidReceiveNativeAppInstallAd(const std::shared_ptr<GADAdLoader>& loader,
                                              const std::shared_ptr<GADNativeAppInstallAd>& ad) override;
    void adLoaderDidReceiveNativeContentAd(const std::shared_ptr<GADAdLoader>& loader,
                                           const std::shared_ptr<GADNativeContentAd>& ad) override;
    bool adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<GADAdLoader>&, const GADRequestError& error) override;
    // GADRewardBasedVideoAdDelegate, GADRewardBasedVideoAdClickDelegate
    bool rewardBasedVideoAdDidReceiveAd(const std::shared_ptr<GADRewardBasedVideoAd>&) override;
    bool rewardBasedVideoAdDidOpen(const std::shared_ptr<GADRewardBasedVideoAd>&) override;
    bool rewardBasedVideoAdDidStartPlaying(const std::shared_ptr<GADRewardBasedVideoAd>&) override;
    bool rewardBasedVideoAdDidClose(const std::shared_ptr<GADRewardBasedVideoAd>&) override;
    bool rewardBasedVideoAdWillLeaveApplication(const std::shared_ptr<GADRewardBasedVideoAd>&) override;
    bool rewardBasedVideoAdDidRewardUserWithReward(const std::shared_ptr<GADRewardBasedVideoAd>&,
                                                   const std::shared_ptr<GADAdReward>& reward) override;
    bool rewardBasedVideoAdDidFailToLoadWithError(const std::shared_ptr<GADRewardBasedVideoAd>&,
                                                  const NSError& error) override;
    bool rewardBasedVideoAdDidReceiveAdClick(const std::shared_ptr<GADRewardBasedVideoAd>&) override;

    // Properties.
    const std::shared_ptr<GADBannerView>& bannerView() const { return bannerView_; }
    const std::shared_ptr<GADInterstitial>& interstitial() const { return interstitial_; }
    const std::shared_ptr<GADRewardBasedVideoAd>& rewardBasedVideoAd() const { return rewardBasedVideoAd_; }
    const std::shared_ptr<GADAdLoader>& adLoader() const { return adLoader_; }

private:
    std::shared_ptr<GADMAdapterVozodoReRidAds> me() { return self<GADMAdapterVozodoReRidAds>(); }
    // The connector, when there is one still, for one report.
    std::shared_ptr<GADMAdNetworkConnectorInterface> connector() const { return connector_.lock(); }
    std::shared_ptr<GADMRewardBasedVideoAdNetworkConnectorInterface> rewardConnector() const {
        return rewardBasedVideoAdNetworkConnector_.lock();
    }
    void relayNativeAd(const std::shared_ptr<GADAdLoader>& loader,
                       const std::shared_ptr<GADMediatedNativeAdInterface>& ad);

    std::shared_ptr<GADBannerView> bannerView_;
    std::shared_ptr<GADInterstitial> interstitial_;
    std::shared_ptr<GADRewardBasedVideoAd> rewardBasedVideoAd_;
    // The private reward ad on screen, from its open to its close; a later
    // ask may have replaced it, and it still owes its reward and close.
    std::shared_ptr<GADRewardBasedVideoAd> shownRewardBasedVideoAd_;
    std::shared_ptr<GADAdLoader> adLoader_;
    // The connectors own the adapter.
    std::weak_ptr<GADMAdNetworkConnectorInterface> connector_;
    std::weak_ptr<GADMRewardBasedVideoAdNetworkConnectorInterface> rewardBasedVideoAdNetworkConnector_;
};
