#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ads/mediation/GADCustomEvent.h"
#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "platform/foundation/NSObject.h"

class ClassRegistry;
class GADCustomEventRequest;

// The built-in adapter that runs the host application's own custom event
// class for an entry: the class named by the entry's "class_name", made by
// plain init, asked for one banner, interstitial or native ad with the
// entry's "parameter" (and "label"), its reports relayed to the connector.
// Its own failures are errors of domain "ad_mediation", code 1.
class GADMAdapterCustomEvents : public NSObject,
                                public GADMAdNetworkAdapterInterface,
                                public GADCustomEventBannerDelegate,
                                public GADCustomEventInterstitialDelegate,
                                public GADCustomEventNativeAdDelegate {
public:
    static constexpr const char* kClassName = "GADMAdapterCustomEvents";
    static constexpr const char* kErrorDomain = "ad_mediation";
    static constexpr const char* kClassNameKey = "class_name";
    static constexpr const char* kParameterKey = "parameter";
    static constexpr const char* kLabelKey = "label";

    explicit GADMAdapterCustomEvents(const std::shared_ptr<GADMAdNetworkConnectorInterface>& connector);
    ~GADMAdapterCustomEvents() override;
    std::string className() const override { return kClassName; }
    // Under its name: banners, interstitials and native ads; no resize.
    static void registerClass(ClassRegistry& registry);

    // A new custom event of the class the connector's entry names; nullptr
    // when there is no class name or no such class (the failure reported) or
    // the class is known by name only. The entry's credentials are read from
    // the connector: the dictionary given is not looked at.
    std::shared_ptr<NSObject> customEventWithCredentials(const Dictionary& credentials, bool isInterstitial);
    // A failure of the adapter itself, the same report for every ad kind.
    void callBackToConnectorWithError(const std::string& message, bool isInterstitial);

    std::shared_ptr<UIViewController> viewControllerForPresentingModalView() override;
    const std::shared_ptr<GADCustomEventBanner>& customEventBanner() const { return customEventBanner_; }
    const std::shared_ptr<GADCustomEventInterstitial>& customEventInterstitial() const {
        return customEventInterstitial_;
    }
    const std::shared_ptr<GADCustomEventNativeAd>& customEventNativeAd() const { return customEventNativeAd_; }

    // GADMAdNetworkAdapterInterface
    void getBannerWithSize(GADAdSize size) override;
    void getInterstitial() override;
    bool getNativeAdWithAdTypesOptions(const Array& adTypes, const Array& options) override;
    // Cuts the banner and interstitial custom events off; a native one keeps
    // reporting.
    void stopBeingDelegate() override;
    bool isBannerAnimationOK(std::int32_t) override { return true; }
    void presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) override;
    std::optional<std::string> adapterVersion() override;

    // GADCustomEventBannerDelegate
    void customEventBannerDidReceiveAd(const std::shared_ptr<GADCustomEventBanner>&,
                                       const std::shared_ptr<UIView>& view) override;
    void customEventBannerDidFailAd(const std::shared_ptr<GADCustomEventBanner>&, const NSError& error) override;
    void customEventBannerWasClicked(const std::shared_ptr<GADCustomEventBanner>&) override;
    void customEventBannerWillPresentModal(const std::shared_ptr<GADCustomEventBanner>&) override;
    void customEventBannerWillDismissModal(const std::shared_ptr<GADCustomEventBanner>&) override;
    void customEventBannerDidDismissModal(const std::shared_ptr<GADCustomEventBanner>&) override;
    void customEventBannerWillLeaveApplication(const std::shared_ptr<GADCustomEventBanner>&) override;
    void customEventBannerClickDidOccurInAd(const std::shared_ptr<GADCustomEventBanner>&,
                                            const std::shared_ptr<UIView>&) override;
    // GADCustomEventInterstitialDelegate
    void customEventInterstitialDidReceiveAd(const std::shared_ptr<GADCustomEventInterstitial>&) override;
    void customEventInterstitialDidFailAd(const std::shared_ptr<GADCustomEventInterstitial>&,
                                          const NSError& error) override;
    void customEventInterstitialWasClicked(const std::shared_ptr<GADCustomEventInterstitial>&) override;
    void customEventInterstitialWillPresent(const std::shared_ptr<GADCustomEventInterstitial>&) override;
    void customEventInterstitialWillDismiss(const std::shared_ptr<GADCustomEventInterstitial>&) override;
    void customEventInterstitialDidDismiss(const std::shared_ptr<GADCustomEventInterstitial>&) override;
    void customEventInterstitialWillLeaveApplication(const std::shared_ptr<GADCustomEventInterstitial>&) override;
    void customEventInterstitialDidReceiveAdObject(const std::shared_ptr<GADCustomEventInterstitial>&,
                                                   const std::shared_ptr<NSObject>&) override;
    // GADCustomEventNativeAdDelegate
    void customEventNativeAdDidReceiveMediatedNativeAd(
        const std::shared_ptr<GADCustomEventNativeAd>&,
        const std::shared_ptr<GADMediatedNativeAdInterface>& nativeAd) override;
    void customEventNativeAdDidFailToLoadWithError(const std::shared_ptr<GADCustomEventNativeAd>&,
                                                   const NSError& error) override;

private:
    void cutOffCustomEvents();
    // What the entry's class name found: the class's name as the registry
    // knows it and the instance (none when the class has no plain init).
    struct Made {
        std::string className;
        std::shared_ptr<NSObject> object;
    };
    std::optional<Made> makeCustomEvent(bool isInterstitial);
    // What a banner or interstitial custom event is asked with.
    struct Ask {
        std::shared_ptr<GADCustomEventRequest> request;
        std::optional<std::string> parameter, label;
    };
    // The entry's custom event when it adopts the interface (the ask filled
    // in), else nullptr with the failure reported.
    template <class Event>
    std::shared_ptr<Event> customEventAdoptingFor(bool isInterstitial, const char* interface, Ask& ask);
    std::shared_ptr<GADMAdapterCustomEvents> me() { return self<GADMAdapterCustomEvents>(); }
    std::shared_ptr<GADMAdNetworkConnectorInterface> connector() const { return connector_.lock(); }
    Dictionary credentials() const;
    void reportFailure(const std::string& message, bool onConsole, bool isInterstitial);

    std::weak_ptr<GADMAdNetworkConnectorInterface> connector_;
    std::shared_ptr<GADCustomEventBanner> customEventBanner_;
    std::shared_ptr<GADCustomEventInterstitial> customEventInterstitial_;
    std::shared_ptr<GADCustomEventNativeAd> customEventNativeAd_;
};
