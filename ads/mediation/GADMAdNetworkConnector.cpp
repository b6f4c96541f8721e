#include "ads/mediation/GADMAdNetworkConnector.h"

#include <algorithm>
#include <vector>

#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/NSTimer+GADWeakTargetAdditions.h"
#include "ads/loading/GADAdType.h"
#include "ads/loading/GADClickTrackerCollection.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADSlotStatistics.h"
#include "ads/mediation/GADMAdManager.h"
#include "ads/mediation/GADMAdNetworkConnectorNativeAd.h"
#include "ads/mediation/GADMConfig.h"
#include "ads/mediation/GADMDepartureGate.h"
#include "ads/mediation/GADMUtilities.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIViewController.h"

namespace {

constexpr const char* kShareLocationKey = "gwhirl_share_location";

// What a mediated screen keeps while it is up, held for the process: the
// format object whose network shows it (the publisher may let its
// interstitial or banner go meanwhile) and, for a banner, the root its
// network presents from. The process's end lets them go with everything
// else; the connector itself keeps them only weakly, since the format
// object leads back to it.
struct GADMShowingHoldsState {
    std::vector<std::shared_ptr<NSObject>> held;
};

void holdWhileShowing(const std::shared_ptr<NSObject>& placement) {
    Device* device = Device::current();
    if (device && placement) device->shared<GADMShowingHoldsState>()->held.push_back(placement);
}

// The hold taken back out; the caller lets it go once it is done.
std::shared_ptr<NSObject> takeBackHold(const std::weak_ptr<NSObject>& placement) {
    Device* device = Device::current();
    if (!device || !device->hasShared<GADMShowingHoldsState>()) return nullptr;
    auto& held = device->shared<GADMShowingHoldsState>()->held;
    auto it = std::find_if(held.begin(), held.end(), [&](const std::shared_ptr<NSObject>& p) {
        return !p.owner_before(placement) && !placement.owner_before(p);
    });
    if (it == held.end()) return nullptr;
    auto hold = std::move(*it);
    held.erase(it);
    return hold;
}

// The connectors whose network has its screen up, held for the process: the
// owner of a banner or interstitial may let it go while the network shows
// its screen, and the screen's end must still reach every slot.
struct GADMScreenHoldsState {
    std::vector<std::shared_ptr<GADMAdNetworkConnector>> held;
};

template <class Connector>
ClassInfo connectorClass(const char* name, const char* superclass) {
    ClassInfo info{name, superclass, {}, {}};
    info.interfaces = {kGADMAdNetworkConnector, kGADMediationAdRequest, kGADMediationAdRequestInternal};
    info.initialisers[kGADInitWithConfigNetworkConfig] =
        [](const std::vector<std::shared_ptr<NSObject>>& args) -> std::shared_ptr<NSObject> {
        if (args.size() != 2) return nullptr;
        auto config = std::dynamic_pointer_cast<GADMConfig>(args[0]);
        auto entry = std::dynamic_pointer_cast<GADMAdNetworkConfig>(args[1]);
        if (!config || !entry) return nullptr;
        return std::make_shared<Connector>(config, entry);
    };
    return info;
}

}  // namespace

void GADMAdNetworkConnector::registerClasses(ClassRegistry& registry) {
    registry.registerClass(ClassInfo{kGADMAdNetworkAdapter, "NSObject", {}, {}});
    registry.registerClass(connectorClass<GADMAdNetworkConnector>("GADMAdNetworkConnector", "NSObject"));
    registry.registerClass(
        connectorClass<GADMAdNetworkConnectorBanner>("GADMAdNetworkConnectorBanner", "GADMAdNetworkConnector"));
    registry.registerClass(connectorClass<GADMAdNetworkConnectorInterstitial>("GADMAdNetworkConnectorInterstitial",
                                                                              "GADMAdNetworkConnector"));
    registry.registerClass(
        connectorClass<GADMAdNetworkConnectorNativeAd>("GADMAdNetworkConnectorNativeAd", "GADMAdNetworkConnector"));
}

void GADMAdNetworkConnector::registerClassesUnlessRegistered(ClassRegistry& registry) {
    if (!registry.contains("GADMAdNetworkConnector")) registerClasses(registry);
}

GADMAdNetworkConnector::GADMAdNetworkConnector(std::shared_ptr<GADMConfig> config,
                                               std::shared_ptr<GADMAdNetworkConfig> networkConfig)
    : mediationConfig_(std::move(config)) {
    setNetworkConfig(networkConfig);
}

GADMAdNetworkConnector::~GADMAdNetworkConnector() {
    if (screenCheckTimer_) screenCheckTimer_->invalidate();
    askAdapterToStopBeingDelegate();
}

bool GADMStripShareLocation(const std::shared_ptr<GADMAdNetworkConfig>& config, Dictionary& stripped) {
    stripped = config && config->credentials() ? *config->credentials() : Dictionary{};
    auto share = stripped.find(kShareLocationKey);
    const bool shared = share != stripped.end() && share->second.string() && *share->second.string() == "1";
    if (share != stripped.end()) stripped.erase(share);
    return shared;
}

std::shared_ptr<NSObject> GADMNetworkExtrasForAdapterClass(const std::string& name,
                                                           const std::shared_ptr<GADRequest>& request) {
    const ClassRegistry* registry = GADMCurrentClassRegistry();
    if (!registry || !registry->respondsToClassOperation(name, kGADNetworkExtrasClass)) {
        GADLogger::sharedInstance()->logPublicMessage(
            stringWithFormat("Adapter class %@ does not respond to %@. Unable to retrieve network extras.", name,
                             kGADNetworkExtrasClass));
        return nullptr;
    }
    // The adapter class's own code: a throw there counts as no extras class.
    std::optional<std::string> extrasClass;
    GADMCallAdapterCode([&] { extrasClass = registry->callClassOperation(name, kGADNetworkExtrasClass); });
    return extrasClass && request ? request->adNetworkExtrasFor(*extrasClass) : nullptr;
}

void GADMAdNetworkConnector::setNetworkConfig(const std::shared_ptr<GADMAdNetworkConfig>& config) {
    networkConfig_ = config;
    isLocationShared_ = GADMStripShareLocation(config, strippedCredentials_);
}

void GADMAdNetworkConnector::setUpAdapter() {
    const ClassRegistry* registry = GADMCurrentClassRegistry();
    if (!registry || !networkConfig_ || !networkConfig_->adapterClass()) return;
    std::shared_ptr<NSObject> made;
    adapterMakingThrew_ = !GADMCallAdapterCode([&] {
        made = registry->makeWith(*networkConfig_->adapterClass(), kGADInitWithGADMAdNetworkConnector, {shared_from_this()});
    });
    adapter_ = std::dynamic_pointer_cast<GADMAdNetworkAdapterInterface>(made);
}

void GADMAdNetworkConnector::getAdFromAdapterWithType(const std::shared_ptr<GADAdType>&) {
    failWithMessage(stringWithFormat("Instantiated connector %@ can't request an ad.", className()));
}

void GADMAdNetworkConnector::failWithMessage(const std::string& message) {
    adapterDidFailAd(adapter_, GADRequestError::errorWithCodeCustomMessage(GADRequestErrorCodeInternalError, message).error());
}

void GADMAdNetworkConnector::askAdapterForAd(const std::function<void(GADMAdNetworkAdapterInterface&)>& ask) {
    auto keep = me();
    GADMAdapterPtr adapter = adapter_;
    if (!adapter) {
        if (adapterMakingThrew_) failAfterAdapterThrew();
        return;
    }
    if (!GADMCallAdapterCode([&] { ask(*adapter); })) failAfterAdapterThrew();
}

void GADMAdNetworkConnector::failAfterAdapterThrew() {
    auto keep = me();
    auto manager = adManager();
    if (!manager || manager->receivedConnector() == keep) return;
    manager->adRequestFailedFromConnectorWithError(
        keep, GADMAdapterThrewError(networkConfig_ ? networkConfig_->adapterClass() : std::nullopt));
}

void GADMAdNetworkConnector::askAdapterToStopBeingDelegate() {
    if (!adapter_ || toldToStop_) return;
    toldToStop_ = true;
    GADMCallAdapterCode([&] { adapter_->stopBeingDelegate(); });
}

std::string GADMAdNetworkConnector::adapterVersion() const {
    const std::optional<std::string> name = networkConfig_ ? networkConfig_->adapterClass() : std::nullopt;
    std::optional<std::string> version;
    const ClassRegistry* registry = GADMCurrentClassRegistry();
    // Both answers are the adapter's own code; one that throws gives no
    // version, as one that has none does.
    if (registry && name && registry->respondsToClassOperation(*name, kGADAdapterVersion))
        GADMCallAdapterCode([&] { version = registry->callClassOperation(*name, kGADAdapterVersion); });
    if (!version && adapter_) GADMCallAdapterCode([&] { version = adapter_->adapterVersion(); });
    return stringWithFormat("adapter: %@, version: %@", name, version.value_or("unknown"));
}

std::shared_ptr<GADSlot> GADMAdNetworkConnector::slot() const {
    auto manager = adManager_.lock();
    return manager ? manager->slot() : nullptr;
}

std::shared_ptr<GADRequest> GADMAdNetworkConnector::request() const {
    auto s = slot();
    return s ? s->loadingRequest() : nullptr;
}

std::shared_ptr<UIViewController> GADMAdNetworkConnector::viewControllerForPresentingModalView() {
    auto s = slot();
    return s ? s->viewControllerForPresentingModalView() : nullptr;
}

// --- Answers to the adapter ---

std::optional<std::string> GADMAdNetworkConnector::publisherId() {
    if (!networkConfig_) return std::nullopt;
    const Value id = networkConfig_->publisherID();
    return id.string() ? std::optional<std::string>(*id.string()) : std::nullopt;
}

bool GADMAdNetworkConnector::testMode() {
    auto r = request();
    return r && r->isATestDevice();
}

std::shared_ptr<NSObject> GADMAdNetworkConnector::networkExtras() {
    return GADMNetworkExtrasForAdapterClass(networkConfig_ ? networkConfig_->adapterClass().value_or("") : "", request());
}

std::optional<bool> GADMAdNetworkConnector::childDirectedTreatment() {
    auto r = request();
    return r ? r->childDirectedTreatment() : std::nullopt;
}

long GADMAdNetworkConnector::userGender() {
    auto r = request();
    return r ? r->gender() : 0;
}

std::optional<Date> GADMAdNetworkConnector::userBirthday() {
    auto r = request();
    return r ? r->birthday() : std::nullopt;
}

bool GADMAdNetworkConnector::userHasLocation() {
    auto r = request();
    return isLocationShared_ && r && r->location() && r->location()->isPreciseLocation();
}

float GADMAdNetworkConnector::userLatitude() { return userHasLocation() ? request()->location()->latitude() : 0; }

float GADMAdNetworkConnector::userLongitude() { return userHasLocation() ? request()->location()->longitude() : 0; }

float GADMAdNetworkConnector::userLocationAccuracyInMeters() {
    return userHasLocation() ? request()->location()->accuracy() : 0;
}

std::optional<std::string> GADMAdNetworkConnector::userLocationDescription() {
    auto r = request();
    if (!isLocationShared_ || !r || !r->location()) return std::nullopt;
    return r->location()->description();
}

std::optional<Array> GADMAdNetworkConnector::userKeywords() {
    auto r = request();
    return r ? r->keywords() : std::nullopt;
}

std::optional<Dictionary> GADMAdNetworkConnector::inlineAd() {
    return networkConfig_ ? networkConfig_->ad() : std::nullopt;
}

std::optional<Dictionary> GADMAdNetworkConnector::extras() {
    return networkConfig_ ? networkConfig_->extras() : std::nullopt;
}

Array GADMAdapterListsOfConfig(const std::shared_ptr<GADMConfig>& config) {
    Array names;
    if (config)
        for (const auto& entry : config->adNetworkConfigs())
            if (entry->adapterList()) names.emplace_back(*entry->adapterList());
    return names;
}

std::optional<Array> GADMAdNetworkConnector::adapterNames() { return GADMAdapterListsOfConfig(mediationConfig_); }

std::optional<std::string> GADMAdNetworkConnector::currentAdapterName() {
    if (auto object = std::dynamic_pointer_cast<NSObject>(adapter_)) return object->className();
    return std::nullopt;
}

std::optional<std::string> GADMAdNetworkConnector::userRequestAgent() {
    auto r = request();
    return r ? r->requestAgent() : std::nullopt;
}

// --- Pings ---

void GADMAdNetworkConnector::adapterDidGetAdClick(const GADMAdapterPtr& adapter) {
    if (isOwn(adapter)) reportClick();
}

namespace {

// The configuration's templates followed by the entry's; none when both give none.
std::optional<Array> joinedTemplates(const std::optional<Array>& first, const std::optional<Array>& second) {
    if (!first && !second) return std::nullopt;
    Array all = first.value_or(Array{});
    if (second) all.insert(all.end(), second->begin(), second->end());
    return all;
}

}  // namespace

void GADMAdNetworkConnector::reportClick() {
    if (clicked_) return;
    clicked_ = true;
    pingMediationURLsDefaultURLDurationsExitCodes(
        joinedTemplates(mediationConfig_ ? mediationConfig_->clickURLs() : std::nullopt,
                        networkConfig_ ? networkConfig_->clickURLs() : std::nullopt),
        GADMDefaultClickURLTemplate(), std::nullopt, std::nullopt);
}

void GADMAdNetworkConnector::reportImpression() {
    std::optional<std::string> exitCodes, durations;
    if (auto s = slot(); s && s->slotStats()) {
        exitCodes = s->slotStats()->adapterExitCodesParameter();
        durations = s->slotStats()->adapterDurationsParameter();
        s->slotStats()->resetTimingAdapters();
    }
    pingMediationURLsDefaultURLDurationsExitCodes(
        joinedTemplates(mediationConfig_ ? mediationConfig_->impressionURLs() : std::nullopt,
                        networkConfig_ ? networkConfig_->impressionURLs() : std::nullopt),
        GADMDefaultImpressionURLTemplate(), durations, exitCodes);
}

void GADMAdNetworkConnector::pingMediationURLsDefaultURLDurationsExitCodes(
    const std::optional<Array>& templates, const std::optional<std::string>& defaultTemplate,
    const std::optional<std::string>& durations, const std::optional<std::string>& exitCodes) {
    GADClickTrackerCollection::sharedInstance()->trackMediationURLsFromTemplates(
        templates, defaultTemplate, networkConfig_ ? std::optional<std::string>(networkConfig_->networkID()) : std::nullopt,
        networkConfig_ ? networkConfig_->allocationID() : Value(),
        mediationConfig_ ? mediationConfig_->qdata() : Value(),
        mediationConfig_ ? mediationConfig_->appKey() : std::nullopt, didNetworkRefresh_, durations, exitCodes);
}

void GADMAdNetworkConnector::postFullScreenNotification(const std::string& name) {
    // The connector names the screen, so a slot that waits for its dismissal
    // stops waiting when the connector goes without one (its banner released
    // while the network's screen was up).
    NSNotificationCenter::defaultCenter().postNotificationName(name, me());
}

void GADMAdNetworkConnector::leaveApplication() {
    if (!departures_) departures_ = GADMDepartureGate::make();
    if (!departures_->admitWillLeave()) return;
    if (auto s = slot()) {
        s->adWillLeaveApplication();
        s->willLeaveAppDueToClick();
    }
    reportClick();
}

void GADMAdNetworkConnector::watchScreenHold(const std::shared_ptr<UIViewController>& root) {
    stopWatchingScreenHold();
    Device* device = Device::current();
    if (!device) return;
    device->shared<GADMScreenHoldsState>()->held.push_back(me());
    screenWatch_ = GADMScreenWatch(root);
    std::weak_ptr<GADMAdNetworkConnector> weak = me();
    screenCheckTimer_ = gad_scheduledTimerWithTimeInterval(kGADMScreenCheckSeconds, true, 0, [weak](NSTimer&) {
        if (auto c = weak.lock()) c->checkScreenHold();
    });
}

void GADMAdNetworkConnector::stopWatchingScreenHold() {
    if (screenCheckTimer_) screenCheckTimer_->invalidate();
    screenCheckTimer_ = nullptr;
    Device* device = Device::current();
    if (!device || !device->hasShared<GADMScreenHoldsState>()) return;
    auto& held = device->shared<GADMScreenHoldsState>()->held;
    auto it = std::find(held.begin(), held.end(), me());
    if (it == held.end()) return;
    // Let go once out of the list: the caller keeps this connector alive.
    auto hold = std::move(*it);
    held.erase(it);
}

void GADMAdNetworkConnector::checkScreenHold() {
    auto keep = me();
    if (!screenWatch_.lookStillUp()) screenHoldOutlived();
}

void GADMAdNetworkConnector::screenHoldOutlived() {
    auto keep = me();
    stopWatchingScreenHold();
    // The host hears nothing: a dismissal the network reports later still
    // gives its pair. Every slot stops waiting for this screen.
    postFullScreenNotification(kAdModalViewControllerDidDismissFullScreen);
}

// --- Banner ---

void GADMAdNetworkConnectorBanner::getAdFromAdapterWithType(const std::shared_ptr<GADAdType>& type) {
    if (type && type->isInterstitial()) {
        failWithMessage(stringWithFormat("Connector %@ doesn't support interstitial", className()));
        return;
    }
    if (!type || !GADAdSizeIsValid(type->adSize())) {
        failWithMessage("Banner adType requested is invalid.");
        return;
    }
    askAdapterForAd([&](GADMAdNetworkAdapterInterface& adapter) { adapter.getBannerWithSize(type->adSize()); });
}

void GADMAdNetworkConnectorBanner::noteReport() {
    didNetworkRefresh_ = didNetworkReturn_;
    didNetworkReturn_ = true;
    clicked_ = false;
}

void GADMAdNetworkConnectorBanner::adapterDidReceiveAdView(const GADMAdapterPtr& adapter,
                                                           const std::shared_ptr<UIView>& view) {
    if (!isOwn(adapter)) return;
    // Success with nothing to show would hand the publisher an empty banner.
    if (!view)
        return adapterDidFailAd(adapter, GADRequestError::errorWithCodeCustomMessage(
                                             GADRequestErrorCodeInternalError,
                                             stringWithFormat("Ad network adapter %@ delivered a banner without a view.",
                                                              networkConfig() ? networkConfig()->adapterClass() : std::nullopt))
                                             .error());
    auto keep = me();
    noteReport();
    if (auto manager = adManager()) manager->adRequestReturnsFromConnectorWithView(keep, view);
    reportImpression();
}

void GADMAdNetworkConnectorBanner::adapterDidFailAd(const GADMAdapterPtr& adapter, const NSError& error) {
    if (!isOwn(adapter)) return;
    auto keep = me();
    noteReport();
    if (auto manager = adManager()) manager->adRequestFailedFromConnectorWithError(keep, error);
}

void GADMAdNetworkConnectorBanner::adapterWillPresentFullScreenModal(const GADMAdapterPtr&) {
    // Once per showing: its repeats show nothing new.
    if (modalUp_) return;
    auto keep = me();
    // Up before anyone hears of it: a host that loads again from inside
    // will-present must not cut this network off before its dismissal.
    modalUp_ = true;
    calledWillDismissModal_ = false;
    // Held before the host hears will-present: it may let its banner go
    // inside it, and the network asks for its root only afterwards.
    auto root = viewControllerForPresentingModalView();
    holdShowing(root);
    watchScreenHold(root);
    postFullScreenNotification(kAdModalViewControllerWillPresentFullScreen);
    if (auto s = slot()) s->adWillPresentScreen();
    reportClick();
}

void GADMAdNetworkConnectorBanner::adapterWillDismissFullScreenModal(const GADMAdapterPtr&) {
    if (!modalUp_ || calledWillDismissModal_) return;
    calledWillDismissModal_ = true;
    auto keep = me();
    if (auto s = slot()) s->adWillDismissScreen();
}

void GADMAdNetworkConnectorBanner::adapterDidDismissFullScreenModal(const GADMAdapterPtr& adapter) {
    // A dismissal with no screen up is no showing's end.
    if (!modalUp_) return;
    auto keep = me();
    if (!calledWillDismissModal_) adapterWillDismissFullScreenModal(adapter);
    // A dismissal reported from inside will-dismiss has ended the showing already.
    if (!modalUp_) return;
    // Taken before the slots hear of the end: the one this banner is in
    // still tells its owner.
    auto s = slot();
    auto manager = adManager();
    modalUp_ = false;
    calledWillDismissModal_ = false;
    stopWatchingScreenHold();
    // Taken out of the hold here and let go on return, once the host has
    // heard did-dismiss: the last reference to the banner may be this one.
    const auto held = takeBackShowing();
    postFullScreenNotification(kAdModalViewControllerDidDismissFullScreen);
    if (s) s->adDidDismissScreen();
    if (manager) manager->connectorShowingDidEnd(keep);
}

void GADMAdNetworkConnectorBanner::adapterWillLeaveApplication(const GADMAdapterPtr&) {
    auto keep = me();
    leaveApplication();
}

std::shared_ptr<UIViewController> GADMAdNetworkConnectorBanner::viewControllerForPresentingModalView() {
    if (auto root = heldRoot_.lock()) return root;
    return GADMAdNetworkConnector::viewControllerForPresentingModalView();
}

void GADMAdNetworkConnectorBanner::holdShowing(const std::shared_ptr<UIViewController>& root) {
    auto s = slot();
    auto placement = s ? s->placement() : nullptr;
    if (heldPlacement_.expired() && placement) {
        heldPlacement_ = placement;
        holdWhileShowing(placement);
    }
    if (heldRoot_.expired() && root) {
        heldRoot_ = root;
        holdWhileShowing(root);
    }
}

std::vector<std::shared_ptr<NSObject>> GADMAdNetworkConnectorBanner::takeBackShowing() {
    std::vector<std::shared_ptr<NSObject>> held{takeBackHold(heldPlacement_), takeBackHold(heldRoot_)};
    heldPlacement_.reset();
    heldRoot_.reset();
    return held;
}

void GADMAdNetworkConnectorBanner::screenHoldOutlived() {
    auto keep = me();
    GADMAdNetworkConnector::screenHoldOutlived();
    // Held no longer: a banner its host let go goes now, and a dismissal the
    // network reports later reaches the host only through a banner it kept.
    takeBackShowing();
}

// --- Interstitial ---

void GADMAdNetworkConnectorInterstitial::getAdFromAdapterWithType(const std::shared_ptr<GADAdType>& type) {
    if (!type || !type->isInterstitial()) {
        failWithMessage("Invalid mediation ad requested from interstitial object.");
        return;
    }
    askAdapterForAd([](GADMAdNetworkAdapterInterface& adapter) { adapter.getInterstitial(); });
}

void GADMAdNetworkConnectorInterstitial::adapterDidReceiveInterstitial(const GADMAdapterPtr& adapter) {
    if (!isOwn(adapter)) return;
    auto keep = me();
    clicked_ = false;
    if (auto manager = adManager()) manager->adRequestReturnsFromConnectorWithInterstitial(keep, nullptr);
}

void GADMAdNetworkConnectorInterstitial::adapterDidFailAd(const GADMAdapterPtr& adapter, const NSError& error) {
    if (!isOwn(adapter)) return;
    auto keep = me();
    if (auto manager = adManager()) manager->adRequestFailedFromConnectorWithError(keep, error);
}

void GADMAdNetworkConnectorInterstitial::showingWillBegin(const std::shared_ptr<UIViewController>& root) {
    // A present while a showing is open is part of that showing.
    if (showing_) return;
    endShowing();
    showing_ = true;
    presentRoot_ = root;
    holdPlacement();
    std::weak_ptr<GADMAdNetworkConnectorInterstitial> weak = self<GADMAdNetworkConnectorInterstitial>();
    screenWaitTimer_ = gad_scheduledTimerWithTimeInterval(kGADMScreenWaitSeconds, false, 0, [weak](NSTimer&) {
        // The showing stays open for a late screen; only the hold goes.
        if (auto connector = weak.lock()) connector->letGoOfPlacement();
    });
}

void GADMAdNetworkConnectorInterstitial::showingDidNotBegin() {
    if (!showing_ || calledWillPresentInterstitial_) return;
    auto keep = me();
    letGoOfPlacement();
    endShowing();
}

void GADMAdNetworkConnectorInterstitial::endShowing() {
    if (calledWillPresentInterstitial_) stopWatchingScreenHold();
    showing_ = false;
    calledWillPresentInterstitial_ = false;
    calledWillDismissInterstitial_ = false;
    if (screenWaitTimer_) screenWaitTimer_->invalidate();
    screenWaitTimer_ = nullptr;
}

void GADMAdNetworkConnectorInterstitial::holdPlacement() {
    if (!heldPlacement_.expired()) return;
    auto s = slot();
    auto placement = s ? s->placement() : nullptr;
    heldPlacement_ = placement;
    holdWhileShowing(placement);
}

void GADMAdNetworkConnectorInterstitial::letGoOfPlacement() {
    if (screenWaitTimer_) screenWaitTimer_->invalidate();
    screenWaitTimer_ = nullptr;
    // Taken out of the hold here, the placement may go when this returns.
    auto placement = takeBackHold(heldPlacement_);
    heldPlacement_.reset();
}

void GADMAdNetworkConnectorInterstitial::adapterWillPresentInterstitial(const GADMAdapterPtr&) {
    // Before the publisher presented, or again within a showing, the
    // network's report shows nothing new: no callback, no impression.
    if (!showing_ || calledWillPresentInterstitial_) return;
    calledWillPresentInterstitial_ = true;
    auto keep = me();
    // The screen is up: held until its dismissal, however late it came.
    if (screenWaitTimer_) screenWaitTimer_->invalidate();
    screenWaitTimer_ = nullptr;
    holdPlacement();
    auto root = presentRoot_.lock();
    watchScreenHold(root ? root : viewControllerForPresentingModalView());
    postFullScreenNotification(kAdModalViewControllerWillPresentFullScreen);
    if (auto s = slot()) s->adWillPresentScreen();
    reportImpression();
}

void GADMAdNetworkConnectorInterstitial::adapterWillDismissInterstitial(const GADMAdapterPtr&) {
    if (!showing_ || calledWillDismissInterstitial_) return;
    calledWillDismissInterstitial_ = true;
    auto keep = me();
    if (auto s = slot()) s->adWillDismissScreen();
}

void GADMAdNetworkConnectorInterstitial::adapterDidDismissInterstitial(const GADMAdapterPtr& adapter) {
    if (!showing_) return;
    auto keep = me();
    if (!calledWillDismissInterstitial_) adapterWillDismissInterstitial(adapter);
    // A dismissal reported from inside will-dismiss has ended the showing already.
    if (!showing_) return;
    auto s = slot();
    auto manager = adManager();
    // Let go only once the publisher has heard the dismissal: the last
    // reference to the interstitial may be this one.
    auto placement = takeBackHold(heldPlacement_);
    heldPlacement_.reset();
    endShowing();
    postFullScreenNotification(kAdModalViewControllerDidDismissFullScreen);
    if (s) s->adDidDismissScreen();
    if (manager) manager->connectorShowingDidEnd(keep);
}

void GADMAdNetworkConnectorInterstitial::screenHoldOutlived() {
    auto keep = me();
    GADMAdNetworkConnector::screenHoldOutlived();
    // Its host may have let it go long ago: held no longer, it goes now.
    letGoOfPlacement();
}

// Before the publisher presented or after the dismissal, the network's
// click and departure are for an ad nobody is looking at.
void GADMAdNetworkConnectorInterstitial::adapterDidGetAdClick(const GADMAdapterPtr& adapter) {
    if (showing_) GADMAdNetworkConnector::adapterDidGetAdClick(adapter);
}

void GADMAdNetworkConnectorInterstitial::adapterWillLeaveApplication(const GADMAdapterPtr&) {
    if (!showing_) return;
    auto keep = me();
    leaveApplication();
}
