#include "ads/mediation/GADMediatedAd.h"

#include "ads/formats/GADMediatedNativeAdInterface.h"
#include "ads/mediation/GADMUtilities.h"

void GADMediatedAd::runHandlers(const std::vector<std::function<void()>>& handlers) {
    // A copy: a handler may add another, which runs at the next report.
    auto taken = handlers;
    for (const auto& handler : taken)
        if (handler) handler();
}

void GADMediatedAd::reportClick() { runHandlers(clickHandlers_); }

void GADMediatedAd::reportImpression() { runHandlers(impressionHandlers_); }

void GADMediatedNativeAd::tellNetwork(const std::function<void(GADMediatedNativeAdDelegate&, const AdPtr&)>& report) const {
    auto ad = ad_;
    if (!ad) return;
    // These reports come from the host's taps and screen turns: a network
    // that throws simply does not hear this one, and the library goes on.
    GADMCallAdapterCode([&] {
        if (auto delegate = ad->mediatedNativeAdDelegate()) report(*delegate, ad);
    });
}

void GADMediatedNativeAd::reportImpression() {
    GADMediatedAd::reportImpression();
    tellNetwork([](GADMediatedNativeAdDelegate& d, const AdPtr& ad) { d.mediatedNativeAdDidRecordImpression(ad); });
}

void GADMediatedNativeAd::reportClickOnAssetWithWithNameViewViewController(
    const std::string& assetName, const std::shared_ptr<UIView>& view,
    const std::shared_ptr<UIViewController>& viewController) {
    runHandlers(clickHandlers_);
    tellNetwork([&](GADMediatedNativeAdDelegate& d, const AdPtr& ad) {
        d.mediatedNativeAdDidRecordClickOnAssetWithNameViewViewController(ad, assetName, view, viewController);
    });
}

void GADMediatedNativeAd::reportMediatedAdRenderedInView(const std::shared_ptr<UIView>& view) {
    tellNetwork([&](GADMediatedNativeAdDelegate& d, const AdPtr& ad) { d.mediatedNativeAdDidRenderInView(ad, view); });
}
