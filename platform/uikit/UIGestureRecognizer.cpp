/*
 * Turns touches into gesture states and reports them to targets. The base class holds the state
 * machine, and the subclasses measure the tracked fingers in root coordinates and call setState,
 * which settles conflicts with other recognizers on the same touches. setState only marks an
 * action as pending; sendPendingActions delivers it in a separate step. In the touches operations
 * trackedTouches() already holds fingers that have just gone down and still holds those that are
 * lifting, and the finger counts below depend on that. resetToPossible clears the base state and
 * then the subclass's through reset().
 */
#include "platform/uikit/UIGestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "platform/uikit/UIView.h"

namespace {

using State = UIGestureRecognizerState;

// A discrete gesture is never under way, since Recognized has the same value as Ended.
bool underWay(State s) { return s == State::Began || s == State::Changed; }

CGFloat length(CGPoint p) { return std::hypot(p.x, p.y); }

CGPoint minus(CGPoint a, CGPoint b) { return {a.x - b.x, a.y - b.y}; }

// The middle of the fingers, in the root's coordinates.
CGPoint centroid(const UITouchSet& touches) {
    CGPoint sum{};
    for (auto& t : touches) {
        CGPoint p = t->locationInView(nullptr);
        sum.x += p.x;
        sum.y += p.y;
    }
    // No fingers gives the zero point instead of a division by zero.
    if (touches.empty()) return sum;
    auto n = static_cast<CGFloat>(touches.size());
    return {sum.x / n, sum.y / n};
}

// An empty set gives 0.
double latest(const UITouchSet& touches) {
    double t = 0;
    for (auto& touch : touches) t = std::max(t, touch->timestamp());
    return t;
}

}  // namespace

// --- Targets and actions ---

void UIGestureRecognizer::addTargetEntry(const std::shared_ptr<NSObject>& target, Action action) {
    // Calling an empty std::function throws, so one is never stored.
    if (!action) return;
    // An expired weak pointer and one that was never set both lock to null; the flag tells a
    // target that is gone from an action added without one.
    entries_.push_back({target, static_cast<bool>(target), std::move(action)});
}

void UIGestureRecognizer::addTarget(const std::shared_ptr<NSObject>& target, Action action) {
    addTargetEntry(target, std::move(action));
}

void UIGestureRecognizer::removeTarget(const std::shared_ptr<NSObject>& target) {
    if (!target) {
        entries_.clear();
        return;
    }
    // Drops every entry of this target, however often it was added. Entries without a target stay,
    // and so do those whose target has already gone.
    std::erase_if(entries_, [&](const Entry& e) { return e.hasTarget && e.target.lock() == target; });
}

void UIGestureRecognizer::sendPendingActions() {
    if (!actionPending_) return;
    // Cleared before the calls, so that a state change made by an action can mark a new one as
    // pending without losing it here.
    actionPending_ = false;
    auto self = std::static_pointer_cast<UIGestureRecognizer>(shared_from_this());
    // Works on a copy because an action may add or remove targets. One added now waits for the
    // next send; one removed now is still called in this round if its target is alive.
    auto entries = entries_;
    for (auto& e : entries) {
        if (e.hasTarget && !e.target.lock()) continue;
        e.action(self);
    }
}

// --- States ---

std::vector<std::shared_ptr<UIGestureRecognizer>> UIGestureRecognizer::peers() const {
    std::vector<std::shared_ptr<UIGestureRecognizer>> out;
    for (auto& t : touches_) {
        for (auto& r : t->gestureRecognizers()) {
            // Two fingers often share a recognizer, so each is listed once.
            if (r.get() != this && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
        }
    }
    return out;
}

bool UIGestureRecognizer::peersAllow(const UIGestureRecognizer* other) {
    auto self = std::static_pointer_cast<UIGestureRecognizer>(shared_from_this());
    auto them = std::const_pointer_cast<UIGestureRecognizer>(
        std::static_pointer_cast<const UIGestureRecognizer>(other->shared_from_this()));
    // A yes from either side is enough, and no answer counts as no. The other recognizer's
    // delegate is asked only when this one's has not agreed.
    if (auto d = delegate(); d && d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(self, them)
                                          .value_or(false)) {
        return true;
    }
    auto d = them->delegate();
    return d && d->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(them, self).value_or(false);
}

// The order matters: the delegate is asked first, then peers under way are checked, and only then
// does the state change and do the waiting peers fail. A recognizer that is refused thus leaves
// its peers untouched.
void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
    if (state_ == State::Possible) {
        if (state == State::Failed) {
            // Failing asks no delegate and sends no action.
            state_ = state;
            return;
        }
        // Ended passes too, being equal to Recognized. Changed and Cancelled mean nothing before a
        // gesture has begun.
        if (state != State::Began && state != State::Recognized) return;
        auto self = std::static_pointer_cast<UIGestureRecognizer>(shared_from_this());
        if (auto d = delegate(); d && !d->gestureRecognizerShouldBegin(self).value_or(true)) {
            state_ = State::Failed;
            return;
        }
        auto others = peers();
        for (auto& o : others) {
            // With a pan already Changed on the same finger, a pinch that tries to begin fails
            // here unless a delegate allows both.
            if (underWay(o->state_) && !peersAllow(o.get())) {
                state_ = State::Failed;
                return;
            }
        }
        state_ = state;
        actionPending_ = true;
        if (cancelsTouchesInView_) cancelViewTouchesPending_ = true;
        for (auto& o : others) {
            // Written directly rather than through setState; peers that are already done keep
            // their state.
            if (o->state_ == State::Possible && !peersAllow(o.get())) o->state_ = State::Failed;
        }
        return;
    }
    // Once ended, cancelled or failed, the state stays until resetToPossible, so repeated calls
    // are harmless. A gesture under way cannot become Failed either; it has to end or be
    // cancelled.
    if (!underWay(state_)) return;
    if (state != State::Changed && state != State::Ended && state != State::Cancelled) return;
    state_ = state;
    actionPending_ = true;
}

void UIGestureRecognizer::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (enabled) return;
    if (underWay(state_)) {
        state_ = State::Cancelled;
        actionPending_ = true;
        // Sent at once, so targets hear of the cancellation before setEnabled returns.
        sendPendingActions();
    } else if (state_ == State::Possible && !touches_.empty()) {
        // Only a recognizer that is following fingers fails; an idle one stays Possible and needs
        // no reset when turned on again.
        state_ = State::Failed;
    }
}

bool UIGestureRecognizer::isDone() const {
    return state_ == State::Ended || state_ == State::Cancelled || state_ == State::Failed;
}

void UIGestureRecognizer::resetToPossible() {
    state_ = State::Possible;
    actionPending_ = false;
    cancelViewTouchesPending_ = false;
    touches_.clear();
    sequence_.clear();
    // Comes last, so the subclass finds the state Possible and no tracked touches. Targets,
    // delegate and settings are kept.
    reset();
}

CGPoint UIGestureRecognizer::locationInView(const std::shared_ptr<UIView>& view) const {
    CGPoint c = centroid(touches_);
    // Without fingers the zero point is returned as it is, not converted into the view.
    if (!view || touches_.empty()) return c;
    auto root = touches_.front()->window();
    return root ? view->convertPointFromView(c, root) : view->convertPointFromView(c, nullptr);
}

CGPoint UIGestureRecognizer::locationOfTouchInView(std::size_t index, const std::shared_ptr<UIView>& view) const {
    if (index >= touches_.size()) return CGPointZero;
    return touches_[index]->locationInView(view);
}

void UIGestureRecognizer::touchesBegan(const UITouchSet&, const std::shared_ptr<UIEvent>&) {}
void UIGestureRecognizer::touchesMoved(const UITouchSet&, const std::shared_ptr<UIEvent>&) {}
void UIGestureRecognizer::touchesEnded(const UITouchSet&, const std::shared_ptr<UIEvent>&) {}
void UIGestureRecognizer::touchesCancelled(const UITouchSet&, const std::shared_ptr<UIEvent>&) {
    // A gesture that has begun must report its cancellation to its targets; one that has not just
    // fails silently.
    if (underWay(state_)) {
        setState(State::Cancelled);
    } else {
        setState(State::Failed);
    }
}

// --- Tap ---

namespace {
// The limits differ at the edge: a finger that moved exactly 10 still counts as a tap, while a pan
// begins at exactly 10. Likewise a pinch begins at a change of 2 and a swipe needs at least 50.
constexpr CGFloat kTapSlop = 10;
constexpr CGFloat kPanHysteresis = 10;
constexpr CGFloat kPinchHysteresis = 2;
constexpr CGFloat kSwipeDistance = 50;
}  // namespace

void UITapGestureRecognizer::reset() {
    tapsSoFar_ = 0;
    mostTouches_ = 0;
    starts_.clear();
}

void UITapGestureRecognizer::touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>&) {
    for (auto& t : touches) {
        // The system saw a new series begin: the count starts again.
        if (t->tapCount() == 1 && tapsSoFar_ > 0 && trackedTouches().size() == touches.size()) tapsSoFar_ = 0;
        starts_.push_back(t->locationInView(nullptr));
    }
    // The highest number of fingers down at once during this tap. With two required, a third
    // finger fails the gesture at once.
    mostTouches_ = std::max(mostTouches_, trackedTouches().size());
    if (mostTouches_ > touchesRequired_) setState(State::Failed);
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet&, const std::shared_ptr<UIEvent>&) {
    const auto& all = trackedTouches();
    for (std::size_t i = 0; i < all.size() && i < starts_.size(); ++i) {
        // No break is needed, as setState ignores a second failure.
        if (length(minus(all[i]->locationInView(nullptr), starts_[i])) > kTapSlop) setState(State::Failed);
    }
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    // Checks the lifting positions as a move, so a finger that strayed only in its last step fails
    // the tap as well.
    touchesMoved(touches, event);
    if (state() != State::Possible || touches.size() != trackedTouches().size()) return;  // fingers still down
    // Too many fingers have already failed in touchesBegan, so this catches too few: one finger
    // lifted where two were required.
    if (mostTouches_ != touchesRequired_) {
        setState(State::Failed);
        return;
    }
    // For a double tap the first lift counts 1 of 2 and the state stays Possible; the second
    // reaches 2 and is recognized.
    if (++tapsSoFar_ >= tapsRequired_) {
        setState(State::Recognized);
    } else {
        starts_.clear();  // waiting for the next tap of the series
        mostTouches_ = 0;
    }
}

void UITapGestureRecognizer::touchesCancelled(const UITouchSet&, const std::shared_ptr<UIEvent>&) {
    setState(State::Failed);
}

// --- Pan ---

void UIPanGestureRecognizer::reset() {
    origin_ = current_ = previous_ = CGPointZero;
    currentTime_ = previousTime_ = 0;
}

CGPoint UIPanGestureRecognizer::convert(CGPoint rootPoint, const std::shared_ptr<UIView>& view) const {
    if (!view) return rootPoint;
    return view->convertPointFromView(rootPoint, nullptr);
}

CGPoint UIPanGestureRecognizer::translationInView(const std::shared_ptr<UIView>& view) const {
    // Both points are converted before subtracting, so the view's position cancels out. In an
    // unscaled view at x 100, a drag from 110 to 130 becomes 10 to 30, still a translation of 20.
    return minus(convert(current_, view), convert(origin_, view));
}

void UIPanGestureRecognizer::setTranslationInView(CGPoint translation, const std::shared_ptr<UIView>& view) {
    CGPoint here = convert(current_, view);
    // Moves the origin to fit the wanted translation: with the fingers at 150 and a translation of
    // 30 it becomes 120. Zero puts it under the fingers.
    CGPoint start{here.x - translation.x, here.y - translation.y};
    origin_ = view ? view->convertPointToView(start, nullptr) : start;
}

CGPoint UIPanGestureRecognizer::velocityInView(const std::shared_ptr<UIView>& view) const {
    double dt = currentTime_ - previousTime_;
    // Also the case right after touchesBegan, which sets both times equal. Otherwise 5 points in
    // 0.01 seconds give 500.
    if (dt <= 0) return CGPointZero;
    CGPoint d = minus(convert(current_, view), convert(previous_, view));
    return {d.x / dt, d.y / dt};
}

void UIPanGestureRecognizer::touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>&) {
    CGPoint middle = centroid(trackedTouches());
    // Equal counts mean no finger was down before, so the pan starts here. Otherwise the origin
    // shifts with the middle: from origin 100 and middle 130, a new middle of 180 moves the origin
    // to 150 and the translation stays 30.
    if (trackedTouches().size() == touches.size()) {
        origin_ = middle;
    } else {
        // Another finger moves the middle; the translation must not jump.
        origin_.x += middle.x - current_.x;
        origin_.y += middle.y - current_.y;
    }
    // Setting the previous point too keeps the jump of the middle out of the velocity.
    current_ = previous_ = middle;
    currentTime_ = previousTime_ = latest(touches);
    if (trackedTouches().size() > maximumTouches_) {
        if (underWay(state())) {
            setState(State::Ended);
        } else {
            setState(State::Failed);
        }
    }
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet& touches, const std::shared_ptr<UIEvent>&) {
    previous_ = current_;
    previousTime_ = currentTime_;
    current_ = centroid(trackedTouches());
    currentTime_ = latest(touches);
    if (state() == State::Possible) {
        // The positions above are kept up to date even with too few fingers, so the distance
        // already covered counts once enough are down.
        if (trackedTouches().size() < minimumTouches_) return;
        // The origin stays where it was, so the translation is already at least 10 long when the
        // pan begins.
        if (length(minus(current_, origin_)) >= kPanHysteresis) setState(State::Began);
    } else if (underWay(state())) {
        setState(State::Changed);
    }
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>&) {
    // The lifting fingers are still tracked, so this is the number that stays down.
    std::size_t left = trackedTouches().size() - touches.size();
    // At least one finger must remain, even if the minimum was set to 0.
    if (left >= std::max<unsigned long>(minimumTouches_, 1)) {
        // Fewer fingers: keep the translation where it is.
        UITouchSet rest;
        for (auto& t : trackedTouches()) {
            if (std::find(touches.begin(), touches.end(), t) == touches.end()) rest.push_back(t);
        }
        CGPoint middle = centroid(rest);
        origin_.x += middle.x - current_.x;
        origin_.y += middle.y - current_.y;
        // With both points equal the velocity is zero until the next move.
        current_ = previous_ = middle;
        return;
    }
    if (underWay(state())) {
        // Points and times are left alone, so at the end velocityInView still gives the speed of
        // the last move.
        setState(State::Ended);
    } else {
        setState(State::Failed);
    }
}

void UIPanGestureRecognizer::touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    UIGestureRecognizer::touchesCancelled(touches, event);
}

// --- Pinch ---

void UIPinchGestureRecognizer::reset() {
    scale_ = base_ = 1;
    startDistance_ = velocity_ = 0;
    lastTime_ = 0;
}

CGFloat UIPinchGestureRecognizer::distance() const {
    const auto& all = trackedTouches();
    // touchesMoved takes a start distance of 0 as not measured and ignores the move.
    if (all.size() < 2) return 0;
    return length(minus(all[0]->locationInView(nullptr), all[1]->locationInView(nullptr)));
}

void UIPinchGestureRecognizer::setScale(CGFloat scale) {
    // Measuring again makes later scales relative to now. Fingers going from 100 to 150 apart give
    // 1.5; after setScale(1), going on to 180 gives 180 / 150 = 1.2.
    scale_ = base_ = scale;
    startDistance_ = distance();
}

void UIPinchGestureRecognizer::touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>&) {
    // A third finger fails a pinch that has not begun, but one under way carries on.
    if (trackedTouches().size() > 2 && !underWay(state())) setState(State::Failed);
    if (trackedTouches().size() == 2 && state() == State::Possible) {
        startDistance_ = distance();
        lastTime_ = latest(touches);
    }
}

void UIPinchGestureRecognizer::touchesMoved(const UITouchSet& touches, const std::shared_ptr<UIEvent>&) {
    if (trackedTouches().size() < 2 || startDistance_ <= 0) return;
    CGFloat d = distance();
    if (state() == State::Possible && std::fabs(d - startDistance_) < kPinchHysteresis) return;
    // From 100 to 150 apart with a base of 2 the scale is 2 * 150 / 100 = 3.
    CGFloat next = base_ * d / startDistance_;
    double now = latest(touches);
    // Must run before scale_ and lastTime_ both hold the new values; here scale_ is still the old
    // one. Going from 1 to 1.5 in 0.1 seconds gives 5.
    velocity_ = now > lastTime_ ? (next - scale_) / (now - lastTime_) : 0;
    lastTime_ = now;
    scale_ = next;
    setState(state() == State::Possible ? State::Began : State::Changed);
}

void UIPinchGestureRecognizer::touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>&) {
    if (trackedTouches().size() - touches.size() >= 2) return;
    // Unlike a pan, a pinch reports no velocity when it ends.
    velocity_ = 0;
    if (underWay(state())) {
        setState(State::Ended);
    } else {
        setState(State::Failed);
    }
}

void UIPinchGestureRecognizer::touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    UIGestureRecognizer::touchesCancelled(touches, event);
}

// --- Swipe ---

void UISwipeGestureRecognizer::touchesBegan(const UITouchSet&, const std::shared_ptr<UIEvent>&) {
    if (trackedTouches().size() > touchesRequired_) setState(State::Failed);
    // Taken again with each finger that goes down, so the shift of the middle does not count as
    // movement.
    start_ = centroid(trackedTouches());
}

void UISwipeGestureRecognizer::touchesMoved(const UITouchSet&, const std::shared_ptr<UIEvent>&) {
    if (state() != State::Possible || trackedTouches().size() != touchesRequired_) return;
    CGPoint d = minus(centroid(trackedTouches()), start_);
    struct Way {
        unsigned bit;
        CGFloat along, across;
    };
    // Each row restates the movement so that along is positive in its own direction; y grows
    // downwards, so down is +d.y.
    const Way ways[] = {{UISwipeGestureRecognizerDirectionRight, d.x, d.y},
                        {UISwipeGestureRecognizerDirectionLeft, -d.x, d.y},
                        {UISwipeGestureRecognizerDirectionDown, d.y, d.x},
                        {UISwipeGestureRecognizerDirectionUp, -d.y, d.x}};
    for (const auto& w : ways) {
        // A move of (60, 20) is a swipe to the right, as 20 is under 30; (60, 30) is not. The
        // limit on straying lets at most one direction match.
        if ((direction_ & w.bit) && w.along >= kSwipeDistance && std::fabs(w.across) < w.along / 2) {
            setState(State::Recognized);
            return;
        }
    }
}

void UISwipeGestureRecognizer::touchesEnded(const UITouchSet&, const std::shared_ptr<UIEvent>&) {
    // Swipes are recognized during the move, so lifting while still Possible means the stroke fell
    // short.
    if (state() == State::Possible) setState(State::Failed);
}

void UISwipeGestureRecognizer::touchesCancelled(const UITouchSet&, const std::shared_ptr<UIEvent>&) {
    setState(State::Failed);
}
