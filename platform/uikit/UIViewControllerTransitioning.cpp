/*
 * Runs a custom transition through to its single completion and lets progress from outside steer
 * it. Starting an interaction registers it in UIKitState while the animator runs, so that
 * captureAnimation can perform the animator's blocks on the spot and record which frames they
 * changed. Progress updates then place those views between the recorded frames, and finishing or
 * cancelling sets them to one end and schedules the stored completions. The context holds the
 * owner's callback until completeTransition releases it.
 */
#include "platform/uikit/UIViewControllerTransitioning.h"

#include <algorithm>

#include "platform/uikit/UIKitState.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

namespace {

// Lists descendants depth first, each parent before its children. The root view itself is left
// out, so a move of the container is not recorded.
void collectFrames(const std::shared_ptr<UIView>& view, std::vector<std::pair<std::shared_ptr<UIView>, CGRect>>& out) {
    for (const auto& child : view->subviews()) {
        out.emplace_back(child, child->frame());
        collectFrames(child, out);
    }
}

// Going from 480 to 0 at t = 0.25 gives 480 + (0 - 480) * 0.25 = 360.
CGFloat lerp(CGFloat a, CGFloat b, double t) { return a + static_cast<CGFloat>((b - a) * t); }

}  // namespace

// --- The context ---

UIViewControllerContextTransitioning::UIViewControllerContextTransitioning(
    std::shared_ptr<UIView> container, std::shared_ptr<UIViewController> from, std::shared_ptr<UIViewController> to,
    bool presenting, bool interactive, std::shared_ptr<UIViewControllerAnimatedTransitioning> animator,
    std::function<void(bool)> onComplete)
    : container_(std::move(container)),
      from_(std::move(from)),
      to_(std::move(to)),
      presenting_(presenting),
      interactive_(interactive),
      animator_(std::move(animator)),
      onComplete_(std::move(onComplete)) {}

std::shared_ptr<UIViewController> UIViewControllerContextTransitioning::viewControllerForKey(const std::string& key) const {
    if (key == UITransitionContextFromViewControllerKey) return from_;
    if (key == UITransitionContextToViewControllerKey) return to_;
    return nullptr;
}

CGRect UIViewControllerContextTransitioning::initialFrameForViewController(
    const std::shared_ptr<UIViewController>& controller) const {
    // Before the transition only the controller it leaves is on screen.
    return controller && controller == from_ && container_ ? container_->bounds() : CGRectZero;
}

// The answer rests on the controller's role alone: a cancelled transition still reports the
// container's bounds for the controller it was heading to.
CGRect UIViewControllerContextTransitioning::finalFrameForViewController(
    const std::shared_ptr<UIViewController>& controller) const {
    return controller && controller == to_ && container_ ? container_->bounds() : CGRectZero;
}

void UIViewControllerContextTransitioning::completeTransition(bool didComplete) {
    if (completed_) return;
    // Set before the callbacks run, so a nested call from one of them returns at once.
    completed_ = true;
    // The callback may drop the last other reference to this context, and animator_ is still read
    // after it.
    auto keep = self<UIViewControllerContextTransitioning>();
    auto done = std::move(onComplete_);
    onComplete_ = nullptr;
    if (done) done(didComplete);
    if (animator_) animator_->animationEnded(didComplete);
}

// --- The percent-driven interaction ---

void UIPercentDrivenInteractiveTransition::startInteractiveTransition(
    const std::shared_ptr<UIViewControllerContextTransitioning>& context) {
    if (!context || !context->animator()) return;
    context_ = context;
    moved_.clear();
    completions_.clear();
    percent_ = 0;
    UIKitState& state = UIKitState::current();
    // Restored after the animator returns, so capture lasts only for animateTransition and a start
    // nested in another hands capture back to the outer one.
    auto previous = state.capturingTransition;
    state.capturingTransition = self<UIPercentDrivenInteractiveTransition>();
    context->animator()->animateTransition(context);
    state.capturingTransition = previous;
    // The captured blocks have left the views at their end frames; this puts them back at the
    // start.
    apply(0);
}

bool UIPercentDrivenInteractiveTransition::captureAnimation(double, const std::function<void()>& animations,
                                                            std::function<void(bool)> completion) {
    auto* state = UIKitState::currentOrNull();
    if (!state) return false;
    auto self = std::dynamic_pointer_cast<UIPercentDrivenInteractiveTransition>(state->capturingTransition.lock());
    if (!self || !self->context_) return false;
    auto container = self->context_->containerView();
    std::vector<std::pair<std::shared_ptr<UIView>, CGRect>> before;
    // Taken before the block runs, so a view must already be in the container to be recorded as
    // moved.
    if (container) collectFrames(container, before);
    if (animations) animations();
    for (const auto& [view, from] : before) {
        const CGRect to = view->frame();
        if (!CGRectEqualToRect(from, to)) self->moved_.push_back({view, from, to});
    }
    if (completion) self->completions_.push_back(std::move(completion));
    return true;
}

double UIPercentDrivenInteractiveTransition::duration() const {
    if (!context_ || !context_->animator()) return 0;
    return context_->animator()->transitionDuration(context_);
}

void UIPercentDrivenInteractiveTransition::apply(double percent) {
    for (const auto& m : moved_) {
        auto view = m.view.lock();
        if (!view) continue;
        view->setFrame(CGRectMake(lerp(m.from.origin.x, m.to.origin.x, percent), lerp(m.from.origin.y, m.to.origin.y, percent),
                                  lerp(m.from.size.width, m.to.size.width, percent),
                                  lerp(m.from.size.height, m.to.size.height, percent)));
    }
}

// The clamped value goes to both the context and the frames: 1.7 counts as 1 and -0.2 as 0.
void UIPercentDrivenInteractiveTransition::updateInteractiveTransition(double percentComplete) {
    if (!context_) return;
    // NaN reads as no progress.
    percent_ = percentComplete > 0 ? std::min(percentComplete, 1.0) : 0.0;
    context_->updateInteractiveTransition(percent_);
    apply(percent_);
}

void UIPercentDrivenInteractiveTransition::finishInteractiveTransition() {
    if (!context_) return;
    // The context must know the outcome before the completions run, since they read it from there.
    context_->finishInteractiveTransition();
    end(true);
}

void UIPercentDrivenInteractiveTransition::cancelInteractiveTransition() {
    if (!context_) return;
    context_->cancelInteractiveTransition();
    end(false);
}

void UIPercentDrivenInteractiveTransition::end(bool forward) {
    // Computed before context_ is reset, because duration() returns 0 without it. With a duration
    // of 0.5 at 0.6 progress, finishing leaves 0.2 and cancelling 0.3.
    const double remaining = duration() * (forward ? 1 - percent_ : percent_);
    apply(forward ? 1 : 0);
    auto completions = std::move(completions_);
    completions_.clear();
    moved_.clear();
    // From here update, finish and cancel do nothing until the next start. The closure below owns
    // the completions and does not refer to this object, so a new start cannot clear them.
    context_.reset();
    // The animator completes the transition from its animations' completions.
    UIKitState::later(remaining, [completions = std::move(completions)] {
        for (const auto& c : completions) c(true);
    });
}
