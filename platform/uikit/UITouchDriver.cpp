/*
 * Turns lists of points into touches and sends them through a view tree one phase at a time. Each
 * basic call stamps the shared event, updates the touches in fingers_, copies that list into the
 * event and calls deliver(). Calls that lift or cancel then call finish(), which forgets those
 * touches and readies their recognizers for new fingers. A touch and its recognizers point at each
 * other, and both sides are read to decide who gets a phase. The tap, drag and pinch helpers only
 * chain the basic calls.
 */
#include "platform/uikit/UITouchDriver.h"

#include <algorithm>
#include <map>

#include "platform/dispatch/Scheduler.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIView.h"

namespace {

using Recognizers = std::vector<std::shared_ptr<UIGestureRecognizer>>;

bool contains(const UITouchSet& set, const std::shared_ptr<UITouch>& t) {
    return std::find(set.begin(), set.end(), t) != set.end();
}

// The recognizers that follow any of the touches, deepest view's first.
Recognizers recognizersOf(const UITouchSet& touches) {
    Recognizers out;
    for (auto& t : touches) {
        for (auto& r : t->gestureRecognizers()) {
            // A recognizer on a common ancestor is listed by several touches; keeping it once
            // means one call per phase with all its touches.
            if (std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
        }
    }
    return out;
}

}  // namespace

// One event object serves every phase, so a handler that keeps it will see its touches and
// timestamp change later.
UITouchDriver::UITouchDriver(std::shared_ptr<UIView> root)
    : root_(std::move(root)), event_(std::make_shared<UIEvent>()) {}

void UITouchDriver::stamp() {
    Device* device = Device::current();
    double clock = device ? device->scheduler().now() : 0;
    // With a step of 1/60 and the clock resting at 5, the stamps run 5, 5.017, 5.033; if the clock
    // then jumps to 6, the next is 6.
    last_ = started_ ? std::max(clock, last_ + step_) : clock;
    started_ = true;
    event_->timestamp_ = last_;
}

void UITouchDriver::touchesDown(const std::vector<CGPoint>& points, unsigned long tapCount) {
    stamp();
    UITouchSet began;
    for (CGPoint p : points) {
        auto hit = root_->hitTestWithEvent(p, event_);
        if (!hit) continue;
        if (!hit->isMultipleTouchEnabled()) {
            // fingers_ already holds the touches made earlier in this loop, so two points on such
            // a view in one call make one touch. An ignored point takes no index: if the second of
            // three is dropped, touchesMove() expects two points.
            bool busy = std::any_of(fingers_.begin(), fingers_.end(),
                                    [&](const std::shared_ptr<UITouch>& f) { return f->view() == hit; });
            if (busy) continue;
        }
        auto touch = std::make_shared<UITouch>();
        touch->phase_ = UITouchPhase::Began;
        touch->tapCount_ = tapCount;
        touch->timestamp_ = event_->timestamp_;
        touch->view_ = hit;
        touch->root_ = root_;
        touch->location_ = touch->previousLocation_ = p;
        for (auto v = hit; v; v = v->superview()) {
            for (auto& r : v->gestureRecognizers()) {
                // A finished recognizer accepts no new finger until finish() has reset it, which
                // waits for its earlier fingers to lift.
                if (!r->isEnabled() || r->isDone()) continue;
                if (auto d = r->delegate(); d && !d->gestureRecognizerShouldReceiveTouch(r, touch).value_or(true)) {
                    continue;
                }
                touch->recognizers_.push_back(r);
                r->touches_.push_back(touch);
                // Unlike touches_, sequence_ keeps lifted touches, so finish() can tell when the
                // last finger of the group is up.
                r->sequence_.push_back(touch);
            }
            if (v == root_) break;
        }
        fingers_.push_back(touch);
        began.push_back(touch);
    }
    if (began.empty()) return;
    event_->touches_ = fingers_;
    deliver(Phase::Began, began);
}

void UITouchDriver::touchesMove(const std::vector<CGPoint>& points) {
    if (fingers_.empty()) return;
    stamp();
    UITouchSet moved;
    for (std::size_t i = 0; i < fingers_.size(); ++i) {
        auto& t = fingers_[i];
        t->previousLocation_ = t->location_;
        t->timestamp_ = event_->timestamp_;
        if (i < points.size() && points[i] != t->location_) {
            t->location_ = points[i];
            t->phase_ = UITouchPhase::Moved;
            moved.push_back(t);
        } else {
            // A resting finger still gets a new timestamp and previous location, so its movement
            // reads as zero, but it is not delivered.
            t->phase_ = UITouchPhase::Stationary;
        }
    }
    event_->touches_ = fingers_;
    if (!moved.empty()) deliver(Phase::Moved, moved);
}

void UITouchDriver::touchesUp() {
    if (fingers_.empty()) return;
    stamp();
    // This must be a copy: finish() erases from fingers_ while still searching the set it was
    // given.
    UITouchSet lifted = fingers_;
    for (auto& t : lifted) {
        t->phase_ = UITouchPhase::Ended;
        t->previousLocation_ = t->location_;
        t->timestamp_ = event_->timestamp_;
    }
    event_->touches_ = fingers_;
    deliver(Phase::Ended, lifted);
    finish(lifted);
}

void UITouchDriver::touchUp(std::size_t index) {
    if (index >= fingers_.size()) return;
    stamp();
    auto t = fingers_[index];
    t->phase_ = UITouchPhase::Ended;
    t->previousLocation_ = t->location_;
    t->timestamp_ = event_->timestamp_;
    // During delivery the event still lists the lifted touch, now Ended; finish() takes it out
    // afterwards.
    event_->touches_ = fingers_;
    deliver(Phase::Ended, {t});
    finish({t});
}

void UITouchDriver::touchesCancel() {
    if (fingers_.empty()) return;
    stamp();
    UITouchSet gone = fingers_;
    for (auto& t : gone) t->phase_ = UITouchPhase::Cancelled;
    event_->touches_ = fingers_;
    deliver(Phase::Cancelled, gone);
    finish(gone);
}

void UITouchDriver::deliver(Phase phase, const UITouchSet& touches) {
    // Recognizers first.
    auto recognizers = recognizersOf(touches);
    for (auto& r : recognizers) {
        if (r->isDone()) continue;
        UITouchSet mine;
        for (auto& t : touches) {
            // The touch's own list was fixed when it went down, so the recognizer's touches_
            // decides whether it still follows the touch.
            if (contains(r->touches_, t)) mine.push_back(t);
        }
        if (mine.empty()) continue;
        switch (phase) {
            case Phase::Began: r->touchesBegan(mine, event_); break;
            case Phase::Moved: r->touchesMoved(mine, event_); break;
            case Phase::Ended: r->touchesEnded(mine, event_); break;
            case Phase::Cancelled: r->touchesCancelled(mine, event_); break;
        }
    }
    // A recognizer that has begun takes its touches from the views.
    for (auto& r : recognizers) {
        if (!r->cancelViewTouchesPending_) continue;
        r->cancelViewTouchesPending_ = false;
        std::map<UIView*, std::pair<std::shared_ptr<UIView>, UITouchSet>> taken;
        // This covers all the recognizer's touches, not just those in this phase, so a resting
        // finger's view is cancelled too. Clearing deliveredToView_ keeps a second recognizer from
        // cancelling the same touch again.
        for (auto& t : r->touches_) {
            if (!t->deliveredToView_) continue;
            t->deliveredToView_ = false;
            // A touch that only begins now was never given to its view.
            if (phase == Phase::Began && contains(touches, t)) continue;
            if (auto v = t->view()) {
                auto& slot = taken[v.get()];
                slot.first = v;
                slot.second.push_back(t);
            }
        }
        for (auto& [_, entry] : taken) entry.first->touchesCancelled(entry.second, event_);
    }
    // Then the views, grouped by view in the order the fingers went down.
    std::vector<std::pair<std::shared_ptr<UIView>, UITouchSet>> groups;
    for (auto& t : touches) {
        if (!t->deliveredToView_) continue;
        auto v = t->view();
        if (!v) continue;
        // Touches on views A, B, A become A with two touches, then B with one, so each view gets a
        // single call per phase.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == v; });
        if (it == groups.end()) {
            groups.push_back({v, {t}});
        } else {
            it->second.push_back(t);
        }
    }
    for (auto& [view, set] : groups) {
        switch (phase) {
            case Phase::Began: view->touchesBegan(set, event_); break;
            case Phase::Moved: view->touchesMoved(set, event_); break;
            case Phase::Ended: view->touchesEnded(set, event_); break;
            case Phase::Cancelled: view->touchesCancelled(set, event_); break;
        }
    }
    // Then the actions.
    for (auto& r : recognizers) r->sendPendingActions();
}

void UITouchDriver::finish(const UITouchSet& lifted) {
    auto recognizers = recognizersOf(lifted);
    for (auto& t : lifted) {
        // The lifted touches must leave fingers_ first, or the fingersLeft test below would count
        // them as still down.
        fingers_.erase(std::remove(fingers_.begin(), fingers_.end(), t), fingers_.end());
    }
    for (auto& r : recognizers) {
        std::erase_if(r->touches_, [&](const std::shared_ptr<UITouch>& t) { return contains(lifted, t); });
        bool fingersLeft = std::any_of(r->sequence_.begin(), r->sequence_.end(),
                                       [&](const std::shared_ptr<UITouch>& t) { return contains(fingers_, t); });
        if (fingersLeft) continue;
        if (r->isDone()) {
            r->resetToPossible();
        } else {
            // An unfinished recognizer keeps its state and loses only its finger list, so it can
            // carry on with the next fingers.
            r->sequence_.clear();
        }
    }
    event_->touches_ = fingers_;
}

void UITouchDriver::tap(CGPoint point, unsigned long taps) {
    for (unsigned long i = 1; i <= taps; ++i) {
        touchesDown({point}, i);
        touchesUp();
    }
}

// Start with no finger down: touchesMove() gives its first point to the oldest finger, and
// touchesUp() lifts them all.
void UITouchDriver::drag(CGPoint from, const std::vector<CGPoint>& path) {
    touchesDown({from});
    for (CGPoint p : path) touchesMove({p});
    touchesUp();
}

// Scales apply to the starting distance, not to the previous step. Around x = 100 with distance
// 40, the fingers start at 80 and 120; scale 2 puts them at 60 and 140, and a following 3 at 40
// and 160. If both land on one view without multiple touch, only the left finger exists.
void UITouchDriver::pinch(CGPoint center, CGFloat startDistance, const std::vector<CGFloat>& scales) {
    auto at = [&](CGFloat distance) {
        return std::vector<CGPoint>{{center.x - distance / 2, center.y}, {center.x + distance / 2, center.y}};
    };
    touchesDown(at(startDistance));
    for (CGFloat s : scales) touchesMove(at(startDistance * s));
    touchesUp();
}
