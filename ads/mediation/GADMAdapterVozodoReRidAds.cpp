/*
 * Serves a mediation entry by loading an ad through the SDK's own ad classes, with the connector's
 * publisher id as the ad unit. Each load method creates a fresh ad object, makes the adapter its
 * delegate and starts the request; the delegate callbacks then pass each event on to the
 * connector. Banners, interstitials and native ads report to one connector, reward-based video to
 * another, and an instance is constructed with just one of them. The connector is fetched anew for
 * each event, and when there is none the event is dropped.
 */
#include "ads/mediation/GADMAdapterVozodoReRidAds.h"

#include <vector>

#include "ads/formats/GADAdLoader.h"
#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/formats/GADNativeAppInstallAd.h"
#include "ads/formats/GADNativeContentAd.h"
#include "ads/formats/GADRewardBasedVideoAd.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADMAdNetworkConnectorNativeAd.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSStringFormat.h"

// An adapter made this way has no reward connector, so the reward-based video relays find nobody
// to tell.
GADMAdapterVozodoReRidAds::GADMAdapterVozodoReRidAds(const std::shared_ptr<GADMAdNetworkConnectorInterface>& connector)
    : connector_(connector) {}

// The counterpart for reward-based video: here the banner, interstitial and native relays are the
// ones without a connector.
GADMAdapterVozodoReRidAds::GADMAdapterVozodoReRidAds(
    const std::shared_ptr<GADMRewardBasedVideoAdNetworkConnectorInterface>& rewardConnector)
    : rewardBasedVideoAdNetworkConnector_(rewardConnector) {}

// Only clears delegates: safe while the adapter goes, with no reference to it.
GADMAdapterVozodoReRidAds::~GADMAdapterVozodoReRidAds() { GADMAdapterVozodoReRidAds::stopBeingDelegate(); }

// Both initialisers are registered under the one class name, so whoever creates the adapter picks
// its role by the initialiser used.
void GADMAdapterVozodoReRidAds::registerClass(ClassRegistry& registry) {
    ClassInfo info{kClassName, "NSObject", {}, {}};
    info.interfaces = {kGADMRewardBasedVideoAdNetworkAdapter,
                       "GADRewardBasedVideoAdClickDelegate",
                       "GADRewardBasedVideoAdDelegate",
                       kGADMAdNetworkAdapter,
                       "GADBannerViewDelegate",
                       "GADInterstitialDelegate",
                       "GADInterstitialAdClickDelegate",
                       "GADNativeAppInstallAdLoaderDelegate",
                       "GADNativeContentAdLoaderDelegate"};
    info.instanceOperations = {kGADGetBannerWithSize, kGADGetInterstitial, kGADGetNativeAdWithAdTypesOptions,
                               kGADChangeAdSizeTo};
    info.classOperations[kGADAdapterVersion] = [] { return std::optional<std::string>(GADRequest::sdkVersion()); };
    info.classOperations[kGADNetworkExtrasClass] = [] { return std::optional<std::string>("GADExtras"); };
    info.initialisers[kGADInitWithGADMAdNetworkConnector] = GADMConnectorInitialiser<GADMAdapterVozodoReRidAds>();
    info.initialisers[kGADInitWithRewardBasedVideoAdNetworkConnector] =
        [](const std::vector<std::shared_ptr<NSObject>>& args) -> std::shared_ptr<NSObject> {
        // No argument, or one of another type, gives a null connector. The adapter is still made,
        // but its reports go nowhere.
        auto connector =
            args.empty() ? nullptr : std::dynamic_pointer_cast<GADMRewardBasedVideoAdNetworkConnectorInterface>(args[0]);
        return std::make_shared<GADMAdapterVozodoReRidAds>(connector);
    };
    registry.registerClass(std::move(info));
}

std::optional<std::string> GADMAdapterVozodoReRidAds::adapterVersion() { return GADRequest::sdkVersion(); }

// Carries the connector's targeting over into the inner request. Reward-based video builds its own
// in the same way from the other connector.
std::shared_ptr<GADRequest> GADMAdapterVozodoReRidAds::request() {
    return GADRequest::requestWithMediationAdRequest(connector());
}

// --- Loads ---

void GADMAdapterVozodoReRidAds::getBannerWithSize(GADAdSize size) {
    auto built = request();
    bannerView_ = GADBannerView::initWithAdSize(size);
    bannerView_->setDelegate(me());
    // One load: the waterfall, not the banner, decides when the next ad comes.
    if (const auto& slot = bannerView_->slot()) slot->setReloadable(false);
    // Without a connector the banner gets no ad unit and no root view controller, yet the load is
    // still started. All of this is set before loadRequest, so the first callback already finds
    // the delegate in place.
    auto c = connector();
    bannerView_->setAdUnitID(c ? c->publisherId() : std::nullopt);
    bannerView_->setRootViewController(c ? c->viewControllerForPresentingModalView() : nullptr);
    bannerView_->loadRequest(built);
}

// Replaces any earlier interstitial. The delegate is set before the slot is created and the
// request sent, so no event of the new ad is missed.
void GADMAdapterVozodoReRidAds::getInterstitial() {
    auto built = request();
    auto c = connector();
    interstitial_ = GADInterstitial::initWithAdUnitID(c ? c->publisherId() : std::nullopt);
    interstitial_->setDelegate(me());
    interstitial_->createSlot();
    interstitial_->loadRequest(built);
}

// Returns true on every path, so the result says nothing about success; a failure is reported
// through the connector instead.
bool GADMAdapterVozodoReRidAds::getNativeAdWithAdTypesOptions(const Array& adTypes, const Array& options) {
    auto c = connector();
    if (!c) return true;
    // Native ads need a connector that also implements the native interface. Any other gets an
    // internal error naming its class, or an empty name if it is no NSObject, and no loader is
    // created.
    if (!std::dynamic_pointer_cast<GADMAdNetworkConnectorNativeAd>(c)) {
        auto object = std::dynamic_pointer_cast<NSObject>(c);
        c->adapterDidFailAd(me(), GADRequestError::errorWithCodeCustomMessage(
                                      GADRequestErrorCodeInternalError,
                                      stringWithFormat("Connector used %@ isn't a valid connector for requesting native ad",
                                                       object ? object->className() : std::string()))
                                      .error());
        return true;
    }
    // Entries that are not strings are skipped without an error: a list of "a", 3 and "b" asks for
    // the two types "a" and "b".
    std::vector<std::string> types;
    for (const Value& type : adTypes)
        if (const std::string* s = type.string()) types.push_back(*s);
    // The loader takes a plain string, so a missing publisher id becomes an empty one here,
    // whereas the banner and interstitial are handed the missing value as it is.
    adLoader_ = GADAdLoader::initWithAdUnitIDRootViewControllerAdTypesOptions(
        c->publisherId().value_or(""), c->viewControllerForPresentingModalView(), types, options);
    adLoader_->setDelegate(me());
    adLoader_->loadRequest(request());
    return true;
}

void GADMAdapterVozodoReRidAds::presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) {
    if (interstitial_) interstitial_->presentFromRootViewController(root);
}

// Answers true even when there is no banner. A size given that early is not kept, because
// getBannerWithSize goes by its own argument.
bool GADMAdapterVozodoReRidAds::changeAdSizeTo(GADAdSize size) {
    if (bannerView_) bannerView_->setAdSize(size);
    return true;
}

// Detaches the banner and the interstitial but keeps both objects, so a banner on screen stays
// there. The destructor runs this too, so it must not ask for a shared reference to the adapter.
void GADMAdapterVozodoReRidAds::stopBeingDelegate() {
    if (bannerView_) bannerView_->setDelegate(nullptr);
    if (interstitial_) interstitial_->setDelegate(nullptr);
}

// --- Reward-based video ---

void GADMAdapterVozodoReRidAds::setUpWithUserID(const std::optional<std::string>&) {
    // There is nothing to prepare, so success is reported at once, from within the call. The user
    // id is not used.
    if (auto c = rewardConnector()) c->adapterDidSetUpRewardBasedVideoAd(me());
}

// Two pointers track the videos: rewardBasedVideoAd_ is the latest one requested,
// shownRewardBasedVideoAd_ the one on screen. If A is showing when this runs, the new ad B becomes
// the latest and A stays on as the shown one, still reporting its reward and close. If A was never
// opened, it is detached here and its late events are lost on purpose.
void GADMAdapterVozodoReRidAds::requestRewardBasedVideoAd() {
    // The one on screen keeps its delegate until its close.
    if (rewardBasedVideoAd_ && rewardBasedVideoAd_ != shownRewardBasedVideoAd_) rewardBasedVideoAd_->setDelegate(nullptr);
    // A private one: the shared ad is the publisher's, and may be the one
    // running this very waterfall.
    rewardBasedVideoAd_ = std::make_shared<GADRewardBasedVideoAd>();
    rewardBasedVideoAd_->setDelegate(me());
    auto c = rewardConnector();
    auto built = GADRequest::requestWithMediationAdRequest(c);
    // The last argument is the user id, left out here just as setUpWithUserID ignores it.
    rewardBasedVideoAd_->loadRequestWithAdUnitIDUserID(built, c ? c->publisherId() : std::nullopt, std::nullopt);
}

// Presents the latest ad requested, which need not be the one that last reported itself loaded.
// Before the first request this does nothing.
void GADMAdapterVozodoReRidAds::presentRewardBasedVideoAdWithRootViewController(
    const std::shared_ptr<UIViewController>& root) {
    if (rewardBasedVideoAd_) rewardBasedVideoAd_->presentFromRootViewController(root);
}

// --- Relays: banner ---

bool GADMAdapterVozodoReRidAds::adViewDidReceiveAd(const std::shared_ptr<GADBannerView>& view) {
    if (auto c = connector()) c->adapterDidReceiveAdView(me(), view);
    return true;
}

bool GADMAdapterVozodoReRidAds::adViewDidFailToReceiveAdWithError(const std::shared_ptr<GADBannerView>&,
                                                                  const GADRequestError& error) {
    // The connector takes a plain NSError, so the wrapped one is taken out of the GADRequestError.
    if (auto c = connector()) c->adapterDidFailAd(me(), error.error());
    return true;
}

// The banner relays have no click event of their own, so opening a screen is taken as the sign of
// a click. The click goes out first, then the modal it led to.
bool GADMAdapterVozodoReRidAds::adViewWillPresentScreen(const std::shared_ptr<GADBannerView>&) {
    if (auto c = connector()) {
        // One reference is held across both calls, so the adapter survives even if the connector
        // lets go of it during the first.
        auto keep = me();
        c->adapterDidGetAdClick(keep);
        c->adapterWillPresentFullScreenModal(keep);
    }
    return true;
}

bool GADMAdapterVozodoReRidAds::adViewWillDismissScreen(const std::shared_ptr<GADBannerView>&) {
    if (auto c = connector()) c->adapterWillDismissFullScreenModal(me());
    return true;
}

bool GADMAdapterVozodoReRidAds::adViewDidDismissScreen(const std::shared_ptr<GADBannerView>&) {
    if (auto c = connector()) c->adapterDidDismissFullScreenModal(me());
    return true;
}

// Leaving the application is counted as a click too, for the same reason as opening a screen, and
// again the click is reported first.
bool GADMAdapterVozodoReRidAds::adViewWillLeaveApplication(const std::shared_ptr<GADBannerView>&) {
    if (auto c = connector()) {
        auto keep = me();
        c->adapterDidGetAdClick(keep);
        c->adapterWillLeaveApplication(keep);
    }
    return true;
}

// --- Relays: interstitial ---

bool GADMAdapterVozodoReRidAds::interstitialDidReceiveAd(const std::shared_ptr<GADInterstitial>&) {
    if (auto c = connector()) c->adapterDidReceiveInterstitial(me());
    return true;
}

bool GADMAdapterVozodoReRidAds::interstitialDidFailToReceiveAdWithError(const std::shared_ptr<GADInterstitial>&,
                                                                        const GADRequestError& error) {
    if (auto c = connector()) c->adapterDidFailAd(me(), error.error());
    return true;
}

// Unlike the banner, this adds no click: an interstitial appears because it was presented, and its
// clicks arrive through interstitialDidReceiveAdClick.
bool GADMAdapterVozodoReRidAds::interstitialWillPresentScreen(const std::shared_ptr<GADInterstitial>&) {
    if (auto c = connector()) c->adapterWillPresentInterstitial(me());
    return true;
}

bool GADMAdapterVozodoReRidAds::interstitialWillDismissScreen(const std::shared_ptr<GADInterstitial>&) {
    if (auto c = connector()) c->adapterWillDismissInterstitial(me());
    return true;
}

bool GADMAdapterVozodoReRidAds::interstitialDidDismissScreen(const std::shared_ptr<GADInterstitial>&) {
    if (auto c = connector()) c->adapterDidDismissInterstitial(me());
    return true;
}

// Only the leaving is passed on; adding a click as the banner does would count it twice beside
// interstitialDidReceiveAdClick.
bool GADMAdapterVozodoReRidAds::interstitialWillLeaveApplication(const std::shared_ptr<GADInterstitial>&) {
    if (auto c = connector()) c->adapterWillLeaveApplication(me());
    return true;
}

bool GADMAdapterVozodoReRidAds::interstitialDidReceiveAdClick(const std::shared_ptr<GADInterstitial>&) {
    if (auto c = connector()) c->adapterDidGetAdClick(me());
    return true;
}

// --- Relays: native ---

void GADMAdapterVozodoReRidAds::relayNativeAd(const std::shared_ptr<GADAdLoader>& loader,
                                              const std::shared_ptr<GADMediatedNativeAdInterface>& ad) {
    // Both kinds of native ad end up here. With no connector left the ad is simply let go.
    auto c = connector();
    if (!c) return;
    // The same test as before the load. A connector that fails it gets the error by way of the
    // adapter's own loader failure callback, so one failure is reported in place of the ad.
    if (!std::dynamic_pointer_cast<GADMAdNetworkConnectorNativeAd>(c)) {
        adLoaderDidFailToReceiveAdWithError(
            loader, GADRequestError::errorWithCodeCustomMessage(GADRequestErrorCodeInternalError,
                                                                "Invalid connector used for handling native ad."));
        return;
    }
    c->adapterDidReceiveMediatedNativeAd(me(), ad);
}

void GADMAdapterVozodoReRidAds::adLoaderDidReceiveNativeAppInstallAd(const std::shared_ptr<GADAdLoader>& loader,
                                                                     const std::shared_ptr<GADNativeAppInstallAd>& ad) {
    // The cast to GADNativeAd gives a pointer that converts to the mediated interface
    // relayNativeAd takes. The ad itself is not copied, and both pointers share its ownership.
    relayNativeAd(loader, std::static_pointer_cast<GADNativeAd>(ad));
}

void GADMAdapterVozodoReRidAds::adLoaderDidReceiveNativeContentAd(const std::shared_ptr<GADAdLoader>& loader,
                                                                  const std::shared_ptr<GADNativeContentAd>& ad) {
    relayNativeAd(loader, std::static_pointer_cast<GADNativeAd>(ad));
}

bool GADMAdapterVozodoReRidAds::adLoaderDidFailToReceiveAdWithError(const std::shared_ptr<GADAdLoader>&,
                                                                    const GADRequestError& error) {
    if (auto c = connector()) c->adapterDidFailAd(me(), error.error());
    return true;
}

// --- Relays: reward-based video ---

bool GADMAdapterVozodoReRidAds::rewardBasedVideoAdDidReceiveAd(const std::shared_ptr<GADRewardBasedVideoAd>&) {
    if (auto c = rewardConnector()) c->adapterDidReceiveRewardBasedVideoAd(me());
    return true;
}

bool GADMAdapterVozodoReRidAds::rewardBasedVideoAdDidOpen(const std::shared_ptr<GADRewardBasedVideoAd>& ad) {
    // Noted before the connector hears of it, so that if the connector requests another video from
    // within that call, this one keeps its delegate.
    shownRewardBasedVideoAd_ = ad;
    if (auto c = rewardConnector()) c->adapterDidOpenRewardBasedVideoAd(me());
    return true;
}

bool GADMAdapterVozodoReRidAds::rewardBasedVideoAdDidStartPlaying(const std::shared_ptr<GADRewardBasedVideoAd>&) {
    if (auto c = rewardConnector()) c->adapterDidStartPlayingRewardBasedVideoAd(me());
    return true;
}

bool GADMAdapterVozodoReRidAds::rewardBasedVideoAdDidClose(const std::shared_ptr<GADRewardBasedVideoAd>& ad) {
    // Suppose A was on screen when B was requested: A equals the shown ad but not the latest, so
    // it is forgotten and detached. If no request came in between, A is still the latest and keeps
    // its delegate. The close of an ad not noted as shown changes no pointers.
    if (ad && ad == shownRewardBasedVideoAd_) {
        shownRewardBasedVideoAd_ = nullptr;
        // Replaced while on screen: it has said all it had to say.
        if (ad != rewardBasedVideoAd_) ad->setDelegate(nullptr);
    }
    // The close is reported in either case, and after the pointers are settled, so a new request
    // made from within this call no longer sees the closed ad as showing.
    if (auto c = rewardConnector()) c->adapterDidCloseRewardBasedVideoAd(me());
    return true;
}

// As with interstitials, no click is added, because rewardBasedVideoAdDidReceiveAdClick reports
// those.
bool GADMAdapterVozodoReRidAds::rewardBasedVideoAdWillLeaveApplication(const std::shared_ptr<GADRewardBasedVideoAd>&) {
    if (auto c = rewardConnector()) c->adapterWillLeaveApplication(me());
    return true;
}

// The reward is handed on as it came. Since an ad on screen keeps its delegate, this still arrives
// when another video was requested meanwhile.
bool GADMAdapterVozodoReRidAds::rewardBasedVideoAdDidRewardUserWithReward(const std::shared_ptr<GADRewardBasedVideoAd>&,
                                                                          const std::shared_ptr<GADAdReward>& reward) {
    if (auto c = rewardConnector()) c->adapterDidRewardUserWithReward(me(), reward);
    return true;
}

// The error is already a plain NSError here, so it goes on without unwrapping. The failed ad stays
// in rewardBasedVideoAd_ until the next request replaces it.
bool GADMAdapterVozodoReRidAds::rewardBasedVideoAdDidFailToLoadWithError(const std::shared_ptr<GADRewardBasedVideoAd>&,
                                                                         const NSError& error) {
    if (auto c = rewardConnector()) c->adapterDidFailToLoadRewardBasedVideoAdWithError(me(), error);
    return true;
}

bool GADMAdapterVozodoReRidAds::rewardBasedVideoAdDidReceiveAdClick(const std::shared_ptr<GADRewardBasedVideoAd>&) {
    if (auto c = rewardConnector()) c->adapterDidGetAdClick(me());
    return true;
}
