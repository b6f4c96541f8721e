#pragma once

#include <memory>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIViewControllerTransitioning.h"

class UIView;
class UIViewController;

// Swipe directions: 1 the page comes down from above the finger and the
// banner's picture leaves at the bottom; every other value moves bottom to
// top.
inline constexpr long kGADSwipeDirectionNone = 0;
inline constexpr long kGADSwipeDirectionTopToBottom = 1;
inline constexpr long kGADSwipeDirectionBottomToTop = 2;

// The frames of one swipe transition: where the page and the banner's
// picture start and end.
class GADAnimationContext : public NSObject {
public:
    std::string className() const override { return "GADAnimationContext"; }

    const std::shared_ptr<UIViewController>& animatedViewController() const { return animatedViewController_; }
    void setAnimatedViewController(std::shared_ptr<UIViewController> c) { animatedViewController_ = std::move(c); }
    CGRect animatedViewStartFrame() const { return animatedViewStartFrame_; }
    void setAnimatedViewStartFrame(CGRect r) { animatedViewStartFrame_ = r; }
    CGRect animatedViewEndFrame() const { return animatedViewEndFrame_; }
    void setAnimatedViewEndFrame(CGRect r) { animatedViewEndFrame_ = r; }
    CGRect draggableViewStartFrame() const { return draggableViewStartFrame_; }
    void setDraggableViewStartFrame(CGRect r) { draggableViewStartFrame_ = r; }
    CGRect draggableViewEndFrame() const { return draggableViewEndFrame_; }
    void setDraggableViewEndFrame(CGRect r) { draggableViewEndFrame_ = r; }
    const std::shared_ptr<UIView>& draggableViewSnapshot() const { return draggableViewSnapshot_; }
    void setDraggableViewSnapshot(std::shared_ptr<UIView> v) { draggableViewSnapshot_ = std::move(v); }

private:
    std::shared_ptr<UIViewController> animatedViewController_;
    CGRect animatedViewStartFrame_{}, animatedViewEndFrame_{};
    CGRect draggableViewStartFrame_{}, draggableViewEndFrame_{};
    std::shared_ptr<UIView> draggableViewSnapshot_;
};

// Moves the store page over the screen (and, when the ad is draggable, a
// picture of the banner out of it in front of the page) for a presentation,
// and plays that backwards for the dismissal. Main thread.
class GADViewControllerFullScreenSwipeAnimation : public NSObject, public UIViewControllerAnimatedTransitioning {
public:
    // init; nullptr below system 7.
    static std::shared_ptr<GADViewControllerFullScreenSwipeAnimation> create();
    std::string className() const override { return "GADViewControllerFullScreenSwipeAnimation"; }

    void willAnimatePresentation() { presenting_ = true; }
    void willAnimateDismissal() { presenting_ = false; }
    bool isPresenting() const { return presenting_; }

    bool draggableViewShownOnPresentation() const { return draggableViewShownOnPresentation_; }
    long direction() const { return direction_; }
    void setDirection(long direction) { direction_ = direction; }
    // Window coordinates.
    float startY() const { return startY_; }
    void setStartY(float y) { startY_ = y; }
    // Held weakly: it is the banner, which owns the slot that owns this
    // animation, and a strong hold would keep all three alive for good.
    std::shared_ptr<UIView> draggableView() const { return draggableView_.lock(); }
    void setDraggableView(const std::shared_ptr<UIView>& view) { draggableView_ = view; }
    double transitionDurationValue() const { return transitionDuration_; }
    void setTransitionDuration(double seconds) { transitionDuration_ = seconds; }
    CGRect draggableViewEndFrameAfterAnimation() const { return draggableViewEndFrameAfterAnimation_; }
    CGRect animatedViewFrameBeforeAnimation() const { return animatedViewFrameBeforeAnimation_; }

    // UIViewControllerAnimatedTransitioning
    double transitionDuration(const std::shared_ptr<UIViewControllerContextTransitioning>& context) override;
    void animateTransition(const std::shared_ptr<UIViewControllerContextTransitioning>& context) override;

    std::shared_ptr<GADAnimationContext> animationContextForTopToBottomAnimationPresentationWithTransitionContext(
        const std::shared_ptr<UIViewControllerContextTransitioning>& context);
    std::shared_ptr<GADAnimationContext> animationContextForBottomToTopAnimationPresentationWithTransitionContext(
        const std::shared_ptr<UIViewControllerContextTransitioning>& context);
    // Both dismissals restore what the presentation saved.
    std::shared_ptr<GADAnimationContext> animationContextForTopToBottomAnimationDismissalWithTransitionContext(
        const std::shared_ptr<UIViewControllerContextTransitioning>& context) {
        return animationContextForRestoringAnimationToSavedState(context);
    }
    std::shared_ptr<GADAnimationContext> animationContextForBottomToTopAnimationDismissalWithTransitionContext(
        const std::shared_ptr<UIViewControllerContextTransitioning>& context) {
        return animationContextForRestoringAnimationToSavedState(context);
    }
    std::shared_ptr<GADAnimationContext> animationContextForRestoringAnimationToSavedState(
        const std::shared_ptr<UIViewControllerContextTransitioning>& context);
    // True when it dropped the picture: a banner scaled or turned relative to
    // the container would not match its picture.
    bool removeDraggableViewAnimationIfInvalidForAnimationContext(const std::shared_ptr<GADAnimationContext>& context);

private:
    // Top to bottom: the page's bottom edge follows the banner's top edge (or
    // the finger); otherwise its top edge follows the banner's bottom edge.
    std::shared_ptr<GADAnimationContext> presentationContext(
        const std::shared_ptr<UIViewControllerContextTransitioning>& context, bool topToBottom);

    bool presenting_ = false;
    bool draggableViewShownOnPresentation_ = false;
    long direction_ = kGADSwipeDirectionNone;
    float startY_ = 0;
    std::weak_ptr<UIView> draggableView_;
    double transitionDuration_ = 0;
    CGRect draggableViewEndFrameAfterAnimation_{};
    CGRect animatedViewFrameBeforeAnimation_{};
};
