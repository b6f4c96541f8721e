/*
 * Runs a native ad inside its container view: it places the badge and overlay, decides which asset
 * a tap hit and records the impression once the view is visible. Setting an ad refreshes badge and
 * overlay; layout and superview events restore the stacking order and check visibility, falling
 * back to a monitor while nothing shows. A tap is resolved to a view and asset name, then handed
 * to the ad with the rectangles of the registered assets. The container is held weakly, so methods
 * lock it before use.
 */
#include "ads/formats/GADNativeAdViewPolicy.h"

#include <vector>

#include "ads/display/GADInteractionChecks.h"
#include "ads/display/GADOverlayView.h"
#include "ads/formats/GADNativeAd.h"
#include "ads/formats/GADNativeAdAttribution.h"
#include "ads/formats/GADNativeAdAttributionView.h"
#include "ads/formats/GADPushTransitionView.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADViewUtilities.h"
#include "ads/loading/GADSDKCoreRect.h"
#include "ads/measurement/GADActiveViewMonitor.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIView.h"

namespace {

constexpr const char* kInteractiveAssetViewMessage =
    "Assigned view prevents Vozodo Mobiles Ads SDK user interaction.\n"
    "Set view.userInteractionEnabled = NO to enable Vozodo Mobile Ads SDK click handling.\n"
    "View: ";

// A registered view's frame in the container's coordinates.
CGRect assetFrameInAdView(const std::shared_ptr<UIView>& adView, const UIView& assetView) {
    // The common case, a direct subview, needs no walk up the tree.
    if (assetView.isSubviewOf(adView)) return assetView.frame();
    // A frame is given in its superview's coordinates, so the conversion starts from the
    // superview, not the view. With no scrolling or transforms, a label at (5, 5) in a panel at
    // (10, 20) ends up at (15, 25).
    return adView->convertRectFromView(assetView.frame(), assetView.superview());
}

// The chain from the view up to (not including) the ancestor, nearest first.
std::vector<const UIView*> pathBelow(const UIView* view, const UIView* ancestor) {
    std::vector<const UIView*> path;
    for (const UIView* v = view; v && v != ancestor; v = v->superview().get()) path.push_back(v);
    return path;
}

// Whether `a` is drawn over `b`, both inside the container: a descendant
// over its ancestor, otherwise the later branch where their chains part.
bool drawnOver(const UIView* a, const UIView* b, const UIView* container) {
    // Both paths are nearest first, so they are walked from the back, starting just below the
    // container. For A and B inside a panel P the paths are [A, P] and [B, P]: P is skipped as
    // common, and A and B are then compared as siblings.
    const auto pathA = pathBelow(a, container);
    const auto pathB = pathBelow(b, container);
    auto ia = pathA.rbegin(), ib = pathB.rbegin();
    while (ia != pathA.rend() && ib != pathB.rend() && *ia == *ib) ++ia, ++ib;
    if (ia == pathA.rend()) return false;  // a is b or one of its ancestors
    if (ib == pathB.rend()) return true;   // b is one of a's ancestors
    // The chains part here, so both branches have this same parent, and UIKit draws later subviews
    // over earlier ones.
    const UIView* parent = (*ia)->superview().get();
    for (const auto& sub : parent->subviews()) {
        if (sub.get() == *ia) return false;  // a's branch comes first: drawn below
        if (sub.get() == *ib) return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<GADNativeAdViewPolicy> GADNativeAdViewPolicy::initWithAdView(
    const std::shared_ptr<UIView>& adView, const std::optional<std::string>& iconAssetName,
    const std::optional<std::string>& textAssetName, const std::optional<std::string>& backgroundAssetName) {
    if (!adView || !iconAssetName || !textAssetName || !backgroundAssetName) return nullptr;
    auto policy = std::make_shared<GADNativeAdViewPolicy>();
    policy->adView_ = adView;
    policy->attributionView_ = GADNativeAdAttributionView::initWithFrame(CGRectZero);
    policy->attributionView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Stays hidden until an ad brings an attribution with something to show.
    policy->attributionView_->setHidden(true);
    // Keys are weak, so registering an asset view does not keep it alive.
    policy->assetViewAssetNames_ = NSMapTable<UIView, std::string>::weakToStrongObjectsMapTable();
    policy->attributionIconAssetName_ = *iconAssetName;
    policy->attributionTextAssetName_ = *textAssetName;
    policy->backgroundAssetName_ = *backgroundAssetName;
    // Needs the finished policy under a shared pointer, because it hands out self as gesture
    // target and delegate.
    policy->addAttributionViewAndUserInteractionToAdView();
    return policy;
}

GADNativeAdViewPolicy::~GADNativeAdViewPolicy() { stopImpressionMonitoring(); }

void GADNativeAdViewPolicy::addAttributionViewAndUserInteractionToAdView() {
    auto adView = adView_.lock();
    adView->addSubview(attributionView_);
    // Only the top right corner is pinned; the badge's size comes from its own constraints.
    for (auto attribute : {NSLayoutAttribute::Top, NSLayoutAttribute::Right}) {
        adView->addConstraint(NSLayoutConstraint::constraintWithItem(attributionView_, attribute,
                                                                     NSLayoutRelation::Equal, adView, attribute, 1, 0));
    }
    adView->setUserInteractionEnabled(true);
    auto self = this->self<GADNativeAdViewPolicy>();
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->addTarget(self, &GADNativeAdViewPolicy::handleTap);
    tap->setDelegate(self);
    adView->addGestureRecognizer(tap);
    auto touch = std::make_shared<GADAdViewTouchGestureRecognizer>();
    touch->setDelegate(self);
    adView->addGestureRecognizer(touch);
}

void GADNativeAdViewPolicy::setNativeAd(const std::shared_ptr<GADNativeAd>& nativeAd) {
    // Setting the same ad again leaves badge, overlay and stacking untouched.
    if (nativeAd == nativeAd_) return;
    nativeAd_ = nativeAd;
    updateAttributionView();
    updateOverlay();
    orderViews();
}

void GADNativeAdViewPolicy::replaceAssetWithNameWithAssetView(const std::string& assetName,
                                                              const std::shared_ptr<UIView>& view,
                                                              std::weak_ptr<UIView>& storage) {
    auto old = storage.lock();
    // Also covers clearing a slot that is already empty or whose view is gone, as both sides are
    // then null.
    if (old == view) return;
    // Such a view would take the touches itself. This only logs; the view is registered all the
    // same.
    if (view && view->isUserInteractionEnabled()) {
        GADLogger::sharedInstance()->logPublicMessage(kInteractiveAssetViewMessage + view->description());
    }
    storage = view;
    // The old view leaves the table first, otherwise its area would still count as this asset for
    // taps.
    if (old) assetViewAssetNames_->removeObjectForKey(old);
    if (view) assetViewAssetNames_->setObjectForKey(assetName, view);
}

void GADNativeAdViewPolicy::checkForImpressionUnlessRecorded() {
    // Subviews added since the last pass would lie over the badge and overlay, so the order is
    // restored before visibility is checked.
    orderViews();
    if (!nativeAd_ || !nativeAd_->hasRecordedImpression()) checkForImpression();
}

void GADNativeAdViewPolicy::adViewDidLayoutSubviews() { checkForImpressionUnlessRecorded(); }

void GADNativeAdViewPolicy::adViewDidMoveToSuperview() { checkForImpressionUnlessRecorded(); }

GADNativeAdViewPolicy::TapTarget GADNativeAdViewPolicy::tapTargetAtPoint(CGPoint point) const {
    auto adView = adView_.lock();
    if (!adView) return {};
    // The badge is tested before the assets because orderViews keeps it in front of them.
    if (!attributionView_->isHidden() && CGRectContainsPoint(attributionView_->frame(), point)) {
        // The icon's frame is in the badge's coordinates: with the badge at (200, 0), a tap at
        // (230, 5) is tested as (30, 5).
        const CGPoint inBadge = attributionView_->convertPointFromView(point, adView);
        if (CGRectContainsPoint(attributionView_->iconView()->frame(), inBadge)) {
            return {attributionView_->iconView(), attributionIconAssetName_};
        }
        // Everything in the badge outside the icon, margins included, counts as the text.
        return {attributionView_->textView(), attributionTextAssetName_};
    }
    UIView* found = nullptr;
    const std::string* foundName = nullptr;
    assetViewAssetNames_->enumerateKeysAndObjects([&](UIView& view, const std::string& name) {
        if (view.isHidden() || !CGRectContainsPoint(assetFrameInAdView(adView, view), point)) return;
        // The table has no useful order, so where assets overlap the one drawn on top is chosen by
        // comparing each hit with the best so far.
        if (!found || drawnOver(&view, found, adView.get())) {
            found = &view;
            foundName = &name;
        }
    });
    if (found) return {found->self<UIView>(), *foundName};
    // A point outside badge and assets belongs to the container itself, under the background's
    // name.
    return {adView, backgroundAssetName_};
}

void GADNativeAdViewPolicy::handleTap(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    auto adView = adView_.lock();
    if (!adView || !recognizer) return;
    const CGPoint point = recognizer->locationOfTouchInView(0, adView);
    auto target = tapTargetAtPoint(point);
    auto environment = tapHandlingEnvironmentWithTapLocation(point);
    // Without an ad the tap has no effect.
    if (nativeAd_) nativeAd_->performClickOnViewAssetNameEnvironment(target.view, target.assetName, environment);
}

Dictionary GADNativeAdViewPolicy::tapHandlingEnvironmentWithTapLocation(CGPoint point) const {
    auto adView = adView_.lock();
    if (!adView) return {};
    Dictionary rectangles;
    // Lists each registered view, hidden ones too, keyed by asset name and in the container's
    // coordinates.
    assetViewAssetNames_->enumerateKeysAndObjects([&](const UIView& view, const std::string& name) {
        rectangles[name] = GADSDKCoreDictionaryFromRect(assetFrameInAdView(adView, view));
    });
    // A hidden badge adds no rectangles. The parts of a visible one are converted from the badge's
    // coordinates to the container's.
    if (!attributionView_->isHidden()) {
        rectangles[attributionIconAssetName_] = GADSDKCoreDictionaryFromRect(
            adView->convertRectFromView(attributionView_->iconView()->frame(), attributionView_));
        rectangles[attributionTextAssetName_] = GADSDKCoreDictionaryFromRect(
            adView->convertRectFromView(attributionView_->textView()->frame(), attributionView_));
    }
    return Dictionary{
        {"click_point",
         Dictionary{{"x", Value(static_cast<float>(point.x))}, {"y", Value(static_cast<float>(point.y))}}},
        // The frame, read as if in the container's own coordinates: the
        // value the support page's click handling takes.
        {"native_view_rectangle", GADSDKCoreDictionaryFromRect(adView->convertRectToView(adView->frame(), nullptr))},
        {"view_rectangles", std::move(rectangles)}};
}

void GADNativeAdViewPolicy::checkForImpression() {
    auto adView = adView_.lock();
    if (!adView) return;
    // An empty visible area means not on screen yet, so a monitor waits for it; otherwise the
    // impression is recorded at once.
    if (CGRectEqualToRect(gad_visibleBounds(*adView), CGRectZero)) {
        startImpressionMonitoring();
    } else {
        recordImpression();
    }
    if (auto delegate = delegate_.lock()) {
        delegate->nativeAdViewPolicyDidStartedTrackingView(self<GADNativeAdViewPolicy>(), adView);
    }
}

void GADNativeAdViewPolicy::startImpressionMonitoring() {
    // Layout passes can call this repeatedly while the view is out of sight; one monitor is
    // enough.
    if (impressionMonitor_) return;
    impressionMonitor_ = GADActiveViewMonitor::initWithView(adView_.lock());
    if (!impressionMonitor_) return;
    impressionMonitor_->setDelegate(self<GADNativeAdViewPolicy>());
    impressionMonitor_->startMonitoring();
}

void GADNativeAdViewPolicy::stopImpressionMonitoring() {
    if (!impressionMonitor_) return;
    // Moving the monitor out empties the member first, so a nested call returns early, while the
    // local pointer keeps the monitor alive until it has stopped. The delegate is cleared before
    // that, so stopping cannot report back to this policy.
    auto monitor = std::move(impressionMonitor_);
    monitor->setDelegate(nullptr);
    monitor->stopMonitoring();
}

void GADNativeAdViewPolicy::activeViewMonitorDidRefresh(const std::shared_ptr<GADActiveViewMonitor>& monitor) {
    if (monitor && monitor->monitoredViewVisible()) recordImpression();
}

void GADNativeAdViewPolicy::recordImpression() {
    // Monitoring ends before the ad is told, so later refreshes cannot record again through this
    // monitor.
    stopImpressionMonitoring();
    if (nativeAd_) nativeAd_->recordImpression();
}

void GADNativeAdViewPolicy::updateAttributionView() {
    // An ad type without an attribution, like no ad at all, gives null here, which empties and
    // hides the badge.
    auto attributing = std::dynamic_pointer_cast<GADNativeAdSourceAttributing>(nativeAd_);
    auto attribution = attributing ? attributing->attribution() : nullptr;
    attributionView_->setAttribution(attribution);
    // One part is enough to show the badge: text "Ad" without icons is shown, while empty text
    // without icons is hidden.
    const bool empty =
        !attribution || (attribution->icons().empty() && (!attribution->text() || attribution->text()->empty()));
    attributionView_->setHidden(empty);
}

void GADNativeAdViewPolicy::updateOverlay() {
    auto source = std::dynamic_pointer_cast<GADOverlayViewSource>(nativeAd_);
    auto overlay = source ? source->overlayView() : nullptr;
    auto placed = overlayView_.lock();
    // Keeps an overlay that is already in place, and does nothing when there was none and is none
    // now.
    if (overlay == placed) return;
    if (placed) placed->removeFromSuperview();
    // Stored even if the container is gone; the reference is weak, so the overlay is not kept
    // alive by it.
    overlayView_ = overlay;
    auto adView = adView_.lock();
    if (!overlay || !adView) return;
    overlay->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Added before it is made to fill its superview, since until then it has none.
    adView->addSubview(overlay);
    gad_fillSuperview(overlay);
}

void GADNativeAdViewPolicy::orderViews() {
    auto adView = adView_.lock();
    if (!adView) return;
    // The order matters: the badge goes to the front first, then the overlay passes it and ends up
    // topmost.
    adView->bringSubviewToFront(attributionView_);
    if (auto overlay = overlayView_.lock()) adView->bringSubviewToFront(overlay);
}
