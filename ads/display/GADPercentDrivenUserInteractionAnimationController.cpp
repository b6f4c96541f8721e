/*
 * Turns a pan gesture into the progress and outcome of a full-screen swipe presentation. The
 * system asks this object for an animation and for an interaction, and gets the shared swipe
 * animation and the object itself. While the pan changes, its position becomes a fraction of the
 * way across the screen; its release finishes or cancels the transition, and the delegate is then
 * told which.
 */
#include "ads/display/GADPercentDrivenUserInteractionAnimationController.h"

#include "ads/display/GADViewControllerFullScreenSwipeAnimation.h"
#include "ads/foundation/GADDevice.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIScreen.h"

std::shared_ptr<GADPercentDrivenUserInteractionAnimationController>
GADPercentDrivenUserInteractionAnimationController::initWithAnimation(
    const std::shared_ptr<GADViewControllerFullScreenSwipeAnimation>& animation) {
    if (!animation || !GADDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(7, 0, 0)) return nullptr;
    auto controller = std::make_shared<GADPercentDrivenUserInteractionAnimationController>();
    controller->transitionAnimation_ = animation;
    return controller;
}

// The way the page moves on screen: a dismissal runs opposite to the animation's stored direction,
// so bottom-to-top counts as downward motion when not presenting.
bool GADPercentDrivenUserInteractionAnimationController::isAnimatingTopToBottom() const {
    const long direction = transitionAnimation_->direction();
    return transitionAnimation_->isPresenting() ? direction == kGADSwipeDirectionTopToBottom
                                                : direction == kGADSwipeDirectionBottomToTop;
}

double GADPercentDrivenUserInteractionAnimationController::fractionForLocationY(double y) const {
    const double startY = transitionAnimation_->startY();
    const double height = UIScreen::mainScreen()->bounds().size.height;
    const bool topToBottom = transitionAnimation_->direction() == kGADSwipeDirectionTopToBottom;
    const double denominator = topToBottom ? height - startY : startY;
    if (denominator == 0) return 0;
    // On a screen 800 high, a downward swipe from 200 with the finger at 500 gives 300 / 600 =
    // 0.5; an upward one from 600 at 450 gives 150 / 600 = 0.25. A finger pulled back behind the
    // start gives a negative value.
    return (topToBottom ? y - startY : startY - y) / denominator;
}

void GADPercentDrivenUserInteractionAnimationController::handlePanGesture(
    const std::shared_ptr<UIPanGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    switch (recognizer->state()) {
        case UIGestureRecognizerState::Changed:
            updateInteractiveTransition(fractionForLocationY(recognizer->locationInView(nullptr).y));
            return;
        case UIGestureRecognizerState::Ended: {
            const double v = recognizer->velocityInView(nullptr).y;
            // Only the speed at release counts, not the distance covered. A finger at rest has
            // speed 0 and cancels in both directions.
            finishOrCancel(isAnimatingTopToBottom() ? v > 0 : v < 0);
            return;
        }
        default:
            // A gesture that was cancelled or failed ends up here and takes the page back.
            finishOrCancel(false);
            return;
    }
}

void GADPercentDrivenUserInteractionAnimationController::finishOrCancel(bool finish) {
    // A strong reference for the whole call, so the object outlives a delegate that lets go of it
    // when told.
    auto self = this->self<GADPercentDrivenUserInteractionAnimationController>();
    if (finish) {
        finishInteractiveTransition();
        if (auto d = delegate()) d->animationControllerDidFinishAnimationTransition(self);
    } else {
        cancelInteractiveTransition();
        if (auto d = delegate()) d->animationControllerDidCancelAnimationTransition(self);
    }
}

std::shared_ptr<UIViewControllerAnimatedTransitioning>
GADPercentDrivenUserInteractionAnimationController::animationControllerForPresentedController(
    const std::shared_ptr<UIViewController>&, const std::shared_ptr<UIViewController>&,
    const std::shared_ptr<UIViewController>&) {
    // One animation object serves both presentation and dismissal, so it is told which comes next
    // before it is handed over.
    transitionAnimation_->willAnimatePresentation();
    return transitionAnimation_;
}

std::shared_ptr<UIViewControllerAnimatedTransitioning>
GADPercentDrivenUserInteractionAnimationController::animationControllerForDismissedController(
    const std::shared_ptr<UIViewController>&) {
    transitionAnimation_->willAnimateDismissal();
    return transitionAnimation_;
}

std::shared_ptr<UIViewControllerInteractiveTransitioning>
GADPercentDrivenUserInteractionAnimationController::interactionControllerForPresentation(
    const std::shared_ptr<UIViewControllerAnimatedTransitioning>&) {
    return self<GADPercentDrivenUserInteractionAnimationController>();
}
