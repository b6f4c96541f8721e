#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/formats/GADMediatedNativeAdInterface.h"
#include "ads/formats/GADNativeAssetAd.h"

// A native ad for content: texts, images, a logo and the attribution badge.
// It also serves as an adapter's content ad when the library's own network
// delivers through mediation.
class GADNativeContentAd : public GADNativeAssetAd, public GADMediatedNativeContentAd {
public:
    static const GADNativeAdClass adClass;

    std::string className() const override { return "GADNativeContentAd"; }
    const GADNativeAdClass* nativeAdClass() const override { return &adClass; }

    // Null when refused: without a headline or a body.
    static std::shared_ptr<GADNativeContentAd> initWithDictionary(const Dictionary& adObject, const Options& options);
    // Null when refused: the wrapper's ad is no content ad, or lacks a
    // headline or a body.
    static std::shared_ptr<GADNativeContentAd> initWithMediatedNativeAd(
        const std::shared_ptr<GADMediatedNativeAd>& mediatedNativeAd, const Options& options);

    std::string clickActionTemplateID() const override { return "1"; }
    // {"format": 1}
    static std::optional<Dictionary> requestParametersForAdLoader(const std::shared_ptr<GADAdLoader>& loader);
    // GADAdLoading
    void adLoaderDidReceiveAd(const std::shared_ptr<GADAdLoader>& loader) override;

    // GADMediatedNativeContentAd: what the host reads. `images` are the
    // images ready for it; a logo that failed to load stays, without image.
    std::optional<std::string> headline() const override { return headline_; }
    std::optional<std::string> body() const override { return body_; }
    std::vector<std::shared_ptr<GADNativeAdImage>> images() const override { return availableNativeAdImages(); }
    std::shared_ptr<GADNativeAdImage> logo() const override { return logo_; }
    std::optional<std::string> callToAction() const override { return callToAction_; }
    std::optional<std::string> advertiser() const override { return advertiser_; }

    std::shared_ptr<GADMediatedNativeAdDelegate> mediatedNativeAdDelegate() const override { return nullptr; }
    Dictionary extraAssets() const override { return GADNativeAd::extraAssets(); }

protected:
    const char* leadImageAssetName() const override { return "logo"; }
    std::shared_ptr<GADNativeAdImage> leadImage() const override { return logo_; }
    std::set<std::string> kindRequiredAssets() const override { return {"headline", "body"}; }

private:
    bool hasRequiredAssets() const { return headline_ && body_; }

    std::optional<std::string> headline_;
    std::optional<std::string> body_;
    std::optional<std::string> callToAction_;
    std::optional<std::string> advertiser_;
    std::shared_ptr<GADNativeAdImage> logo_;
};
