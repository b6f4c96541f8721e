#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/formats/GADMediatedNativeAdInterface.h"
#include "ads/formats/GADNativeAdImage.h"
#include "ads/loading/GADSlotDelegates.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADMDepartureGate;
class GADMediatedNativeAd;
class GADNativeAd;
struct GADNativeAdClass;
class GADNativeAdAttribution;
class GADSlot;
class NSURL;
class UIView;
class UIViewController;

// The host's delegate for the screen events of a native ad. Every operation
// is optional: false means "not implemented".
class GADNativeAdDelegate {
public:
    virtual ~GADNativeAdDelegate() = default;
    virtual bool nativeAdWillPresentScreen(const std::shared_ptr<GADNativeAd>&) { return false; }
    virtual bool nativeAdWillDismissScreen(const std::shared_ptr<GADNativeAd>&) { return false; }
    virtual bool nativeAdDidDismissScreen(const std::shared_ptr<GADNativeAd>&) { return false; }
    virtual bool nativeAdWillLeaveApplication(const std::shared_ptr<GADNativeAd>&) { return false; }
};

// What the attribution badge of a view reads from its ad.
class GADNativeAdSourceAttributing {
public:
    virtual ~GADNativeAdSourceAttributing() = default;
    virtual std::shared_ptr<GADNativeAdAttribution> attribution() const = 0;
};

inline constexpr const char* kGADNativeAdSupportURLDefaultsKey = "/vozodo/ads/native_ad_support_url";
inline constexpr const char* kGADNativeAdSupportPagePath = "/mads/static/mad/sdk/native/native_ads.html";
// The adapter class name of the library's own network.
inline constexpr const char* kGADNativeAdOwnNetworkClassName = "GADMAdapterVozodoReRidAds";

// The base of the native ad kinds: the response's ad object and tracking
// data, the hidden slot whose web view runs the support page, the asset
// bookkeeping that tells the loader when every asset is in, the click sent
// to the page, the one impression and the relay of screen events.
// Used on the main thread; `lockQueue` guards the handler list and whether
// loading started.
class GADNativeAd : public NSObject, public virtual GADMediatedNativeAdInterface, public GADSlotAdEventDelegate {
public:
    using CompletionHandler = GADNativeAdImage::CompletionHandler;
    // Loader options keyed by the option class's name.
    using Options = Dictionary;

    GADNativeAd();
    std::string className() const override { return "GADNativeAd"; }

    // A copy of the first element of "ads" when it is an object; nothing
    // otherwise (also for a configuration of another kind).
    static std::optional<Dictionary> firstAdObjectInAdConfigurationDictionary(const Value& configuration);
    // The user defaults' support page when it is text that makes a URL, else
    // the built-in one.
    static std::shared_ptr<NSURL> supportHTMLURL();
    // The kind the first ad object names by "type" and "template_id" (the
    // integer value of its text), or null.
    static const GADNativeAdClass* classFromAdConfigurationDictionary(const Value& configuration);
    // The kind whose data interface the wrapper's adapter ad adopts (app
    // install before content), or null.
    static const GADNativeAdClass* classFromMediatedNativeAd(const std::shared_ptr<GADMediatedNativeAd>& mediatedNativeAd);

    // The ad's kind; null for the base.
    virtual const GADNativeAdClass* nativeAdClass() const { return nullptr; }

    // Common set-up from a response's ad object; false refuses the ad.
    virtual bool initWithDictionaryOptions(const Dictionary& adObject, const Options& options);
    // Common set-up from an adapter's ad; false refuses the ad.
    virtual bool initWithMediatedNativeAdOptions(const std::shared_ptr<GADMediatedNativeAd>& mediatedNativeAd,
                                                 const Options& options);

    virtual void setSlot(const std::shared_ptr<GADSlot>& slot);
    const std::shared_ptr<GADSlot>& slot() const { return slot_; }
    virtual bool hasValidConfigurationForRequestParameters(const Dictionary& requestParameters);
    virtual std::string clickActionTemplateID() const { return std::string(); }
    virtual void performClickOnViewAssetNameEnvironment(const std::shared_ptr<UIView>& view,
                                                        const std::optional<std::string>& assetName,
                                                        const Dictionary& environment);
    virtual void recordImpression();
    virtual std::set<std::string> requiredAssets() const { return {}; }
    virtual void loadAssetsWithCompletionHandler(CompletionHandler handler);

    bool hasRecordedImpression() const { return hasRecordedImpression_; }
    bool shouldLoadAssets();
    void addAssetWithNameToRequestedAssets(const std::string& name);
    void finishedLoadingAssetWithName(const std::optional<std::string>& name);
    void failedToLoadAssetWithName(const std::string& name);
    void notifyLoadingDelegateIfAllRequestedAssetsHaveLoaded();
    void callAndClearAssetLoadCompletionHandlersWithError(const std::optional<NSError>& error);

    // GADMediatedNativeAdInterface: a library ad that serves as an adapter's
    // ad has no one to tell.
    std::shared_ptr<GADMediatedNativeAdDelegate> mediatedNativeAdDelegate() const override { return nullptr; }
    Dictionary extraAssets() const override { return extraAssets_; }

    // GADSlotAdEventDelegate
    void slotWillPresentScreen(const std::shared_ptr<GADSlot>&) override;
    void slotWillDismissScreen(const std::shared_ptr<GADSlot>&) override;
    void slotDidDismissScreen(const std::shared_ptr<GADSlot>&) override;
    void slotWillLeaveApplication(const std::shared_ptr<GADSlot>&) override;

    std::shared_ptr<GADNativeAdDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADNativeAdDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_.lock(); }
    void setRootViewController(const std::shared_ptr<UIViewController>& controller) { rootViewController_ = controller; }
    const std::string& adNetworkClassName() const { return adNetworkClassName_; }
    const std::string& adUnitID() const { return adUnitID_; }
    void setAdUnitID(std::string adUnitID) { adUnitID_ = std::move(adUnitID); }
    const std::optional<Dictionary>& adConfiguration() const { return adConfiguration_; }
    const std::shared_ptr<GADMediatedNativeAd>& mediatedNativeAd() const { return mediatedNativeAd_; }
    // A library ad re-used as an adapter's ad takes its wrapper and network.
    void setMediatedNativeAd(std::shared_ptr<GADMediatedNativeAd> ad) { mediatedNativeAd_ = std::move(ad); }
    void setAdNetworkClassName(std::string name) { adNetworkClassName_ = std::move(name); }
    const std::set<std::string>& impressionTrackingURLs() const { return impressionTrackingURLs_; }
    const std::set<std::string>& thirdPartyClickTrackingURLs() const { return thirdPartyClickTrackingURLs_; }
    const std::optional<std::string>& vozodoClickTrackingURLString() const { return vozodoClickTrackingURLString_; }
    const Array& clickActions() const { return clickActions_; }
    const std::set<std::string>& requestedAssets() const { return requestedAssets_; }
    const std::set<std::string>& completedAssets() const { return completedAssets_; }
    bool failedToLoadARequiredAsset() const { return failedToLoadARequiredAsset_; }
    // What the ad's images may still decode to; every image load of the ad
    // is charged to it.
    const std::shared_ptr<GADNativeAdImageBudget>& imageBudget() const { return imageBudget_; }

private:
    // The screen reports a mediated ad's network makes, as the host hears them.
    enum class MediatedScreenReport { WillPresent, WillDismiss, DidDismiss, WillLeave };
    // Where the network's screen stands for the host.
    enum class MediatedScreen { None, Presented, Dismissing };

    void observeNotificationsFromMediatedNativeAd();
    void mediatedNativeAdDidReport(MediatedScreenReport report);
    void relayScreenEvent(bool (GADNativeAdDelegate::*operation)(const std::shared_ptr<GADNativeAd>&));

    bool hasRecordedImpression_ = false;
    std::set<std::string> impressionTrackingURLs_;
    std::set<std::string> requestedAssets_;
    std::set<std::string> completedAssets_;
    bool failedToLoadARequiredAsset_ = false;
    bool assetLoadingStarted_ = false;
    std::vector<CompletionHandler> assetLoadCompletionHandlers_;
    dispatch_queue_t lockQueue_;
    std::weak_ptr<GADNativeAdDelegate> delegate_;
    std::weak_ptr<UIViewController> rootViewController_;
    Dictionary extraAssets_;
    std::string adNetworkClassName_;
    std::string adUnitID_;
    std::optional<Dictionary> adConfiguration_;
    std::shared_ptr<GADMediatedNativeAd> mediatedNativeAd_;
    std::shared_ptr<GADSlot> slot_;
    MediatedScreen mediatedScreen_ = MediatedScreen::None;
    // Keeps the network's will-leave to one per departure.
    std::shared_ptr<GADMDepartureGate> mediatedDepartures_;
    std::set<std::string> thirdPartyClickTrackingURLs_;
    std::optional<std::string> vozodoClickTrackingURLString_;
    Array clickActions_;
    std::shared_ptr<GADNativeAdImageBudget> imageBudget_ = std::make_shared<GADNativeAdImageBudget>();
};
