#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"

class UIView;
class UIViewController;
class UIViewControllerAnimatedTransitioning;

// Custom transitions between view controllers, from system 7 (below it the
// transitioning delegate is never asked and presentations take the standard
// road).
//
// A presentation or dismissal made with animation asks the presented
// controller's transitioning delegate for an animator; with one, the system
// puts a container view (the window's bounds) on top of the window and hands
// the animator a transition context: the animator adds the views it moves
// to the container, animates them and calls completeTransition(didComplete)
// once done. A presentation may also be driven by an interaction controller
// (interactionControllerForPresentation): the animator's block animations
// then do not run on their own but follow the interaction's progress.
//
// When the transition completes, the presented view stays in the container
// (a full-screen presentation then takes the presenting view off the screen,
// as the standard one does); a dismissal takes the container away and puts
// the presenting view back where it was. A cancelled presentation
// (didComplete false) undoes itself: the presented controller hears it
// disappear, the presenting one appear again, the container goes, and the
// presentation's completion never runs.

// The context keys.
inline const std::string UITransitionContextFromViewControllerKey = "UITransitionContextFromViewControllerKey";
inline const std::string UITransitionContextToViewControllerKey = "UITransitionContextToViewControllerKey";

class UIViewControllerContextTransitioning : public NSObject {
public:
    std::string className() const override { return "_UIViewControllerOneToOneTransitionContext"; }

    std::shared_ptr<UIView> containerView() const { return container_; }
    // From and To by the keys above; nullptr for another key.
    std::shared_ptr<UIViewController> viewControllerForKey(const std::string& key) const;
    bool isAnimated() const { return true; }
    bool isInteractive() const { return interactive_; }
    bool transitionWasCancelled() const { return cancelled_; }
    // Where the controller's view is before and after: the container's
    // bounds for a controller on screen at that end, the zero rectangle
    // otherwise.
    CGRect initialFrameForViewController(const std::shared_ptr<UIViewController>& controller) const;
    CGRect finalFrameForViewController(const std::shared_ptr<UIViewController>& controller) const;

    // The interaction controller reports its progress.
    void updateInteractiveTransition(double percentComplete) { percent_ = percentComplete; }
    void finishInteractiveTransition() { cancelled_ = false; }
    void cancelInteractiveTransition() { cancelled_ = true; }
    double percentComplete() const { return percent_; }

    // The animator ends the transition; a second call changes nothing.
    void completeTransition(bool didComplete);

    // --- The system's side ---
    UIViewControllerContextTransitioning(std::shared_ptr<UIView> container, std::shared_ptr<UIViewController> from,
                                         std::shared_ptr<UIViewController> to, bool presenting, bool interactive,
                                         std::shared_ptr<UIViewControllerAnimatedTransitioning> animator,
                                         std::function<void(bool didComplete)> onComplete);
    const std::shared_ptr<UIViewControllerAnimatedTransitioning>& animator() const { return animator_; }
    bool isPresenting() const { return presenting_; }
    bool isCompleted() const { return completed_; }

private:
    std::shared_ptr<UIView> container_;
    std::shared_ptr<UIViewController> from_, to_;
    bool presenting_;
    bool interactive_;
    bool cancelled_ = false;
    bool completed_ = false;
    double percent_ = 0;
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animator_;
    std::function<void(bool)> onComplete_;
};

// Moves the views of one transition.
class UIViewControllerAnimatedTransitioning {
public:
    virtual ~UIViewControllerAnimatedTransitioning() = default;
    virtual double transitionDuration(const std::shared_ptr<UIViewControllerContextTransitioning>& context) = 0;
    virtual void animateTransition(const std::shared_ptr<UIViewControllerContextTransitioning>& context) = 0;
    // Optional.
    virtual void animationEnded(bool /*transitionCompleted*/) {}
};

// Drives a transition from outside (a gesture).
class UIViewControllerInteractiveTransitioning {
public:
    virtual ~UIViewControllerInteractiveTransitioning() = default;
    virtual void startInteractiveTransition(const std::shared_ptr<UIViewControllerContextTransitioning>& context) = 0;
};

// Supplies the animator and interaction controller of a controller's
// transitions; each operation is optional (nullptr: the standard road).
class UIViewControllerTransitioningDelegate {
public:
    virtual ~UIViewControllerTransitioningDelegate() = default;
    virtual std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        const std::shared_ptr<UIViewController>& /*presented*/, const std::shared_ptr<UIViewController>& /*presenting*/,
        const std::shared_ptr<UIViewController>& /*source*/) {
        return nullptr;
    }
    virtual std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        const std::shared_ptr<UIViewController>& /*dismissed*/) {
        return nullptr;
    }
    virtual std::shared_ptr<UIViewControllerInteractiveTransitioning> interactionControllerForPresentation(
        const std::shared_ptr<UIViewControllerAnimatedTransitioning>& /*animator*/) {
        return nullptr;
    }
    virtual std::shared_ptr<UIViewControllerInteractiveTransitioning> interactionControllerForDismissal(
        const std::shared_ptr<UIViewControllerAnimatedTransitioning>& /*animator*/) {
        return nullptr;
    }
};

// The ready-made interaction controller: it runs the animator's block
// animations paused and sets them to the progress it is given. Progress is
// clamped to 0...1. finish runs the rest of the animations forward, cancel
// runs them back to where they started, each over its share of the
// animator's duration, then the animations' completions run (with finished
// true; the animator asks the context whether the transition was
// cancelled). Without a transition under way the three calls do nothing.
class UIPercentDrivenInteractiveTransition : public NSObject, public UIViewControllerInteractiveTransitioning {
public:
    std::string className() const override { return "UIPercentDrivenInteractiveTransition"; }

    void startInteractiveTransition(const std::shared_ptr<UIViewControllerContextTransitioning>& context) override;
    virtual void updateInteractiveTransition(double percentComplete);
    virtual void finishInteractiveTransition();
    virtual void cancelInteractiveTransition();

    double percentComplete() const { return percent_; }
    // The animator's duration for the transition under way (0 without one).
    double duration() const;

    // --- The system's side: a view animation made while the animator runs ---
    // Returns false when no interactive transition is capturing.
    static bool captureAnimation(double duration, const std::function<void()>& animations,
                                 std::function<void(bool)> completion);

private:
    struct Moved {
        std::weak_ptr<UIView> view;
        CGRect from{}, to{};
    };
    void apply(double percent);
    void end(bool forward);

    std::shared_ptr<UIViewControllerContextTransitioning> context_;
    std::vector<Moved> moved_;
    std::vector<std::function<void(bool)>> completions_;
    double percent_ = 0;
};
