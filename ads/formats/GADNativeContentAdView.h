#pragma once

#include <memory>
#include <string>

#include "ads/formats/GADNativeAdContainerView.h"

class GADNativeContentAd;

// The host's view of a content ad: the host lays the assets out in its own
// subviews and names them here; the view turns taps on them into the ad's
// clicks, records its impression and shows its badge and overlay. Asset
// views are held weakly. Main thread.
class GADNativeContentAdView : public GADNativeAdContainerView {
public:
    static constexpr const char* kHeadlineAssetName = "1001";
    static constexpr const char* kBodyAssetName = "1002";
    static constexpr const char* kCallToActionAssetName = "1003";
    static constexpr const char* kAdvertiserAssetName = "1004";
    static constexpr const char* kImageAssetName = "1005";
    static constexpr const char* kLogoAssetName = "1006";
    static constexpr const char* kAttributionIconAssetName = "1007";
    static constexpr const char* kAttributionTextAssetName = "1008";
    static constexpr const char* kBackgroundAssetName = "1099";

    static std::shared_ptr<GADNativeContentAdView> initWithFrame(CGRect frame);
    // What decoding an interface file gives: the frame the file holds.
    static std::shared_ptr<GADNativeContentAdView> initWithCoder(CGRect decodedFrame) {
        return initWithFrame(decodedFrame);
    }
    explicit GADNativeContentAdView(CGRect frame) : GADNativeAdContainerView(frame) {}
    std::string className() const override { return "GADNativeContentAdView"; }

    std::shared_ptr<GADNativeContentAd> nativeContentAd() const;
    void setNativeContentAd(const std::shared_ptr<GADNativeContentAd>& ad);

    std::shared_ptr<UIView> headlineView() const { return headlineView_.lock(); }
    void setHeadlineView(const std::shared_ptr<UIView>& v) { setAssetView(kHeadlineAssetName, v, headlineView_); }
    std::shared_ptr<UIView> bodyView() const { return bodyView_.lock(); }
    void setBodyView(const std::shared_ptr<UIView>& v) { setAssetView(kBodyAssetName, v, bodyView_); }
    std::shared_ptr<UIView> imageView() const { return imageView_.lock(); }
    void setImageView(const std::shared_ptr<UIView>& v) { setAssetView(kImageAssetName, v, imageView_); }
    std::shared_ptr<UIView> logoView() const { return logoView_.lock(); }
    void setLogoView(const std::shared_ptr<UIView>& v) { setAssetView(kLogoAssetName, v, logoView_); }
    std::shared_ptr<UIView> callToActionView() const { return callToActionView_.lock(); }
    void setCallToActionView(const std::shared_ptr<UIView>& v) {
        setAssetView(kCallToActionAssetName, v, callToActionView_);
    }
    std::shared_ptr<UIView> advertiserView() const { return advertiserView_.lock(); }
    void setAdvertiserView(const std::shared_ptr<UIView>& v) { setAssetView(kAdvertiserAssetName, v, advertiserView_); }

private:
    std::weak_ptr<UIView> headlineView_;
    std::weak_ptr<UIView> bodyView_;
    std::weak_ptr<UIView> imageView_;
    std::weak_ptr<UIView> logoView_;
    std::weak_ptr<UIView> callToActionView_;
    std::weak_ptr<UIView> advertiserView_;
};
