/*
 * Runs presentations and dismissals that are animated by an animator object instead of the
 * built-in timed transition. Both directions follow one path: find or make a container view, note
 * where the presenter's view sits, begin the appearance transitions, then hand a context holding a
 * `done` callback to the animator or the interaction object. The callback is told whether the
 * transition completed and either settles the new state or rolls it back. The appearance
 * transitions opened at the start are closed only in that callback, so both controllers stay
 * mid-transition until it runs.
 */
#include <algorithm>

#include "platform/sim/Device.h"
#include "platform/uikit/UIKitState.h"
#include "platform/uikit/UIRotationDriver.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIViewControllerTransitioning.h"
#include "platform/uikit/UIWindow.h"

void UIViewController::setTransitioningDelegate(const std::shared_ptr<UIViewControllerTransitioningDelegate>& delegate) {
    // On a system older than 7 the assignment is dropped and the field keeps what it held.
    if (!Device::require("UIViewController setTransitioningDelegate:").facts().systemVersionAtLeast(7)) return;
    transitioningDelegate_ = delegate;
}

// Prefers the window the presenter is in, then the key window. With neither, the container takes
// the screen's bounds and stays outside any window. Reading view_ directly avoids loading the
// presenter's view just to ask for its window.
std::shared_ptr<UIView> UIViewController::transitionContainerFor(const std::shared_ptr<UIViewController>& presenter) {
    std::shared_ptr<UIWindow> window = presenter->view_ ? presenter->view_->window() : nullptr;
    if (!window) window = UIKitState::current().keyWindow.lock();
    auto container = std::make_shared<UIView>(window ? window->bounds() : UIScreen::mainScreen()->bounds());
    if (window) window->addSubview(container);
    return container;
}

// Saves the superview and index of this view so that returnHome() can undo a move made during the
// animation. Without a superview homeSuperview_ becomes empty, which turns the later returnHome()
// into a no-op.
void UIViewController::rememberHome() {
    auto superview = view_ ? view_->superview() : nullptr;
    homeSuperview_ = superview;
    if (!superview) return;
    const auto& siblings = superview->subviews();
    homeIndex_ = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), view_) - siblings.begin());
}

// Does nothing if the view never left its home. The index is clamped because siblings may have
// gone meanwhile: a saved index of 3 with 2 subviews left inserts at 2, the end.
void UIViewController::returnHome() {
    auto home = homeSuperview_.lock();
    if (!home || !view_ || view_->superview() == home) return;
    home->insertSubviewAtIndex(view_, std::min(homeIndex_, home->subviews().size()));
}

void UIViewController::presentCustom(const std::shared_ptr<UIViewController>& controller,
                                     const std::shared_ptr<UIViewControllerAnimatedTransitioning>& animator,
                                     const std::shared_ptr<UIViewControllerInteractiveTransitioning>& interaction,
                                     std::function<void()> completion) {
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    auto container = transitionContainerFor(self);
    controller->transitionContainer_ = container;
    rememberHome();
    const bool fullScreen = controller->presentedFullScreen_;
    // Only a full-screen presentation hides the presenter; otherwise it stays visible and gets no
    // appearance callbacks.
    if (fullScreen) beginAppearanceTransition(false, true);
    controller->beginAppearanceTransition(true, true);
    UIRotationDriver::followTopController(Device::require("UIViewController"));

    // The callback holds both controllers strongly, so they live at least as long as it does.
    auto done = [self, controller, fullScreen, completion = std::move(completion)](bool didComplete) {
        controller->beingPresented_ = false;
        if (didComplete) {
            // Has to come before cover(), which records the view's current superview. A view still
            // inside the container would later be uncovered into the container.
            self->returnHome();
            // The presenter's view is taken away only if the controller is still presented and not
            // already leaving.
            if (fullScreen && self->presented_ == controller && !controller->beingDismissed_) self->cover();
            if (fullScreen) self->endAppearanceTransition();
            controller->endAppearanceTransition();
            if (completion) completion();
            return;
        }
        // Cancelled: as if it had never been presented.
        self->returnHome();
        if (controller->view_) controller->view_->removeFromSuperview();
        // Moving the pointer out also empties the field, so a later dismissal does not pick up the
        // removed container.
        if (auto c = std::move(controller->transitionContainer_)) c->removeFromSuperview();
        if (self->presented_ == controller) self->presented_ = nullptr;
        controller->presenting_.reset();
        // The controller is still Appearing here, so it turns straight to Disappearing and then
        // Disappeared, without a viewDidAppear in between. The presenter below makes the opposite
        // turn, back to Appeared.
        controller->beginAppearanceTransition(false, true);
        controller->endAppearanceTransition();
        if (fullScreen) {
            self->beginAppearanceTransition(true, true);
            self->endAppearanceTransition();
        }
        UIRotationDriver::followTopController(Device::require("UIViewController"));
    };
    auto context = std::make_shared<UIViewControllerContextTransitioning>(container, self, controller, true,
                                                                          static_cast<bool>(interaction), animator,
                                                                          std::move(done));
    if (interaction) {
        // The animator is not started on this path; the interaction object reaches it only through
        // the context.
        interaction->startInteractiveTransition(context);
    } else {
        animator->animateTransition(context);
    }
}

void UIViewController::dismissCustom(const std::shared_ptr<UIViewController>& controller,
                                     const std::shared_ptr<UIViewControllerAnimatedTransitioning>& animator,
                                     std::function<void()> completion) {
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    // A container left by a custom presentation is reused. One is made here when the controller
    // was presented without an animator.
    if (!controller->transitionContainer_) controller->transitionContainer_ = transitionContainerFor(self);
    auto container = controller->transitionContainer_;
    controller->beingDismissed_ = true;
    const bool fullScreen = controller->presentedFullScreen_;
    controller->beginAppearanceTransition(false, true);
    if (fullScreen) {
        uncover();
        beginAppearanceTransition(true, true);
    }
    // Has to follow uncover(): a covered view has no superview, so there would be no home to
    // remember.
    rememberHome();

    auto done = [self, controller, fullScreen, completion = std::move(completion)](bool didComplete) {
        self->returnHome();
        controller->beingDismissed_ = false;
        if (!didComplete) {
            // Cancelled: the presented controller stays.
            if (fullScreen) {
                // uncover() cleared the saved position, so cover() records it afresh, after
                // returnHome() has put the view back in its place.
                self->cover();
                self->beginAppearanceTransition(false, true);
                self->endAppearanceTransition();
            }
            controller->beginAppearanceTransition(true, true);
            controller->endAppearanceTransition();
            return;
        }
        if (controller->view_) controller->view_->removeFromSuperview();
        if (auto c = std::move(controller->transitionContainer_)) c->removeFromSuperview();
        if (self->presented_ == controller) self->presented_ = nullptr;
        controller->presenting_.reset();
        controller->endAppearanceTransition();
        if (fullScreen) self->endAppearanceTransition();
        UIRotationDriver::followTopController(Device::require("UIViewController"));
        if (completion) completion();
    };
    // The controllers swap places compared with presentCustom, and the interaction flag is false
    // because this path takes no interaction object.
    auto context = std::make_shared<UIViewControllerContextTransitioning>(container, controller, self, false, false,
                                                                          animator, std::move(done));
    animator->animateTransition(context);
}
