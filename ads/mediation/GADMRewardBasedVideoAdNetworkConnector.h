#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "platform/foundation/NSObject.h"

class GADAdReward;
class GADMAdNetworkConfig;
class GADMConfig;
class GADRequest;
class GADRewardBasedVideoAd;

using GADMRewardAdapterPtr = std::shared_ptr<GADMRewardBasedVideoAdNetworkAdapter>;

// What the reward connector offers its adapter: the adapter reports with
// itself as first argument.
class GADMRewardBasedVideoAdNetworkConnectorInterface : public virtual GADMediationAdRequest {
public:
    virtual void adapterDidSetUpRewardBasedVideoAd(const GADMRewardAdapterPtr& adapter) = 0;
    virtual void adapterDidFailToSetUpRewardBasedVideoAdWithError(const GADMRewardAdapterPtr& adapter,
                                                                  const NSError& error) = 0;
    virtual void adapterDidGetAdClick(const GADMRewardAdapterPtr& adapter) = 0;
    virtual void adapterDidReceiveRewardBasedVideoAd(const GADMRewardAdapterPtr& adapter) = 0;
    virtual void adapterDidOpenRewardBasedVideoAd(const GADMRewardAdapterPtr& adapter) = 0;
    virtual void adapterDidStartPlayingRewardBasedVideoAd(const GADMRewardAdapterPtr& adapter) = 0;
    virtual void adapterDidCloseRewardBasedVideoAd(const GADMRewardAdapterPtr& adapter) = 0;
    virtual void adapterDidRewardUserWithReward(const GADMRewardAdapterPtr& adapter,
                                                const std::shared_ptr<GADAdReward>& reward) = 0;
    virtual void adapterWillLeaveApplication(const GADMRewardAdapterPtr& adapter) = 0;
    virtual void adapterDidFailToLoadRewardBasedVideoAdWithError(const GADMRewardAdapterPtr& adapter,
                                                                 const NSError& error) = 0;
};

class GADMRewardBasedVideoAdNetworkConnector;
using GADMRewardConnectorPtr = std::shared_ptr<GADMRewardBasedVideoAdNetworkConnector>;

// What a reward connector tells the reward ad that runs its waterfall.
class GADMRewardBasedVideoAdConnectorDelegate {
public:
    virtual ~GADMRewardBasedVideoAdConnectorDelegate() = default;
    virtual void connectorDidSetUpRewardBasedVideoAd(const GADMRewardConnectorPtr& connector) = 0;
    virtual void connectorDidFailToSetUpRewardBasedVideoAdWithError(const GADMRewardConnectorPtr& connector,
                                                                    const NSError& error) = 0;
    virtual void connectorDidReceiveRewardBasedVideoAd(const GADMRewardConnectorPtr& connector) = 0;
    virtual void connectorDidFailToReceiveRewardBasedVideoAdWithError(const GADMRewardConnectorPtr& connector,
                                                                      const NSError& error) = 0;
    virtual void connectorDidReceiveClick(const GADMRewardConnectorPtr& connector) = 0;
    // The delegate sends the connector's rewarded-user ping for a reward it
    // counts (one per showing).
    virtual void connectorDidRewardUserWithReward(const GADMRewardConnectorPtr& connector,
                                                  const std::shared_ptr<GADAdReward>& reward) = 0;
};

// Stands between the reward ad's waterfall and one reward-based video
// adapter class. Kept by the reward ad across loads (one per adapter class),
// so it is given each load's entry and request anew. Main thread only.
class GADMRewardBasedVideoAdNetworkConnector : public NSObject,
                                               public GADMRewardBasedVideoAdNetworkConnectorInterface,
                                               public GADMediationAdRequestInternal {
public:
    GADMRewardBasedVideoAdNetworkConnector() = default;
    ~GADMRewardBasedVideoAdNetworkConnector() override;
    std::string className() const override { return "GADMRewardBasedVideoAdNetworkConnector"; }

    // Ignored when the connector already has an entry of another adapter class.
    void setAdNetworkConfig(const std::shared_ptr<GADMAdNetworkConfig>& config);
    // Makes the adapter the first time; sends setUpWithUserID: at every call.
    void setUpAdapterWithUserID(const std::optional<std::string>& userID);
    void requestRewardBasedVideoAd();
    // False when there was no adapter to ask or it threw.
    bool presentRewardBasedVideoAdFromRootViewController(const std::shared_ptr<UIViewController>& root);
    void askAdapterToStopBeingDelegate();

    void pingURLsDefaultTemplate(const std::optional<Array>& templates, const std::optional<std::string>& defaultTemplate);
    void pingClickURLs();
    void pingImpressionURLs();
    void pingVideoStartPlayingURLs();
    void pingRewardedUserURLs();

    // Properties.
    const GADMRewardAdapterPtr& adapter() const { return adapter_; }
    const Dictionary& networkData() const { return networkData_; }
    bool isLocationShared() const { return isLocationShared_; }
    const std::shared_ptr<GADMConfig>& mediationConfig() const { return mediationConfig_; }
    void setMediationConfig(std::shared_ptr<GADMConfig> config) { mediationConfig_ = std::move(config); }
    const std::shared_ptr<GADMAdNetworkConfig>& adNetworkConfig() const { return adNetworkConfig_; }
    std::shared_ptr<GADRewardBasedVideoAd> rewardBasedVideoAd() const { return rewardBasedVideoAd_.lock(); }
    void setRewardBasedVideoAd(const std::shared_ptr<GADRewardBasedVideoAd>& ad) { rewardBasedVideoAd_ = ad; }
    std::shared_ptr<GADMRewardBasedVideoAdConnectorDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADMRewardBasedVideoAdConnectorDelegate>& d) { delegate_ = d; }
    const std::shared_ptr<GADRequest>& request() const { return request_; }
    // A copy: the publisher's later changes do not reach an adapter mid-load.
    void setRequest(const std::shared_ptr<GADRequest>& request);

    // GADMediationAdRequest
    std::optional<std::string> publisherId() override;
    Dictionary credentials() override { return networkData_; }
    bool testMode() override;
    std::shared_ptr<NSObject> networkExtras() override;
    std::optional<bool> childDirectedTreatment() override;
    long userGender() override;
    std::optional<Date> userBirthday() override;
    bool userHasLocation() override;
    float userLatitude() override;
    float userLongitude() override;
    float userLocationAccuracyInMeters() override;
    std::optional<std::string> userLocationDescription() override;
    std::optional<Array> userKeywords() override;
    // GADMediationAdRequestInternal
    std::optional<Dictionary> inlineAd() override;
    std::optional<Dictionary> extras() override;
    std::optional<Array> adapterNames() override;
    std::optional<std::string> currentAdapterName() override;
    std::optional<std::string> userRequestAgent() override;

    // GADMRewardBasedVideoAdNetworkConnectorInterface (whichever adapter reports)
    void adapterDidSetUpRewardBasedVideoAd(const GADMRewardAdapterPtr& adapter) override;
    void adapterDidFailToSetUpRewardBasedVideoAdWithError(const GADMRewardAdapterPtr& adapter,
                                                          const NSError& error) override;
    void adapterDidGetAdClick(const GADMRewardAdapterPtr& adapter) override;
    void adapterDidReceiveRewardBasedVideoAd(const GADMRewardAdapterPtr& adapter) override;
    void adapterDidOpenRewardBasedVideoAd(const GADMRewardAdapterPtr& adapter) override;
    void adapterDidStartPlayingRewardBasedVideoAd(const GADMRewardAdapterPtr& adapter) override;
    void adapterDidCloseRewardBasedVideoAd(const GADMRewardAdapterPtr& adapter) override;
    void adapterDidRewardUserWithReward(const GADMRewardAdapterPtr& adapter,
                                        const std::shared_ptr<GADAdReward>& reward) override;
    void adapterWillLeaveApplication(const GADMRewardAdapterPtr& adapter) override;
    void adapterDidFailToLoadRewardBasedVideoAdWithError(const GADMRewardAdapterPtr& adapter,
                                                         const NSError& error) override;

private:
    GADMRewardConnectorPtr me() { return self<GADMRewardBasedVideoAdNetworkConnector>(); }
    // The reward ad, while the ad on its screen is this network's.
    std::shared_ptr<GADRewardBasedVideoAd> showingAd();
    void failSetUp(long code, const std::string& message);
    // Adapters may report from any queue; the waterfall and the publisher's
    // delegate hear them on the main thread.
    void relayOnMainThread(std::function<void(GADMRewardBasedVideoAdNetworkConnector&)> relay);

    GADMRewardAdapterPtr adapter_;
    Dictionary networkData_;
    bool isLocationShared_ = false;
    std::shared_ptr<GADMConfig> mediationConfig_;
    std::shared_ptr<GADMAdNetworkConfig> adNetworkConfig_;
    std::weak_ptr<GADRewardBasedVideoAd> rewardBasedVideoAd_;
    std::weak_ptr<GADMRewardBasedVideoAdConnectorDelegate> delegate_;
    std::shared_ptr<GADRequest> request_;
    // Once given up, the adapter hears stopBeingDelegate once, not again at release.
    bool toldToStop_ = false;
};
