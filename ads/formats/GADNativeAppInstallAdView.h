/*
 * Gives the host a getter and a setter for the view of each app-install asset, kept in weak
 * fields. A setter passes the asset's fixed identifier, the new view and the field to the base
 * container, so that a later tap on that view can be named by the identifier. The badge and
 * background identifiers have no setter, since initWithFrame hands them to commonInit instead.
 */
#pragma once

#include <memory>
#include <string>

#include "ads/formats/GADNativeAdContainerView.h"

class GADNativeAppInstallAd;

// The host's view of an app-install ad: the host lays the assets out in its
// own subviews and names them here; the view turns taps on them into the
// ad's clicks, records its impression and shows its badge and overlay.
// Asset views are held weakly. Main thread.
class GADNativeAppInstallAdView : public GADNativeAdContainerView {
public:
    // The identifiers must stay distinct: a tap is told apart by this string alone, so two assets
    // sharing one could not be distinguished in a click.
    static constexpr const char* kHeadlineAssetName = "2001";
    static constexpr const char* kCallToActionAssetName = "2002";
    static constexpr const char* kIconAssetName = "2003";
    static constexpr const char* kBodyAssetName = "2004";
    static constexpr const char* kStoreAssetName = "2005";
    static constexpr const char* kPriceAssetName = "2006";
    static constexpr const char* kImageAssetName = "2007";
    static constexpr const char* kStarRatingAssetName = "2008";
    static constexpr const char* kAttributionIconAssetName = "2009";
    static constexpr const char* kAttributionTextAssetName = "2010";
    // Stands for the container itself, for a tap that lands on neither the badge nor a registered
    // asset view.
    static constexpr const char* kBackgroundAssetName = "2099";

    static std::shared_ptr<GADNativeAppInstallAdView> initWithFrame(CGRect frame);
    // What decoding an interface file gives: the frame the file holds.
    static std::shared_ptr<GADNativeAppInstallAdView> initWithCoder(CGRect decodedFrame) {
        // Only the frame is carried over, so the host still has to name its asset views through
        // the setters.
        return initWithFrame(decodedFrame);
    }
    // Public so that make_shared can reach it. It does not run commonInit, so create views through
    // initWithFrame or initWithCoder.
    explicit GADNativeAppInstallAdView(CGRect frame) : GADNativeAdContainerView(frame) {}
    std::string className() const override { return "GADNativeAppInstallAdView"; }

    std::shared_ptr<GADNativeAppInstallAd> nativeAppInstallAd() const;
    void setNativeAppInstallAd(const std::shared_ptr<GADNativeAppInstallAd>& ad);

    std::shared_ptr<UIView> headlineView() const { return headlineView_.lock(); }
    // The field goes in by reference because the view it held before has to be replaced in the
    // registration. Assigning the field directly would leave the registered views out of step with
    // it. The setters below work the same way.
    void setHeadlineView(const std::shared_ptr<UIView>& v) { setAssetView(kHeadlineAssetName, v, headlineView_); }
    std::shared_ptr<UIView> callToActionView() const { return callToActionView_.lock(); }
    void setCallToActionView(const std::shared_ptr<UIView>& v) {
        setAssetView(kCallToActionAssetName, v, callToActionView_);
    }
    std::shared_ptr<UIView> iconView() const { return iconView_.lock(); }
    void setIconView(const std::shared_ptr<UIView>& v) { setAssetView(kIconAssetName, v, iconView_); }
    std::shared_ptr<UIView> bodyView() const { return bodyView_.lock(); }
    void setBodyView(const std::shared_ptr<UIView>& v) { setAssetView(kBodyAssetName, v, bodyView_); }
    std::shared_ptr<UIView> storeView() const { return storeView_.lock(); }
    void setStoreView(const std::shared_ptr<UIView>& v) { setAssetView(kStoreAssetName, v, storeView_); }
    std::shared_ptr<UIView> priceView() const { return priceView_.lock(); }
    void setPriceView(const std::shared_ptr<UIView>& v) { setAssetView(kPriceAssetName, v, priceView_); }
    std::shared_ptr<UIView> imageView() const { return imageView_.lock(); }
    void setImageView(const std::shared_ptr<UIView>& v) { setAssetView(kImageAssetName, v, imageView_); }
    std::shared_ptr<UIView> starRatingView() const { return starRatingView_.lock(); }
    void setStarRatingView(const std::shared_ptr<UIView>& v) { setAssetView(kStarRatingAssetName, v, starRatingView_); }

private:
    // Weak, so that a subview the host has removed and released is not kept alive here; its getter
    // then returns null.
    std::weak_ptr<UIView> headlineView_;
    std::weak_ptr<UIView> callToActionView_;
    std::weak_ptr<UIView> iconView_;
    std::weak_ptr<UIView> bodyView_;
    std::weak_ptr<UIView> storeView_;
    std::weak_ptr<UIView> priceView_;
    std::weak_ptr<UIView> imageView_;
    std::weak_ptr<UIView> starRatingView_;
};
