#include "ads/formats/GADRewardBasedVideoAd.h"

#include <algorithm>

#include "ads/display/GADAdReward.h"
#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/NSTimer+GADWeakTargetAdditions.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADAdType.h"
#include "ads/loading/GADClickTrackerCollection.h"
#include "ads/mediation/GADMConfig.h"
#include "ads/mediation/GADMUtilities.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/uikit/UIViewController.h"

// The reward waterfall: every set-up of a response starts at once, then the
// connectors are asked one at a time in configuration order, each bounded by
// the network time-out. Set-up connectors are kept from load to load, one
// per adapter class. Once a document is being worked through, those bounded
// time-outs end the load, not the reward ad's own deadline: that one would
// cut a long waterfall short, or end the load while a network still answers.

namespace {

const char* const kInvalidMediationResponse = "Invalid server response.";

NSError rewardMediationError(long code, const char* message) {
    return GADRequestError::errorWithCodeCustomMessage(code, message).error();
}

}  // namespace

std::optional<Dictionary> GADRewardBasedVideoAd::decodedJSONResponseFromAdError(const std::shared_ptr<GADAd>& ad,
                                                                                NSError* error) {
    const Dictionary headers = ad && ad->responseHeaders() ? *ad->responseHeaders() : Dictionary{};
    auto mediation = headers.find("x-zize-mediation");
    auto type = headers.find("content-type");
    const bool announced = mediation != headers.end() && mediation->second.boolValue() && type != headers.end() &&
                           type->second.string() && type->second.string()->rfind("application/json", 0) == 0;
    if (!announced) {
        if (error) *error = rewardMediationError(GADRequestErrorCodeInvalidResponse, kInvalidMediationResponse);
        return std::nullopt;
    }
    const std::string body = ad->adHTML().value_or("");
    NSError decodeError;
    auto json = NSJSONSerialization::JSONObjectWithData(Data(body.begin(), body.end()), 0, &decodeError);
    if (!json) {
        if (error) *error = rewardMediationError(GADRequestErrorCodeInvalidMediationResponse, kInvalidMediationResponse);
        return std::nullopt;
    }
    if (!json->dictionary()) {
        if (error) *error = rewardMediationError(GADRequestErrorCodeInvalidResponse, kInvalidMediationResponse);
        return std::nullopt;
    }
    return *json->dictionary();
}

namespace {

double rewardNetworkTimeout(const std::shared_ptr<GADMConfig>& config) {
    const double seconds = config ? config->adNetworkTimeout() : 10.0;
    return std::clamp(seconds, 0.0, GADMConfig::kMaxAdNetworkTimeout);
}

double nowInMilliseconds() { return GADAbsoluteTime::absoluteTimeInMilliseconds().doubleValue(); }

std::optional<std::string> rewardAdapterClassOf(const GADMRewardConnectorPtr& connector) {
    return connector && connector->adNetworkConfig() ? connector->adNetworkConfig()->adapterClass() : std::nullopt;
}

}  // namespace

void GADRewardBasedVideoAd::processMediationAd(const std::shared_ptr<GADAd>& ad) {
    NSError error;
    auto json = decodedJSONResponseFromAdError(ad, &error);
    if (!json) {
        failedToLoadAdWithError(error);
        return;
    }
    NSError parseError;
    mediationConfig_ = GADMConfig::initWithAppKeyConfigDict(std::nullopt, Value(*json), &parseError);
    if (!mediationConfig_) {
        failedToLoadAdWithError(parseError);
        return;
    }
    if (!mediationConfig_->adType() || !mediationConfig_->adType()->isInterstitial()) {
        failedToLoadAdWithError(rewardMediationError(GADRequestErrorCodeInvalidMediationResponse,
                                                     "Invalid mediation adtype returned."));
        return;
    }
    disarmLoadTimeout();
    setUpAdapters();
    buildPendingAdRequestConnectorsList();
    makeNextAdRequest();
}

void GADRewardBasedVideoAd::removeStaleConnectors() {
    const double limit = rewardNetworkTimeout(mediationConfig_) * 1000;
    const double now = nowInMilliseconds();
    for (auto it = pendingSetUpConnectorsTimestamp_.begin(); it != pendingSetUpConnectorsTimestamp_.end();) {
        if (now - it->second <= limit) {
            ++it;
            continue;
        }
        if (auto found = connectors_.find(it->first); found != connectors_.end()) {
            found->second->askAdapterToStopBeingDelegate();
            found->second->setDelegate(nullptr);
            connectors_.erase(found);
        }
        it = pendingSetUpConnectorsTimestamp_.erase(it);
    }
}

void GADRewardBasedVideoAd::setUpAdapters() {
    auto keep = selfPtr();
    removeStaleConnectors();
    if (!mediationConfig_) return;
    // Copied: a set-up that fails at once changes the dictionaries.
    const auto entries = mediationConfig_->adNetworkConfigs();
    for (const auto& entry : entries) {
        const std::optional<std::string>& name = entry ? entry->adapterClass() : std::nullopt;
        if (!name || connectors_.count(*name)) continue;
        auto connector = std::make_shared<GADMRewardBasedVideoAdNetworkConnector>();
        connector->setAdNetworkConfig(entry);
        connector->setMediationConfig(mediationConfig_);
        connector->setDelegate(keep);
        connectors_[*name] = connector;
        pendingSetUpConnectorsTimestamp_[*name] = nowInMilliseconds();
        connector->setRequest(request_);
        connector->setUpAdapterWithUserID(userID_);
    }
}

void GADRewardBasedVideoAd::buildPendingAdRequestConnectorsList() {
    pendingAdRequestConnectors_.clear();
    if (!mediationConfig_) return;
    for (const auto& entry : mediationConfig_->adNetworkConfigs()) {
        const std::optional<std::string>& name = entry ? entry->adapterClass() : std::nullopt;
        if (!name) continue;
        if (auto found = connectors_.find(*name); found != connectors_.end())
            pendingAdRequestConnectors_.push_back(found->second);
    }
}

void GADRewardBasedVideoAd::makeNextAdRequest() {
    auto keep = selfPtr();
    // The connector whose ad is on screen keeps this ad until its close.
    if (receivedConnector_ && receivedConnector_ != presentingConnector_) receivedConnector_->setRewardBasedVideoAd(nullptr);
    receivedConnector_ = nullptr;
    GADMRewardConnectorPtr next;
    while (!next && !pendingAdRequestConnectors_.empty()) {
        next = pendingAdRequestConnectors_.front();
        pendingAdRequestConnectors_.erase(pendingAdRequestConnectors_.begin());
        // A connector whose set-up failed has left the dictionary: it has no
        // adapter ready to ask.
        const auto name = rewardAdapterClassOf(next);
        auto found = name ? connectors_.find(*name) : connectors_.end();
        if (found == connectors_.end() || found->second != next) next = nullptr;
        // The network whose ad is on screen is not asked to load over its
        // own showing.
        if (next && next == presentingConnector_) next = nullptr;
    }
    if (!next) {
        requestingConnector_ = nullptr;
        pingNoFillURLs();
        failedToLoadAdWithError(
            rewardMediationError(GADRequestErrorCodeMediationNoFill, "No ad returned from any ad server."));
        return;
    }
    requestingConnector_ = next;
    const std::uint64_t generation = ++adRequestGeneration_;
    std::weak_ptr<GADRewardBasedVideoAd> weak = keep;
    std::weak_ptr<GADMRewardBasedVideoAdNetworkConnector> weakConnector = next;
    dispatch_after(rewardNetworkTimeout(mediationConfig_), dispatch_get_main_queue(), [weak, weakConnector, generation] {
        auto self = weak.lock();
        auto connector = weakConnector.lock();
        // Only the check of this very ask: the same connector may be asked
        // again (kept for a later load, or listed twice).
        if (!self || !connector || self->adRequestGeneration_ != generation || connector != self->requestingConnector_)
            return;
        self->connectorDidFailToReceiveRewardBasedVideoAdWithError(
            connector, rewardMediationError(GADRequestErrorCodeTimeout,
                                            stringWithFormat("Ad request from adapter %@ timed out.",
                                                             rewardAdapterClassOf(connector))
                                                .c_str()));
    });
    const auto name = rewardAdapterClassOf(next);
    if (name && !pendingSetUpConnectorsTimestamp_.count(*name)) requestAdFromConnector(next);
}

void GADRewardBasedVideoAd::giveUpConnectorOfEndedAsk(const GADMRewardConnectorPtr& connector) {
    // The connector of the ad that is ready or on screen still has that ad to
    // report on.
    if (!connector || connector == receivedConnector_ || connector == presentingConnector_) return;
    connector->askAdapterToStopBeingDelegate();
    connector->setDelegate(nullptr);
    // Told to stop, its adapter answers no later ask: a later document sets
    // the class up anew.
    const auto name = rewardAdapterClassOf(connector);
    auto found = name ? connectors_.find(*name) : connectors_.end();
    if (found == connectors_.end() || found->second != connector) return;
    connectors_.erase(found);
    pendingSetUpConnectorsTimestamp_.erase(*name);
}

void GADRewardBasedVideoAd::requestAdFromConnector(const GADMRewardConnectorPtr& connector) {
    if (!connector) return;
    connector->setRequest(request_);
    connector->setMediationConfig(mediationConfig_);
    if (mediationConfig_)
        for (const auto& entry : mediationConfig_->adNetworkConfigs()) {
            const std::optional<std::string>& name = entry ? entry->adapterClass() : std::nullopt;
            auto found = name ? connectors_.find(*name) : connectors_.end();
            if (found != connectors_.end() && found->second == connector) {
                connector->setAdNetworkConfig(entry);
                break;
            }
        }
    connector->requestRewardBasedVideoAd();
}

// --- The connectors' reports ---

void GADRewardBasedVideoAd::connectorDidSetUpRewardBasedVideoAd(const GADMRewardConnectorPtr& connector) {
    if (const auto name = rewardAdapterClassOf(connector)) pendingSetUpConnectorsTimestamp_.erase(*name);
    if (connector && connector == requestingConnector_) requestAdFromConnector(connector);
}

void GADRewardBasedVideoAd::connectorDidFailToSetUpRewardBasedVideoAdWithError(const GADMRewardConnectorPtr& connector,
                                                                               const NSError&) {
    auto keep = selfPtr();
    if (const auto name = rewardAdapterClassOf(connector)) {
        pendingSetUpConnectorsTimestamp_.erase(*name);
        if (auto found = connectors_.find(*name); found != connectors_.end() && found->second == connector)
            connectors_.erase(found);
    }
    if (connector && connector == requestingConnector_) {
        requestingConnector_ = nullptr;
        makeNextAdRequest();
    }
}

// A load outcome counts only from the connector being asked, while the load
// is in progress; any other (after its time-out, after the load ended, or
// before its turn) is ignored and its adapter told to stop.
bool GADRewardBasedVideoAd::isReportOfAskUnderWay(const GADMRewardConnectorPtr& connector) {
    if (!connector) return false;
    if (requestInProgress_ && !receivedConnector_ && connector == requestingConnector_) return true;
    giveUpConnectorOfEndedAsk(connector);
    return false;
}

void GADRewardBasedVideoAd::connectorDidReceiveRewardBasedVideoAd(const GADMRewardConnectorPtr& connector) {
    auto keep = selfPtr();
    if (!isReportOfAskUnderWay(connector)) return;
    receivedConnector_ = connector;
    requestingConnector_ = nullptr;
    pendingAdRequestConnectors_.clear();
    adLoadedSuccessfully();
}

void GADRewardBasedVideoAd::connectorDidFailToReceiveRewardBasedVideoAdWithError(
    const GADMRewardConnectorPtr& connector, const NSError&) {
    auto keep = selfPtr();
    if (!isReportOfAskUnderWay(connector)) return;
    requestingConnector_ = nullptr;
    makeNextAdRequest();
}

void GADRewardBasedVideoAd::connectorDidReceiveClick(const GADMRewardConnectorPtr&) { pingClickURLs(); }

void GADRewardBasedVideoAd::connectorDidRewardUserWithReward(const GADMRewardConnectorPtr& connector,
                                                             const std::shared_ptr<GADAdReward>& reward) {
    // A reward is for an ad the user saw: only while its showing is up, and
    // once in it, as the library's own reward ads grant.
    if (!connector || connector != presentingConnector_ || presentingRewarded_) return;
    presentingRewarded_ = true;
    auto keep = selfPtr();
    connector->pingRewardedUserURLs();
    auto d = delegate();
    if (!d) return;
    const std::shared_ptr<GADMConfig> config = presentingMediationConfig_;
    // The configuration's reward overrides the network's only when it is a
    // valid one; a reward of none never reaches the publisher.
    std::shared_ptr<GADAdReward> given;
    const bool configured = config && config->rewards() && !config->rewards()->empty();
    if (configured) given = GADAdReward::initWithRewardDictionary(config->rewards()->front());
    if (!given) given = reward;
    if (!given) {
        GADLogger::sharedInstance()->logPublicMessage(
            configured ? "The mediation reward is not valid and the ad network gave none: no reward is reported."
                       : "The ad network gave no reward: no reward is reported.");
        return;
    }
    d->rewardBasedVideoAdDidRewardUserWithReward(keep, given);
}

// --- Presenting and pings ---

void GADRewardBasedVideoAd::presentMediatedRewardBasedVideoAdFromViewController(
    const std::shared_ptr<UIViewController>& root) {
    auto connector = receivedConnector_;
    if (!connector) return;
    auto keep = selfPtr();
    pingImpressionURLs();
    stopWatchingMediatedShowing();
    presentingConnector_ = connector;
    presentingMediationConfig_ = mediationConfig_;
    presentingOpened_ = false;
    presentingRewarded_ = false;
    presentingRoot_ = root;
    // Armed before the network is asked: it may open from inside the ask.
    std::weak_ptr<GADRewardBasedVideoAd> weak = keep;
    presentingWatchTimer_ = gad_scheduledTimerWithTimeInterval(kGADMScreenWaitSeconds, false, 0, [weak](NSTimer&) {
        if (auto ad = weak.lock()) ad->presentedNetworkDidNotOpen();
    });
    connector->setRewardBasedVideoAd(keep);
    // An adapter that threw was still asked, so the ad is spent. Unless it
    // opened first its showing ends now: nothing else would end it.
    const bool ran = connector->presentRewardBasedVideoAdFromRootViewController(root);
    if (!ran && connector == presentingConnector_ && !presentingOpened_) endMediatedShowing(false);
}

// A showing runs from the present to the network's close; the network's
// open and close count once in it, whatever it repeats.
void GADRewardBasedVideoAd::connectorDidOpenRewardBasedVideoAd(const GADMRewardConnectorPtr& connector) {
    if (!connector || connector != presentingConnector_ || presentingOpened_) return;
    presentingOpened_ = true;
    auto keep = selfPtr();
    stopWatchingMediatedShowing();
    presentingScreenWatch_ = GADMScreenWatch(presentingRoot_.lock());
    std::weak_ptr<GADRewardBasedVideoAd> weak = keep;
    presentingWatchTimer_ = gad_scheduledTimerWithTimeInterval(kGADMScreenCheckSeconds, true, 0, [weak](NSTimer&) {
        if (auto ad = weak.lock()) ad->checkPresentedNetworkScreen();
    });
    if (auto d = delegate()) d->rewardBasedVideoAdDidOpen(keep);
}

void GADRewardBasedVideoAd::connectorDidCloseRewardBasedVideoAd(const GADMRewardConnectorPtr& connector) {
    if (!connector || connector != presentingConnector_) return;
    endMediatedShowing(true);
}

void GADRewardBasedVideoAd::endMediatedShowing(bool tellClose) {
    auto connector = presentingConnector_;
    if (!connector) return;
    auto keep = selfPtr();
    // Settled before the publisher hears the close, so that it may load or
    // present from there.
    stopWatchingMediatedShowing();
    presentingConnector_ = nullptr;
    presentingMediationConfig_ = nullptr;
    presentingOpened_ = false;
    presentingRewarded_ = false;
    presentingRoot_.reset();
    // Replaced while on screen: it has said all it had to say.
    if (connector != receivedConnector_) connector->setRewardBasedVideoAd(nullptr);
    if (!tellClose) return;
    if (auto d = delegate()) d->rewardBasedVideoAdDidClose(keep);
}

// A network's showing ends by its close, or by evidence that its screen is
// gone: one that never opens, or whose screen, once seen over the root, is
// presented no more (dismissed by anyone), or is never seen there at all.
// Otherwise every later present, of the library's own ads too, would be
// refused for the rest of the process. A return from a click-through leaves
// the screen presented and ends nothing.
void GADRewardBasedVideoAd::presentedNetworkDidNotOpen() {
    presentingWatchTimer_ = nullptr;
    if (!presentingConnector_ || presentingOpened_) return;
    endMediatedShowing(false);
}

void GADRewardBasedVideoAd::checkPresentedNetworkScreen() {
    if (!presentingConnector_ || !presentingOpened_) return;
    auto keep = selfPtr();
    if (!presentingScreenWatch_.lookStillUp()) endMediatedShowing(true);
}

void GADRewardBasedVideoAd::stopWatchingMediatedShowing() {
    if (presentingWatchTimer_) presentingWatchTimer_->invalidate();
    presentingWatchTimer_ = nullptr;
}

namespace {

void pingRewardConfigURLs(const std::shared_ptr<GADMConfig>& config, const std::optional<Array>& templates,
                          const std::string& defaultTemplate) {
    GADClickTrackerCollection::sharedInstance()->trackMediationURLsFromTemplates(
        templates, defaultTemplate, std::nullopt, Value(), config ? config->qdata() : Value(),
        config ? config->appKey() : std::nullopt, false, std::nullopt, std::nullopt);
}

}  // namespace

void GADRewardBasedVideoAd::pingNoFillURLs() {
    pingRewardConfigURLs(mediationConfig_, mediationConfig_ ? mediationConfig_->noFillURLs() : std::nullopt,
                         GADMDefaultNoFillURLTemplate());
}

void GADRewardBasedVideoAd::pingClickURLs() {
    pingRewardConfigURLs(mediationConfig_, mediationConfig_ ? mediationConfig_->clickURLs() : std::nullopt,
                         GADMDefaultClickURLTemplate());
}

void GADRewardBasedVideoAd::pingImpressionURLs() {
    pingRewardConfigURLs(mediationConfig_, mediationConfig_ ? mediationConfig_->impressionURLs() : std::nullopt,
                         GADMDefaultImpressionURLTemplate());
}
