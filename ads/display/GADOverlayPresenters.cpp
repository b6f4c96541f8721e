/*
 * Puts a controller's screen up and takes it down again, either through UIKit's modal presentation
 * or by placing its view in a window by hand. The modal route asks the root to present and later
 * asks the presenting controller to dismiss. The transparent route nests the presented view in a
 * crop view inside a pivot view, animates the pivot, and sends the appearance calls itself. Both
 * register block observers when presenting and drop them when dismissing. Those blocks and the
 * animation callbacks hold the presenter or controller weakly, so a late one finds nothing to act
 * on.
 */
#include "ads/display/GADOverlayPresenters.h"

#include <cmath>
#include <utility>

#include "ads/display/GADViewController.h"
#include "ads/foundation/GADDevice.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

// --- Modal ---

GADModalOverlayPresenter::~GADModalOverlayPresenter() { removeObservers(); }

// Moving the token out leaves the member null, so a second call does nothing. The destructor can
// therefore repeat what a dismissal has already done.
void GADModalOverlayPresenter::removeObservers() {
    if (auto observer = std::move(appForegroundObserver_)) NSNotificationCenter::defaultCenter().removeObserver(observer);
}

// Climbs from the given controller through its parents and asks only the outermost one. With a
// page inside a navigation controller inside a tab controller, a screen presented by the tab
// controller is found from the page too. A null root gives false.
bool GADModalOverlayPresenter::rootIsPresenting(const std::shared_ptr<UIViewController>& root) {
    auto outermost = root;
    while (outermost) {
        auto parent = outermost->parentViewController();
        if (!parent) break;
        outermost = parent;
    }
    return outermost && outermost->presentedViewController();
}

void GADModalOverlayPresenter::presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& root,
                                                                   std::function<void()> completion) {
    hideStatusBar();
    auto& center = NSNotificationCenter::defaultCenter();
    // A repeated presentation replaces the earlier observer; overwriting the token alone would
    // leave the old block registered with nothing left to remove it by.
    if (appForegroundObserver_) center.removeObserver(appForegroundObserver_);
    // The notification center keeps the block for as long as it is registered. A strong reference
    // in it would keep the presenter alive, and the destructor that removes the observer would
    // never run.
    std::weak_ptr<GADModalOverlayPresenter> weak = self<GADModalOverlayPresenter>();
    appForegroundObserver_ = center.addObserverForName(UIApplicationWillEnterForegroundNotification, nullptr,
                                                       NSOperationQueue::mainQueue(), [weak](const NSNotification&) {
                                                           if (auto me = weak.lock()) me->appDidEnterForeground();
                                                       });
    if (!root) return;
    // The caller's completion comes first and runs even if the presenter is gone by then. A
    // dismissal held back during the presentation starts after it, so the caller hears that the
    // screen is up before it goes away.
    root->presentViewController(presentedViewController(), true, [weak, completion = std::move(completion)] {
        if (completion) completion();
        auto me = weak.lock();
        if (auto dismissal = me ? std::exchange(me->dismissalAfterPresentation_, nullptr) : nullptr) {
            me->dismissWithCompletionHandler(std::move(dismissal));
        }
    });
}

std::shared_ptr<UIViewController> GADModalOverlayPresenter::presentationViewController() {
    return presentedViewController();
}

void GADModalOverlayPresenter::dismissWithCompletionHandler(std::function<void()> completion) {
    auto presented = presentedViewController();
    // The platform ignores a dismissal asked while the presentation runs, and
    // the screen would stay up for good: it is asked once that is over.
    if (presented && presented->isBeingPresented()) {
        dismissalAfterPresentation_ = std::move(completion);
        return;
    }
    auto presenting = presented ? presented->presentingViewController() : nullptr;
    // Reached only when the dismissal really goes ahead, so a postponed one keeps the observer
    // until then. From here on a return to the foreground no longer hides the status bar.
    removeObservers();
    // Dismissing through the presenting controller takes down whatever it presents, so it is asked
    // only while that is still this screen. If the screen is already gone or was never up, the
    // completion runs at once.
    if (presenting && presenting->presentedViewController() == presented) {
        presenting->dismissViewControllerAnimated(true, std::move(completion));
    } else if (completion) {
        completion();
    }
}

void GADModalOverlayPresenter::appDidEnterForeground() { hideStatusBar(); }

void GADModalOverlayPresenter::hideStatusBar() {
    auto presented = presentedViewController();
    // Other modal styles leave the status bar as it is, and so does a controller that no longer
    // exists.
    if (!presented || presented->modalPresentationStyle() != UIModalPresentationStyle::FullScreen) return;
    if (auto intermission = presented->intermission()) intermission->participantWillOverrideStatusBarVisibility(presented);
    UIApplication::sharedApplication()->setStatusBarHidden(true);
}

// --- Unclickable container ---

std::shared_ptr<UIView> GADUnclickableView::hitTestWithEvent(CGPoint point, const std::shared_ptr<UIEvent>& event) {
    // The base search returns this view itself when the point is inside it but on none of its
    // subviews. Turning that into null lets the search go on to the views beneath, while a hit on
    // a subview is passed on unchanged.
    auto hit = UIView::hitTestWithEvent(point, event);
    return hit.get() == this ? nullptr : hit;
}

// --- Transparent ---

GADTransparentOverlayPresenter::GADTransparentOverlayPresenter() {
    const CGRect portrait = GADDevice::sharedInstance()->standardizedPortraitScreenBounds();
    const CGFloat side = std::max(portrait.size.width, portrait.size.height);
    // A 320 by 480 screen gives a 480 by 480 pivot. A square covers the same area after a quarter
    // or half turn, so it has room for the content in each orientation. The crop view stays empty
    // until the views are composed.
    pivotView_ = std::make_shared<GADUnclickableView>(CGRectMake(0, 0, side, side));
    cropView_ = std::make_shared<GADUnclickableView>(CGRectZero);
}

GADTransparentOverlayPresenter::~GADTransparentOverlayPresenter() { removeObservers(); }

// Both tokens are reset after removal, so the dismissal, the destructor and an outside caller can
// each call this in any order.
void GADTransparentOverlayPresenter::removeObservers() {
    auto& center = NSNotificationCenter::defaultCenter();
    if (orientationChangeListener_) {
        center.removeObserver(orientationChangeListener_, UIApplicationDidChangeStatusBarOrientationNotification);
        orientationChangeListener_.reset();
    }
    if (placementDisappearanceObserver_) {
        center.removeObserver(placementDisappearanceObserver_);
        placementDisappearanceObserver_.reset();
    }
}

CGRect GADTransparentOverlayPresenter::frameWithSizeCenteredInFrame(CGSize size, CGRect frame) {
    // A size larger than the frame makes the insets negative, and the rectangle then grows
    // outwards around the same center. For a 480 by 480 size in a 320 by 460 frame at (0, 20) the
    // insets are -80 and -10, which gives a 480 by 480 rectangle at (-80, 10).
    return CGRectInset(frame, (frame.size.width - size.width) / 2, (frame.size.height - size.height) / 2);
}

CGAffineTransform GADTransparentOverlayPresenter::transformForOrientation(UIInterfaceOrientation orientation) {
    // From system 8 on the window's coordinates turn with the interface, so a rotation here would
    // turn the content twice.
    if (GADDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(8, 0, 0)) return CGAffineTransformIdentity;
    switch (static_cast<int>(orientation)) {
        case 2: return CGAffineTransformMakeRotation(M_PI);
        case 3: return CGAffineTransformMakeRotation(M_PI_2);
        case 4: return CGAffineTransformMakeRotation(-M_PI_2);
        default: return CGAffineTransformIdentity;
    }
}

CGRect GADTransparentOverlayPresenter::pivotedApplicationFrameForOrientation(UIInterfaceOrientation) {
    const CGRect frame = GADDevice::sharedInstance()->standardizedOrientedApplicationFrame();
    // The result is in the pivot's own coordinates, which its transform does not affect. A 480 by
    // 300 application frame in a 480 square lands at (0, 90), and the pivot's rotation then
    // carries it into place.
    return frameWithSizeCenteredInFrame(frame.size, pivotView_->bounds());
}

std::shared_ptr<UIViewController> GADTransparentOverlayPresenter::presentationViewController() {
    auto presented = presentedViewController();
    // Asking a controller for its view loads it, so the loaded check comes first; without it this
    // lookup could create a view just to find that it has no window.
    std::shared_ptr<UIWindow> window = presented && presented->isViewLoaded() ? presented->view()->window() : nullptr;
    if (!window) window = UIApplication::sharedApplication()->keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

void GADTransparentOverlayPresenter::presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& root,
                                                                         std::function<void()> completion) {
    std::shared_ptr<UIWindow> window = root && root->isViewLoaded() ? root->view()->window() : nullptr;
    if (!window) window = UIApplication::sharedApplication()->keyWindow();
    if (window) window->addSubview(pivotView_);
    auto presented = presentedViewController();
    // The view enters the window without a UIKit presentation, so the controller is told by hand.
    // The matching end call comes when the slide is over; the two must stay paired.
    if (presented) presented->beginAppearanceTransition(true, true);
    composeTransparentInterstitialViewsForPresentation();
    std::weak_ptr<GADViewController> weakPresented = presented;
    animateTransparentInterstitialPresentationWithCompletionHandler([weakPresented, completion] {
        if (auto c = weakPresented.lock()) c->endAppearanceTransition();
        if (completion) completion();
    });
}

void GADTransparentOverlayPresenter::composeTransparentInterstitialViewsForPresentation() {
    auto presented = presentedViewController();
    if (!presented) return;
    auto view = presented->view();
    view->setBackgroundColor(UIColor::clearColor());
    // Centers the pivot on the application frame. It may reach past the screen's edges, which is
    // harmless to touches because its own area passes them through.
    pivotView_->setFrame(frameWithSizeCenteredInFrame(pivotView_->bounds().size, UIScreen::mainScreen()->applicationFrame()));
    pivotView_->setOpaque(false);
    pivotView_->setBackgroundColor(UIColor::clearColor());
    const UIInterfaceOrientation orientation = UIApplication::sharedApplication()->statusBarOrientation();
    cropView_->setFrame(pivotedApplicationFrameForOrientation(orientation));
    view->setFrame(cropView_->bounds());
    // A rotation later sets only the crop view's frame; this mask is what makes the presented view
    // follow it.
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    pivotView_->addSubview(cropView_);
    cropView_->addSubview(view);
    pivotView_->setTransform(transformForOrientation(orientation));
    presented->viewChangedToOrientation(orientation);

    auto& center = NSNotificationCenter::defaultCenter();
    std::weak_ptr<GADTransparentOverlayPresenter> weak = self<GADTransparentOverlayPresenter>();
    if (orientationChangeListener_) center.removeObserver(orientationChangeListener_);
    orientationChangeListener_ = center.addObserverForName(
        UIApplicationDidChangeStatusBarOrientationNotification, nullptr, NSOperationQueue::mainQueue(),
        [weak](const NSNotification&) {
            if (auto me = weak.lock()) me->updateTransparentInterstitialOrientation();
        });
    if (placementDisappearanceObserver_) center.removeObserver(placementDisappearanceObserver_);
    if (auto slot = presented->slot()) {
        std::weak_ptr<GADViewController> weakPresented = presented;
        // Passing the slot as the object limits the observer to that slot's own notifications. Its
        // block gives the screen back only while the view is still in a window.
        placementDisappearanceObserver_ = center.addObserverForName(
            GADSlot::kGADSlotDidLeaveWindowNotification, slot, NSOperationQueue::mainQueue(),
            [weakPresented](const NSNotification&) {
                auto c = weakPresented.lock();
                if (c && c->isViewLoaded() && c->view()->window()) c->relinquishScreenWithCompletion(nullptr);
            });
    }
}

void GADTransparentOverlayPresenter::animateTransparentInterstitialPresentationWithCompletionHandler(
    std::function<void()> completion) {
    const CGRect frame = UIScreen::mainScreen()->applicationFrame();
    const CGFloat w = frame.size.width, h = frame.size.height;
    CGFloat dx = 0, dy = h;
    // One screen towards the bottom edge as the person holds the device.
    if (!GADDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(8, 0, 0)) {
        // The offsets match the rotations in transformForOrientation: a quarter turn by M_PI_2
        // points the content's bottom edge at the window's left, hence -w for 3. The half turn
        // points it at the top, hence -h for 2.
        switch (static_cast<int>(UIApplication::sharedApplication()->statusBarOrientation())) {
            case 2: dx = 0, dy = -h; break;
            case 3: dx = -w, dy = 0; break;
            case 4: dx = w, dy = 0; break;
            default: break;
        }
    }
    // The pivot starts one screen away and the animation takes the same offset back. On a 320 by
    // 460 upright frame it moves down by 460 and then slides up by 460.
    pivotView_->setFrame(CGRectOffset(pivotView_->frame(), dx, dy));
    auto pivot = pivotView_;
    UIView::animateWithDurationDelayOptions(
        kPresentationSeconds, 0, 0, [pivot, dx, dy] { pivot->setFrame(CGRectOffset(pivot->frame(), -dx, -dy)); },
        [completion](bool) {
            if (completion) completion();
        });
}

void GADTransparentOverlayPresenter::updateTransparentInterstitialOrientation() {
    const CGRect frame = UIScreen::mainScreen()->applicationFrame();
    const UIInterfaceOrientation orientation = UIApplication::sharedApplication()->statusBarOrientation();
    const CGAffineTransform transform = transformForOrientation(orientation);
    const CGPoint center = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
    const CGRect pivoted = pivotedApplicationFrameForOrientation(orientation);
    // The animation block holds the two views themselves, not the presenter, so it stays valid if
    // the presenter goes away meanwhile.
    auto pivot = pivotView_;
    auto crop = cropView_;
    std::weak_ptr<GADViewController> weakPresented = presentedViewController();
    UIView::animateWithDuration(
        UIApplication::sharedApplication()->statusBarOrientationAnimationDuration(),
        [=] {
            crop->setFrame(pivoted);
            // Moves the center and leaves the size alone: the square fits each orientation, and
            // its bounds stay the fixed space the crop frame was computed in.
            pivot->setCenter(center);
            pivot->setTransform(transform);
        },
        [weakPresented, orientation](bool) {
            if (auto c = weakPresented.lock()) c->viewChangedToOrientation(orientation);
        });
}

void GADTransparentOverlayPresenter::dismissWithCompletionHandler(std::function<void()> completion) {
    // Done before the fade, so that neither a rotation nor the slot leaving its window sets off
    // further work on a screen that is already going.
    removeObservers();
    auto presented = presentedViewController();
    auto view = presented ? presented->view() : nullptr;
    if (presented) presented->beginAppearanceTransition(false, true);
    auto pivot = pivotView_;
    std::weak_ptr<GADViewController> weakPresented = presented;
    UIView::animateWithDuration(
        kDismissalSeconds,
        [view] {
            if (view) view->setAlpha(0);
        },
        [pivot, view, weakPresented, completion](bool) {
            // The views leave the hierarchy before the appearance transition ends, and the
            // completion comes last, so whoever waits for it finds the window free of them. It
            // runs even when the controller no longer exists.
            pivot->removeFromSuperview();
            if (view) view->removeFromSuperview();
            if (auto c = weakPresented.lock()) c->endAppearanceTransition();
            if (completion) completion();
        });
}
