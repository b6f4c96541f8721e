#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/formats/GADInterstitialDelegate.h"
#include "ads/formats/GADRewardBasedVideoAdDelegate.h"
#include "ads/loading/GADAdFetcher.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/mediation/GADMRewardBasedVideoAdNetworkConnector.h"
#include "ads/mediation/GADMUtilities.h"
#include "platform/foundation/NSObject.h"

class GADAd;
class GADInterstitial;
class GADMConfig;
class GADRequest;
class NSTimer;
class UIViewController;

// The reward-based video ad: one per process (sharedInstance) that loads one
// ad at a time, says when it is ready, shows it full screen and reports the
// video's start and the reward the user earned. It has no slot: it asks the
// SDK-core page for the ad URL and fetches the response itself; a standard
// response is shown by a private interstitial that loads the fetched ad, and
// whose callbacks become reward-video callbacks. Main thread.
//
// Of the private interstitials, the one on screen keeps its delegate until it
// is dismissed, even when a newer ad has replaced it as current: its video
// start, reward and close still reach the publisher. Only an interstitial on
// screen may start a video or grant a reward, and only the current one
// reports load outcomes.
class GADRewardBasedVideoAd : public NSObject,
                              public GADSDKCoreControllerDelegate,
                              public GADAdFetcherDelegate,
                              public GADInterstitialDelegate,
                              public GADInterstitialAdClickDelegate,
                              public GADInterstitialRewardBasedVideoAdDelegate,
                              public GADMRewardBasedVideoAdConnectorDelegate {
public:
    // The process's one instance. Plain construction stays open for private
    // ones (the own-network adapter makes its own).
    static std::shared_ptr<GADRewardBasedVideoAd> sharedInstance();
    GADRewardBasedVideoAd() = default;
    ~GADRewardBasedVideoAd() override;
    std::string className() const override { return "GADRewardBasedVideoAd"; }

    // The reward-based video ad type number the SDK-core page knows.
    static constexpr long kRequestedAdType = 2;

    // --- Public ---
    // Ignored, with a console message, while a load is in progress; a ready
    // ad is discarded. Each argument may be none. A load that has not ended
    // after GADSDKCoreController::kAnswerTimeoutSeconds (a page that never
    // answers, a fetch or an interstitial that never ends) fails with code 5,
    // withdrawing what is still under way; a mediation document, once being
    // worked through, is bounded by its networks' time-outs instead. A load
    // has one outcome: nothing is reported once it has ended. A load made
    // while the application is in the background asks for its ad once the
    // application is active again (nothing is fetched meanwhile); an ad that
    // comes while it is away is received once it is back. The time limit
    // above runs from the load and bounds the wait.
    void loadRequestWithAdUnitIDUserID(const std::shared_ptr<GADRequest>& request,
                                       const std::optional<std::string>& adUnitID,
                                       const std::optional<std::string>& userID);
    bool isReady() const { return ready_; }
    // Only when ready, not loading and no showing is up, whether the private
    // interstitial's or a network's (the ad then stays ready for a present
    // after the close); silent otherwise.
    void presentFromRootViewController(const std::shared_ptr<UIViewController>& root);
    std::shared_ptr<GADRewardBasedVideoAdDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADRewardBasedVideoAdDelegate>& delegate) { delegate_ = delegate; }

    // --- Internal ---
    bool requestInProgress() const { return requestInProgress_; }
    const std::shared_ptr<GADRequest>& request() const { return request_; }
    const std::optional<std::string>& adUnitID() const { return adUnitID_; }
    const std::optional<std::string>& userID() const { return userID_; }
    const std::optional<std::string>& requestID() const { return requestID_; }
    const std::shared_ptr<GADAdFetcher>& adFetcher() const { return adFetcher_; }
    const std::shared_ptr<GADAd>& receivedAd() const { return receivedAd_; }
    // The private interstitial of the current standard ad.
    const std::shared_ptr<GADInterstitial>& interstitial() const { return interstitial_; }
    void fetchAdForRequestWithAdUnitIDUserID(const std::shared_ptr<GADRequest>& request,
                                             const std::optional<std::string>& adUnitID,
                                             const std::optional<std::string>& userID);
    void loadAd(const std::shared_ptr<GADAd>& ad);
    void loadInterstitialWithAd(const std::shared_ptr<GADAd>& ad);
    void loadInterstitialWithAdRequest(const std::shared_ptr<GADRequest>& request);
    // The two ends of a load (also those of the mediated road).
    void adLoadedSuccessfully();
    void failedToLoadAdWithError(const NSError& error);
    void loadTimedOut();

    // --- Mediation (the reward waterfall works these) ---
    void processMediationAd(const std::shared_ptr<GADAd>& ad);
    // The JSON object of a mediation response; nothing, with `error` set,
    // when the headers do not announce JSON or the body is not an object.
    std::optional<Dictionary> decodedJSONResponseFromAdError(const std::shared_ptr<GADAd>& ad, NSError* error);
    void presentMediatedRewardBasedVideoAdFromViewController(const std::shared_ptr<UIViewController>& root);
    // The connector whose ad is on screen, from its presentation to the end
    // of its showing (its close, or evidence that its screen is gone): a load
    // meanwhile leaves it this ad, and its reward still counts
    // (by the configuration it was shown with). One showing gives the
    // publisher one open, one close and at most one reward between present
    // and close, however often the network reports them.
    const std::shared_ptr<GADMRewardBasedVideoAdNetworkConnector>& presentingConnector() const {
        return presentingConnector_;
    }
    // Said by a connector when its network reports its ad opened or closed.
    void connectorDidOpenRewardBasedVideoAd(const GADMRewardConnectorPtr& connector);
    void connectorDidCloseRewardBasedVideoAd(const GADMRewardConnectorPtr& connector);
    const std::shared_ptr<GADMConfig>& mediationConfig() const { return mediationConfig_; }
    void setMediationConfig(std::shared_ptr<GADMConfig> c) { mediationConfig_ = std::move(c); }
    std::vector<std::shared_ptr<GADMRewardBasedVideoAdNetworkConnector>>& pendingAdRequestConnectors() {
        return pendingAdRequestConnectors_;
    }
    const std::shared_ptr<GADMRewardBasedVideoAdNetworkConnector>& requestingConnector() const {
        return requestingConnector_;
    }
    void setRequestingConnector(std::shared_ptr<GADMRewardBasedVideoAdNetworkConnector> c) {
        requestingConnector_ = std::move(c);
    }
    const std::shared_ptr<GADMRewardBasedVideoAdNetworkConnector>& receivedConnector() const {
        return receivedConnector_;
    }
    void setReceivedConnector(std::shared_ptr<GADMRewardBasedVideoAdNetworkConnector> c) {
        receivedConnector_ = std::move(c);
    }
    // Adapter class name -> start of its set-up, in milliseconds.
    std::map<std::string, double>& pendingSetUpConnectorsTimestamp() { return pendingSetUpConnectorsTimestamp_; }
    // Adapter class name -> connector set up for it; kept across loads.
    std::map<std::string, std::shared_ptr<GADMRewardBasedVideoAdNetworkConnector>>& connectors() {
        return connectors_;
    }

    void setUpAdapters();
    // Set-ups that have run longer than the new configuration's network
    // time-out are given up.
    void removeStaleConnectors();
    void buildPendingAdRequestConnectorsList();
    void makeNextAdRequest();
    void requestAdFromConnector(const GADMRewardConnectorPtr& connector);
    void pingNoFillURLs();
    void pingClickURLs();
    void pingImpressionURLs();
    // Raised at every connector asked: a time-out check of an earlier ask
    // does nothing.
    std::uint64_t adRequestGeneration() const { return adRequestGeneration_; }

    // --- GADMRewardBasedVideoAdConnectorDelegate ---
    void connectorDidSetUpRewardBasedVideoAd(const GADMRewardConnectorPtr& connector) override;
    void connectorDidFailToSetUpRewardBasedVideoAdWithError(const GADMRewardConnectorPtr& connector,
                                                            const NSError& error) override;
    void connectorDidReceiveRewardBasedVideoAd(const GADMRewardConnectorPtr& connector) override;
    void connectorDidFailToReceiveRewardBasedVideoAdWithError(const GADMRewardConnectorPtr& connector,
                                                              const NSError& error) override;
    void connectorDidReceiveClick(const GADMRewardConnectorPtr& connector) override;
    void connectorDidRewardUserWithReward(const GADMRewardConnectorPtr& connector,
                                          const std::shared_ptr<GADAdReward>& reward) override;

    // --- GADSDKCoreControllerDelegate ---
    std::optional<Dictionary> requestParameters() override;
    long requestedAdType() override { return kRequestedAdType; }
    // No timing report follows a reward ad's request.
    long CSIIdentifier() override { return -1; }
    void setRequestID(const std::string& requestID) override { requestID_ = requestID; }
    void loadAdURLWithParameters(const Dictionary& parameters) override;
    void loadAdHeaders(const std::shared_ptr<GADAd>& ad, const std::optional<Dictionary>& headers) override;
    void invalidJavaScriptRequest() override;
    void failedJavaScriptFile() override;

    // --- GADAdFetcherDelegate ---
    void adFetcherDidFetchAd(const std::shared_ptr<GADAdFetcher>& fetcher, const std::shared_ptr<GADAd>& ad) override;
    void adFetcherDidFailToFetchAdWithErrorResponseCode(const std::shared_ptr<GADAdFetcher>& fetcher,
                                                        const std::shared_ptr<GADAd>& ad, const NSError& error,
                                                        unsigned long responseCode) override;

    // --- The private interstitial's delegate ---
    bool interstitialDidReceiveAd(const std::shared_ptr<GADInterstitial>&) override;
    bool interstitialDidFailToReceiveAdWithError(const std::shared_ptr<GADInterstitial>&,
                                                 const GADRequestError& error) override;
    bool interstitialWillPresentScreen(const std::shared_ptr<GADInterstitial>&) override;
    bool interstitialWillDismissScreen(const std::shared_ptr<GADInterstitial>&) override { return true; }
    bool interstitialDidDismissScreen(const std::shared_ptr<GADInterstitial>&) override;
    bool interstitialWillLeaveApplication(const std::shared_ptr<GADInterstitial>&) override;
    bool interstitialDidReceiveAdClick(const std::shared_ptr<GADInterstitial>&) override;
    void interstitialDidStartPlayingRewardBasedVideoAd(const std::shared_ptr<GADInterstitial>&) override;
    void interstitialDidRewardUserWithReward(const std::shared_ptr<GADInterstitial>&,
                                             const std::shared_ptr<GADAdReward>& reward) override;

private:
    std::shared_ptr<GADRewardBasedVideoAd> selfPtr() { return self<GADRewardBasedVideoAd>(); }
    // The interstitial is the one on screen now.
    bool isShown(const std::shared_ptr<GADInterstitial>& interstitial) const;
    void startFetch(const std::function<bool(GADAdFetcher&, NSError*)>& start);
    void disarmLoadTimeout();
    // The connector may report the ask under way; otherwise its report is
    // ignored and it is given up.
    bool isReportOfAskUnderWay(const GADMRewardConnectorPtr& connector);
    // Its adapter is told once to stop, and the class leaves the kept
    // connectors; never the connector of the ad ready or on screen.
    void giveUpConnectorOfEndedAsk(const GADMRewardConnectorPtr& connector);
    // The mediated showing is over: the network's reports for it are heard
    // no more, and the publisher hears its close when it heard its open.
    void endMediatedShowing(bool tellClose);
    // The watch of a mediated showing that its network does not end itself.
    void presentedNetworkDidNotOpen();
    void checkPresentedNetworkScreen();
    void stopWatchingMediatedShowing();

    std::shared_ptr<GADInterstitial> interstitial_;
    // The private interstitial on screen, from its presentation to its
    // dismissal; it may no longer be the current one.
    std::shared_ptr<GADInterstitial> shownInterstitial_;
    bool ready_ = false;
    bool requestInProgress_ = false;
    std::weak_ptr<GADRewardBasedVideoAdDelegate> delegate_;
    std::shared_ptr<GADRequest> request_;
    std::optional<std::string> adUnitID_;
    std::optional<std::string> userID_;
    std::optional<std::string> requestID_;
    std::shared_ptr<GADAdFetcher> adFetcher_;
    std::shared_ptr<GADMConfig> mediationConfig_;
    std::vector<std::shared_ptr<GADMRewardBasedVideoAdNetworkConnector>> pendingAdRequestConnectors_;
    std::shared_ptr<GADMRewardBasedVideoAdNetworkConnector> requestingConnector_;
    std::shared_ptr<GADMRewardBasedVideoAdNetworkConnector> receivedConnector_;
    std::shared_ptr<GADMRewardBasedVideoAdNetworkConnector> presentingConnector_;
    std::shared_ptr<GADMConfig> presentingMediationConfig_;
    bool presentingOpened_ = false;
    bool presentingRewarded_ = false;
    // Where the network was asked to present, and its screen there once open.
    std::weak_ptr<UIViewController> presentingRoot_;
    GADMScreenWatch presentingScreenWatch_;
    std::shared_ptr<NSTimer> presentingWatchTimer_;
    std::map<std::string, double> pendingSetUpConnectorsTimestamp_;
    std::map<std::string, std::shared_ptr<GADMRewardBasedVideoAdNetworkConnector>> connectors_;
    std::shared_ptr<GADAd> receivedAd_;
    std::shared_ptr<NSTimer> loadTimeoutTimer_;
    // Owns the wait of a load made while the application is away: its ask
    // goes out once the application is back.
    std::shared_ptr<NSObject> fetchOnReturn_;
    std::uint64_t adRequestGeneration_ = 0;
};
