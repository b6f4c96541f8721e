/*
 * Supplies ready-made native ad parts for tests of ad views: plain bitmaps, an attribution whose
 * icons are already in, and an ad that records what a view reports to it. The attribution gets its
 * icons handed over directly as solid images, so nothing has to be fetched. The ad returns the
 * attribution and overlay a test stores in its public fields, and the test reads clicks and counts
 * back from the same object.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADOverlayView.h"
#include "ads/formats/GADNativeAd.h"
#include "ads/formats/GADNativeAdAttribution.h"
#include "ads/formats/GADNativeAdImage.h"
#include "ads/formats/GADNativeAdViewPolicy.h"
#include "platform/coregraphics/CGImage.h"
#include "platform/uikit/UIImage.h"

namespace adstest {

// Every byte is 200, alpha included, so the picture is not fully opaque. A 2 x 3 image takes 24
// bytes.
inline std::shared_ptr<UIImage> solidImage(std::size_t width, std::size_t height) {
    std::vector<std::uint8_t> rgba(width * height * 4, 200);
    return UIImage::imageWithCGImage(CGImage::createWithRGBA(width, height, rgba));
}

// An attribution as it stands once its icons are in: the text (none when
// empty) and one ready icon per size.
inline std::shared_ptr<GADNativeAdAttribution> loadedAttribution(const std::string& text,
                                                                 const std::vector<CGSize>& iconSizes,
                                                                 Dictionary extra = {}) {
    Array images;
    for (std::size_t i = 0; i < iconSizes.size(); ++i) {
        // One entry per size, so the attribution expects as many icons as the loop below hands it.
        images.push_back(Dictionary{{"url", "https://icons.test/" + std::to_string(i) + ".png"}});
    }
    // The extra entries go in first: a "text" among them survives only when the text argument is
    // empty, and "images" is replaced regardless.
    Dictionary object = std::move(extra);
    if (!text.empty()) object["text"] = text;
    object["images"] = images;
    auto attribution = GADNativeAdAttribution::initWithDictionary(object);
    for (const auto& size : iconSizes) {
        // Sizes are cut to whole pixels: 10.5 gives 10.
        attribution->finishedLoadingNativeAdImage(GADNativeAdImage::initWithImage(
            solidImage(static_cast<std::size_t>(size.width), static_cast<std::size_t>(size.height))));
    }
    return attribution;
}

// A native ad as a view sees it: it keeps the clicks and impressions the
// view reports, and the trackings the view starts.
class ViewedNativeAd : public GADNativeAd,
                       public GADNativeAdSourceAttributing,
                       public GADOverlayViewSource,
                       public GADNativeAdViewPolicyDelegate {
public:
    struct Click {
        std::shared_ptr<UIView> view;
        std::string asset;
        Dictionary environment;
    };
    std::vector<Click> clicks;
    int impressions = 0;  // the ones that counted
    int trackingStarts = 0;
    std::shared_ptr<GADNativeAdAttribution> attributionValue;
    std::shared_ptr<GADOverlayView> overlay;

    void performClickOnViewAssetNameEnvironment(const std::shared_ptr<UIView>& view,
                                                const std::optional<std::string>& assetName,
                                                const Dictionary& environment) override {
        // A missing asset name is kept as an empty string, so a test cannot tell the two apart.
        clicks.push_back({view, assetName.value_or(""), environment});
    }
    void recordImpression() override {
        // The flag is read before the base class runs, so a repeat on an ad already marked adds
        // nothing.
        if (!hasRecordedImpression()) ++impressions;
        GADNativeAd::recordImpression();
    }
    std::shared_ptr<GADNativeAdAttribution> attribution() const override { return attributionValue; }
    const std::shared_ptr<GADOverlayView>& overlayView() const override { return overlay; }
    void nativeAdViewPolicyDidStartedTrackingView(const std::shared_ptr<NSObject>&,
                                                  const std::shared_ptr<UIView>&) override {
        ++trackingStarts;
    }
};

}  // namespace adstest
