/*
 * Opens an App Store product page from a pan that begins inside rectangles given by the ad, with
 * the pan driving the page's transition. A timer task reports the ad's position to the creative
 * when it changes, and switching on attaches one pan recognizer to the owner's view. As a pan
 * begins, the slot builds the page, presents it through an overlay proxy and holds itself by a
 * strong reference; moves and the end go to the animation controller, which calls back as finished
 * or cancelled. That self-reference also silences the position reports, so each way a page ends
 * clears it.
 */
#include <cmath>

#include "ads/display/GADAdView.h"
#include "ads/display/GADOverlayProxy.h"
#include "ads/display/GADPercentDrivenUserInteractionAnimationController.h"
#include "ads/display/GADViewControllerFullScreenSwipeAnimation.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADScheduler.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/loading/GADSDKCoreRect.h"
#include "ads/loading/GADSlot.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/storekit/SKStoreProductViewController.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewControllerTransitioning.h"

namespace {

// Null stands both for no ad and for an ad without swipe settings, so callers need one check.
std::shared_ptr<GADSwipeToViewControllerConfigurations> swipeSettingsOf(const std::shared_ptr<GADAd>& ad) {
    return ad ? ad->swipeToViewControllerConfigurations() : nullptr;
}

// The walk starts at the superview, so a scroll view passed in does not count itself, while any
// scroll view further up does, subclasses included.
bool swipeAncestorScrolls(const std::shared_ptr<UIView>& view) {
    for (auto v = view ? view->superview() : nullptr; v; v = v->superview()) {
        if (std::dynamic_pointer_cast<UIScrollView>(v)) return true;
    }
    return false;
}

}  // namespace

// --- Position reports ---

void GADSlot::scheduleSwipeToViewControllerChecker() {
    // A running checker is kept as it is, so repeated calls neither add a second task nor pick up
    // a new interval.
    if (swipeChecker_) return;
    double interval = GADSDKCoreController::sharedInstance()->swipeToViewSamplingInterval();
    // NaN compares false with everything and would pass the minimum test alone, hence the separate
    // finite check. Zero, negative and infinite intervals end at the minimum too.
    if (!std::isfinite(interval) || interval < kMinimumSwipeCheckerInterval) interval = kMinimumSwipeCheckerInterval;
    swipeChecker_ = GADScheduler::create(interval);
    // The slot owns the scheduler and the scheduler holds the block; a strong capture would close
    // a cycle and keep the slot alive.
    std::weak_ptr<GADSlot> weak = selfPtr();
    swipeCheckerTaskID_ = swipeChecker_->taskIDScheduledOnQueueBlock(dispatch_get_main_queue(), [weak] {
        if (auto slot = weak.lock()) slot->canEnableSwipeToViewController();
    });
    swipeChecker_->start();
}

void GADSlot::unscheduleSwipeToViewControllerChecker() {
    if (!swipeChecker_) return;
    swipeChecker_->unscheduleTaskWithID(swipeCheckerTaskID_);
    swipeChecker_->stop();
    // Clearing the pointer is what lets a later schedule call build a new checker.
    swipeChecker_.reset();
}

// Despite its name this switches nothing on: it is the checker's tick, which tells the creative
// where it sits. It stays quiet while a swipe holds strongSlotForSwipe_, since the page then
// covers or moves the ad.
void GADSlot::canEnableSwipeToViewController() {
    if (!swipeSettingsOf(ad_) || strongSlotForSwipe_) return;
    auto view = adView();
    Dictionary params{
        {"creativeFrame", GADSDKCoreDictionaryFromRect(view ? view->convertRectToView(view->bounds(), nullptr) : CGRectZero)},
        {"deviceFrame", GADSDKCoreDictionaryFromRect(UIScreen::mainScreen()->applicationFrame())},
        {"deviceOrientation", GADDevice::sharedInstance()->orientationLandscape() ? "landscape" : "portrait"},
        {"anySuperViewScrollable", swipeAncestorScrolls(view) ? "1" : "0"},
    };
    // Only a change is sent. An ad that rests for ten ticks posts once, and a rotation or scroll
    // posts again on the next tick.
    if (savedSwipeParams_ == params) return;
    savedSwipeParams_ = params;
    if (view) view->postJSNotificationUserInfo("onAdVisible", params);
}

// --- Switching on and off ---

void GADSlot::setUpAnimationController() {
    auto settings = swipeSettingsOf(ad_);
    animation_ = GADViewControllerFullScreenSwipeAnimation::create();
    if (animation_ && settings) animation_->setTransitionDuration(settings->swipeAnimationTransitionDuration());
    animationController_ = GADPercentDrivenUserInteractionAnimationController::initWithAnimation(animation_);
    swipeGestureRecognizer_ = std::make_shared<UIPanGestureRecognizer>();
    // Set whatever the creation calls returned, so a missing animation controller is not tried for
    // again; enabling then returns early each time.
    swipeAnimationControllerInitialized_ = true;
}

void GADSlot::enableSwipeToViewController() {
    auto owner = slotDelegate();
    if (!owner) return;
    auto answeredView = owner->swipeToViewControllerView();
    // The outer optional says whether the owner answered at all; the view inside it may still be
    // null and is checked separately below.
    if (!answeredView || !owner->rootViewController()) return;
    auto view = *answeredView;
    // Without settings there is no rectangle a swipe could start in.
    auto settings = swipeSettingsOf(ad_);
    if (!view || !settings) return;
    // The first ad's duration stays for the slot's life.
    if (!swipeAnimationControllerInitialized_) setUpAnimationController();
    // Below system 7 there is nothing to present with.
    if (!animationController_) return;
    view->addGestureRecognizer(swipeGestureRecognizer_);
    swipeToViewControllerEnabled_ = true;
    animationController_->setDelegate(selfPtr());
    // A second enable must not send each pan twice.
    swipeGestureRecognizer_->removeTarget(selfPtr());
    swipeGestureRecognizer_->addTarget(selfPtr(), &GADSlot::handlePanGesture);
    // Direction and draggable view are taken from the current ad on every enable, unlike the
    // duration. A null view clears what an earlier draggable ad left behind.
    animation_->setDirection(settings->swipeDirection());
    animation_->setDraggableView(settings->isAdDraggable() ? view : nullptr);
}

void GADSlot::disableSwipeToViewController() {
    if (!swipeToViewControllerEnabled_) return;
    // Forgetting the last report makes the next tick send the position again, even if nothing
    // moved meanwhile.
    savedSwipeParams_.reset();
    swipeToViewControllerEnabled_ = false;
    // Removing the target needs no owner, so pans stop reaching the slot even when the owner is
    // gone and its view cannot be asked for.
    if (swipeGestureRecognizer_) swipeGestureRecognizer_->removeTarget(selfPtr());
    auto owner = slotDelegate();
    auto answeredView = owner ? owner->swipeToViewControllerView() : std::nullopt;
    if (answeredView && *answeredView && swipeGestureRecognizer_) (*answeredView)->removeGestureRecognizer(swipeGestureRecognizer_);
}

// --- The gesture ---

void GADSlot::handlePanGesture(const std::shared_ptr<UIPanGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    switch (recognizer->state()) {
        case UIGestureRecognizerState::Began: {
            // A null view means window coordinates, both here and in the check below; the two must
            // agree or the touch is tested at the wrong place.
            const CGPoint touch = recognizer->locationOfTouchInView(0, nullptr);
            if (!shouldProcessTouchInView(touch, nullptr)) {
                // Cancels the gesture; its cancelled state turns it back on.
                recognizer->setEnabled(false);
                return;
            }
            if (animation_) animation_->setStartY(static_cast<float>(touch.y));
            // The began state stays here: the animation controller would
            // cancel the presentation that is only being asked for.
            auto owner = slotDelegate();
            auto root = owner ? owner->rootViewController().value_or(nullptr) : nullptr;
            auto settings = swipeSettingsOf(ad_);
            if (!root || !settings || settings->swipeableInAppStoreProductID().isNull()) return;
            // From here the slot keeps itself alive, because the page reports back to it even if
            // the owner lets go. Every later exit has to reset this, or the slot would leak and
            // its position reports would stay off.
            strongSlotForSwipe_ = selfPtr();
            // Has to run before the proxy is made, which wraps the page this call stores.
            loadStoreProductViewController();
            auto proxy = GADOverlayProxy::initWithViewController(swipeableStoreProductViewController_);
            if (proxy) proxy->setSlot(selfPtr());
            if (!proxy || !proxy->presentFromViewControllerCompletion(root, nullptr)) {
                // Refused (the root still shows the last page springing
                // back): nothing of this swipe may wait for a page that never
                // comes, so it ends here as one that began outside.
                swipeableStoreProductViewController_.reset();
                strongSlotForSwipe_.reset();
                recognizer->setEnabled(false);
            }
            return;
        }
        case UIGestureRecognizerState::Cancelled:
            recognizer->setEnabled(true);
            return;
        case UIGestureRecognizerState::Changed:
        case UIGestureRecognizerState::Ended:
        case UIGestureRecognizerState::Failed:
            if (animationController_) animationController_->handlePanGesture(recognizer);
            return;
        default:
            return;
    }
}

// The rectangles are in the coordinates of the owner's view, so the point is converted from the
// given view first. One hit is enough; missing or empty rectangles refuse the touch.
bool GADSlot::shouldProcessTouchInView(CGPoint point, const std::shared_ptr<UIView>& view) {
    auto owner = slotDelegate();
    auto answeredView = owner ? owner->swipeToViewControllerView() : std::nullopt;
    const CGPoint p = answeredView && *answeredView ? (*answeredView)->convertPointFromView(point, view) : CGPointZero;
    auto settings = swipeSettingsOf(ad_);
    if (!settings || !settings->swipeableRectangles()) return false;
    for (const CGRect& r : *settings->swipeableRectangles()) {
        // Right and bottom edges are outside: a rectangle at 0,0 sized 100 by 50 takes x 99 but
        // not x 100.
        if (CGRectContainsPoint(r, p)) return true;
    }
    return false;
}

void GADSlot::loadStoreProductViewController() {
    auto settings = swipeSettingsOf(ad_);
    auto page = std::make_shared<SKStoreProductViewController>();
    // Loading starts before the page is presented, so the product can arrive while the finger is
    // still moving.
    page->loadProductWithParametersCompletionBlock(
        Dictionary{{SKStoreProductParameterITunesItemIdentifier,
                    settings ? settings->swipeableInAppStoreProductID() : Value()}},
        nullptr);
    swipeableStoreProductViewController_ = page;
    page->setDelegate(selfPtr());
    // Must be set before presentation, as UIKit asks this delegate for the transition; it is what
    // ties the page's movement to the pan.
    page->setTransitioningDelegate(animationController_);
    page->setModalPresentationStyle(UIModalPresentationStyle::FullScreen);
}

// --- How it ends ---

void GADSlot::animationControllerDidFinishAnimationTransition(
    const std::shared_ptr<GADPercentDrivenUserInteractionAnimationController>&) {
    // The page is now fully up, so the page and the self-reference are both kept until
    // productViewControllerDidFinish releases them.
    auto settings = swipeSettingsOf(ad_);
    if (auto view = adView()) {
        view->postJSNotificationUserInfo("onSwipeableViewControllerPresentationFinished",
                                         settings ? settings->swipeEventCreativeMetadata() : std::nullopt);
    }
}

void GADSlot::animationControllerDidCancelAnimationTransition(
    const std::shared_ptr<GADPercentDrivenUserInteractionAnimationController>&) {
    // strongSlotForSwipe_ may be the last owner; this local keeps the slot alive until the method
    // returns.
    auto keep = selfPtr();
    auto settings = swipeSettingsOf(ad_);
    if (auto view = adView()) {
        view->postJSNotificationUserInfo("onSwipeableViewControllerPresentationCanceled",
                                         settings ? settings->swipeEventCreativeMetadata() : std::nullopt);
    }
    // The page springs back: its proxy leaves the takeover (the host hears
    // will-dismiss now and did-dismiss once the page is gone) and the page
    // is not kept for a later swipe.
    if (auto page = std::move(swipeableStoreProductViewController_)) {
        if (auto proxy = GADOverlayProxy::overlayProxyForViewController(page)) proxy->relinquishScreenWithCompletion(nullptr);
    }
    swipeableStoreProductViewController_.reset();
    strongSlotForSwipe_.reset();
}

bool GADSlot::productViewControllerDidFinish(const std::shared_ptr<SKStoreProductViewController>& controller) {
    // As in the cancel path, the slot has to outlive the reset of its own reference below.
    auto keep = selfPtr();
    if (auto proxy = GADOverlayProxy::overlayProxyForViewController(controller)) {
        // With a proxy, the screen is given back through it so that its takeover ends too; the
        // plain dismissal is for a page no proxy is found for.
        proxy->relinquishScreenWithCompletion(nullptr);
    } else if (auto presenting = controller ? controller->presentingViewController() : nullptr) {
        presenting->dismissViewControllerAnimated(true, nullptr);
    }
    auto settings = swipeSettingsOf(ad_);
    if (auto view = adView()) {
        view->postJSNotificationUserInfo("onSwipeToViewControllerDismissed",
                                         settings ? settings->swipeEventCreativeMetadata() : std::nullopt);
    }
    swipeableStoreProductViewController_.reset();
    // Ends the swipe: the next checker tick may report the position again.
    strongSlotForSwipe_.reset();
    return true;
}
