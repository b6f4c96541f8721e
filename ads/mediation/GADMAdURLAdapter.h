#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ads/formats/GADBannerViewDelegate.h"
#include "ads/formats/GADInterstitialDelegate.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "platform/foundation/NSObject.h"

class ClassRegistry;
class GADBannerView;
class GADInterstitial;

// The built-in adapter for entries our own ad server fills without a network
// SDK: the SDK-core page builds the entry's ad ("ZIZE_getAdapterLessMediationAd",
// asked through the shared controller with this adapter as requester), and a
// banner or interstitial of the adapter's own shows that very ad from one-time
// extras, with no request of its own. One load per adapter; the format
// object's events go on to the connector. Main thread, but for
// setRequestID and requestParameters, which the controller calls on its URL
// queue (the parameters are built in one wait on the main thread).
class GADMAdURLAdapter : public NSObject,
                         public GADSDKCoreControllerDelegate,
                         public GADBannerViewDelegate,
                         public GADInterstitialDelegate,
                         public GADInterstitialAdClickDelegate,
                         public GADMAdNetworkAdapterInterface {
public:
    static constexpr const char* kClassName = "GADMAdURLAdapter";
    static constexpr const char* kErrorDomain = "com.vozodo.ads.GADMAdURLAdapter";
    static constexpr const char* kVersion = "1.0.0";
    // The request parameter that makes the controller ask the page for an
    // adapter-less mediation ad instead of a plain one.
    static constexpr const char* kAdURLMediationKey = "vozodo-ad-url-mediation";

    // The adapter's error codes.
    enum : std::int32_t {
        kErrorAlreadyInitialized = 0,
        kErrorAdURLNotSupported = 1,
        kErrorEmptyAd = 3,
        kErrorInvalidRequest = 4,
        kErrorPageFailed = 5,
    };

    // Nothing unless the connector is one of the library's own (it gives the entry).
    static std::shared_ptr<GADMAdURLAdapter> initWithGADMAdNetworkConnector(const std::shared_ptr<NSObject>& connector);
    explicit GADMAdURLAdapter(const std::shared_ptr<GADMInternalAdNetworkConnector>& connector);
    ~GADMAdURLAdapter() override;
    std::string className() const override { return kClassName; }
    // Under its name: banners, interstitials, the native ask (which fails)
    // and resizing; no plain init.
    static void registerClass(ClassRegistry& registry);

    // GADMAdNetworkAdapterInterface
    void getBannerWithSize(GADAdSize size) override;
    void getInterstitial() override;
    bool getNativeAdWithAdTypesOptions(const Array& adTypes, const Array& options) override;
    void presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) override;
    bool changeAdSizeTo(GADAdSize size) override;
    bool isBannerAnimationOK(std::int32_t) override { return true; }
    // Silences the format object's events and the page's late answers, and
    // withdraws the adapter from the controller, which would otherwise keep
    // it (and its banner) until a page that may never answer does.
    void stopBeingDelegate() override;
    std::optional<std::string> adapterVersion() override { return kVersion; }

    // Asks the page, through the shared controller, to build the ad.
    void loadRequest();
    void reportAdLoadFailureWithCodeErrorMessage(std::int32_t code, const std::string& message);
    void reportBannerLoadFailureWithCodeErrorMessage(std::int32_t code, const std::string& message);
    void reportInterstitialLoadFailureWithCodeErrorMessage(std::int32_t code, const std::string& message);

    // GADSDKCoreControllerDelegate
    std::optional<Dictionary> requestParameters() override;
    long requestedAdType() override;
    void setRequestID(const std::string& requestID) override { requestID_ = requestID; }
    void loadAdURLWithParameters(const Dictionary& parameters) override;
    void loadAdHeaders(const std::shared_ptr<GADAd>& ad, const std::optional<Dictionary>& headers) override;
    void invalidJavaScriptRequest() override;
    void failedJavaScriptFile() override;
    long CSIIdentifier() override { return -1; }

    // GADBannerViewDelegate
    bool adViewDidReceiveAd(const std::shared_ptr<GADBannerView>&) override;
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

    bool shouldRespondToSDKCore() const { return shouldRespondToSDKCore_; }
    const std::shared_ptr<GADBannerView>& banner() const { return banner_; }
    const std::shared_ptr<GADInterstitial>& interstitial() const { return interstitial_; }
    const std::string& requestID() const { return requestID_; }

private:
    std::shared_ptr<GADMAdURLAdapter> me() { return self<GADMAdURLAdapter>(); }
    // The connector as the adapter reports to it; none once it is gone.
    std::shared_ptr<GADMAdNetworkConnectorInterface> reportee() const { return connector_.lock(); }
    bool alreadyLoading();
    void sendFailure(std::int32_t code, const std::string& message);
    void withdrawFromSDKCore();

    bool shouldRespondToSDKCore_ = true;
    // Asked the controller and not yet answered: the controller holds the
    // adapter until then.
    bool awaitingSDKCore_ = false;
    std::shared_ptr<GADBannerView> banner_;
    std::shared_ptr<GADInterstitial> interstitial_;
    // The connector owns the adapter.
    std::weak_ptr<GADMInternalAdNetworkConnector> connector_;
    std::string requestID_;
};
