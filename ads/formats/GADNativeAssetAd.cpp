/*
 * Does the asset work that the native ad kinds share: it reads images and attribution, starts
 * their loads, and passes clicks, impressions and rendering on to an adapter's ad. Each load adds
 * its name to the requested assets before it starts and later reports that same name as finished
 * or failed. Configured images are copied to the available list, which the host reads, as they
 * arrive. One of the read methods has to run before loading, because it sets the switch and lists
 * that loading goes by.
 */
#include "ads/formats/GADNativeAssetAd.h"

#include "ads/display/GADOverlayView.h"
#include "ads/formats/GADAdLoaderOptions.h"
#include "ads/formats/GADNativeAdAttribution.h"
#include "ads/loading/GADSlot.h"
#include "ads/mediation/GADMediatedAd.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/foundation/NSURL.h"

std::string GADNativeAssetAd::assetNameOfImage(const GADNativeAdImage& image) {
    // The address keeps two images with the same URL apart. An image without a URL still gets a
    // name, made of its address and a colon.
    return stringWithFormat("%p:%@", static_cast<const void*>(&image),
                            image.imageURL() ? image.imageURL()->absoluteString() : std::string());
}

std::optional<std::string> GADNativeAssetAd::textOf(const Value& value) {
    // A number is not turned into text. An empty string does count as text, so it passes a check
    // that only asks whether the value is present.
    if (const std::string* text = value.string()) return *text;
    return std::nullopt;
}

void GADNativeAssetAd::readImagesAndAttribution(const Value& adObject, const Options& options) {
    auto imageOptions = GADAdLoaderOptionsOfClass<GADNativeAdImageAdLoaderOptions>(options);
    // Without image options, loading stays on and multiple images are not asked for.
    disableImageLoading_ = imageOptions && imageOptions->disableImageLoading;
    availableNativeAdImages_.clear();
    nativeAdImages_ = GADNativeAdImage::nativeAdImagesFromImageConfigurationArray(
        adObject["images"], imageOptions && imageOptions->shouldRequestMultipleImages);
    // Always made: an ad without one shows the badge's defaults.
    attribution_ = GADNativeAdAttribution::initWithDictionary(adObject["attribution"]);
}

void GADNativeAssetAd::readMediatedImages(const Options& options, std::vector<std::shared_ptr<GADNativeAdImage>> images) {
    auto imageOptions = GADAdLoaderOptionsOfClass<GADNativeAdImageAdLoaderOptions>(options);
    disableImageLoading_ = imageOptions && imageOptions->disableImageLoading;
    availableNativeAdImages_.clear();
    // Null entries are dropped, so the host can use what it reads without checking each pointer.
    for (auto& image : images)
        if (image) availableNativeAdImages_.push_back(std::move(image));
}

void GADNativeAssetAd::makeOverlayView() { overlayView_ = GADOverlayView::create(CGRectZero); }

void GADNativeAssetAd::setSlot(const std::shared_ptr<GADSlot>& slot) {
    GADNativeAd::setSlot(slot);
    // A mediated ad has no overlay, and a null slot leaves the overlay's ad view as it was.
    if (overlayView_ && slot) overlayView_->setAdView(slot->adView());
}

void GADNativeAssetAd::performClickOnViewAssetNameEnvironment(const std::shared_ptr<UIView>& view,
                                                              const std::optional<std::string>& assetName,
                                                              const Dictionary& environment) {
    GADNativeAd::performClickOnViewAssetNameEnvironment(view, assetName, environment);
    // Null unless the ad came from an adapter. An absent asset name reaches the adapter as an
    // empty string.
    if (auto mediated = mediatedNativeAd())
        mediated->reportClickOnAssetWithWithNameViewViewController(assetName.value_or(std::string()), view,
                                                                    rootViewController());
}

void GADNativeAssetAd::recordImpression() {
    // Every view the ad was registered to keeps checking until it sees the
    // ad; only the first sight counts, for the network and its ping too.
    if (hasRecordedImpression()) return;
    GADNativeAd::recordImpression();
    if (auto mediated = mediatedNativeAd()) mediated->reportImpression();
}

void GADNativeAssetAd::nativeAdViewPolicyDidStartedTrackingView(const std::shared_ptr<NSObject>&,
                                                                const std::shared_ptr<UIView>& view) {
    if (auto mediated = mediatedNativeAd()) mediated->reportMediatedAdRenderedInView(view);
}

std::set<std::string> GADNativeAssetAd::requiredAssets() const {
    std::set<std::string> names = GADNativeAd::requiredAssets();
    // Names already in the set are not doubled. An app-install ad with a badge adds "headline",
    // "callToAction", "icon" and "attribution" to the base's names.
    names.merge(kindRequiredAssets());
    if (attribution_) names.insert("attribution");
    return names;
}

void GADNativeAssetAd::loadAssetsWithCompletionHandler(CompletionHandler handler) {
    // The handler is moved into the base here and must not be used after this line.
    GADNativeAd::loadAssetsWithCompletionHandler(std::move(handler));
    if (!shouldLoadAssets()) return;
    // The switch covers the lead image too, but the badge is loaded either way. No names are
    // requested for the images listed here, so nothing waits for them.
    if (disableImageLoading_) {
        // The host gets the URLs and scales and loads what it wants itself.
        for (const auto& image : nativeAdImages_) availableNativeAdImages_.push_back(image);
    } else {
        loadLeadImage();
        loadConfiguredImages();
    }
    loadAttribution();
}

void GADNativeAssetAd::loadLeadImage() {
    auto image = leadImage();
    if (!image) return;
    const std::string name = leadImageAssetName();
    // Requested before the load starts, so that a load that completes at once finds its name
    // already there.
    addAssetWithNameToRequestedAssets(name);
    // A load may outlive the ad. The weak pointer lets the ad go, and a late completion then does
    // nothing.
    auto weak = weakSelf<GADNativeAssetAd>();
    // Unlike the configured images, the lead image passes its own limit on decoded size.
    image->loadImageWithCompletionHandler(
        [weak, name](std::optional<NSError> error) {
            auto self = weak.lock();
            if (!self) return;
            if (error) self->failedToLoadAssetWithName(name);
            else self->finishedLoadingAssetWithName(name);
        },
        imageBudget(), kGADNativeAdIconDecodedBytesMax);
}

void GADNativeAssetAd::loadConfiguredImages() {
    auto weak = weakSelf<GADNativeAssetAd>();
    for (const auto& image : nativeAdImages_) {
        const std::string name = assetNameOfImage(*image);
        addAssetWithNameToRequestedAssets(name);
        image->loadImageWithCompletionHandler(
            [weak, image, name](std::optional<NSError> error) {
                auto self = weak.lock();
                if (!self) return;
                if (error) return self->failedToLoadAssetWithName(name);
                // Added before the name is reported finished, so that whoever reacts to that
                // report already finds the image in the list. If the second of two images arrives
                // first, the list holds the second, then the first; a failed image is left out.
                self->availableNativeAdImages_.push_back(image);
                self->finishedLoadingAssetWithName(name);
            },
            imageBudget());
    }
}

void GADNativeAssetAd::loadAttribution() {
    // Tests the same field as requiredAssets(), so "attribution" is required only when it is also
    // requested here.
    if (!attribution_) return;
    addAssetWithNameToRequestedAssets("attribution");
    auto weak = weakSelf<GADNativeAssetAd>();
    attribution_->loadAssetsWithCompletionHandler(
        [weak](std::optional<NSError> error) {
            auto self = weak.lock();
            if (!self) return;
            if (error) self->failedToLoadAssetWithName("attribution");
            else self->finishedLoadingAssetWithName("attribution");
        },
        imageBudget());
}
