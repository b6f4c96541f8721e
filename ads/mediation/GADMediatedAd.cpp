#include "ads/mediation/GADMediatedAd.h"

#include "ads/formats/GADMediatedNativeAdInterface.h"

void GADMediatedAd::runHandlers(const std::vector<std::function<void()>>& handlers) {
    // A copy: a handler may add another, which runs at the next report.
    auto taken = handlers;
    for (const auto& handler : taken)
        if (handler) handler();
}

void GADMediatedAd::reportClick() { runHandlers(clickHandlers_); }

void GADMediatedAd::reportImpression() { runHandlers(impressionHandlers_); }

void GADMediatedNativeAd::reportImpression() {
    GADMediatedAd::reportImpression();
    auto ad = ad_;
    if (!ad) return;
    if (auto delegate = ad->mediatedNativeAdDelegate()) delegate->mediatedNativeAdDidRecordImpression(ad);
}

void GADMediatedNativeAd::reportClickOnAssetWithWithNameViewViewController(
    const std::string& assetName, const std::shared_ptr<UIView>& view,
    const std::shared_ptr<UIViewController>& viewController) {
    runHandlers(clickHandlers_);
    auto ad = ad_;
    if (!ad) return;
    if (auto delegate = ad->mediatedNativeAdDelegate())
        delegate->mediatedNativeAdDidRecordClickOnAssetWithNameViewViewController(ad, assetName, view, viewController);
}

void GADMediatedNativeAd::reportMediatedAdRenderedInView(const std::shared_ptr<UIView>& view) {
    auto ad = ad_;
    if (!ad) return;
    if (auto delegate = ad->mediatedNativeAdDelegate()) delegate->mediatedNativeAdDidRenderInView(ad, view);
}
