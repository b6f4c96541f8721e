#include "ads/formats/GADBannerView.h"

#include <cmath>

#include "ads/display/GADAdView.h"
#include "ads/foundation/GADGeometry.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADViewUtilities.h"
#include "ads/loading/GADAdType.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGeometry.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

// A side that is no number, or less than nothing, makes no size: it is
// refused before anything measures or converts it.
bool usableSide(CGFloat side) { return std::isfinite(side) && side >= 0; }

bool usableSize(CGSize size) { return usableSide(size.width) && usableSide(size.height); }

void logUnusableSize(CGSize size) {
    GADLogger::sharedInstance()->logPublicMessage(stringWithFormat(
        "Unable to set adSize property. %@",
        stringWithFormat("Invalid ad size %@: width and height must be numbers no less than 0.",
                         NSStringFromCGSize(size))));
}

}  // namespace

GADBannerView::GADBannerView(CGRect frame) : UIView(frame) {}

GADBannerView::~GADBannerView() {
    if (slot_) {
        slot_->finishActiveViewReporting();
        slot_->cancelPendingAndFutureActions();
    }
}

void GADBannerView::commonInitWithAdSize(GADAdSize size) {
    auto self = selfPtr();
    slot_ = GADSlot::create(UIView::bounds());
    slot_->setReloadable(true);
    slot_->setSlotDelegate(self);
    slot_->setAdEventDelegate(self);
    slot_->setAdLoadDelegate(self);
    slot_->setAdResponseDelegate(self);
    slot_->setAdKeyDelegate(self);

    auto adView = slot_->adView();
    adView->configureAsBannerAdView();
    slot_->setPlacement(self);
    rootAdView_ = adView;
    addSubview(adView);

    setBackgroundColor(UIColor::clearColor());
    setClipsToBounds(true);
    lockQueue_ = dispatch_queue_create("com.vozodo.rerid.banner-view");
    hasInitialized_ = true;

    setAdSizeAndReload(size, false);
}

// --- Public ---

void GADBannerView::loadRequest(const std::shared_ptr<GADRequest>& request) { slot_->loadRequest(request); }

GADAdSize GADBannerView::adSize() const {
    if (!slot_ || !slot_->adType()) return GADAdSize{};
    return slot_->adType()->adSize();
}

std::optional<std::string> GADBannerView::adUnitID() const { return slot_->adUnitID(); }

void GADBannerView::setAdUnitID(const std::optional<std::string>& adUnitID) { slot_->setAdUnitID(adUnitID); }

std::optional<std::string> GADBannerView::adNetworkClassName() const { return slot_->adNetworkClassName(); }

bool GADBannerView::hasAutoRefreshed() const { return slot_->hasAutoRefreshed(); }

std::shared_ptr<UIView> GADBannerView::mediatedAdView() const { return slot_->isMediating() ? rootAdView_ : nullptr; }

std::shared_ptr<GADAdView> GADBannerView::adView() const { return slot_->adView(); }

// --- Sizes ---

void GADBannerView::setAdSize(GADAdSize size) {
    const GADAdSize old = adSize();
    // Sizes compare by whole points: a fraction of a point needs no new ad.
    // Kept as floating point: a side wider than any integer is still a side.
    const auto whole = [](CGFloat v) { return std::trunc(v); };
    const bool dimensionsChanged =
        whole(old.size.width) != whole(size.size.width) || whole(old.size.height) != whole(size.size.height);
    const bool flagsChanged =
        (whole(size.size.width) == 0 || whole(size.size.height) == 0) && old.flags != size.flags;
    const bool reload = dimensionsChanged && !GADAdSizeIsFluid(size) ? true : flagsChanged;
    setAdSizeAndReload(size, reload);
}

bool GADBannerView::setAdSizeAndReload(const GADAdSize& size, bool reload) {
    if (!hasInitialized_ || GADAdSizeIsEqual(size, adSize())) return true;
    // The invalid size keeps its own message.
    if (!GADAdSizeIsEqual(size, kGADAdSizeInvalid) && !usableSize(size.size)) {
        logUnusableSize(size.size);
        return true;
    }
    NSError error;
    if (!GADAdSizeIsValid(size, &error)) {
        GADLogger::sharedInstance()->logPublicMessage(
            stringWithFormat("Unable to set adSize property. %@", error.localizedDescription()));
        return true;
    }
    CGRect frame = UIView::frame();
    frame.size = GADAdSizeToCGSize(size);
    // The base setter: the banner's own would turn the frame back into a size.
    UIView::setFrame(frame);
    slot_->setAdTypeAndReloadRequest(GADAdType::bannerAdTypeForSize(size), reload);
    invalidateIntrinsicContentSize();
    return true;
}

void GADBannerView::setAdSizeFromExternalCGSize(CGSize size) {
    const GADAdSize current = adSize();
    if (GADAdSizeIsFluid(current)) {
        setAdSize(GADAdSizeMakeFluid(size.width, current.size.height));
    } else {
        setAdSize(GADAdSizeForCGSize(size));
    }
}

void GADBannerView::setFrame(CGRect frame) {
    // A refused size leaves the frame as it was.
    if (hasInitialized_ && !usableSize(frame.size)) return logUnusableSize(frame.size);
    UIView::setFrame(frame);
    if (!hasInitialized_) return;
    const CGSize current = GADAdSizeToCGSize(adSize());
    if (frame.size.width != current.width || frame.size.height != current.height) {
        setAdSizeFromExternalCGSize(frame.size);
    }
}

void GADBannerView::setBounds(CGRect bounds) {
    if (hasInitialized_ && !usableSize(bounds.size)) return logUnusableSize(bounds.size);
    UIView::setBounds(bounds);
    if (!hasInitialized_) return;
    setAdSizeFromExternalCGSize(bounds.size);
}

CGSize GADBannerView::intrinsicContentSize() const {
    const GADAdSize size = adSize();
    CGSize intrinsic = GADAdSizeToCGSize(size);
    if (GADAdSizeIsFluid(size)) intrinsic.width = UIViewNoIntrinsicMetric;
    return intrinsic;
}

void GADBannerView::setAlpha(CGFloat alpha) { UIView::setAlpha(alpha == 0 ? 0 : 1.0); }

bool GADBannerView::slotContentSizeDidChange(const std::shared_ptr<GADSlot>&, CGSize size) {
    if (GADAdSizeIsFluid(adSize())) setAdSize(GADAdSizeMakeFluid(size.width, size.height));
    return true;
}

// --- Views and controllers ---

void GADBannerView::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    if (controller == rootViewController_.lock()) return;
    rootViewController_ = controller;
    if (auto view = slot_->adView()) view->setHomeViewController(controller);
    // A mediated ad shown through the library's own banner.
    if (auto inner = std::dynamic_pointer_cast<GADBannerView>(rootAdView_)) inner->setRootViewController(controller);
}

void GADBannerView::setRootAdView(const std::shared_ptr<UIView>& view) {
    if (view == rootAdView_) return;
    if (rootAdView_) rootAdView_->removeFromSuperview();
    rootAdView_ = view;
    if (view) addSubview(view);
}

void GADBannerView::didAddSubview(const std::shared_ptr<UIView>& subview) {
    UIView::didAddSubview(subview);
    // The slot's own ad view fills the banner. Whenever it comes back it has
    // been out of it (a network's view stood in, or its ad was expanded or
    // resized and is put back at the frame it had before) and missed the
    // banner's resizes; left so, its autoresizing would apply later ones
    // from that wrong base, for the banner's life.
    if (slot_ && subview == slot_->adView()) subview->setFrame(UIView::bounds());
}

bool GADBannerView::slotDidReceiveAdView(const std::shared_ptr<GADSlot>&, const std::shared_ptr<UIView>& view) {
    setRootAdView(view);
    return true;
}

void GADBannerView::didMoveToWindow() {
    UIView::didMoveToWindow();
    if (slot_) slot_->bannerDidMoveToWindow(window());
}

CGRect GADBannerView::bannerFrameInInterface() const {
    auto window = UIView::window();
    if (!window || window->screen() != UIScreen::mainScreen()) return CGRect{};
    return GADRectInInterfaceOrientation(convertRectToView(UIView::bounds(), nullptr));
}

std::optional<Dictionary> GADBannerView::coordinatesOfContentInScreen(const std::shared_ptr<UIScreen>& screen) {
    auto view = slot_->adView();
    if (!view) return std::nullopt;
    return GADViewUtilities::positionOfView(view, screen);
}

std::optional<std::shared_ptr<UIView>> GADBannerView::swipeToViewControllerView() {
    return std::static_pointer_cast<UIView>(selfPtr());
}

// --- Autoload ---

void GADBannerView::setAutoloadEnabled(bool enabled) {
    if (enabled == autoloadEnabled_) return;
    autoloadEnabled_ = enabled;
    if (!enabled) return;
    std::weak_ptr<GADBannerView> weak = selfPtr();
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto banner = weak.lock()) banner->loadRequest(nullptr);
    });
}
