/*
 * Builds an app-install ad from a response dictionary or from an adapter's ad, and hands the
 * finished ad to the loader's delegate. Both factories let the base initialiser accept the input
 * first, then fill the fields, and return null unless the required assets are there. The static
 * descriptor carries the factories, the request parameters and the delegate test, so code that
 * holds only the descriptor can work with this kind of ad.
 */
#include "ads/formats/GADNativeAppInstallAd.h"

#include <cmath>

#include "ads/formats/GADAdLoader.h"
#include "ads/formats/GADAdLoaderDelegate.h"
#include "ads/mediation/GADMediatedAd.h"
#include "platform/foundation/NSDecimalNumber.h"

namespace {

// The decimal value of a number; zero for an absent value, one of another
// kind, or one no decimal can hold (not finite).
std::shared_ptr<NSDecimalNumber> appInstallStarRating(const Value& rating) {
    // A number whose text does not parse falls through to the zero below, so an ad built from a
    // response has a rating object even when the response sent none.
    if (rating.isNumber() && std::isfinite(rating.doubleValue()))
        if (auto decimal = NSDecimalNumber::decimalNumberWithString(rating.description())) return decimal;
    return NSDecimalNumber::decimalNumberWithMantissa(0, 0, false);
}

}  // namespace

const GADNativeAdClass GADNativeAppInstallAd::adClass{
    "GADNativeAppInstallAd",
    {"GADNativeAppInstallAdLoaderDelegate",
     [](const GADAdLoaderDelegate& delegate) {
         // Delivery in adLoaderDidReceiveAd depends on the same cast, so a delegate that fails
         // this test would not be told of the ad.
         return dynamic_cast<const GADNativeAppInstallAdLoaderDelegate*>(&delegate) != nullptr;
     }},
    &GADNativeAppInstallAd::requestParametersForAdLoader,
    [](const Dictionary& adObject, const Dictionary& options) -> std::shared_ptr<GADNativeAd> {
        return GADNativeAppInstallAd::initWithDictionary(adObject, options);
    },
    [](const std::shared_ptr<GADMediatedNativeAd>& mediated, const Dictionary& options) -> std::shared_ptr<GADNativeAd> {
        return GADNativeAppInstallAd::initWithMediatedNativeAd(mediated, options);
    },
};

std::shared_ptr<GADNativeAppInstallAd> GADNativeAppInstallAd::initWithDictionary(const Dictionary& adObject,
                                                                                 const Options& options) {
    auto ad = std::make_shared<GADNativeAppInstallAd>();
    if (!ad->initWithDictionaryOptions(adObject, options)) return nullptr;
    Value object(adObject);
    ad->headline_ = textOf(object["headline"]);
    ad->callToAction_ = textOf(object["call_to_action"]);
    ad->body_ = textOf(object["body"]);
    ad->store_ = textOf(object["store"]);
    ad->price_ = textOf(object["price"]);
    ad->starRating_ = appInstallStarRating(object["rating"]);
    ad->readImagesAndAttribution(object, options);
    // A value of another kind leaves the icon null, and the check below then refuses the whole ad.
    if (object["app_icon"].isDictionary()) ad->icon_ = GADNativeAdImage::initWithDictionary(object["app_icon"]);
    if (!ad->hasRequiredAssets()) return nullptr;
    // Made only for an accepted response ad. The mediated factory makes none, and setSlot allows
    // for that.
    ad->makeOverlayView();
    return ad;
}

std::shared_ptr<GADNativeAppInstallAd> GADNativeAppInstallAd::initWithMediatedNativeAd(
    const std::shared_ptr<GADMediatedNativeAd>& mediatedNativeAd, const Options& options) {
    auto ad = std::make_shared<GADNativeAppInstallAd>();
    if (!ad->initWithMediatedNativeAdOptions(mediatedNativeAd, options)) return nullptr;
    // A wrapper around a content ad fails this cast and is refused, as is a null wrapper.
    auto data = mediatedNativeAd ? std::dynamic_pointer_cast<GADMediatedNativeAppInstallAd>(mediatedNativeAd->ad())
                                 : nullptr;
    if (!data) return nullptr;
    // These images go straight to the available list. No attribution is read here, so
    // requiredAssets() asks for "attribution" only if one is set later.
    ad->readMediatedImages(options, data->images());
    ad->headline_ = data->headline();
    ad->callToAction_ = data->callToAction();
    ad->body_ = data->body();
    ad->store_ = data->store();
    ad->price_ = data->price();
    ad->starRating_ = data->starRating();
    ad->icon_ = data->icon();
    if (!ad->hasRequiredAssets()) return nullptr;
    return ad;
}

std::optional<Dictionary> GADNativeAppInstallAd::requestParametersForAdLoader(const std::shared_ptr<GADAdLoader>&) {
    return Dictionary{{"format", 2}};
}

void GADNativeAppInstallAd::adLoaderDidReceiveAd(const std::shared_ptr<GADAdLoader>& loader) {
    if (!loader) return;
    // A delegate that is gone or does not implement this protocol gives null here, and the ad is
    // passed over silently.
    if (auto delegate = std::dynamic_pointer_cast<GADNativeAppInstallAdLoaderDelegate>(loader->delegate()))
        delegate->adLoaderDidReceiveNativeAppInstallAd(loader, self<GADNativeAppInstallAd>());
}
