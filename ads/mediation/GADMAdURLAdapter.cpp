/*
 * Fills a banner or interstitial by having the SDK core page build the ad, then feeding that ad to
 * a format object the adapter owns. A get call creates the format object and hands the adapter to
 * the shared controller, which reads requestParameters and answers through one of four callbacks;
 * loadAdHeaders is the one that carries an ad. The format object's delegate events then go on to
 * the connector, which is held weakly and so looked up for each event. Which of banner_ and
 * interstitial_ exists tells the other methods the format, and stopBeingDelegate shuts off both
 * the page's answers and the format object's events.
 */
#include "ads/mediation/GADMAdURLAdapter.h"

#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADGeometry.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADExtras.h"
#include "ads/mediation/GADMConfig.h"
#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/sim/Device.h"

namespace {

constexpr const char* kAlreadyInitializedText = "Adapter already initialized. Please create new instance.";
constexpr const char* kNetworkText = "Failed to load ad. Check network connection.";

// The advertising identifier as the platform gives it (not the digest the
// ad requests carry); empty when there is none.
std::string advertisingIdentifierText() {
    auto identifier = ASIdentifierManager::sharedManager()->advertisingIdentifier();
    return identifier ? identifier->UUIDString() : std::string();
}

}  // namespace

std::shared_ptr<GADMAdURLAdapter> GADMAdURLAdapter::initWithGADMAdNetworkConnector(
    const std::shared_ptr<NSObject>& connector) {
    // The cast is the whole test: a null connector fails it just as a foreign one does, and the
    // caller gets null for both.
    auto internal = std::dynamic_pointer_cast<GADMInternalAdNetworkConnector>(connector);
    if (!internal) return nullptr;
    return std::make_shared<GADMAdURLAdapter>(internal);
}

GADMAdURLAdapter::GADMAdURLAdapter(const std::shared_ptr<GADMInternalAdNetworkConnector>& connector)
    : connector_(connector) {}

GADMAdURLAdapter::~GADMAdURLAdapter() = default;

void GADMAdURLAdapter::registerClass(ClassRegistry& registry) {
    ClassInfo info{kClassName, "NSObject", {}, {}};
    info.interfaces = {kGADMAdNetworkAdapter, "GADSDKCoreControllerDelegate", "GADBannerViewDelegate",
                       "GADInterstitialDelegate", "GADInterstitialAdClickDelegate"};
    // Callers ask the registry by these names before they call, as GADMAdNetworkConnectorNativeAd
    // does, so an override left out of this list counts as not implemented. The native ask is
    // listed although it fails: the adapter then answers with its own error.
    info.instanceOperations = {kGADGetBannerWithSize, kGADGetInterstitial, kGADGetNativeAdWithAdTypesOptions,
                               kGADChangeAdSizeTo};
    info.classOperations[kGADAdapterVersion] = [] { return std::optional<std::string>(kVersion); };
    info.classOperations[kGADNetworkExtrasClass] = [] { return std::optional<std::string>("GADExtras"); };
    info.initialisers[kGADInitWithGADMAdNetworkConnector] =
        [](const std::vector<std::shared_ptr<NSObject>>& args) -> std::shared_ptr<NSObject> {
        // A call without arguments counts as a null connector, which the initialiser refuses.
        return initWithGADMAdNetworkConnector(args.empty() ? nullptr : args[0]);
    };
    registry.registerClass(std::move(info));
}

// --- Loads ---

bool GADMAdURLAdapter::alreadyLoading() {
    // Neither format object is ever reset, so a second get call is refused even after the first
    // load has ended. The refusal follows the format of the first load: getInterstitial after
    // getBannerWithSize is reported down the banner path, with code 0.
    if (!banner_ && !interstitial_) return false;
    reportAdLoadFailureWithCodeErrorMessage(kErrorAlreadyInitialized, kAlreadyInitializedText);
    return true;
}

void GADMAdURLAdapter::getBannerWithSize(GADAdSize size) {
    if (alreadyLoading()) return;
    auto connector = connector_.lock();
    banner_ = GADBannerView::initWithAdSize(size);
    banner_->setRootViewController(connector ? connector->viewControllerForPresentingModalView() : nullptr);
    // The waterfall decides when a mediated banner changes, not the banner.
    banner_->slot()->setReloadable(false);
    banner_->setDelegate(me());
    // Comes last because banner_ must be in place by now: requestParameters and requestedAdType
    // read it to name the format, and a failure report without a format object goes nowhere.
    loadRequest();
}

void GADMAdURLAdapter::getInterstitial() {
    if (alreadyLoading()) return;
    // No ad unit ID is given, since the interstitial won't ask for an ad of a unit: loadAdHeaders
    // hands it one already built.
    interstitial_ = GADInterstitial::initWithAdUnitID(std::nullopt);
    interstitial_->setDelegate(me());
    loadRequest();
}

bool GADMAdURLAdapter::getNativeAdWithAdTypesOptions(const Array&, const Array&) {
    // Fails at once and touches neither the format objects nor the controller, so this ask doesn't
    // use up the adapter's one load.
    if (auto connector = reportee())
        connector->adapterDidFailAd(
            me(), GADRequestError::errorWithCodeCustomMessage(11, "Request for native ad fetching isn't implemented.").error());
    return true;
}

void GADMAdURLAdapter::presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) {
    if (interstitial_) interstitial_->presentFromRootViewController(root);
}

bool GADMAdURLAdapter::changeAdSizeTo(GADAdSize size) {
    if (banner_) banner_->setAdSize(size);
    return true;
}

void GADMAdURLAdapter::stopBeingDelegate() {
    if (banner_) banner_->setDelegate(nullptr);
    if (interstitial_) interstitial_->setDelegate(nullptr);
    // Cleared before the withdrawal, so an answer that arrives while the controller is cancelling
    // is already ignored. Nothing sets it back: a stopped adapter stays deaf to the page.
    shouldRespondToSDKCore_ = false;
    withdrawFromSDKCore();
}

void GADMAdURLAdapter::withdrawFromSDKCore() {
    // The flag is true only from loadRequest until the first answer, so an idle or answered
    // adapter doesn't bother the controller. It is cleared ahead of the cancel, which makes a
    // repeated or nested call return here.
    if (!awaitingSDKCore_) return;
    awaitingSDKCore_ = false;
    if (!Device::current()) return;
    // The controller's hold may be the last one: the adapter outlives the withdrawal.
    auto keep = weak_from_this().lock();
    GADSDKCoreController::sharedInstance()->cancelBuildAdURL(this);
}

void GADMAdURLAdapter::loadRequest() {
    // Set before the call, so that an answer given inside buildAdURL can clear it. Set afterwards,
    // it would stay true with no answer left to wait for.
    awaitingSDKCore_ = true;
    GADSDKCoreController::sharedInstance()->buildAdURL(me());
}

// --- Failures ---

void GADMAdURLAdapter::reportAdLoadFailureWithCodeErrorMessage(std::int32_t code, const std::string& message) {
    // With neither format object there is no load to fail, and the report is dropped.
    if (banner_) {
        reportBannerLoadFailureWithCodeErrorMessage(code, message);
    } else if (interstitial_) {
        reportInterstitialLoadFailureWithCodeErrorMessage(code, message);
    }
}

void GADMAdURLAdapter::reportBannerLoadFailureWithCodeErrorMessage(std::int32_t code, const std::string& message) {
    sendFailure(code, message);
}

void GADMAdURLAdapter::reportInterstitialLoadFailureWithCodeErrorMessage(std::int32_t code,
                                                                        const std::string& message) {
    sendFailure(code, message);
}

void GADMAdURLAdapter::sendFailure(std::int32_t code, const std::string& message) {
    // Failures the adapter finds itself leave here under its own domain; once the connector is
    // gone they are dropped.
    if (auto connector = reportee()) connector->adapterDidFailAd(me(), NSError::make(kErrorDomain, code, message));
}

// --- The SDK core ---

std::optional<Dictionary> GADMAdURLAdapter::requestParameters() {
    // The connector, the entry and the format objects belong to the main
    // thread; the controller asks from its own queue.
    Dictionary parameters;
    // The lambda writes to locals of this frame by reference, which holds only because the call
    // waits for it to finish.
    GADRunOnMainThreadAndWait([&] {
        auto connector = connector_.lock();
        Dictionary requestParameters = GADRequest::requestWithMediationAdRequest(connector)->parameters();
        if (banner_) {
            requestParameters["format"] = "banner";
            requestParameters["ad_frame"] = GADDictionaryFromRect(banner_->frame());
            requestParameters["ad_bounds"] = GADDictionaryFromRect(banner_->bounds());
            const GADAdSize size = banner_->adSize();
            // The height is looked at only for a full-width size. Full width with automatic height
            // sends smart_w "full" and smart_h "auto", full width with a fixed height sends
            // smart_w alone, and a fixed width sends neither, whatever its height.
            if (GADAdSizeIsFullWidth(size)) {
                requestParameters["smart_w"] = "full";
                if (GADAdSizeIsAutoHeight(size)) requestParameters["smart_h"] = "auto";
            }
        } else if (interstitial_) {
            requestParameters["format"] = "interstitial_mb";
        }
        auto entry = connector ? connector->networkConfig() : nullptr;
        // Moved, not copied: format keys have to be added above this line.
        parameters["request_param"] = std::move(requestParameters);
        parameters["lat"] = GADDevice::sharedInstance()->limitAdTrackingString();
        // Sent under limited tracking too, beside "lat": the server honours it.
        parameters["adid"] = advertisingIdentifierText();
        // A connector that has gone still leaves all the keys in place, with empty credentials and
        // an empty network_id.
        parameters["data"] = connector ? connector->credentials() : Dictionary{};
        parameters["network_id"] = entry ? entry->networkID() : std::string();
        // Empty until setRequestID has run, so the controller has to give the ID before it asks
        // for the parameters.
        parameters["request_id"] = requestID_;
        parameters[kAdURLMediationKey] = "1";
    });
    return parameters;
}

long GADMAdURLAdapter::requestedAdType() {
    if (banner_) return 1;
    if (interstitial_) return 2;
    return 0;
}

void GADMAdURLAdapter::loadAdURLWithParameters(const Dictionary&) {
    // Any answer ends the wait, even one that is then ignored, so the flag is cleared ahead of the
    // check; a later stopBeingDelegate then has nothing to cancel.
    awaitingSDKCore_ = false;
    if (!shouldRespondToSDKCore_) return;
    // The adapter can show only an ad that is already built, so being given a URL to load counts
    // as a failed load.
    reportAdLoadFailureWithCodeErrorMessage(kErrorAdURLNotSupported, "Adapter can't load ad URL.");
}

void GADMAdURLAdapter::loadAdHeaders(const std::shared_ptr<GADAd>& ad, const std::optional<Dictionary>& headers) {
    awaitingSDKCore_ = false;
    if (!shouldRespondToSDKCore_) return;
    if (!banner_ && !interstitial_) return;
    if (!ad) return reportAdLoadFailureWithCodeErrorMessage(kErrorEmptyAd, "Ad received is empty.");
    // The format object's slot shows this very ad instead of asking the
    // page again; read once, the extras leave the request.
    auto extras = std::make_shared<GADExtras>();
    // Missing headers become an empty dictionary, so the reader of the extras finds the key in
    // either case.
    extras->setAdditionalParameters(Dictionary{
        {"_ad", Value(ad)},
        {"_adHeaders", Value(headers.value_or(Dictionary{}))},
        {"_useOnce", Value("Y")},
    });
    auto request = GADRequest::request();
    request->registerAdNetworkExtras(extras);
    // Nothing is reported to the connector from here: success or failure comes later, through the
    // format object's delegate events below.
    if (banner_) {
        banner_->loadRequest(request);
    } else {
        interstitial_->loadRequest(request);
    }
}

void GADMAdURLAdapter::invalidJavaScriptRequest() {
    awaitingSDKCore_ = false;
    if (!shouldRespondToSDKCore_) return;
    // Shares its text with failedJavaScriptFile; only the code tells them apart, 4 for a refused
    // request and 5 for a failed page.
    reportAdLoadFailureWithCodeErrorMessage(kErrorInvalidRequest, kNetworkText);
}

void GADMAdURLAdapter::failedJavaScriptFile() {
    awaitingSDKCore_ = false;
    if (!shouldRespondToSDKCore_) return;
    reportAdLoadFailureWithCodeErrorMessage(kErrorPageFailed, kNetworkText);
}

// --- The format objects' events ---

bool GADMAdURLAdapter::adViewDidReceiveAd(const std::shared_ptr<GADBannerView>&) {
    // The connector gets the adapter's own banner_, not the argument. As in the other events
    // below, a missing connector drops the event, and the return value is true regardless.
    if (auto connector = reportee()) connector->adapterDidReceiveAdView(me(), banner_);
    return true;
}

bool GADMAdURLAdapter::adViewDidFailToReceiveAdWithError(const std::shared_ptr<GADBannerView>&,
                                                         const GADRequestError& error) {
    // The banner's error goes on with its own domain and code, unlike the failures sendFailure
    // makes under kErrorDomain.
    if (auto connector = reportee()) connector->adapterDidFailAd(me(), error.error());
    return true;
}

bool GADMAdURLAdapter::adViewWillPresentScreen(const std::shared_ptr<GADBannerView>&) {
    // The banner connector pings the click on this event itself.
    if (auto connector = reportee()) connector->adapterWillPresentFullScreenModal(me());
    return true;
}

bool GADMAdURLAdapter::adViewWillDismissScreen(const std::shared_ptr<GADBannerView>&) {
    if (auto connector = reportee()) connector->adapterWillDismissFullScreenModal(me());
    return true;
}

bool GADMAdURLAdapter::adViewDidDismissScreen(const std::shared_ptr<GADBannerView>&) {
    if (auto connector = reportee()) connector->adapterDidDismissFullScreenModal(me());
    return true;
}

bool GADMAdURLAdapter::adViewWillLeaveApplication(const std::shared_ptr<GADBannerView>&) {
    if (auto connector = reportee()) connector->adapterWillLeaveApplication(me());
    return true;
}

bool GADMAdURLAdapter::interstitialDidReceiveAd(const std::shared_ptr<GADInterstitial>&) {
    if (auto connector = reportee()) connector->adapterDidReceiveInterstitial(me());
    return true;
}

bool GADMAdURLAdapter::interstitialDidFailToReceiveAdWithError(const std::shared_ptr<GADInterstitial>&,
                                                               const GADRequestError& error) {
    if (auto connector = reportee()) connector->adapterDidFailAd(me(), error.error());
    return true;
}

bool GADMAdURLAdapter::interstitialWillPresentScreen(const std::shared_ptr<GADInterstitial>&) {
    // An interstitial's own screen has separate connector calls; the full-screen modal ones are
    // kept for what a banner opens. Leaving the application is the one call both formats share.
    if (auto connector = reportee()) connector->adapterWillPresentInterstitial(me());
    return true;
}

bool GADMAdURLAdapter::interstitialWillDismissScreen(const std::shared_ptr<GADInterstitial>&) {
    if (auto connector = reportee()) connector->adapterWillDismissInterstitial(me());
    return true;
}

bool GADMAdURLAdapter::interstitialDidDismissScreen(const std::shared_ptr<GADInterstitial>&) {
    if (auto connector = reportee()) connector->adapterDidDismissInterstitial(me());
    return true;
}

bool GADMAdURLAdapter::interstitialWillLeaveApplication(const std::shared_ptr<GADInterstitial>&) {
    if (auto connector = reportee()) connector->adapterWillLeaveApplication(me());
    return true;
}

bool GADMAdURLAdapter::interstitialDidReceiveAdClick(const std::shared_ptr<GADInterstitial>&) {
    // The only click the adapter reports itself: a banner's is counted by its connector when the
    // screen is presented.
    if (auto connector = reportee()) connector->adapterDidGetAdClick(me());
    return true;
}
