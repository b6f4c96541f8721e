#pragma once

#include <memory>
#include <string>

#include "ads/formats/GADNativeAdViewPolicy.h"
#include "platform/uikit/UIView.h"

// What the two public native ad views share: the policy made with the
// view's identifiers, and the layout events passed on to it.
class GADNativeAdContainerView : public UIView {
public:
    explicit GADNativeAdContainerView(CGRect frame) : UIView(frame) {}

    const std::shared_ptr<GADNativeAdViewPolicy>& nativeAdViewPolicy() const { return nativeAdViewPolicy_; }

    void layoutSubviews() override;
    void didMoveToSuperview() override;

protected:
    // Makes the policy once the view is held.
    void commonInit(const char* iconAssetName, const char* textAssetName, const char* backgroundAssetName);
    void setNativeAd(const std::shared_ptr<GADNativeAd>& nativeAd,
                     const std::shared_ptr<GADNativeAdViewPolicyDelegate>& delegate);
    void setAssetView(const char* assetName, const std::shared_ptr<UIView>& view, std::weak_ptr<UIView>& storage) {
        nativeAdViewPolicy_->replaceAssetWithNameWithAssetView(assetName, view, storage);
    }

private:
    std::shared_ptr<GADNativeAdViewPolicy> nativeAdViewPolicy_;
};
