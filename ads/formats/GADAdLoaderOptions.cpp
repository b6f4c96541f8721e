/*
 * Copies option objects into fresh ones and turns a preferred image orientation into a request
 * parameter. A copy takes the field values of the moment, so later changes to the original's
 * fields don't reach it.
 */
#include "ads/formats/GADAdLoaderOptions.h"

#include "ads/loading/GADCorrelator.h"

std::shared_ptr<GADAdLoaderOptions> GADNativeAdImageAdLoaderOptions::copy() const {
    auto made = std::make_shared<GADNativeAdImageAdLoaderOptions>();
    made->disableImageLoading = disableImageLoading;
    made->shouldRequestMultipleImages = shouldRequestMultipleImages;
    made->preferredImageOrientation = preferredImageOrientation;
    return made;
}

// The two flags add nothing here: orientation 2 gives "landscape", 0 or 3 gives none.
std::optional<Dictionary> GADNativeAdImageAdLoaderOptions::requestParameters() const {
    if (preferredImageOrientation == kPortrait) return Dictionary{{"native_image_orientation", "portrait"}};
    if (preferredImageOrientation == kLandscape) return Dictionary{{"native_image_orientation", "landscape"}};
    return std::nullopt;
}

std::shared_ptr<GADAdLoaderOptions> GADCorrelatorAdLoaderOptions::copy() const {
    auto made = std::make_shared<GADCorrelatorAdLoaderOptions>();
    made->correlator = correlator;
    return made;
}
