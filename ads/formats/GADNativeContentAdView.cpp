/*
 * Creates the view with its badge and background asset names, and reads back the ad held by the
 * base's policy as a content ad.
 */
#include "ads/formats/GADNativeContentAdView.h"

#include "ads/formats/GADNativeContentAd.h"

std::shared_ptr<GADNativeContentAdView> GADNativeContentAdView::initWithFrame(CGRect frame) {
    auto view = std::make_shared<GADNativeContentAdView>(frame);
    view->commonInit(kAttributionIconAssetName, kAttributionTextAssetName, kBackgroundAssetName);
    return view;
}

std::shared_ptr<GADNativeContentAd> GADNativeContentAdView::nativeContentAd() const {
    // Null when the policy holds no ad or one of another kind.
    return std::dynamic_pointer_cast<GADNativeContentAd>(nativeAdViewPolicy()->nativeAd());
}

void GADNativeContentAdView::setNativeContentAd(const std::shared_ptr<GADNativeContentAd>& ad) { setNativeAd(ad, ad); }
