/*
 * Slides a full-screen page vertically over another controller and back, with a picture of a
 * dragged view moving along. animateTransition stacks the views in the container, gets start and
 * end frames for the direction and phase, and animates between them. A presentation saves the
 * page's start frame, the picture's end frame and whether the picture was used; the restoring
 * context reads these to run the movement backwards. The same object must therefore serve a
 * presentation and the dismissal that follows it.
 */
#include "ads/display/GADViewControllerFullScreenSwipeAnimation.h"

#include "ads/foundation/GADDevice.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

namespace {

CGRect swipeMovedToY(CGRect r, CGFloat y) { return CGRectMake(r.origin.x, y, r.size.width, r.size.height); }

// Exact, without tolerance: a view scaled even slightly on its way to the container does not
// match.
bool swipeSizesMatch(CGSize a, CGSize b) { return a.width == b.width && a.height == b.height; }

}  // namespace

std::shared_ptr<GADViewControllerFullScreenSwipeAnimation> GADViewControllerFullScreenSwipeAnimation::create() {
    // Custom controller transitions exist from iOS 7 on; on older systems the caller gets null and
    // must do without the animation.
    if (!GADDevice::sharedInstance()->isOSAtLeastMajorMinorPatch(7, 0, 0)) return nullptr;
    return std::make_shared<GADViewControllerFullScreenSwipeAnimation>();
}

double GADViewControllerFullScreenSwipeAnimation::transitionDuration(
    const std::shared_ptr<UIViewControllerContextTransitioning>&) {
    return transitionDuration_;
}

void GADViewControllerFullScreenSwipeAnimation::animateTransition(
    const std::shared_ptr<UIViewControllerContextTransitioning>& context) {
    auto container = context->containerView();
    auto from = context->viewControllerForKey(UITransitionContextFromViewControllerKey);
    auto to = context->viewControllerForKey(UITransitionContextToViewControllerKey);
    // Even when nothing can be animated the transition has to be completed, since UIKit waits for
    // that call.
    if (!container || !from || !to) return context->completeTransition(false);
    // The controller that stays underneath goes in first, the page over it.
    const auto& under = presenting_ ? from : to;
    const auto& page = presenting_ ? to : from;
    container->addSubview(under->view());
    container->addSubview(page->view());

    std::shared_ptr<GADAnimationContext> frames;
    if (direction_ == kGADSwipeDirectionTopToBottom) {
        frames = presenting_ ? animationContextForTopToBottomAnimationPresentationWithTransitionContext(context)
                             : animationContextForTopToBottomAnimationDismissalWithTransitionContext(context);
    } else {
        frames = presenting_ ? animationContextForBottomToTopAnimationPresentationWithTransitionContext(context)
                             : animationContextForBottomToTopAnimationDismissalWithTransitionContext(context);
    }
    auto picture = frames->draggableViewSnapshot();
    // Added last, so the picture lies above both controllers' views. It stands in for the dragged
    // view, which is not moved itself.
    if (picture) {
        picture->setFrame(frames->draggableViewStartFrame());
        container->addSubview(picture);
    }
    auto moved = frames->animatedViewController() ? frames->animatedViewController()->view() : nullptr;
    // Set outside the animation block, so the page jumps to its start and only the way to its end
    // is animated.
    if (moved) moved->setFrame(frames->animatedViewStartFrame());
    UIView::animateWithDuration(
        transitionDuration(context),
        [picture, moved, frames] {
            if (picture) picture->setFrame(frames->draggableViewEndFrame());
            if (moved) moved->setFrame(frames->animatedViewEndFrame());
        },
        [context](bool) { context->completeTransition(!context->transitionWasCancelled()); });
}

std::shared_ptr<GADAnimationContext>
GADViewControllerFullScreenSwipeAnimation::animationContextForTopToBottomAnimationPresentationWithTransitionContext(
    const std::shared_ptr<UIViewControllerContextTransitioning>& context) {
    return presentationContext(context, true);
}

std::shared_ptr<GADAnimationContext>
GADViewControllerFullScreenSwipeAnimation::animationContextForBottomToTopAnimationPresentationWithTransitionContext(
    const std::shared_ptr<UIViewControllerContextTransitioning>& context) {
    return presentationContext(context, false);
}

// Page and picture travel the same distance, so they stay edge to edge. In a container 480 high
// with a dragged view at y 400, 50 high: going up, the picture moves from 400 to -50 and the page
// from 450 to 0, both 450; going down, the picture moves from 400 to 480 and the page from -80 to
// 0, both 80.
std::shared_ptr<GADAnimationContext> GADViewControllerFullScreenSwipeAnimation::presentationContext(
    const std::shared_ptr<UIViewControllerContextTransitioning>& context, bool topToBottom) {
    auto frames = std::make_shared<GADAnimationContext>();
    frames->setAnimatedViewController(context->viewControllerForKey(UITransitionContextToViewControllerKey));
    auto container = context->containerView();
    const CGRect C = container ? container->bounds() : CGRectZero;
    const CGFloat Hc = C.size.height;
    // Without a picture the page's edge starts under the finger.
    CGFloat pageY = topToBottom ? startY_ - Hc : startY_;
    // Cleared first, so a presentation without a dragged view does not inherit the answer of an
    // earlier one.
    draggableViewShownOnPresentation_ = false;
    if (auto dragged = draggableView()) {
        const CGRect D = dragged->convertRectToView(dragged->bounds(), container);
        const CGRect gone = swipeMovedToY(D, topToBottom ? Hc : -D.size.height);
        // Must be stored before the check below, which zeroes it again when the picture is
        // refused.
        draggableViewEndFrameAfterAnimation_ = gone;
        frames->setDraggableViewSnapshot(dragged->snapshotViewAfterScreenUpdates(true));
        frames->setDraggableViewStartFrame(D);
        frames->setDraggableViewEndFrame(gone);
        draggableViewShownOnPresentation_ = true;
        if (!removeDraggableViewAnimationIfInvalidForAnimationContext(frames)) {
            pageY = topToBottom ? D.origin.y - Hc : D.origin.y + D.size.height;
        } else {
            draggableViewShownOnPresentation_ = false;
        }
    }
    const CGRect start = CGRectMake(C.origin.x, pageY, C.size.width, C.size.height);
    frames->setAnimatedViewStartFrame(start);
    frames->setAnimatedViewEndFrame(C);
    // Kept as the place where the restoring animation lets the page end.
    animatedViewFrameBeforeAnimation_ = start;
    return frames;
}

std::shared_ptr<GADAnimationContext> GADViewControllerFullScreenSwipeAnimation::animationContextForRestoringAnimationToSavedState(
    const std::shared_ptr<UIViewControllerContextTransitioning>& context) {
    auto frames = std::make_shared<GADAnimationContext>();
    auto page = context->viewControllerForKey(UITransitionContextFromViewControllerKey);
    frames->setAnimatedViewController(page);
    auto dragged = draggableView();
    // Without a picture on the way in there is no saved frame for it to come back from.
    if (dragged && draggableViewShownOnPresentation_) {
        // Measured anew, so the picture lands where the dragged view is now, even if that has
        // moved since the presentation.
        frames->setDraggableViewEndFrame(dragged->convertRectToView(dragged->bounds(), context->containerView()));
        frames->setDraggableViewStartFrame(draggableViewEndFrameAfterAnimation_);
        frames->setDraggableViewSnapshot(dragged->snapshotViewAfterScreenUpdates(true));
    }
    // The result is not needed: here the page's frames do not depend on the picture.
    removeDraggableViewAnimationIfInvalidForAnimationContext(frames);
    // Starts from where the page stands now, not from the full container.
    frames->setAnimatedViewStartFrame(page ? page->view()->frame() : CGRectZero);
    frames->setAnimatedViewEndFrame(animatedViewFrameBeforeAnimation_);
    return frames;
}

// True when the picture was taken out. It stays only if both its frames have the dragged view's
// own size: a view 100 by 50 shown at half scale measures 50 by 25 in the container and is
// refused.
bool GADViewControllerFullScreenSwipeAnimation::removeDraggableViewAnimationIfInvalidForAnimationContext(
    const std::shared_ptr<GADAnimationContext>& context) {
    auto dragged = draggableView();
    // With no dragged view the size is zero, so empty frames count as matching and the result is
    // false although there is no picture.
    const CGSize size = dragged ? dragged->bounds().size : CGSizeZero;
    if (swipeSizesMatch(context->draggableViewStartFrame().size, size) &&
        swipeSizesMatch(context->draggableViewEndFrame().size, size)) {
        return false;
    }
    context->setDraggableViewSnapshot(nullptr);
    context->setDraggableViewStartFrame(CGRectZero);
    context->setDraggableViewEndFrame(CGRectZero);
    // The saved frame goes too, but draggableViewShownOnPresentation_ is left to the caller, as
    // presentationContext does.
    draggableViewEndFrameAfterAnimation_ = CGRectZero;
    return true;
}
