#pragma once

// What a custom event class (the host application's own code fetching ads
// from a network that has no adapter) offers, and how it reports back. The
// custom event adapter finds such a class by name in the class registry,
// makes it by plain init and becomes its delegate. A custom event holds its
// delegate weakly and calls it on the main thread. Each class also derives
// from NSObject and names the interfaces it adopts (kGADCustomEvent...) and,
// for native ads, the request operation it answers in its registry entry.

#include <memory>
#include <optional>
#include <string>

#include "ads/loading/GADAdSize.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADCustomEventRequest;
class GADMediatedNativeAdInterface;
class UIView;
class UIViewController;

inline constexpr const char* kGADCustomEventBanner = "GADCustomEventBanner";
inline constexpr const char* kGADCustomEventInterstitial = "GADCustomEventInterstitial";
inline constexpr const char* kGADCustomEventNativeAd = "GADCustomEventNativeAd";
inline constexpr const char* kGADCustomEventBannerDelegate = "GADCustomEventBannerDelegate";
inline constexpr const char* kGADCustomEventInterstitialDelegate = "GADCustomEventInterstitialDelegate";
inline constexpr const char* kGADCustomEventNativeAdDelegate = "GADCustomEventNativeAdDelegate";
inline constexpr const char* kGADRequestNativeAdWithParameterRequestAdTypesOptionsRootViewController =
    "requestNativeAdWithParameter:request:adTypes:options:rootViewController:";

class GADCustomEventBanner;
class GADCustomEventInterstitial;
class GADCustomEventNativeAd;

class GADCustomEventBannerDelegate {
public:
    virtual ~GADCustomEventBannerDelegate() = default;
    virtual void customEventBannerDidReceiveAd(const std::shared_ptr<GADCustomEventBanner>& customEvent,
                                               const std::shared_ptr<UIView>& view) = 0;
    virtual void customEventBannerDidFailAd(const std::shared_ptr<GADCustomEventBanner>& customEvent,
                                            const NSError& error) = 0;
    virtual void customEventBannerWasClicked(const std::shared_ptr<GADCustomEventBanner>& customEvent) = 0;
    virtual void customEventBannerWillPresentModal(const std::shared_ptr<GADCustomEventBanner>& customEvent) = 0;
    virtual void customEventBannerWillDismissModal(const std::shared_ptr<GADCustomEventBanner>& customEvent) = 0;
    virtual void customEventBannerDidDismissModal(const std::shared_ptr<GADCustomEventBanner>& customEvent) = 0;
    virtual void customEventBannerWillLeaveApplication(const std::shared_ptr<GADCustomEventBanner>& customEvent) = 0;
    virtual void customEventBannerClickDidOccurInAd(const std::shared_ptr<GADCustomEventBanner>& customEvent,
                                                    const std::shared_ptr<UIView>& view) = 0;
    virtual std::shared_ptr<UIViewController> viewControllerForPresentingModalView() = 0;
};

// customEventInterstitial:didReceiveAd: (the network's own interstitial
// object) keeps the suffix `Object`, as C++ cannot tell it from
// customEventInterstitialDidReceiveAd: by name.
class GADCustomEventInterstitialDelegate {
public:
    virtual ~GADCustomEventInterstitialDelegate() = default;
    virtual void customEventInterstitialDidReceiveAd(const std::shared_ptr<GADCustomEventInterstitial>& customEvent) = 0;
    virtual void customEventInterstitialDidFailAd(const std::shared_ptr<GADCustomEventInterstitial>& customEvent,
                                                  const NSError& error) = 0;
    virtual void customEventInterstitialWasClicked(const std::shared_ptr<GADCustomEventInterstitial>& customEvent) = 0;
    virtual void customEventInterstitialWillPresent(const std::shared_ptr<GADCustomEventInterstitial>& customEvent) = 0;
    virtual void customEventInterstitialWillDismiss(const std::shared_ptr<GADCustomEventInterstitial>& customEvent) = 0;
    virtual void customEventInterstitialDidDismiss(const std::shared_ptr<GADCustomEventInterstitial>& customEvent) = 0;
    virtual void customEventInterstitialWillLeaveApplication(
        const std::shared_ptr<GADCustomEventInterstitial>& customEvent) = 0;
    virtual void customEventInterstitialDidReceiveAdObject(const std::shared_ptr<GADCustomEventInterstitial>& customEvent,
                                                           const std::shared_ptr<NSObject>& interstitial) = 0;
};

class GADCustomEventNativeAdDelegate {
public:
    virtual ~GADCustomEventNativeAdDelegate() = default;
    virtual void customEventNativeAdDidReceiveMediatedNativeAd(
        const std::shared_ptr<GADCustomEventNativeAd>& customEvent,
        const std::shared_ptr<GADMediatedNativeAdInterface>& nativeAd) = 0;
    virtual void customEventNativeAdDidFailToLoadWithError(const std::shared_ptr<GADCustomEventNativeAd>& customEvent,
                                                           const NSError& error) = 0;
};

// Parameter and label are none when the entry gives no text for them. The
// delegate getters take the kind in their names so that one class can serve
// banners and interstitials (C++ cannot give both getters one name).
class GADCustomEventBanner {
public:
    virtual ~GADCustomEventBanner() = default;
    virtual void requestBannerAd(GADAdSize adSize, const std::optional<std::string>& parameter,
                                 const std::optional<std::string>& label,
                                 const std::shared_ptr<GADCustomEventRequest>& request) = 0;
    virtual std::shared_ptr<GADCustomEventBannerDelegate> bannerDelegate() const = 0;
    virtual void setDelegate(const std::shared_ptr<GADCustomEventBannerDelegate>& delegate) = 0;
};

class GADCustomEventInterstitial {
public:
    virtual ~GADCustomEventInterstitial() = default;
    virtual void requestInterstitialAdWithParameter(const std::optional<std::string>& parameter,
                                                    const std::optional<std::string>& label,
                                                    const std::shared_ptr<GADCustomEventRequest>& request) = 0;
    virtual void presentFromRootViewController(const std::shared_ptr<UIViewController>& root) = 0;
    virtual std::shared_ptr<GADCustomEventInterstitialDelegate> interstitialDelegate() const = 0;
    virtual void setDelegate(const std::shared_ptr<GADCustomEventInterstitialDelegate>& delegate) = 0;
};

// The request operation is optional: asked only when the class's registry
// entry lists it among the operations its instances answer.
class GADCustomEventNativeAd {
public:
    virtual ~GADCustomEventNativeAd() = default;
    virtual void requestNativeAdWithParameter(const std::optional<std::string>& parameter,
                                              const std::shared_ptr<GADCustomEventRequest>& request,
                                              const Array& adTypes, const Array& options,
                                              const std::shared_ptr<UIViewController>& rootViewController) {
        (void)parameter;
        (void)request;
        (void)adTypes;
        (void)options;
        (void)rootViewController;
    }
    virtual void setDelegate(const std::shared_ptr<GADCustomEventNativeAdDelegate>& delegate) = 0;
};
