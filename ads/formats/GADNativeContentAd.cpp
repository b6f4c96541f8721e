/*
 * Builds a content ad from a response dictionary or from an adapter's content ad, and delivers it
 * to the loader's delegate. The response path reads the texts, images, attribution and logo, and
 * makes the overlay once the ad is accepted; the mediated path copies the adapter's values and
 * makes no overlay. Either path returns null when the base initialiser refuses or a required asset
 * is absent, so callers must check the result.
 */
#include "ads/formats/GADNativeContentAd.h"

#include "ads/formats/GADAdLoader.h"
#include "ads/formats/GADAdLoaderDelegate.h"
#include "ads/mediation/GADMediatedAd.h"

const GADNativeAdClass GADNativeContentAd::adClass{
    "GADNativeContentAd",
    {"GADNativeContentAdLoaderDelegate",
     [](const GADAdLoaderDelegate& delegate) {
         // The test asks only whether the delegate implements the content ad protocol, which
         // adLoaderDidReceiveAd needs for delivery.
         return dynamic_cast<const GADNativeContentAdLoaderDelegate*>(&delegate) != nullptr;
     }},
    &GADNativeContentAd::requestParametersForAdLoader,
    [](const Dictionary& adObject, const Dictionary& options) -> std::shared_ptr<GADNativeAd> {
        return GADNativeContentAd::initWithDictionary(adObject, options);
    },
    [](const std::shared_ptr<GADMediatedNativeAd>& mediated, const Dictionary& options) -> std::shared_ptr<GADNativeAd> {
        return GADNativeContentAd::initWithMediatedNativeAd(mediated, options);
    },
};

std::shared_ptr<GADNativeContentAd> GADNativeContentAd::initWithDictionary(const Dictionary& adObject,
                                                                           const Options& options) {
    auto ad = std::make_shared<GADNativeContentAd>();
    // The base can refuse the response, so it runs before any field is read.
    if (!ad->initWithDictionaryOptions(adObject, options)) return nullptr;
    Value object(adObject);
    ad->headline_ = textOf(object["headline"]);
    ad->body_ = textOf(object["body"]);
    ad->callToAction_ = textOf(object["call_to_action"]);
    ad->advertiser_ = textOf(object["advertiser"]);
    ad->readImagesAndAttribution(object, options);
    // The logo comes from "secondary_image". A value of another kind leaves it null, and the check
    // below decides whether the ad stands.
    if (object["secondary_image"].isDictionary())
        ad->logo_ = GADNativeAdImage::initWithDictionary(object["secondary_image"]);
    if (!ad->hasRequiredAssets()) return nullptr;
    ad->makeOverlayView();
    return ad;
}

std::shared_ptr<GADNativeContentAd> GADNativeContentAd::initWithMediatedNativeAd(
    const std::shared_ptr<GADMediatedNativeAd>& mediatedNativeAd, const Options& options) {
    auto ad = std::make_shared<GADNativeContentAd>();
    if (!ad->initWithMediatedNativeAdOptions(mediatedNativeAd, options)) return nullptr;
    // An adapter's app-install ad fails this cast and is refused rather than shown with fields
    // missing.
    auto data = mediatedNativeAd ? std::dynamic_pointer_cast<GADMediatedNativeContentAd>(mediatedNativeAd->ad())
                                 : nullptr;
    if (!data) return nullptr;
    // The adapter's images are available at once, without the load that configured images go
    // through.
    ad->readMediatedImages(options, data->images());
    ad->headline_ = data->headline();
    ad->body_ = data->body();
    ad->callToAction_ = data->callToAction();
    ad->advertiser_ = data->advertiser();
    ad->logo_ = data->logo();
    if (!ad->hasRequiredAssets()) return nullptr;
    return ad;
}

std::optional<Dictionary> GADNativeContentAd::requestParametersForAdLoader(const std::shared_ptr<GADAdLoader>&) {
    // The value tells this request from that of the app-install ad, which sends 2.
    return Dictionary{{"format", 1}};
}

void GADNativeContentAd::adLoaderDidReceiveAd(const std::shared_ptr<GADAdLoader>& loader) {
    if (!loader) return;
    // The cast gives null for a delegate that is gone or lacks this protocol, and nothing is
    // delivered then.
    if (auto delegate = std::dynamic_pointer_cast<GADNativeContentAdLoaderDelegate>(loader->delegate()))
        delegate->adLoaderDidReceiveNativeContentAd(loader, self<GADNativeContentAd>());
}
