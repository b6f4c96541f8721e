#pragma once

// The contract between the library and an ad network's adapter: what an
// adapter offers, what the library's connector offers it back, and the class
// tests that decide whether a class found by name is a usable adapter.
//
// The platform gives an interface and a class one name where C++ cannot: the
// interfaces here take the suffix `Interface`, the classes keep the name, and
// the class registry knows both by the plain names (kGADMAdNetworkAdapter...).

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/loading/GADAdSize.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class ClassRegistry;
class GADMAdNetworkConnectorInterface;
class GADMediatedNativeAdInterface;
class UIView;
class UIViewController;

// The names under which the class registry knows interfaces and operations.
// The registry of the running device's process, where adapters and
// connectors are found by name; none off a device.
const ClassRegistry* GADMCurrentClassRegistry();

inline constexpr const char* kGADMAdNetworkAdapter = "GADMAdNetworkAdapter";
inline constexpr const char* kGADMRewardBasedVideoAdNetworkAdapter = "GADMRewardBasedVideoAdNetworkAdapter";
inline constexpr const char* kGADMAdNetworkConnector = "GADMAdNetworkConnector";
inline constexpr const char* kGADMediationAdRequest = "GADMediationAdRequest";
inline constexpr const char* kGADMediationAdRequestInternal = "GADMediationAdRequestInternal";
inline constexpr const char* kGADGetBannerWithSize = "getBannerWithSize:";
inline constexpr const char* kGADGetInterstitial = "getInterstitial";
inline constexpr const char* kGADGetNativeAdWithAdTypesOptions = "getNativeAdWithAdTypes:options:";
inline constexpr const char* kGADChangeAdSizeTo = "changeAdSizeTo:";
inline constexpr const char* kGADAdapterVersion = "adapterVersion";
inline constexpr const char* kGADNetworkExtrasClass = "networkExtrasClass";
// Initialisers: the adapter's takes the connector; the connector's takes
// the configuration and the entry, in that order.
inline constexpr const char* kGADInitWithGADMAdNetworkConnector = "initWithGADMAdNetworkConnector:";
inline constexpr const char* kGADInitWithConfigNetworkConfig = "initWithConfig:networkConfig:";
inline constexpr const char* kGADInitWithRewardBasedVideoAdNetworkConnector =
    "initWithRewardBasedVideoAdNetworkConnector:";

// What an adapter may ask about the publisher's request.
class GADMediationAdRequest {
public:
    virtual ~GADMediationAdRequest() = default;
    virtual std::optional<std::string> publisherId() = 0;
    virtual Dictionary credentials() = 0;
    virtual bool testMode() = 0;
    // An object adopting GADAdNetworkExtras, or nullptr.
    virtual std::shared_ptr<NSObject> networkExtras() = 0;
    virtual std::optional<bool> childDirectedTreatment() = 0;
    virtual long userGender() = 0;
    virtual std::optional<Date> userBirthday() = 0;
    virtual bool userHasLocation() = 0;
    virtual float userLatitude() = 0;
    virtual float userLongitude() = 0;
    virtual float userLocationAccuracyInMeters() = 0;
    virtual std::optional<std::string> userLocationDescription() = 0;
    virtual std::optional<Array> userKeywords() = 0;
};

// What only the library's own connectors answer, for its own adapters.
class GADMediationAdRequestInternal : public virtual GADMediationAdRequest {
public:
    virtual std::optional<Dictionary> inlineAd() = 0;
    virtual std::optional<Dictionary> extras() = 0;
    virtual std::optional<Array> adapterNames() = 0;
    virtual std::optional<std::string> currentAdapterName() = 0;
    virtual std::optional<std::string> userRequestAgent() = 0;
};

// What an adapter instance offers. Whether an adapter class answers the
// banner, interstitial, native and resize asks is a fact of its class in the
// registry; the library asks an instance only what its class answers.
class GADMAdNetworkAdapterInterface {
public:
    virtual ~GADMAdNetworkAdapterInterface() = default;
    virtual void getBannerWithSize(GADAdSize size) = 0;
    virtual void getInterstitial() = 0;
    virtual void stopBeingDelegate() = 0;
    virtual bool isBannerAnimationOK(std::int32_t animationType) = 0;
    virtual void presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) = 0;
    // Optional; false: not implemented.
    virtual bool getNativeAdWithAdTypesOptions(const Array& adTypes, const Array& options) {
        (void)adTypes;
        (void)options;
        return false;
    }
    virtual bool changeAdSizeTo(GADAdSize size) {
        (void)size;
        return false;
    }
    // The version an instance gives when its class gives none.
    virtual std::optional<std::string> adapterVersion() { return std::nullopt; }
};

using GADMAdapterPtr = std::shared_ptr<GADMAdNetworkAdapterInterface>;

// What the library's connector offers its adapter: the adapter reports with
// itself as first argument. The older forms keep their own names here
// (`...Object`), as C++ cannot tell them from the newer by their first part.
class GADMAdNetworkConnectorInterface : public virtual GADMediationAdRequest {
public:
    virtual std::shared_ptr<UIViewController> viewControllerForPresentingModalView() = 0;
    virtual void adapterDidFailAd(const GADMAdapterPtr& adapter, const NSError& error) = 0;
    virtual void adapterDidReceiveAdView(const GADMAdapterPtr& adapter, const std::shared_ptr<UIView>& view) = 0;
    virtual void adapterDidReceiveInterstitial(const GADMAdapterPtr& adapter) = 0;
    virtual void adapterDidReceiveMediatedNativeAd(const GADMAdapterPtr& adapter,
                                                   const std::shared_ptr<GADMediatedNativeAdInterface>& ad) = 0;
    virtual void adapterDidGetAdClick(const GADMAdapterPtr& adapter) = 0;
    virtual void adapterWillLeaveApplication(const GADMAdapterPtr& adapter) = 0;
    virtual void adapterWillPresentFullScreenModal(const GADMAdapterPtr& adapter) = 0;
    virtual void adapterWillDismissFullScreenModal(const GADMAdapterPtr& adapter) = 0;
    virtual void adapterDidDismissFullScreenModal(const GADMAdapterPtr& adapter) = 0;
    virtual void adapterWillPresentInterstitial(const GADMAdapterPtr& adapter) = 0;
    virtual void adapterWillDismissInterstitial(const GADMAdapterPtr& adapter) = 0;
    virtual void adapterDidDismissInterstitial(const GADMAdapterPtr& adapter) = 0;
    // adapter:didReceiveInterstitial:
    virtual void adapterDidReceiveInterstitialObject(const GADMAdapterPtr& adapter,
                                                     const std::shared_ptr<NSObject>& interstitial) = 0;
    virtual void adapterClickDidOccurInBanner(const GADMAdapterPtr& adapter, const std::shared_ptr<UIView>& banner) = 0;
    virtual void adapterDidFailInterstitial(const GADMAdapterPtr& adapter, const NSError& error) = 0;
};

// The connector an adapter's initWithGADMAdNetworkConnector: is handed: its
// first argument, or nullptr when there is none or it is no connector.
inline std::shared_ptr<GADMAdNetworkConnectorInterface> GADMConnectorArgument(
    const std::vector<std::shared_ptr<NSObject>>& args) {
    return args.empty() ? nullptr : std::dynamic_pointer_cast<GADMAdNetworkConnectorInterface>(args[0]);
}

// The initWithGADMAdNetworkConnector: initialiser of an adapter class T
// built on that connector.
template <class T>
auto GADMConnectorInitialiser() {
    return [](const std::vector<std::shared_ptr<NSObject>>& args) -> std::shared_ptr<NSObject> {
        return std::make_shared<T>(GADMConnectorArgument(args));
    };
}

class GADMAdNetworkConfig;

// The connector the library's own adapters read their entry from.
class GADMInternalAdNetworkConnector : public virtual GADMAdNetworkConnectorInterface {
public:
    virtual std::shared_ptr<GADMAdNetworkConfig> networkConfig() const = 0;
    virtual void setNetworkConfig(const std::shared_ptr<GADMAdNetworkConfig>& config) = 0;
};

// What a reward-based video adapter offers: set up once with the
// publisher's user ID, then asked for ads, each shown when the ad is
// presented. Made with initWithRewardBasedVideoAdNetworkConnector: when its
// class has it, else with initWithGADMAdNetworkConnector:.
class GADMRewardBasedVideoAdNetworkAdapter {
public:
    virtual ~GADMRewardBasedVideoAdNetworkAdapter() = default;
    virtual void setUpWithUserID(const std::optional<std::string>& userID) = 0;
    virtual void requestRewardBasedVideoAd() = 0;
    virtual void presentRewardBasedVideoAdWithRootViewController(const std::shared_ptr<UIViewController>& root) = 0;
    virtual void stopBeingDelegate() = 0;
};

// The class operations of adapter discovery, over the process's class
// registry.
class GADMAdNetworkAdapter {
public:
    // The names whose class exists and adopts GADMAdNetworkAdapter, itself or
    // through a superclass.
    static std::set<std::string> availableAdapterNamesInSet(const std::set<std::string>& names);
    // Adopts the current or the reward-based video adapter interface.
    static bool classIsAdapterClass(const std::string& className);
    // Its instances ask for banners or interstitials, or it is a reward-based
    // video adapter.
    static bool classImplementsCurrentAdapterAPI(const std::string& className);
};
