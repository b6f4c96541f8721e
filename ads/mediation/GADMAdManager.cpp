/*
 * Runs the mediation waterfall of a slot: networks are asked one by one until one delivers or the
 * queue is empty. makeAdRequest takes the next entry, builds its connector, starts a time-out and
 * asks for an ad. The answer, failure or time-out comes back through the connector, and either
 * makes it the received connector and tells the slot, or gives it up and calls makeAdRequest
 * again. A counter of pending actions voids callbacks of a cancelled waterfall. Connectors with a
 * screen still open are kept apart until it closes.
 */
#include "ads/mediation/GADMAdManager.h"

#include <algorithm>

#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/NSTimer+GADWeakTargetAdditions.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADAdType.h"
#include "ads/loading/GADClickTrackerCollection.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADCSI.h"
#include "ads/measurement/GADSlotStatistics.h"
#include "ads/mediation/GADAdMediationDelegate.h"
#include "ads/mediation/GADMAdNetworkConnector.h"
#include "ads/mediation/GADMAdNetworkConnectorNativeAd.h"
#include "ads/mediation/GADMConfig.h"
#include "ads/mediation/GADMUtilities.h"
#include "ads/mediation/GADMediatedAd.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/sim/Device.h"

namespace {

// Seconds of slack the platform may take in firing a network's time-out.
constexpr double kAdNetworkTimeoutTolerance = 0.01;

// None when there is no connector or no entry; the timing report then skips the network.
std::optional<std::string> adapterClassOf(const std::shared_ptr<GADMAdNetworkConnector>& connector) {
    if (!connector || !connector->networkConfig()) return std::nullopt;
    return connector->networkConfig()->adapterClass();
}

}  // namespace

GADMAdManager::GADMAdManager() {
    // Without a device there is no recorder, so the timing methods below test for it first.
    if (Device::current()) timeRecorder_ = GADCSI::sharedInstance()->timeRecorderForAction("load_med");
}

GADMAdManager::~GADMAdManager() {
    // The connectors may outlive the manager, so each one still held is told that it has none, and
    // the timer is stopped.
    if (adNetworkTimeoutTimer_) adNetworkTimeoutTimer_->invalidate();
    if (requestingConnector_) requestingConnector_->setAdManager(nullptr);
    if (receivedConnector_) receivedConnector_->setAdManager(nullptr);
    for (const auto& connector : showingConnectors_) connector->setAdManager(nullptr);
}

// --- The slot's asks ---

void GADMAdManager::mediateForAdTypeConfig(const std::shared_ptr<GADAdType>& type,
                                           const std::shared_ptr<GADMConfig>& config) {
    adType_ = type;
    config_ = config;
    // A running waterfall keeps its queue. It does take over the new type and configuration, which
    // makeAdRequest reads for the entries that follow.
    if (requestInProgress_) return;
    adNetworkConfigQueue_.clear();
    if (config) adNetworkConfigQueue_.assign(config->adNetworkConfigs().begin(), config->adNetworkConfigs().end());
    if (auto s = slot(); s && s->slotStats()) s->slotStats()->resetTimingAdapters();
    makeAdRequest();
}

// The new type is kept even when false is returned. The size change is an optional operation of an
// adapter, so the class registry is asked before the call.
bool GADMAdManager::changeAdTypeTo(const std::shared_ptr<GADAdType>& type) {
    adType_ = type;
    const auto name = adapterClassOf(receivedConnector_);
    Device* device = Device::current();
    // A name exists only if there is a received connector, so the name must be tested before the
    // adapter is read.
    if (!type || !name || !device || !receivedConnector_->adapter() ||
        !device->classRegistry().instancesRespondTo(*name, kGADChangeAdSizeTo))
        return false;
    auto adapter = receivedConnector_->adapter();
    return GADMCallAdapterCode([&] { adapter->changeAdSizeTo(type->adSize()); });
}

// True means that the adapter was asked, not that a screen appeared.
bool GADMAdManager::presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) {
    if (!receivedConnector_ || !receivedConnector_->adapter()) return false;
    // A local reference keeps the connector alive if the adapter's code leads to
    // receivedConnector_ being cleared during the call.
    auto connector = receivedConnector_;
    // The network's screen reports count from here on.
    connector->showingWillBegin(root);
    auto adapter = connector->adapter();
    // An adapter that threw was still asked, so the ad is spent; its showing
    // is over unless it reported a screen first.
    if (!GADMCallAdapterCode([&] { adapter->presentInterstitialFromRootViewController(root); }))
        connector->showingDidNotBegin();
    return true;
}

// --- Cancelling ---

void GADMAdManager::cancel() {
    std::weak_ptr<GADMAdManager> weak = me();
    auto steps = [weak] {
        auto manager = weak.lock();
        if (!manager) return;
        // Voids waiting callbacks first, so none of them can ask another network while the
        // connectors are let go.
        manager->cancelPendingActions();
        // Both members are emptied before any adapter is called, so an answer sent from inside
        // those calls no longer matches a current connector.
        auto requesting = std::move(manager->requestingConnector_);
        auto received = std::move(manager->receivedConnector_);
        manager->requestingConnector_ = nullptr;
        manager->receivedConnector_ = nullptr;
        // After a banner loads, both can be the same connector. The isCutLoose test then keeps it
        // from being listed twice.
        for (const auto& connector : {requesting, received}) {
            if (!connector) continue;
            if (connector->isShowing()) {
                // Cancelling a load never takes away a screen's dismissal.
                if (!manager->isCutLoose(connector)) manager->showingConnectors_.push_back(connector);
                continue;
            }
            connector->askAdapterToStopBeingDelegate();
            connector->setAdManager(nullptr);
        }
        manager->resetRequestingState();
    };
    // An owner let go of outside any device (a test's end) has no main queue to wait for.
    if (!Device::current()) steps();
    else GADRunOnMainThread(steps);
}

bool GADMAdManager::isCutLoose(const std::shared_ptr<GADMAdNetworkConnector>& connector) const {
    return connector && std::find(showingConnectors_.begin(), showingConnectors_.end(), connector) != showingConnectors_.end();
}

// Only connectors set aside by cancel() are handled; for others this does nothing. The local
// reference is needed because the list may hold the last one.
void GADMAdManager::connectorShowingDidEnd(const std::shared_ptr<GADMAdNetworkConnector>& connector) {
    auto it = std::find(showingConnectors_.begin(), showingConnectors_.end(), connector);
    if (it == showingConnectors_.end()) return;
    auto keep = *it;
    showingConnectors_.erase(it);
    keep->askAdapterToStopBeingDelegate();
    keep->setAdManager(nullptr);
}

void GADMAdManager::cancelPendingActions() {
    // Callbacks remember the group they were made in. One made in group 3 finds 4 after this and
    // does nothing.
    ++pendingActionGroup_;
    stopTimeoutTimer();
}

void GADMAdManager::stopTimeoutTimer() {
    if (adNetworkTimeoutTimer_) adNetworkTimeoutTimer_->invalidate();
    adNetworkTimeoutTimer_ = nullptr;
}

void GADMAdManager::resetRequestingState() {
    stopTimeoutTimer();
    requestInProgress_ = false;
}

void GADMAdManager::detach(const std::shared_ptr<GADMAdNetworkConnector>& connector, bool cancelWhenAttached) {
    if (!connector) return;
    // The waterfall's waiting actions are voided only if the connector still reports to this
    // manager.
    if (cancelWhenAttached && connector->adManager().get() == this) cancelPendingActions();
    connector->setAdManager(nullptr);
}

// --- Asking the next network ---

void GADMAdManager::makeAdRequest() {
    if (!isMainThread()) {
        std::weak_ptr<GADMAdManager> weak = me();
        // The group is read now, not on the main queue, so a cancel() between the two drops the
        // request.
        const std::int32_t group = pendingActionGroup_;
        dispatch_async(dispatch_get_main_queue(), [weak, group] {
            auto manager = weak.lock();
            if (manager && manager->pendingActionGroup_ == group) manager->makeAdRequest();
        });
        return;
    }
    // Holds the manager to the end of the method, since telling the slot or asking the adapter may
    // release its last owner.
    auto keep = me();
    auto s = slot();
    auto ad = s ? s->ad() : nullptr;
    auto mediationDelegate = ad ? ad->mediationDelegate() : nullptr;
    const std::string connectorClass = mediationDelegate ? mediationDelegate->connectorClassForAd(ad) : std::string();
    Device* device = Device::current();
    if (device) GADMAdNetworkConnector::registerClassesUnlessRegistered(device->classRegistry());
    // Tested before an entry is taken, because taking one starts its adapter timing.
    if (!device || !device->classRegistry().hasInitialiser(connectorClass, kGADInitWithConfigNetworkConfig)) {
        endWithNoFill(GADRequestErrorCodeMediationAdapterNotFound);
        return;
    }
    auto entry = dequeueAdNetworkConfig();
    if (!entry) {
        endWithNoFill(GADRequestErrorCodeMediationNoFill);
        return;
    }
    requestInProgress_ = true;
    auto connector = std::dynamic_pointer_cast<GADMAdNetworkConnector>(
        device->classRegistry().makeWith(connectorClass, kGADInitWithConfigNetworkConfig, {config_, entry}));
    if (!connector) {
        // The class refused the entry: the same end as a class that cannot be made.
        requestInProgress_ = false;
        endWithNoFill(GADRequestErrorCodeMediationAdapterNotFound);
        return;
    }
    if (auto native = std::dynamic_pointer_cast<GADMAdNetworkConnectorNativeAd>(connector))
        if (auto loaderConfiguration = mediationDelegate->adLoaderConfigurationForAd(ad))
            native->setAdLoaderConfiguration(*loaderConfiguration);
    connector->setUpAdapter();
    connector->setAdManager(keep);
    requestingConnector_ = connector;
    stopTimeoutTimer();
    // Weak: a cancelled timer keeps its closure until its due time.
    std::weak_ptr<GADMAdManager> weak = keep;
    std::weak_ptr<GADMAdNetworkConnector> weakConnector = connector;
    // Without a configuration a network gets 10 seconds. The handler acts only if its connector is
    // still the one being asked, so a late firing cannot end the next network's turn.
    adNetworkTimeoutTimer_ = gad_scheduledTimerWithTimeInterval(
        config_ ? config_->adNetworkTimeout() : 10.0, false, kAdNetworkTimeoutTolerance,
        [weak, weakConnector](NSTimer&) {
            auto manager = weak.lock();
            auto timedOut = weakConnector.lock();
            if (manager && timedOut && timedOut == manager->requestingConnector_) manager->adNetworkTimeoutHandler(timedOut);
        });
    // Comes last because an adapter may answer within this call. By then the connector must be the
    // requesting one, or its answer is refused, and the timer must exist, or the answer could not
    // stop it.
    connector->getAdFromAdapterWithType(adType_);
}

// The no-fill URLs go out before the slot is told, so the durations and exit codes are read before
// the slot can begin another load, which would reset them.
void GADMAdManager::endWithNoFill(long code) {
    stopTimeoutTimer();
    reportNoFill();
    notifyDelegateOfFailureToReceiveWithError(GADRequestError::errorWithCode(code).error());
}

// Entries that name no adapter class are passed over with exit code 4. For a queue of one such
// entry and then A, the first is closed with 4 and A is returned with its timing running. Null
// means that the queue is used up.
std::shared_ptr<GADMAdNetworkConfig> GADMAdManager::dequeueAdNetworkConfig() {
    auto s = slot();
    auto stats = s ? s->slotStats() : nullptr;
    while (!adNetworkConfigQueue_.empty()) {
        auto entry = adNetworkConfigQueue_.front();
        adNetworkConfigQueue_.pop_front();
        if (stats) stats->startTimingAdapter();
        if (entry && entry->adapterClass()) {
            startCSITiming();
            return entry;
        }
        if (stats) stats->endTimingAdapterWithExitCode(4);
    }
    return nullptr;
}

void GADMAdManager::reportNoFill() {
    std::optional<std::string> durations, exitCodes;
    if (auto s = slot(); s && s->slotStats()) {
        // Both texts must be read before the reset below clears the timings they come from.
        durations = s->slotStats()->adapterDurationsParameter();
        exitCodes = s->slotStats()->adapterExitCodesParameter();
        s->slotStats()->resetTimingAdapters();
    }
    // No single network failed to fill, so network ID and allocation ID are left out.
    GADClickTrackerCollection::sharedInstance()->trackMediationURLsFromTemplates(
        config_ ? config_->noFillURLs() : std::nullopt, GADMDefaultNoFillURLTemplate(), std::nullopt, Value(),
        config_ ? config_->qdata() : Value(), config_ ? config_->appKey() : std::nullopt, false, durations, exitCodes);
}

void GADMAdManager::notifyDelegateOfFailureToReceiveWithError(const NSError& error) {
    if (auto s = slot()) s->didFailToReceiveAdWithErrorShouldCancelPendingActions(error, false);
}

// --- Answers ---

void GADMAdManager::adNetworkTimeoutHandler(const std::shared_ptr<GADMAdNetworkConnector>& connector) {
    auto keep = me();
    // Exit code 3 marks a time-out. It has to be recorded before makeAdRequest starts timing the
    // next adapter.
    endAdapterTiming(3);
    endCSITimingWithFailedAdapter(adapterClassOf(connector));
    resetRequestingState();
    connector->askAdapterToStopBeingDelegate();
    // A connector whose ad is already shown stays attached.
    if (connector != receivedConnector_) {
        cancelPendingActions();
        connector->setAdManager(nullptr);
    }
    requestingConnector_ = nullptr;
    makeAdRequest();
}

bool GADMAdManager::shouldProcessResponseFromConnector(const std::shared_ptr<GADMAdNetworkConnector>& connector) {
    // A network kept only for its screen no longer takes part in any load.
    if (isCutLoose(connector)) return false;
    resetRequestingState();
    // The received connector passes as well, since a banner network may refresh the ad it is
    // showing.
    return connector && (connector == requestingConnector_ || connector == receivedConnector_);
}

void GADMAdManager::endAdapterTiming(std::int32_t exitCode) {
    if (auto s = slot(); s && s->slotStats()) s->slotStats()->endTimingAdapterWithExitCode(exitCode);
}

void GADMAdManager::updateAdapterTimingsForError(const NSError& error) {
    // Exit code 1 needs both the library's domain and its no-fill code. The same number from
    // another domain gives 2, like any other error.
    endAdapterTiming(error.domain == "com.vozodo.ads" && error.code == GADRequestErrorCodeNoFill ? 1 : 2);
}

void GADMAdManager::showReceivedAd() {
    if (auto s = slot()) {
        s->didReceiveValidAd();
        s->adFinishedLoadingContent();
    }
}

// Exit code 0 marks success. A new connector takes the place of the old one, which is detached; a
// refresh by the same connector only swaps the view.
void GADMAdManager::adRequestReturnsFromConnectorWithView(const std::shared_ptr<GADMAdNetworkConnector>& connector,
                                                          const std::shared_ptr<UIView>& view) {
    auto keep = me();
    if (!shouldProcessResponseFromConnector(connector)) return;
    endAdapterTiming(0);
    endCSITimingWithSucceededAdapter(adapterClassOf(connector));
    if (connector != receivedConnector_) {
        detach(receivedConnector_, true);
        receivedConnector_ = connector;
    }
    // The view is set first, so the slot already has it when it hears that the ad is valid.
    if (auto s = slot()) s->setViewForAdUsingView(view);
    showReceivedAd();
}

void GADMAdManager::adRequestReturnsFromConnectorWithInterstitial(
    const std::shared_ptr<GADMAdNetworkConnector>& connector, const std::shared_ptr<NSObject>&) {
    auto keep = me();
    // One load, one outcome: a received interstitial reporting again is not a second ad.
    if (!shouldProcessResponseFromConnector(connector) || connector == receivedConnector_) return;
    endAdapterTiming(0);
    endCSITimingWithSucceededAdapter(adapterClassOf(connector));
    // The earlier connector is detached before it is replaced, which also voids its waiting
    // callbacks if it was still attached.
    detach(receivedConnector_, true);
    receivedConnector_ = connector;
    showReceivedAd();
    requestingConnector_ = nullptr;
}

void GADMAdManager::adRequestReturnsFromConnectorWithMediatedAd(
    const std::shared_ptr<GADMAdNetworkConnector>& connector, const std::shared_ptr<GADMediatedAd>& mediatedAd) {
    auto keep = me();
    // An ad that arrives once a connector has been received is ignored.
    if (!shouldProcessResponseFromConnector(connector) || receivedConnector_) return;
    endCSITimingWithSucceededAdapter(adapterClassOf(connector));
    auto s = slot();
    auto ad = s ? s->ad() : nullptr;
    auto mediationDelegate = ad ? ad->mediationDelegate() : nullptr;
    // With no ad, or nobody to take it over, the network counts as failed and the next one is
    // asked.
    if (!mediatedAd || !mediationDelegate) {
        giveUpRequestingConnector();
        makeAdRequest();
        return;
    }
    // The ad's handlers hold the connector weakly; clicks and impressions after its end are
    // dropped.
    std::weak_ptr<GADMAdNetworkConnector> weakConnector = connector;
    mediatedAd->addClickHandler([weakConnector] {
        if (auto c = weakConnector.lock()) c->reportClick();
    });
    mediatedAd->addImpressionHandler([weakConnector] {
        if (auto c = weakConnector.lock()) c->reportImpression();
    });
    // Only the first completion within this waterfall's pending actions
    // counts: after a cancel, or as a second call, it would ask the next
    // entry of another waterfall or report a stale ad as valid.
    std::weak_ptr<GADMAdManager> weak = keep;
    const std::int32_t group = pendingActionGroup_;
    // The flag is shared because a std::function can be copied, and all copies must see that one
    // was called.
    auto called = std::make_shared<bool>(false);
    const bool implemented = mediationDelegate->adProcessMediatedAdWithCompletionHandler(
        ad, mediatedAd, [weak, weakConnector, group, called](const std::optional<NSError>& error) {
            auto manager = weak.lock();
            if (!manager || *called || manager->pendingActionGroup_ != group) return;
            *called = true;
            if (error) {
                // The connector is given up first. That may raise the group, so the next request
                // must start after it, not before.
                manager->giveUpRequestingConnector();
                manager->makeAdRequest();
                return;
            }
            manager->receivedConnector_ = weakConnector.lock();
            manager->showReceivedAd();
            manager->requestingConnector_ = nullptr;
        });
    // The delegate does not take over mediated ads, so no completion is awaited and the waterfall
    // moves on.
    if (!implemented) {
        giveUpRequestingConnector();
        makeAdRequest();
    }
}

void GADMAdManager::giveUpRequestingConnector() {
    // If the requesting connector is also the received one, only the pointer is cleared and the
    // shown ad keeps its adapter.
    if (requestingConnector_ && requestingConnector_ != receivedConnector_) {
        // Given up before the next network is asked, so the adapter sends
        // nothing more in between.
        requestingConnector_->askAdapterToStopBeingDelegate();
        detach(requestingConnector_, true);
    }
    requestingConnector_ = nullptr;
}

// Sorts failures by what the network was doing. A failed load moves on to the next entry, an
// interstitial lost before showing resets the slot, and a failed banner refresh is reported to the
// slot without asking anyone else.
void GADMAdManager::adRequestFailedFromConnectorWithError(const std::shared_ptr<GADMAdNetworkConnector>& connector,
                                                          const NSError& error) {
    auto keep = me();
    if (isCutLoose(connector)) return;
    // A failure from a network whose interstitial is on screen ends no load;
    // the showing goes on and its dismissal still ends it.
    if (connector && connector == receivedConnector_ && connector->isShowing() && adType_ && adType_->isInterstitial())
        return;
    endCSITimingWithFailedAdapter(adapterClassOf(connector));
    if (!shouldProcessResponseFromConnector(connector)) return;
    const bool refreshed = connector->didNetworkRefresh();
    giveUpRequestingConnector();
    if (connector == receivedConnector_ && adType_ && adType_->isInterstitial()) {
        // A received interstitial lost before it was shown: it must not stay
        // ready (a present would reach an idle adapter). Its load already had
        // its one outcome: nothing more is asked or reported.
        receivedConnector_ = nullptr;
        connector->askAdapterToStopBeingDelegate();
        connector->setAdManager(nullptr);
        if (auto s = slot()) s->setState(4);
        return;
    }
    // Interstitials do not refresh in place, so here their failure, like a banner's first load,
    // records an exit code and asks the next network.
    if ((adType_ && adType_->isInterstitial()) || !refreshed) {
        updateAdapterTimingsForError(error);
        makeAdRequest();
        return;
    }
    // A failed refresh of the banner being shown: the waterfall is over.
    auto refreshError =
        GADRequestError::errorWithCodeCustomMessage(GADRequestErrorCodeServerError, error.localizedDescription()).error();
    if (auto s = slot()) {
        s->mediatedAdNetworkAutoRefreshed();
        s->adFailedToReceiveContentWithError(refreshError);
    }
}

// --- The "load_med" timing report ---

void GADMAdManager::startCSITiming() {
    if (!timeRecorder_) return;
    timeRecorder_->startTimingVariableWithName("mls");
    timeRecorder_->startTimingVariableWithName("mlf");
}

// If A failed after 120 and B after 300 before C delivered after 80, the report carries "C.80" as
// the success and "A.120.B.300" as the failures. Without failures the second parameter is not set.
void GADMAdManager::endCSITimingWithSucceededAdapter(const std::optional<std::string>& adapterClassName) {
    if (!timeRecorder_ || !adapterClassName) return;
    const std::int32_t duration = timeRecorder_->durationAfterEndTimingVariableWithName("mls");
    timeRecorder_->cancelTimingVariableWithName("mlf");
    timeRecorder_->setCustomizedParameterValueForKey(
        Value(stringWithFormat("%@.%zd", *adapterClassName, static_cast<long>(duration))), "mediation_network_succeed");
    if (failedAdapterNamesAndDurations_.empty()) return;
    std::string joined;
    for (const auto& part : failedAdapterNamesAndDurations_) joined += (joined.empty() ? "" : ".") + part;
    timeRecorder_->setCustomizedParameterValueForKey(Value(joined), "mediation_networks_fail");
    // Cleared once reported, so these failures are not counted again in the next report.
    failedAdapterNamesAndDurations_.clear();
}

// Name and duration are added as two neighbouring elements, and the join above relies on that
// order.
void GADMAdManager::endCSITimingWithFailedAdapter(const std::optional<std::string>& adapterClassName) {
    if (!timeRecorder_ || !adapterClassName) return;
    timeRecorder_->cancelTimingVariableWithName("mls");
    const std::int32_t duration = timeRecorder_->durationAfterEndTimingVariableWithName("mlf");
    failedAdapterNamesAndDurations_.push_back(*adapterClassName);
    failedAdapterNamesAndDurations_.push_back(stringWithFormat("%zd", static_cast<long>(duration)));
}
