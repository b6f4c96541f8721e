/*
 * Asks the connector's adapter for a native ad and passes the outcome to the ad manager. The
 * adapter's registered class is checked first, then the request goes out with the ad types and
 * options of the loader configuration. The answer comes back through the two adapterDid methods,
 * which forward it along with this connector. The configuration has to be set before the request,
 * since without one both lists go out empty.
 */
#include "ads/mediation/GADMAdNetworkConnectorNativeAd.h"

#include "ads/formats/GADAdLoaderConfiguration.h"
#include "ads/mediation/GADMAdManager.h"
#include "ads/mediation/GADMediatedAd.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/sim/Device.h"

namespace {

std::string classNameOfAdapter(const GADMAdapterPtr& adapter) {
    auto object = std::dynamic_pointer_cast<NSObject>(adapter);
    return object ? object->className() : std::string();
}

}  // namespace

void GADMAdNetworkConnectorNativeAd::getAdFromAdapterWithType(const std::shared_ptr<GADAdType>&) {
    const GADMAdapterPtr& own = adapter();
    const std::string name = classNameOfAdapter(own);
    // A null adapter whose making threw has a failure path of its own; one that is null for
    // another reason falls through to the check below, whose message then gets no class name.
    if (!own && adapterMakingThrew()) return failAfterAdapterThrew();
    Device* device = Device::current();
    // Whether the adapter fetches native ads is a fact of its class.
    if (!own || !device || !device->classRegistry().instancesRespondTo(name, kGADGetNativeAdWithAdTypesOptions)) {
        failWithMessage(stringWithFormat("%@ adapter doesn't implement protocol for fetching native ad.",
                                         own ? std::optional<std::string>(name) : std::nullopt));
        return;
    }
    Array adTypes, options;
    // The options go over as bare values: their keys stay behind, so the adapter has to tell them
    // apart by the objects themselves.
    if (adLoaderConfiguration_) {
        for (const std::string& type : adLoaderConfiguration_->adTypes()) adTypes.emplace_back(type);
        for (const auto& [key, option] : adLoaderConfiguration_->optionsOrEmpty()) options.push_back(option);
    }
    askAdapterForAd([&](GADMAdNetworkAdapterInterface& adapter) { adapter.getNativeAdWithAdTypesOptions(adTypes, options); });
}

void GADMAdNetworkConnectorNativeAd::adapterDidReceiveMediatedNativeAd(
    const GADMAdapterPtr& adapter, const std::shared_ptr<GADMediatedNativeAdInterface>& nativeAd) {
    auto keep = me();
    auto mediated = std::make_shared<GADMediatedNativeAd>();
    mediated->setAdNetworkClassName(classNameOfAdapter(adapter));
    mediated->setAd(nativeAd);
    if (auto manager = adManager()) manager->adRequestReturnsFromConnectorWithMediatedAd(keep, mediated);
}

void GADMAdNetworkConnectorNativeAd::adapterDidFailAd(const GADMAdapterPtr& adapter, const NSError& error) {
    if (!isOwn(adapter)) return;
    auto keep = me();
    if (auto manager = adManager()) manager->adRequestFailedFromConnectorWithError(keep, error);
}
