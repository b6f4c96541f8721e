/*
 * Shows one view at a time from a list and pushes to the next on a timer, wrapping at the end.
 * dispatchAnimation arms a single delayed step; animate arms the following one, swaps the view and
 * adds the push transition, so the chain feeds itself. Changing the views or a duration raises
 * animationGroupIdentifier_, which turns steps already waiting into no-ops, and arms a new one.
 */
#include "ads/formats/GADPushTransitionView.h"

#include <cmath>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/quartzcore/CAAnimation.h"
#include "platform/quartzcore/CALayer.h"
#include "platform/uikit/NSLayoutConstraint.h"

std::shared_ptr<GADPushTransitionView> GADPushTransitionView::initWithFrame(CGRect frame) {
    auto view = std::make_shared<GADPushTransitionView>(frame);
    view->commonInit();
    return view;
}

void GADPushTransitionView::commonInit() {
    setClipsToBounds(true);
    clippingView_ = std::make_shared<UIView>(CGRectMake(0, 0, bounds().size.width, bounds().size.height));
    clippingView_->setClipsToBounds(true);
    // Left on, the autoresizing mask would become constraints of its own that compete with the
    // edge constraints added below.
    clippingView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(clippingView_);
    const std::map<std::string, std::shared_ptr<UIView>> views{{"_clippingView", clippingView_}};
    addConstraints(NSLayoutConstraint::constraintsWithVisualFormat("H:|[_clippingView]|", 0, {}, views));
    addConstraints(NSLayoutConstraint::constraintsWithVisualFormat("V:|[_clippingView]|", 0, {}, views));
}

void GADPushTransitionView::setViews(const std::vector<std::shared_ptr<UIView>>& views) {
    // An empty list clears the view on show; a single view is shown and never pushed.
    setCurrentView(views.empty() ? nullptr : views.front());
    currentViewIndex_ = 0;
    views_ = views;
    ++animationGroupIdentifier_;
    dispatchAnimation();
}

namespace {
double pushDurationOrDefault(double seconds, double fallback) {
    // NaN, infinite and negative values give the fallback, so -1 becomes the default, while 0 is
    // kept.
    return std::isfinite(seconds) && seconds >= 0 ? seconds : fallback;
}
}  // namespace

void GADPushTransitionView::setPresentationDuration(double seconds) {
    presentationDuration_ = pushDurationOrDefault(seconds, kDefaultPresentationDuration);
    // Restarts the wait in full; the view on show and its index stay as they are.
    ++animationGroupIdentifier_;
    dispatchAnimation();
}

void GADPushTransitionView::setAnimationDuration(double seconds) {
    animationDuration_ = pushDurationOrDefault(seconds, kDefaultAnimationDuration);
    ++animationGroupIdentifier_;
    dispatchAnimation();
}

void GADPushTransitionView::setCurrentView(const std::shared_ptr<UIView>& view) {
    // These constraints are held by this view and name the old current view, so they go before it
    // is replaced.
    removeConstraints(currentViewConstraints_);
    currentViewConstraints_.clear();
    // When the list repeats a view, the same one may follow itself; it then stays in place and is
    // only centred anew.
    if (currentView_ && currentView_ != view) currentView_->removeFromSuperview();
    currentView_ = view;
    if (!view) return;
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    clippingView_->addSubview(view);
    // Only the centre is tied, so the view's size has to come from its own constraints or
    // intrinsic size.
    for (auto attribute : {NSLayoutAttribute::CenterX, NSLayoutAttribute::CenterY}) {
        currentViewConstraints_.push_back(NSLayoutConstraint::constraintWithItem(
            view, attribute, NSLayoutRelation::Equal, clippingView_, attribute, 1, 0));
    }
    addConstraints(currentViewConstraints_);
}

void GADPushTransitionView::dispatchAnimation() {
    // Counted from the start of one push to the next: with 3 s of presentation and 1 s of
    // animation a push starts every 4 s, leaving the view at rest for 3 s.
    const double period = presentationDuration_ + animationDuration_;
    // Two zero durations would push without end within one instant.
    if (views_.size() < 2 || !(period > 0)) return;
    std::weak_ptr<GADPushTransitionView> weak = self<GADPushTransitionView>();
    // A block given to dispatch_after can't be called back, so it carries the number it was armed
    // under. If it was armed at 5 and a setter has since made it 6, it does nothing.
    const std::int32_t generation = animationGroupIdentifier_;
    dispatch_after(period, dispatch_get_main_queue(), [weak, generation] {
        auto view = weak.lock();
        if (view && view->animationGroupIdentifier_ == generation) view->animate();
    });
}

void GADPushTransitionView::animate() {
    if (views_.empty()) return;
    // Armed before the swap, so the period runs from the start of this push and not from its end.
    dispatchAnimation();
    // With three views the index goes 0, 1, 2 and back to 0; the check for an empty list above
    // keeps the modulo from dividing by zero.
    currentViewIndex_ = static_cast<std::uint32_t>((currentViewIndex_ + 1) % views_.size());
    setCurrentView(views_[currentViewIndex_]);
    auto push = CATransition::animation();
    push->setType(kCATransitionPush);
    push->setSubtype(kCATransitionFromTop);
    push->setDuration(animationDuration_);
    push->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
    // Added to the container's layer, where the swap took place, so the old and new views move
    // together. The fixed key makes a new push replace one still running.
    clippingView_->layer()->addAnimationForKey(push, kPushAnimationKey);
}
