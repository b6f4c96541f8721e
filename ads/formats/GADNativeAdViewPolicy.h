#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ads/measurement/GADActiveViewMonitorDelegate.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSMapTable.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIGestureRecognizer.h"

class GADActiveViewMonitor;
class GADNativeAd;
class GADNativeAdAttributionView;
class GADNativeAdViewPolicy;
class GADOverlayView;
class UIView;

// Told when a native ad view starts watching for its ad's impression (the
// policy comes as an object, so that the ads need not know its class).
class GADNativeAdViewPolicyDelegate {
public:
    virtual ~GADNativeAdViewPolicyDelegate() = default;
    virtual void nativeAdViewPolicyDidStartedTrackingView(const std::shared_ptr<NSObject>& policy,
                                                          const std::shared_ptr<UIView>& view) = 0;
};

// An ad that has an overlay view for the publisher's view that shows it.
class GADOverlayViewSource {
public:
    virtual ~GADOverlayViewSource() = default;
    virtual const std::shared_ptr<GADOverlayView>& overlayView() const = 0;
};

// What a native ad view (the container) does for its ad: it turns every tap
// inside the container into one click on the ad, naming the asset tapped,
// records the impression as soon as any of the container shows, keeps the
// ad's attribution badge in the top right corner and the ad's overlay over
// everything. The container names its asset views; they are held weakly.
// Main thread.
class GADNativeAdViewPolicy : public NSObject, public GADActiveViewMonitorDelegate, public UIGestureRecognizerDelegate {
public:
    // What a tap lands on: the view and its asset identifier.
    struct TapTarget {
        std::shared_ptr<UIView> view;
        std::string assetName;
    };

    // nullptr unless the container and all three identifiers are given.
    static std::shared_ptr<GADNativeAdViewPolicy> initWithAdView(const std::shared_ptr<UIView>& adView,
                                                                 const std::optional<std::string>& iconAssetName,
                                                                 const std::optional<std::string>& textAssetName,
                                                                 const std::optional<std::string>& backgroundAssetName);
    GADNativeAdViewPolicy() = default;
    ~GADNativeAdViewPolicy() override;
    std::string className() const override { return "GADNativeAdViewPolicy"; }

    // Another ad refills the badge and replaces the overlay; the same ad
    // again does nothing.
    void setNativeAd(const std::shared_ptr<GADNativeAd>& nativeAd);
    const std::shared_ptr<GADNativeAd>& nativeAd() const { return nativeAd_; }
    std::shared_ptr<GADNativeAdViewPolicyDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADNativeAdViewPolicyDelegate>& delegate) { delegate_ = delegate; }

    // Registers the view under the identifier in place of the one the
    // container's property held (`storage`); none unregisters it. A view
    // that takes touches itself is registered with a warning on the
    // console, since the taps it takes never reach the container.
    void replaceAssetWithNameWithAssetView(const std::string& assetName, const std::shared_ptr<UIView>& view,
                                           std::weak_ptr<UIView>& storage);

    void adViewDidLayoutSubviews();
    void adViewDidMoveToSuperview();

    void handleTap(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    // The target of a tap at the point (the container's coordinates): the
    // shown badge's icon or text, else the frontmost registered view that is
    // not hidden itself, else the container.
    TapTarget tapTargetAtPoint(CGPoint point) const;
    Dictionary tapHandlingEnvironmentWithTapLocation(CGPoint point) const;

    void checkForImpression();
    void startImpressionMonitoring();
    void stopImpressionMonitoring();
    void recordImpression();
    void activeViewMonitorDidRefresh(const std::shared_ptr<GADActiveViewMonitor>& monitor) override;

    std::optional<bool> gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        const std::shared_ptr<UIGestureRecognizer>&, const std::shared_ptr<UIGestureRecognizer>&) override {
        return true;
    }

    const std::shared_ptr<GADNativeAdAttributionView>& attributionView() const { return attributionView_; }
    std::shared_ptr<UIView> adView() const { return adView_.lock(); }
    std::shared_ptr<GADOverlayView> overlayView() const { return overlayView_.lock(); }
    const std::shared_ptr<GADActiveViewMonitor>& impressionMonitor() const { return impressionMonitor_; }
    const std::string& attributionIconAssetName() const { return attributionIconAssetName_; }
    const std::string& attributionTextAssetName() const { return attributionTextAssetName_; }
    const std::string& backgroundAssetName() const { return backgroundAssetName_; }
    std::size_t assetViewCount() const { return assetViewAssetNames_->count(); }

private:
    void addAttributionViewAndUserInteractionToAdView();
    void updateAttributionView();
    void updateOverlay();
    void orderViews();
    void checkForImpressionUnlessRecorded();

    std::shared_ptr<GADNativeAdAttributionView> attributionView_;
    std::weak_ptr<UIView> adView_;
    std::weak_ptr<GADOverlayView> overlayView_;
    std::shared_ptr<NSMapTable<UIView, std::string>> assetViewAssetNames_;
    std::string attributionIconAssetName_;
    std::string attributionTextAssetName_;
    std::string backgroundAssetName_;
    std::shared_ptr<GADActiveViewMonitor> impressionMonitor_;
    std::weak_ptr<GADNativeAdViewPolicyDelegate> delegate_;
    std::shared_ptr<GADNativeAd> nativeAd_;
};
