/*
 * Runs a custom event class named in the ad entry's credentials and relays what it reports to the
 * connector. A load looks the class up in the current registry, makes an instance, checks that it
 * can serve the format, becomes its delegate and sends the request. Whatever goes wrong before the
 * request is reported to the connector as an error of the adapter's own. After that the custom
 * event drives things: its callbacks are translated one by one into connector calls with the
 * adapter as sender, and are dropped once the connector is gone.
 */
#include "ads/mediation/GADMAdapterCustomEvents.h"

#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/NSDictionary+GADAdditions.h"
#include "ads/loading/GADRequest.h"
#include "ads/mediation/GADCustomEventRequest.h"
#include "ads/mediation/GADMAdNetworkConnectorNativeAd.h"
#include "ads/mediation/GADMUtilities.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSStringFormat.h"

namespace {

// The instance's class adopts the interface as the run time knows it, and
// the instance carries the calls of that interface.
template <class Interface>
std::shared_ptr<Interface> customEventAdopting(const std::shared_ptr<NSObject>& object, const char* interface) {
    // Null stands for several things at once: no object, no current registry, a class not
    // registered for the interface, or an instance without its calls. The caller can't tell them
    // apart and reports each as a class that doesn't conform.
    const ClassRegistry* registry = GADMCurrentClassRegistry();
    if (!object || !registry || !registry->conformsTo(object->className(), interface)) return nullptr;
    return std::dynamic_pointer_cast<Interface>(object);
}

}  // namespace

GADMAdapterCustomEvents::GADMAdapterCustomEvents(const std::shared_ptr<GADMAdNetworkConnectorInterface>& connector)
    : connector_(connector) {}

GADMAdapterCustomEvents::~GADMAdapterCustomEvents() {
    // As stopBeingDelegate, without reaching for a self that is going.
    cutOffCustomEvents();
}

void GADMAdapterCustomEvents::registerClass(ClassRegistry& registry) {
    ClassInfo info{kClassName, "NSObject", {}, {}};
    info.interfaces = {kGADMAdNetworkAdapter, kGADCustomEventBannerDelegate, kGADCustomEventInterstitialDelegate,
                       kGADCustomEventNativeAdDelegate};
    // Resizing isn't among these, unlike in GADMAdURLAdapter's list, so this class doesn't
    // announce it.
    info.instanceOperations = {kGADGetBannerWithSize, kGADGetInterstitial, kGADGetNativeAdWithAdTypesOptions};
    // The same answer as adapterVersion(), reachable through the class before an instance exists.
    info.classOperations[kGADAdapterVersion] = [] { return std::optional<std::string>(GADRequest::sdkVersion()); };
    info.classOperations[kGADNetworkExtrasClass] = [] { return std::optional<std::string>("GADCustomEventExtras"); };
    info.initialisers[kGADInitWithGADMAdNetworkConnector] = GADMConnectorInitialiser<GADMAdapterCustomEvents>();
    registry.registerClass(std::move(info));
}

std::optional<std::string> GADMAdapterCustomEvents::adapterVersion() { return GADRequest::sdkVersion(); }

Dictionary GADMAdapterCustomEvents::credentials() const {
    // A connector that has gone reads as empty credentials, so the look-ups that follow simply
    // find no value and need no null check.
    auto c = connector();
    return c ? c->credentials() : Dictionary();
}

std::shared_ptr<UIViewController> GADMAdapterCustomEvents::viewControllerForPresentingModalView() {
    auto c = connector();
    return c ? c->viewControllerForPresentingModalView() : nullptr;
}

void GADMAdapterCustomEvents::callBackToConnectorWithError(const std::string& message, bool) {
    // Every failure sent through here has code 1, so only the message tells one from another.
    if (auto c = connector()) c->adapterDidFailAd(me(), NSError::make(kErrorDomain, 1, message));
}

void GADMAdapterCustomEvents::reportFailure(const std::string& message, bool onConsole, bool isInterstitial) {
    // The connector hears of each failure, the console only of those about a named class: one that
    // isn't found, doesn't conform or lacks the native call. A missing class name or an unfit
    // connector stays off the console.
    callBackToConnectorWithError(message, isInterstitial);
    if (onConsole) GADLogger::sharedInstance()->logPublicMessage(message);
}

// The result has three cases. No value means the failure has already been reported, and the caller
// just returns. A value with an object is the normal case. A value with a null object means the
// class is known but made nothing; that is not reported yet, so the caller has to check the object
// and report it, which is why the class name travels along.
std::optional<GADMAdapterCustomEvents::Made> GADMAdapterCustomEvents::makeCustomEvent(bool isInterstitial) {
    const auto name = gad_stringForKey(credentials(), kClassNameKey);
    if (!name) {
        reportFailure("No class name for the Custom Event.", false, isInterstitial);
        return std::nullopt;
    }
    const ClassRegistry* registry = GADMCurrentClassRegistry();
    // Checked before making, so that an unknown name gets a message of its own: credentials naming
    // FooBanner with no such class registered give "Cannot find Custom Event class named
    // FooBanner."
    if (!registry || !registry->contains(*name)) {
        reportFailure(stringWithFormat("Cannot find Custom Event class named %@.", *name), true, isInterstitial);
        return std::nullopt;
    }
    // A class known by name only (no plain init) makes nothing, and so
    // adopts nothing the loads below ask for.
    return Made{*name, registry->make(*name)};
}

std::shared_ptr<NSObject> GADMAdapterCustomEvents::customEventWithCredentials(const Dictionary&, bool isInterstitial) {
    auto made = makeCustomEvent(isInterstitial);
    // Both failing cases become null here, so a caller can't tell a failure already reported from
    // a class that made nothing.
    return made ? made->object : nullptr;
}

// The common first half of the banner and interstitial loads. Null means the failure has been
// reported and the load must stop without a second report. Otherwise ask is filled in for the
// request; its parameter and label may be missing, since only the class name is required.
template <class Event>
std::shared_ptr<Event> GADMAdapterCustomEvents::customEventAdoptingFor(bool isInterstitial, const char* interface,
                                                                      Ask& ask) {
    auto made = makeCustomEvent(isInterstitial);
    if (!made) return nullptr;
    ask.request = GADCustomEventRequest::initWithConnector(connector());
    auto event = customEventAdopting<Event>(made->object, interface);
    if (!event) {
        // The object is null when the class made nothing, so the name then comes from the
        // credentials.
        const std::string name = made->object ? made->object->className() : made->className;
        reportFailure(stringWithFormat("Custom Event class %@ does not conform to the %@ protocol.", name, interface),
                      true, isInterstitial);
        return nullptr;
    }
    const Dictionary entry = credentials();
    ask.parameter = gad_stringForKey(entry, kParameterKey);
    ask.label = gad_stringForKey(entry, kLabelKey);
    return event;
}

// The adapter keeps the custom event and becomes its delegate before the
// request: a custom event may answer inside its request call, and the host,
// hearing that answer, may present the ad or let it go (the adapter then
// told to stop) before the call returns.
void GADMAdapterCustomEvents::getBannerWithSize(GADAdSize size) {
    Ask ask;
    auto banner = customEventAdoptingFor<GADCustomEventBanner>(false, kGADCustomEventBanner, ask);
    if (!banner) return;
    customEventBanner_ = banner;
    banner->setDelegate(me());
    // The local pointer keeps the custom event alive through its own request call, whatever
    // happens to the member or the adapter meanwhile.
    banner->requestBannerAd(size, ask.parameter, ask.label, ask.request);
}

void GADMAdapterCustomEvents::getInterstitial() {
    Ask ask;
    // The flag and the interface name have to match the Event type: the registry is asked by the
    // name, the instance is cast to the type.
    auto interstitial = customEventAdoptingFor<GADCustomEventInterstitial>(true, kGADCustomEventInterstitial, ask);
    if (!interstitial) return;
    customEventInterstitial_ = interstitial;
    interstitial->setDelegate(me());
    interstitial->requestInterstitialAdWithParameter(ask.parameter, ask.label, ask.request);
}

bool GADMAdapterCustomEvents::getNativeAdWithAdTypesOptions(const Array& adTypes, const Array& options) {
    auto c = connector();
    // Without a connector there is nobody to answer or to report to, so no host code is run.
    if (!c) return true;
    // Only the native connector is handed a native ad when the answer comes, so a load for another
    // kind is refused before the custom event is made.
    if (!std::dynamic_pointer_cast<GADMAdNetworkConnectorNativeAd>(c)) {
        auto object = std::dynamic_pointer_cast<NSObject>(c);
        reportFailure(stringWithFormat("Connector used %@ isn't a valid connector for requesting native ad",
                                       object ? std::optional<std::string>(object->className()) : std::nullopt),
                      false, false);
        return true;
    }
    // Skips customEventAdoptingFor because the test differs: what counts here is whether the class
    // responds to the one request method, not whether it is registered as adopting an interface.
    auto made = makeCustomEvent(false);
    if (!made) return true;
    // Whether the request is answered is a fact of the instance's class.
    const ClassRegistry* registry = GADMCurrentClassRegistry();
    auto native = std::dynamic_pointer_cast<GADCustomEventNativeAd>(made->object);
    // The order matters: a null object gives a null native, which ends the test before className()
    // is called on it.
    if (!native || !registry ||
        !registry->instancesRespondTo(made->object->className(),
                                      kGADRequestNativeAdWithParameterRequestAdTypesOptionsRootViewController)) {
        const std::string name = made->object ? made->object->className() : made->className;
        reportFailure(stringWithFormat("Custom event class %@ doesn't implement method %@.", name,
                                       kGADRequestNativeAdWithParameterRequestAdTypesOptionsRootViewController),
                      true, false);
        return true;
    }
    auto request = GADCustomEventRequest::initWithConnector(c);
    // The native request takes no label, so only the parameter is read from the credentials.
    const auto parameter = gad_stringForKey(credentials(), kParameterKey);
    native->setDelegate(me());
    // The connector has been held since the top of the method, so it outlasts this call into host
    // code even if its owner lets go of it meanwhile.
    native->requestNativeAdWithParameter(parameter, request, adTypes, options, c->viewControllerForPresentingModalView());
    customEventNativeAd_ = native;
    return true;
}

void GADMAdapterCustomEvents::presentInterstitialFromRootViewController(const std::shared_ptr<UIViewController>& root) {
    // Does nothing until getInterstitial has found a usable custom event; one that was refused is
    // never kept.
    if (customEventInterstitial_) customEventInterstitial_->presentFromRootViewController(root);
}

void GADMAdapterCustomEvents::stopBeingDelegate() { cutOffCustomEvents(); }

void GADMAdapterCustomEvents::cutOffCustomEvents() {
    // The host's code: a throw must reach neither the host nor, from the
    // destructor, the end of the process.
    if (customEventBanner_) GADMCallAdapterCode([&] { customEventBanner_->setDelegate(nullptr); });
    if (customEventInterstitial_) GADMCallAdapterCode([&] { customEventInterstitial_->setDelegate(nullptr); });
}

// --- The relay ---

void GADMAdapterCustomEvents::customEventBannerDidReceiveAd(const std::shared_ptr<GADCustomEventBanner>&,
                                                            const std::shared_ptr<UIView>& view) {
    // The adapter names itself as the sender throughout the relay, not the custom event.
    // Connectors compare the sender with their own adapter: GADMAdNetworkConnectorNativeAd, for
    // one, ignores a failure from any other.
    if (auto c = connector()) c->adapterDidReceiveAdView(me(), view);
}

void GADMAdapterCustomEvents::customEventBannerDidFailAd(const std::shared_ptr<GADCustomEventBanner>&,
                                                         const NSError& error) {
    // The host's error passes through as it is, so its domain and code reach the connector, unlike
    // the failures found during a load, which get kErrorDomain.
    if (auto c = connector()) c->adapterDidFailAd(me(), error);
}

void GADMAdapterCustomEvents::customEventBannerWasClicked(const std::shared_ptr<GADCustomEventBanner>&) {
    if (auto c = connector()) c->adapterDidGetAdClick(me());
}

void GADMAdapterCustomEvents::customEventBannerWillPresentModal(const std::shared_ptr<GADCustomEventBanner>&) {
    if (auto c = connector()) c->adapterWillPresentFullScreenModal(me());
}

void GADMAdapterCustomEvents::customEventBannerWillDismissModal(const std::shared_ptr<GADCustomEventBanner>&) {
    if (auto c = connector()) c->adapterWillDismissFullScreenModal(me());
}

void GADMAdapterCustomEvents::customEventBannerDidDismissModal(const std::shared_ptr<GADCustomEventBanner>&) {
    if (auto c = connector()) c->adapterDidDismissFullScreenModal(me());
}

void GADMAdapterCustomEvents::customEventBannerWillLeaveApplication(const std::shared_ptr<GADCustomEventBanner>&) {
    if (auto c = connector()) c->adapterWillLeaveApplication(me());
}

void GADMAdapterCustomEvents::customEventBannerClickDidOccurInAd(const std::shared_ptr<GADCustomEventBanner>&,
                                                                 const std::shared_ptr<UIView>&) {
    // Leads to the same connector call as customEventBannerWasClicked; the view that was clicked
    // isn't passed on.
    if (auto c = connector()) c->adapterDidGetAdClick(me());
}

void GADMAdapterCustomEvents::customEventInterstitialDidReceiveAd(const std::shared_ptr<GADCustomEventInterstitial>&) {
    if (auto c = connector()) c->adapterDidReceiveInterstitial(me());
}

void GADMAdapterCustomEvents::customEventInterstitialDidReceiveAdObject(
    const std::shared_ptr<GADCustomEventInterstitial>&, const std::shared_ptr<NSObject>&) {
    // The ad object stays behind: the connector hears the same event as from the callback without
    // one, and presenting still goes through the custom event kept by the adapter.
    if (auto c = connector()) c->adapterDidReceiveInterstitial(me());
}

void GADMAdapterCustomEvents::customEventInterstitialDidFailAd(const std::shared_ptr<GADCustomEventInterstitial>&,
                                                               const NSError& error) {
    if (auto c = connector()) c->adapterDidFailAd(me(), error);
}

void GADMAdapterCustomEvents::customEventInterstitialWasClicked(const std::shared_ptr<GADCustomEventInterstitial>&) {
    if (auto c = connector()) c->adapterDidGetAdClick(me());
}

void GADMAdapterCustomEvents::customEventInterstitialWillPresent(const std::shared_ptr<GADCustomEventInterstitial>&) {
    // Interstitials have presenting and dismissing calls of their own on the connector, where
    // banners use the full-screen modal ones; clicks, failures and leaving the application are
    // shared.
    if (auto c = connector()) c->adapterWillPresentInterstitial(me());
}

void GADMAdapterCustomEvents::customEventInterstitialWillDismiss(const std::shared_ptr<GADCustomEventInterstitial>&) {
    if (auto c = connector()) c->adapterWillDismissInterstitial(me());
}

void GADMAdapterCustomEvents::customEventInterstitialDidDismiss(const std::shared_ptr<GADCustomEventInterstitial>&) {
    if (auto c = connector()) c->adapterDidDismissInterstitial(me());
}

void GADMAdapterCustomEvents::customEventInterstitialWillLeaveApplication(
    const std::shared_ptr<GADCustomEventInterstitial>&) {
    if (auto c = connector()) c->adapterWillLeaveApplication(me());
}

void GADMAdapterCustomEvents::customEventNativeAdDidReceiveMediatedNativeAd(
    const std::shared_ptr<GADCustomEventNativeAd>&, const std::shared_ptr<GADMediatedNativeAdInterface>& nativeAd) {
    auto c = connector();
    if (!c) return;
    // The connector's kind is tested again at the answer. One that can't take a native ad gets a
    // failure instead of silence, so it still learns that the load has ended.
    if (std::dynamic_pointer_cast<GADMAdNetworkConnectorNativeAd>(c))
        c->adapterDidReceiveMediatedNativeAd(me(), nativeAd);
    else
        c->adapterDidFailAd(me(), GADRequestError::errorWithCodeCustomMessage(
                                      GADRequestErrorCodeInternalError,
                                      "Native ad response received for connector which can't processed native ad.")
                                      .error());
}

void GADMAdapterCustomEvents::customEventNativeAdDidFailToLoadWithError(const std::shared_ptr<GADCustomEventNativeAd>&,
                                                                        const NSError& error) {
    // No test of the connector's kind is needed here, since a failure takes the same call for
    // banners, interstitials and native ads.
    if (auto c = connector()) c->adapterDidFailAd(me(), error);
}
