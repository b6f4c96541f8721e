#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/formats/GADAdLoading.h"
#include "ads/formats/GADNativeAd.h"
#include "ads/formats/GADNativeAdViewPolicy.h"

class GADNativeAdAttribution;
class GADOverlayView;

// What the app-install and the content ad share: the configured images and
// the ones ready for the host, a lead image (the icon or the logo), the
// attribution badge and the overlay view, how these load, and the reports a
// view makes to the adapter of a mediated ad. Main thread.
class GADNativeAssetAd : public GADNativeAd,
                         public GADNativeAdSourceAttributing,
                         public GADAdLoading,
                         public GADOverlayViewSource,
                         public GADNativeAdViewPolicyDelegate {
public:
    void setSlot(const std::shared_ptr<GADSlot>& slot) override;
    // The page's click, then the adapter's.
    void performClickOnViewAssetNameEnvironment(const std::shared_ptr<UIView>& view,
                                                const std::optional<std::string>& assetName,
                                                const Dictionary& environment) override;
    // The impression once, then the adapter hears it.
    void recordImpression() override;
    // The kind's required names, and "attribution" with an attribution.
    std::set<std::string> requiredAssets() const override;
    void loadAssetsWithCompletionHandler(CompletionHandler handler) override;
    // The view policy started tracking the ad's view: the adapter hears it
    // rendered there.
    void nativeAdViewPolicyDidStartedTrackingView(const std::shared_ptr<NSObject>& policy,
                                                  const std::shared_ptr<UIView>& view) override;

    // The images ready for the host, in the order their loads finished (in
    // configuration order when image loading is off).
    const std::vector<std::shared_ptr<GADNativeAdImage>>& availableNativeAdImages() const {
        return availableNativeAdImages_;
    }
    const std::vector<std::shared_ptr<GADNativeAdImage>>& nativeAdImages() const { return nativeAdImages_; }
    bool disableImageLoading() const { return disableImageLoading_; }
    // GADNativeAdSourceAttributing
    std::shared_ptr<GADNativeAdAttribution> attribution() const override { return attribution_; }
    void setAttribution(std::shared_ptr<GADNativeAdAttribution> attribution) { attribution_ = std::move(attribution); }
    // The overlay the ad's page may show above the host's view of the ad.
    const std::shared_ptr<GADOverlayView>& overlayView() const override { return overlayView_; }

    // The asset name of a configured image: its identity and URL ("%p:%@").
    static std::string assetNameOfImage(const GADNativeAdImage& image);

protected:
    // The lead image's asset name ("icon", "logo") and the image itself.
    virtual const char* leadImageAssetName() const = 0;
    virtual std::shared_ptr<GADNativeAdImage> leadImage() const = 0;
    // The kind's own required names beside "attribution".
    virtual std::set<std::string> kindRequiredAssets() const = 0;

    // A response's text, or nothing for a value of another kind.
    static std::optional<std::string> textOf(const Value& value);
    // The image options' switch; the configured images and the attribution
    // of the ad object.
    void readImagesAndAttribution(const Value& adObject, const Options& options);
    // From an adapter's ad: its images are ready for the host as they are.
    void readMediatedImages(const Options& options, std::vector<std::shared_ptr<GADNativeAdImage>> images);
    // Once the ad is accepted.
    void makeOverlayView();

private:
    void loadLeadImage();
    void loadConfiguredImages();
    void loadAttribution();

    bool disableImageLoading_ = false;
    std::vector<std::shared_ptr<GADNativeAdImage>> nativeAdImages_;
    std::vector<std::shared_ptr<GADNativeAdImage>> availableNativeAdImages_;
    std::shared_ptr<GADNativeAdAttribution> attribution_;
    std::shared_ptr<GADOverlayView> overlayView_;
};
