// Arbitrary native ad configurations (the support page's answer) into the
// choice of kind, the three kinds and the attribution badge: every value of
// an unexpected kind must count as absent.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ads/formats/GADAdLoaderOptions.h"
#include "ads/formats/GADNativeAdAttribution.h"
#include "ads/formats/GADNativeAppInstallAd.h"
#include "ads/formats/GADNativeContentAd.h"
#include "ads/formats/GADNativeCustomTemplateAd.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "FuzzDevice.h"

namespace {
// Results are discarded: the calls matter only for running the accessors over whatever the ad kept
// from its dictionary.
void exerciseNativeAd(GADNativeAssetAd& ad) {
    ad.requiredAssets();
    ad.attribution();
    for (const auto& image : ad.nativeAdImages()) image->description();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    Device& device = fuzzDevice();
    device.run([&] {
        auto configuration = gad_decodedJSONObjectError(text);
        if (!configuration) return;
        GADNativeAd::classFromAdConfigurationDictionary(*configuration);
        auto options = std::make_shared<GADNativeAdImageAdLoaderOptions>();
        // Loading stays off: no image leaves for the network.
        options->disableImageLoading = true;
        // The input's length picks the mode, so both are reached without spending input bytes: 10
        // bytes ask for multiple images, 11 do not.
        options->shouldRequestMultipleImages = size % 2 == 0;
        const Dictionary optionsByClass{{options->className(), Value(options)}};
        // Starts as the whole configuration, null when that is not a dictionary, and gives way to
        // the first listed ad object if there is one. The pointer then refers into first, which
        // must stay in scope for all uses below.
        const Dictionary* adObject = configuration->dictionary();
        auto first = GADNativeAd::firstAdObjectInAdConfigurationDictionary(*configuration);
        if (first) adObject = &*first;
        if (!adObject) return;
        // All three kinds are built from the same object, whatever class was chosen above, so each
        // also meets fields meant for another kind.
        if (auto ad = GADNativeAppInstallAd::initWithDictionary(*adObject, optionsByClass)) exerciseNativeAd(*ad);
        if (auto ad = GADNativeContentAd::initWithDictionary(*adObject, optionsByClass)) exerciseNativeAd(*ad);
        if (auto ad = GADNativeCustomTemplateAd::initWithDictionary(*adObject, optionsByClass)) {
            ad->loadAssetsWithCompletionHandler(nullptr);
            ad->description();
            ad->hasValidConfigurationForRequestParameters(*adObject);
        }
        const Value object(*adObject);
        GADNativeAdAttribution::initWithDictionary(object["attribution"]);
        // The whole object is also read as an attribution, so its parsing is reached without an
        // "attribution" key.
        GADNativeAdAttribution::initWithDictionary(object);
        GADColorFromDictionary(object);
    });
    // Drains work this input queued before the next one starts.
    device.simulator().runUntilIdle();
    return 0;
}
