#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/formats/GADAdLoaderConfiguration.h"
#include "ads/formats/GADAdLoaderDelegate.h"
#include "ads/formats/GADAdLoading.h"
#include "ads/formats/GADBannerView.h"
#include "ads/loading/GADSlotDelegates.h"
#include "ads/mediation/GADAdMediationDelegate.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADAd;
class GADAdPreprocessor;
class GADInAppPurchaseDelegate;
class GADMediatedAd;
class GADMediatedNativeAd;
class GADNativeAd;
class GADRequest;
class GADRequestError;
class GADSlot;

// The host's entry point for native ads: one loader per ad unit, with the
// kinds the host can show and its options. Its hidden slot fetches a native
// response, a preprocessor turns it into the ad configuration, and the ad
// of the kind the configuration names loads its assets and goes to the
// delegate through that kind. Mediated native ads come back through the
// mediation-delegate operations and go the same way. Main thread.
class GADAdLoader : public NSObject,
                    public GADBannerSlotQuestions,
                    public GADSlotAdResponseDelegate,
                    public GADSlotAdLoadDelegate,
                    public GADAdMediationDelegate {
public:
    // `adTypes` are the ad type texts ("1", "2", "3"); `options` the option
    // objects (anything else is logged and skipped).
    static std::shared_ptr<GADAdLoader> initWithAdUnitIDRootViewControllerAdTypesOptions(
        const std::string& adUnitID, const std::shared_ptr<UIViewController>& rootViewController,
        const std::vector<std::string>& adTypes, const Array& options);
    ~GADAdLoader() override;
    std::string className() const override { return "GADAdLoader"; }

    std::shared_ptr<GADAdLoaderDelegate> delegate() const { return delegate_.lock(); }
    // Kept only when it adopts the interface of every configured kind;
    // otherwise the console says what it lacks and the previous one stays.
    void setDelegate(const std::shared_ptr<GADAdLoaderDelegate>& delegate);
    // A load made while the application is in the background is made once
    // it is active again, and ends then as any load does (an ad received, or
    // a failure with the usual codes and time limits); nothing is fetched
    // meanwhile. A loader let go of meanwhile loads nothing and is not kept.
    void loadRequest(const std::shared_ptr<GADRequest>& request);
    const std::string& adUnitID() const { return adUnitID_; }
    // Hides the slot's question of the same name on purpose: the slot asks
    // it through its delegate interface, answered below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Woverloaded-virtual"
    std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_.lock(); }
#pragma GCC diagnostic pop

    // GADSlotAdResponseDelegate: a native response goes to a preprocessor
    // (the slot ends it as valid, unrendered); a mediation response makes
    // the loader its ad's mediation delegate and keeps the slot's road.
    bool slotShouldProcessAdResponseError(const std::shared_ptr<GADSlot>& slot, const std::shared_ptr<GADAd>& ad,
                                          NSError* error) override;
    bool slotShouldProcessMediatedAdResponseError(const std::shared_ptr<GADSlot>& slot,
                                                  const std::shared_ptr<GADAd>& ad, NSError* error) override;
    // GADSlotAdLoadDelegate
    void slotFinishedLoadingAdContent(const std::shared_ptr<GADSlot>&) override {}
    void slotDidFailToLoadAdContentWithError(const std::shared_ptr<GADSlot>& slot, const NSError& error) override;

    // GADAdMediationDelegate
    std::string connectorClassForAd(const std::shared_ptr<GADAd>& ad) override;
    std::optional<std::shared_ptr<GADAdLoaderConfiguration>> adLoaderConfigurationForAd(
        const std::shared_ptr<GADAd>& ad) override;
    bool adProcessMediatedAdWithCompletionHandler(const std::shared_ptr<GADAd>& ad,
                                                  const std::shared_ptr<GADMediatedAd>& mediatedAd,
                                                  GADMediatedAdCompletionHandler completion) override;

    // Internal steps, open to the loader's tests.
    void handleFailedRequestWithRequestError(const std::optional<GADRequestError>& error);
    void loadAssetsForNativeAd(const std::shared_ptr<GADNativeAd>& ad);
    void nativeAdDidFinishLoadingAssets(const std::shared_ptr<GADNativeAd>& ad);
    void processMediatedNativeAdWithCompletionHandler(const std::shared_ptr<GADMediatedNativeAd>& mediatedNativeAd,
                                                      GADMediatedAdCompletionHandler completion);
    const std::shared_ptr<GADAdLoaderConfiguration>& adLoaderConfiguration() const { return adLoaderConfiguration_; }
    void setAdLoaderConfiguration(std::shared_ptr<GADAdLoaderConfiguration> configuration) {
        adLoaderConfiguration_ = std::move(configuration);
    }
    // Class name -> the request parameters that kind gave for the last load.
    Dictionary adClassRequestParameters();
    void setAdClassRequestParameters(const Dictionary& parameters);
    const std::shared_ptr<GADSlot>& slot() const { return slot_; }
    const std::vector<std::shared_ptr<GADAdPreprocessor>>& adPreprocessors() const { return adPreprocessors_; }
    const std::vector<std::shared_ptr<GADNativeAd>>& nativeAds() const { return nativeAds_; }

protected:
    // GADBannerSlotQuestions: the slot's questions about the placement.
    CGRect slotOwnerFrame() override;
    CGRect slotOwnerBounds() override { return slotOwnerFrame(); }
    std::shared_ptr<GADInAppPurchaseDelegate> slotOwnerInAppPurchaseDelegate() override { return nullptr; }
    std::shared_ptr<UIViewController> slotOwnerRootViewController() override { return rootViewController(); }

private:
    void preprocessorDidComplete(const GADAdPreprocessor* preprocessor, const Value& configuration,
                                 const std::shared_ptr<GADSlot>& slot);

    std::shared_ptr<GADSlot> slot_;
    dispatch_queue_t lockQueue_;
    Dictionary adClassRequestParameters_;
    std::weak_ptr<GADAdLoaderDelegate> delegate_;
    std::shared_ptr<GADAdLoaderConfiguration> adLoaderConfiguration_;
    std::string adUnitID_;
    std::weak_ptr<UIViewController> rootViewController_;
    std::vector<std::shared_ptr<GADAdPreprocessor>> adPreprocessors_;
    std::vector<std::shared_ptr<GADNativeAd>> nativeAds_;
};
