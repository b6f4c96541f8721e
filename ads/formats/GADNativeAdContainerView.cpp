/*
 * Creates the policy for a native ad view and forwards ads, layout passes and superview changes to
 * it, so commonInit has to run before setNativeAd, which uses the policy unchecked.
 */
#include "ads/formats/GADNativeAdContainerView.h"

void GADNativeAdContainerView::commonInit(const char* iconAssetName, const char* textAssetName,
                                          const char* backgroundAssetName) {
    // self() needs a shared owner, so this cannot run from a constructor.
    nativeAdViewPolicy_ = GADNativeAdViewPolicy::initWithAdView(
        self<UIView>(), std::string(iconAssetName), std::string(textAssetName), std::string(backgroundAssetName));
}

void GADNativeAdContainerView::setNativeAd(const std::shared_ptr<GADNativeAd>& nativeAd,
                                           const std::shared_ptr<GADNativeAdViewPolicyDelegate>& delegate) {
    nativeAdViewPolicy_->setNativeAd(nativeAd);
    nativeAdViewPolicy_->setDelegate(delegate);
}

void GADNativeAdContainerView::layoutSubviews() {
    // The policy first, so that the badge and overlay it orders are laid out.
    if (nativeAdViewPolicy_) nativeAdViewPolicy_->adViewDidLayoutSubviews();
    UIView::layoutSubviews();
}

void GADNativeAdContainerView::didMoveToSuperview() {
    UIView::didMoveToSuperview();
    // UIKit may move or lay out the view before commonInit has made the policy, hence the null
    // check.
    if (nativeAdViewPolicy_) nativeAdViewPolicy_->adViewDidMoveToSuperview();
}
