#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ads/mediation/GADMConnectorDelegate.h"
#include "platform/foundation/NSObject.h"

class GADAdType;
class GADCSITimeRecorder;
class GADMAdNetworkConfig;
class GADMAdNetworkConnector;
class GADMConfig;
class GADSlot;
class NSTimer;
class UIViewController;

// The mediation waterfall of one slot: it asks the configuration's ad
// networks one at a time, each through a connector of the class the ad's
// format object names and under a per-network time-out, until one delivers;
// when none does it pings no-fill and fails the slot. Main thread only
// (a request from elsewhere re-queues itself on the main queue).
class GADMAdManager : public NSObject, public GADMConnectorDelegate {
public:
    GADMAdManager();
    ~GADMAdManager() override;
    std::string className() const override { return "GADMAdManager"; }

    std::shared_ptr<GADSlot> slot() const { return slot_.lock(); }
    void setSlot(const std::shared_ptr<GADSlot>& slot) { slot_ = slot; }

    // GADMSlotDelegate
    void mediateForAdTypeConfig(const std::shared_ptr<GADAdType>& type, const std::shared_ptr<GADMConfig>& config);
    // Resizes the shown banner when its adapter can.
    bool changeAdTypeTo(const std::shared_ptr<GADAdType>& type);
    // Asks the received network's adapter to present; false when there is
    // no network to ask.
    bool presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root);

    // Stops every network: sent by the slot at each new load, cancelled load
    // and release. Runs on the main thread (at once when already there). A
    // network whose screen is up is only cut loose from the load: it stays
    // attached, its load reports ignored, until its screen goes.
    void cancel();
    // The connector's screen has gone: one cut loose from its load is let go.
    void connectorShowingDidEnd(const std::shared_ptr<GADMAdNetworkConnector>& connector);
    void cancelPendingActions();
    void makeAdRequest();
    std::shared_ptr<GADMAdNetworkConfig> dequeueAdNetworkConfig();
    void reportNoFill();
    void notifyDelegateOfFailureToReceiveWithError(const NSError& error);
    void resetRequestingState();
    void adNetworkTimeoutHandler(const std::shared_ptr<GADMAdNetworkConnector>& connector);
    bool shouldProcessResponseFromConnector(const std::shared_ptr<GADMAdNetworkConnector>& connector);
    void updateAdapterTimingsForError(const NSError& error);
    void startCSITiming();
    void endCSITimingWithSucceededAdapter(const std::optional<std::string>& adapterClassName);
    void endCSITimingWithFailedAdapter(const std::optional<std::string>& adapterClassName);

    // GADMConnectorDelegate
    void adRequestReturnsFromConnectorWithView(const std::shared_ptr<GADMAdNetworkConnector>& connector,
                                               const std::shared_ptr<UIView>& view) override;
    void adRequestReturnsFromConnectorWithInterstitial(const std::shared_ptr<GADMAdNetworkConnector>& connector,
                                                       const std::shared_ptr<NSObject>& interstitial) override;
    void adRequestReturnsFromConnectorWithMediatedAd(const std::shared_ptr<GADMAdNetworkConnector>& connector,
                                                     const std::shared_ptr<GADMediatedAd>& ad) override;
    void adRequestFailedFromConnectorWithError(const std::shared_ptr<GADMAdNetworkConnector>& connector,
                                               const NSError& error) override;

    const std::shared_ptr<GADAdType>& adType() const { return adType_; }
    const std::shared_ptr<GADMConfig>& config() const { return config_; }
    const std::shared_ptr<GADMAdNetworkConnector>& requestingConnector() const { return requestingConnector_; }
    const std::shared_ptr<GADMAdNetworkConnector>& receivedConnector() const { return receivedConnector_; }
    bool requestInProgress() const { return requestInProgress_; }
    std::int32_t pendingActionGroup() const { return pendingActionGroup_; }
    const std::shared_ptr<NSTimer>& adNetworkTimeoutTimer() const { return adNetworkTimeoutTimer_; }
    const std::vector<std::string>& failedAdapterNamesAndDurations() const { return failedAdapterNamesAndDurations_; }

private:
    std::shared_ptr<GADMAdManager> me() { return self<GADMAdManager>(); }
    void stopTimeoutTimer();
    // The waterfall ends without an ad: no-fill ping, then the slot fails.
    void endWithNoFill(long code);
    // The connector leaves this manager; a pending action of it is void.
    void detach(const std::shared_ptr<GADMAdNetworkConnector>& connector, bool cancelWhenAttached);
    void endAdapterTiming(std::int32_t exitCode);
    void showReceivedAd();
    // The network being asked is given up: told to stop before the next is asked.
    void giveUpRequestingConnector();
    bool isCutLoose(const std::shared_ptr<GADMAdNetworkConnector>& connector) const;

    std::deque<std::shared_ptr<GADMAdNetworkConfig>> adNetworkConfigQueue_;
    std::int32_t pendingActionGroup_ = 0;
    std::vector<std::string> failedAdapterNamesAndDurations_;
    std::shared_ptr<GADCSITimeRecorder> timeRecorder_;
    bool requestInProgress_ = false;
    std::shared_ptr<GADMConfig> config_;
    std::shared_ptr<GADAdType> adType_;
    std::shared_ptr<GADMAdNetworkConnector> requestingConnector_;
    std::shared_ptr<GADMAdNetworkConnector> receivedConnector_;
    // Connectors cancelled while their screen was up, kept until it goes.
    std::vector<std::shared_ptr<GADMAdNetworkConnector>> showingConnectors_;
    std::weak_ptr<GADSlot> slot_;
    std::shared_ptr<NSTimer> adNetworkTimeoutTimer_;
};
