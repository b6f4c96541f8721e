#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIViewControllerTransitioning.h"

class GADPercentDrivenUserInteractionAnimationController;
class GADViewControllerFullScreenSwipeAnimation;
class UIPanGestureRecognizer;

// Hears how a swipe presentation ended.
class GADPercentDrivenUserInteractionAnimationControllerDelegate {
public:
    virtual ~GADPercentDrivenUserInteractionAnimationControllerDelegate() = default;
    virtual void animationControllerDidFinishAnimationTransition(
        const std::shared_ptr<GADPercentDrivenUserInteractionAnimationController>& controller) = 0;
    virtual void animationControllerDidCancelAnimationTransition(
        const std::shared_ptr<GADPercentDrivenUserInteractionAnimationController>& controller) = 0;
};

// Lets the finger drive the store page's presentation: as the page's
// transitioning delegate it hands the system the swipe animation and itself
// as the presentation's interaction; the pan's moves set the progress and
// its release finishes or cancels, by the direction the finger was moving.
// The dismissal runs the plain animation. Main thread.
class GADPercentDrivenUserInteractionAnimationController : public UIPercentDrivenInteractiveTransition,
                                                           public UIViewControllerTransitioningDelegate {
public:
    // initWithAnimation:; nullptr below system 7 or without an animation.
    static std::shared_ptr<GADPercentDrivenUserInteractionAnimationController> initWithAnimation(
        const std::shared_ptr<GADViewControllerFullScreenSwipeAnimation>& animation);
    std::string className() const override { return "GADPercentDrivenUserInteractionAnimationController"; }

    std::shared_ptr<GADPercentDrivenUserInteractionAnimationControllerDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(const std::shared_ptr<GADPercentDrivenUserInteractionAnimationControllerDelegate>& d) {
        delegate_ = d;
    }
    const std::shared_ptr<GADViewControllerFullScreenSwipeAnimation>& transitionAnimation() const {
        return transitionAnimation_;
    }

    void handlePanGesture(const std::shared_ptr<UIPanGestureRecognizer>& recognizer);
    // How far the finger at `y` (window coordinates) has pulled the page:
    // from where the swipe began towards the screen's far edge. A swipe that
    // began on that edge has nowhere to go: 0.
    double fractionForLocationY(double y) const;
    bool isAnimatingTopToBottom() const;
    bool isAnimatingBottomToTop() const { return !isAnimatingTopToBottom(); }

    // UIViewControllerTransitioningDelegate
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        const std::shared_ptr<UIViewController>& presented, const std::shared_ptr<UIViewController>& presenting,
        const std::shared_ptr<UIViewController>& source) override;
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        const std::shared_ptr<UIViewController>& dismissed) override;
    std::shared_ptr<UIViewControllerInteractiveTransitioning> interactionControllerForPresentation(
        const std::shared_ptr<UIViewControllerAnimatedTransitioning>& animator) override;

private:
    void finishOrCancel(bool finish);

    std::weak_ptr<GADPercentDrivenUserInteractionAnimationControllerDelegate> delegate_;
    std::shared_ptr<GADViewControllerFullScreenSwipeAnimation> transitionAnimation_;
};
