#include "ads/mediation/GADMRewardBasedVideoAdNetworkConnector.h"

#include "ads/display/GADAdReward.h"
#include "ads/formats/GADRewardBasedVideoAd.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/loading/GADClickTrackerCollection.h"
#include "ads/loading/GADRequest.h"
#include "ads/mediation/GADMAdNetworkConnector.h"
#include "ads/mediation/GADMConfig.h"
#include "ads/mediation/GADMUtilities.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/sim/Device.h"

GADMRewardBasedVideoAdNetworkConnector::~GADMRewardBasedVideoAdNetworkConnector() { askAdapterToStopBeingDelegate(); }

void GADMRewardBasedVideoAdNetworkConnector::setAdNetworkConfig(const std::shared_ptr<GADMAdNetworkConfig>& config) {
    // A connector belongs to one adapter class for its whole life.
    if (adNetworkConfig_ && config && adNetworkConfig_->adapterClass() != config->adapterClass()) return;
    adNetworkConfig_ = config;
    isLocationShared_ = GADMStripShareLocation(config, networkData_);
}

void GADMRewardBasedVideoAdNetworkConnector::setRequest(const std::shared_ptr<GADRequest>& request) {
    request_ = request ? request->copy() : nullptr;
}

void GADMRewardBasedVideoAdNetworkConnector::failSetUp(long code, const std::string& message) {
    if (auto d = delegate())
        d->connectorDidFailToSetUpRewardBasedVideoAdWithError(
            me(), GADRequestError::errorWithCodeCustomMessage(code, message).error());
}

void GADMRewardBasedVideoAdNetworkConnector::setUpAdapterWithUserID(const std::optional<std::string>& userID) {
    auto keep = me();
    if (!adNetworkConfig_) return failSetUp(GADRequestErrorCodeInvalidMediationResponse, "No network config to initialize adapter.");
    const std::optional<std::string> name = adNetworkConfig_->adapterClass();
    if (!name || name->empty()) return failSetUp(GADRequestErrorCodeMediationAdapterNotFound, "Adapter class is empty.");
    Device* device = Device::current();
    if (!device || !device->classRegistry().conformsTo(*name, kGADMRewardBasedVideoAdNetworkAdapter))
        return failSetUp(GADRequestErrorCodeMediationAdapterNotFound,
                         stringWithFormat("Adapter class doesn't conform to protocol %@.",
                                          kGADMRewardBasedVideoAdNetworkAdapter));
    // A throw while the adapter is made or set up is that network's set-up
    // failure; the set-ups after it still run.
    const bool ran = GADMCallAdapterCode([&] {
        if (!adapter_) {
            const ClassRegistry& registry = device->classRegistry();
            const char* initialiser = registry.hasInitialiser(*name, kGADInitWithRewardBasedVideoAdNetworkConnector)
                                          ? kGADInitWithRewardBasedVideoAdNetworkConnector
                                          : kGADInitWithGADMAdNetworkConnector;
            adapter_ = std::dynamic_pointer_cast<GADMRewardBasedVideoAdNetworkAdapter>(
                registry.makeWith(*name, initialiser, {shared_from_this()}));
        }
        if (adapter_) adapter_->setUpWithUserID(userID);
    });
    if (!ran)
        if (auto d = delegate()) d->connectorDidFailToSetUpRewardBasedVideoAdWithError(keep, GADMAdapterThrewError(name));
}

void GADMRewardBasedVideoAdNetworkConnector::requestRewardBasedVideoAd() {
    if (!adapter_) return;
    auto keep = me();
    auto adapter = adapter_;
    if (GADMCallAdapterCode([&] { adapter->requestRewardBasedVideoAd(); })) return;
    if (auto d = delegate())
        d->connectorDidFailToReceiveRewardBasedVideoAdWithError(
            keep, GADMAdapterThrewError(adNetworkConfig_ ? adNetworkConfig_->adapterClass() : std::nullopt));
}

bool GADMRewardBasedVideoAdNetworkConnector::presentRewardBasedVideoAdFromRootViewController(
    const std::shared_ptr<UIViewController>& root) {
    auto keep = me();
    pingImpressionURLs();
    auto adapter = adapter_;
    return adapter && GADMCallAdapterCode([&] { adapter->presentRewardBasedVideoAdWithRootViewController(root); });
}

void GADMRewardBasedVideoAdNetworkConnector::askAdapterToStopBeingDelegate() {
    if (!adapter_ || toldToStop_) return;
    toldToStop_ = true;
    GADMCallAdapterCode([&] { adapter_->stopBeingDelegate(); });
}

// --- Pings: no network or allocation ID, no app key (its macro stays), never a refresh ---

void GADMRewardBasedVideoAdNetworkConnector::pingURLsDefaultTemplate(const std::optional<Array>& templates,
                                                                     const std::optional<std::string>& defaultTemplate) {
    GADClickTrackerCollection::sharedInstance()->trackMediationURLsFromTemplates(
        templates, defaultTemplate, std::nullopt, Value(), mediationConfig_ ? mediationConfig_->qdata() : Value(),
        mediationConfig_ ? mediationConfig_->appKey() : std::nullopt, false, std::nullopt, std::nullopt);
}

void GADMRewardBasedVideoAdNetworkConnector::pingClickURLs() {
    pingURLsDefaultTemplate(adNetworkConfig_ ? adNetworkConfig_->clickURLs() : std::nullopt,
                            GADMDefaultClickURLTemplate());
}

void GADMRewardBasedVideoAdNetworkConnector::pingImpressionURLs() {
    pingURLsDefaultTemplate(adNetworkConfig_ ? adNetworkConfig_->impressionURLs() : std::nullopt,
                            GADMDefaultImpressionURLTemplate());
}

void GADMRewardBasedVideoAdNetworkConnector::pingVideoStartPlayingURLs() {
    pingURLsDefaultTemplate(adNetworkConfig_ ? adNetworkConfig_->videoStartURLs() : std::nullopt, std::nullopt);
}

void GADMRewardBasedVideoAdNetworkConnector::pingRewardedUserURLs() {
    pingURLsDefaultTemplate(adNetworkConfig_ ? adNetworkConfig_->rewardedUserURLs() : std::nullopt, std::nullopt);
}

// --- Answers to the adapter: from the connector's own copy of the request ---

std::optional<std::string> GADMRewardBasedVideoAdNetworkConnector::publisherId() {
    if (!adNetworkConfig_) return std::nullopt;
    const Value id = adNetworkConfig_->publisherID();
    return id.string() ? std::optional<std::string>(*id.string()) : std::nullopt;
}

bool GADMRewardBasedVideoAdNetworkConnector::testMode() { return request_ && request_->isATestDevice(); }

std::shared_ptr<NSObject> GADMRewardBasedVideoAdNetworkConnector::networkExtras() {
    return GADMNetworkExtrasForAdapterClass(adNetworkConfig_ ? adNetworkConfig_->adapterClass().value_or("") : "",
                                            request_);
}

std::optional<bool> GADMRewardBasedVideoAdNetworkConnector::childDirectedTreatment() {
    return request_ ? request_->childDirectedTreatment() : std::nullopt;
}

long GADMRewardBasedVideoAdNetworkConnector::userGender() { return request_ ? request_->gender() : 0; }

std::optional<Date> GADMRewardBasedVideoAdNetworkConnector::userBirthday() {
    return request_ ? request_->birthday() : std::nullopt;
}

// Any location, precise or not, once the entry shares it.
bool GADMRewardBasedVideoAdNetworkConnector::userHasLocation() {
    return isLocationShared_ && request_ && request_->location();
}

float GADMRewardBasedVideoAdNetworkConnector::userLatitude() {
    return userHasLocation() ? request_->location()->latitude() : 0;
}

float GADMRewardBasedVideoAdNetworkConnector::userLongitude() {
    return userHasLocation() ? request_->location()->longitude() : 0;
}

float GADMRewardBasedVideoAdNetworkConnector::userLocationAccuracyInMeters() {
    return userHasLocation() ? request_->location()->accuracy() : 0;
}

std::optional<std::string> GADMRewardBasedVideoAdNetworkConnector::userLocationDescription() {
    if (!isLocationShared_ || !request_ || !request_->location()) return std::nullopt;
    return request_->location()->description();
}

std::optional<Array> GADMRewardBasedVideoAdNetworkConnector::userKeywords() {
    return request_ ? request_->keywords() : std::nullopt;
}

std::optional<Dictionary> GADMRewardBasedVideoAdNetworkConnector::inlineAd() {
    return adNetworkConfig_ ? adNetworkConfig_->ad() : std::nullopt;
}

std::optional<Dictionary> GADMRewardBasedVideoAdNetworkConnector::extras() {
    return adNetworkConfig_ ? adNetworkConfig_->extras() : std::nullopt;
}

std::optional<Array> GADMRewardBasedVideoAdNetworkConnector::adapterNames() {
    Array names = GADMAdapterListsOfConfig(mediationConfig_);
    if (names.empty()) return std::nullopt;
    return names;
}

std::optional<std::string> GADMRewardBasedVideoAdNetworkConnector::currentAdapterName() {
    return adNetworkConfig_ ? adNetworkConfig_->adapterClass() : std::nullopt;
}

std::optional<std::string> GADMRewardBasedVideoAdNetworkConnector::userRequestAgent() {
    return request_ ? request_->requestAgent() : std::nullopt;
}

// --- The adapter's reports ---

void GADMRewardBasedVideoAdNetworkConnector::relayOnMainThread(
    std::function<void(GADMRewardBasedVideoAdNetworkConnector&)> relay) {
    GADRunOnMainThread([keep = me(), relay = std::move(relay)] { relay(*keep); });
}

void GADMRewardBasedVideoAdNetworkConnector::adapterDidSetUpRewardBasedVideoAd(const GADMRewardAdapterPtr&) {
    relayOnMainThread([](auto& c) {
        if (auto d = c.delegate()) d->connectorDidSetUpRewardBasedVideoAd(c.me());
    });
}

void GADMRewardBasedVideoAdNetworkConnector::adapterDidFailToSetUpRewardBasedVideoAdWithError(
    const GADMRewardAdapterPtr&, const NSError& error) {
    relayOnMainThread([error](auto& c) {
        if (auto d = c.delegate()) d->connectorDidFailToSetUpRewardBasedVideoAdWithError(c.me(), error);
    });
}

std::shared_ptr<GADRewardBasedVideoAd> GADMRewardBasedVideoAdNetworkConnector::showingAd() {
    auto ad = rewardBasedVideoAd();
    return ad && ad->presentingConnector() == me() ? ad : nullptr;
}

// Click, video start and departure count only while this network's ad is
// on screen, from the present to its close: before it, or once closed, they
// are for an ad nobody is looking at.
void GADMRewardBasedVideoAdNetworkConnector::adapterDidGetAdClick(const GADMRewardAdapterPtr&) {
    relayOnMainThread([](auto& c) {
        if (!c.showingAd()) return;
        c.pingClickURLs();
        if (auto d = c.delegate()) d->connectorDidReceiveClick(c.me());
    });
}

void GADMRewardBasedVideoAdNetworkConnector::adapterDidReceiveRewardBasedVideoAd(const GADMRewardAdapterPtr&) {
    relayOnMainThread([](auto& c) {
        if (auto d = c.delegate()) d->connectorDidReceiveRewardBasedVideoAd(c.me());
    });
}

// Open, close and reward go through the reward ad, which keeps them to one
// each per showing.
void GADMRewardBasedVideoAdNetworkConnector::adapterDidOpenRewardBasedVideoAd(const GADMRewardAdapterPtr&) {
    relayOnMainThread([](auto& c) {
        if (auto ad = c.rewardBasedVideoAd()) ad->connectorDidOpenRewardBasedVideoAd(c.me());
    });
}

void GADMRewardBasedVideoAdNetworkConnector::adapterDidStartPlayingRewardBasedVideoAd(const GADMRewardAdapterPtr&) {
    relayOnMainThread([](auto& c) {
        auto ad = c.showingAd();
        if (!ad) return;
        c.pingVideoStartPlayingURLs();
        if (auto d = ad ? ad->delegate() : nullptr) d->rewardBasedVideoAdDidStartPlaying(ad);
    });
}

void GADMRewardBasedVideoAdNetworkConnector::adapterDidCloseRewardBasedVideoAd(const GADMRewardAdapterPtr&) {
    relayOnMainThread([](auto& c) {
        if (auto ad = c.rewardBasedVideoAd()) ad->connectorDidCloseRewardBasedVideoAd(c.me());
    });
}

void GADMRewardBasedVideoAdNetworkConnector::adapterDidRewardUserWithReward(const GADMRewardAdapterPtr&,
                                                                            const std::shared_ptr<GADAdReward>& reward) {
    // The rewarded-user ping goes out from the reward ad, for a reward it counts.
    relayOnMainThread([reward](auto& c) {
        if (auto d = c.delegate()) d->connectorDidRewardUserWithReward(c.me(), reward);
    });
}

void GADMRewardBasedVideoAdNetworkConnector::adapterWillLeaveApplication(const GADMRewardAdapterPtr&) {
    relayOnMainThread([](auto& c) {
        auto ad = c.showingAd();
        if (auto d = ad ? ad->delegate() : nullptr) d->rewardBasedVideoAdWillLeaveApplication(ad);
    });
}

void GADMRewardBasedVideoAdNetworkConnector::adapterDidFailToLoadRewardBasedVideoAdWithError(
    const GADMRewardAdapterPtr&, const NSError& error) {
    relayOnMainThread([error](auto& c) {
        if (auto d = c.delegate()) d->connectorDidFailToReceiveRewardBasedVideoAdWithError(c.me(), error);
    });
}
