/*
 * Creates the app-install ad view with its badge and background identifiers, and passes its ad to
 * and from the base container.
 */
#include "ads/formats/GADNativeAppInstallAdView.h"

#include "ads/formats/GADNativeAppInstallAd.h"

std::shared_ptr<GADNativeAppInstallAdView> GADNativeAppInstallAdView::initWithFrame(CGRect frame) {
    auto view = std::make_shared<GADNativeAppInstallAdView>(frame);
    view->commonInit(kAttributionIconAssetName, kAttributionTextAssetName, kBackgroundAssetName);
    return view;
}

std::shared_ptr<GADNativeAppInstallAd> GADNativeAppInstallAdView::nativeAppInstallAd() const {
    // The policy keeps the ad as its base type; no ad, or one of another kind, gives null.
    return std::dynamic_pointer_cast<GADNativeAppInstallAd>(nativeAdViewPolicy()->nativeAd());
}

void GADNativeAppInstallAdView::setNativeAppInstallAd(const std::shared_ptr<GADNativeAppInstallAd>& ad) {
    setNativeAd(ad, ad);
}
