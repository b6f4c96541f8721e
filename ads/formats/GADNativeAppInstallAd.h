#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/formats/GADMediatedNativeAdInterface.h"
#include "ads/formats/GADNativeAssetAd.h"

class NSDecimalNumber;

// A native ad for an application: texts, an icon, images, a star rating and
// the attribution badge. It also serves as an adapter's app-install ad when
// the library's own network delivers through mediation.
class GADNativeAppInstallAd : public GADNativeAssetAd, public GADMediatedNativeAppInstallAd {
public:
    static const GADNativeAdClass adClass;

    std::string className() const override { return "GADNativeAppInstallAd"; }
    const GADNativeAdClass* nativeAdClass() const override { return &adClass; }

    // Null when refused: without a headline, a call to action or an icon.
    static std::shared_ptr<GADNativeAppInstallAd> initWithDictionary(const Dictionary& adObject, const Options& options);
    // Null when refused: the wrapper's ad is no app-install ad, or lacks a
    // headline, a call to action or an icon.
    static std::shared_ptr<GADNativeAppInstallAd> initWithMediatedNativeAd(
        const std::shared_ptr<GADMediatedNativeAd>& mediatedNativeAd, const Options& options);

    std::string clickActionTemplateID() const override { return "2"; }
    // {"format": 2}
    static std::optional<Dictionary> requestParametersForAdLoader(const std::shared_ptr<GADAdLoader>& loader);
    // GADAdLoading
    void adLoaderDidReceiveAd(const std::shared_ptr<GADAdLoader>& loader) override;

    // GADMediatedNativeAppInstallAd: what the host reads. `images` are the
    // images ready for it.
    std::optional<std::string> headline() const override { return headline_; }
    std::vector<std::shared_ptr<GADNativeAdImage>> images() const override { return availableNativeAdImages(); }
    std::optional<std::string> body() const override { return body_; }
    std::shared_ptr<GADNativeAdImage> icon() const override { return icon_; }
    std::optional<std::string> callToAction() const override { return callToAction_; }
    // The decimal zero when the response has none; an adapter's as it is.
    std::shared_ptr<NSDecimalNumber> starRating() const override { return starRating_; }
    std::optional<std::string> store() const override { return store_; }
    std::optional<std::string> price() const override { return price_; }

    // The library's ad is nobody's adapter ad: both faces share the base's.
    std::shared_ptr<GADMediatedNativeAdDelegate> mediatedNativeAdDelegate() const override { return nullptr; }
    Dictionary extraAssets() const override { return GADNativeAd::extraAssets(); }

protected:
    const char* leadImageAssetName() const override { return "icon"; }
    std::shared_ptr<GADNativeAdImage> leadImage() const override { return icon_; }
    std::set<std::string> kindRequiredAssets() const override { return {"headline", "callToAction", "icon"}; }

private:
    bool hasRequiredAssets() const { return headline_ && callToAction_ && icon_; }

    std::optional<std::string> headline_;
    std::optional<std::string> callToAction_;
    std::optional<std::string> body_;
    std::optional<std::string> store_;
    std::optional<std::string> price_;
    std::shared_ptr<NSDecimalNumber> starRating_;
    std::shared_ptr<GADNativeAdImage> icon_;
};
