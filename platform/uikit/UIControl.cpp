/*
 * Keeps a list of actions with their event masks and turns the path of a finger into those events.
 * touchesBegan sets tracking_, and the later touch methods act only while it is set; otherwise
 * they hand the touches to UIView. Each handler updates the flags first and then calls
 * sendActionsForControlEvents, so actions see the new state. Sending uses shared_from_this, so the
 * control must be owned by a shared_ptr.
 */
#include "platform/uikit/UIControl.h"

#include <algorithm>

#include "platform/uikit/UIEvent.h"

void UIControl::addTarget(const std::shared_ptr<NSObject>& target, Action action, unsigned controlEvents) {
    addTargetEntry(target, std::move(action), controlEvents);
}

void UIControl::addTargetEntry(const std::shared_ptr<NSObject>& target, Action action, unsigned controlEvents) {
    // An empty std::function would throw when called, and an entry with no events could never
    // match, so neither is stored. Adding the same target twice is not merged: both entries are
    // sent.
    if (!action || controlEvents == 0) return;
    Entry e;
    e.target = target;
    // A weak pointer looks the same whether it was never set or its object is gone. This flag
    // tells them apart: the first is always sent, the second is skipped.
    e.hasTarget = static_cast<bool>(target);
    e.action = std::move(action);
    e.events = controlEvents;
    entries_.push_back(std::move(e));
}

void UIControl::removeTarget(const std::shared_ptr<NSObject>& target, unsigned controlEvents) {
    for (auto& e : entries_) {
        // Only the given bits are cleared, so an entry with mask 5 keeps 4 after events 1 are
        // removed. A null target matches every entry, also those that have a target.
        if (!target || (e.hasTarget && e.target.lock() == target)) e.events &= ~controlEvents;
    }
    // An entry goes once its last event is cleared. remove_if keeps the others in order, which is
    // the order they are sent in.
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.events == 0; }),
                   entries_.end());
}

unsigned UIControl::allControlEvents() const {
    unsigned all = 0;
    for (const auto& e : entries_) {
        // Entries whose target is gone stay in the list, so they have to be passed over here.
        if (!e.hasTarget || !e.target.expired()) all |= e.events;
    }
    return all;
}

std::size_t UIControl::actionCountForControlEvents(unsigned controlEvents) const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        // Counts entries, not events: an entry that matches two of the bits counts once.
        return (e.events & controlEvents) != 0 && (!e.hasTarget || !e.target.expired());
    }));
}

void UIControl::sendActionsForControlEvents(unsigned controlEvents) {
    // Serves as the sender and keeps the control alive if an action drops the last other reference
    // to it.
    auto self = shared_from_this();
    // An action may add or remove targets; this round goes to those present now.
    auto entries = entries_;
    for (const auto& e : entries) {
        // One shared bit is enough, and an entry runs once per call however many bits match.
        if ((e.events & controlEvents) == 0) continue;
        // Checked at the entry's turn, so a target destroyed by an earlier action in this round is
        // skipped even though its entry was copied.
        if (e.hasTarget && e.target.expired()) continue;
        e.action(self);
    }
}

unsigned UIControl::state() const {
    unsigned s = UIControlStateNormal;
    if (highlighted_) s |= UIControlStateHighlighted;
    if (!enabled_) s |= UIControlStateDisabled;
    if (selected_) s |= UIControlStateSelected;
    return s;
}

bool UIControl::simulateTap() {
    // Checked once, before anything is sent: an action on touch down that disables the control
    // does not stop the touch up.
    if (!canBeTouched()) return false;
    auto self = shared_from_this();
    highlighted_ = true;
    sendActionsForControlEvents(UIControlEventTouchDown);
    // Cleared before the second send, so touch-up actions see the control no longer highlighted.
    highlighted_ = false;
    sendActionsForControlEvents(UIControlEventTouchUpInside);
    return true;
}

// --- A finger on the control ---

bool UIControl::contains(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    // Only the first touch of the set decides, and an empty set counts as outside.
    return !touches.empty() && pointInsideWithEvent(touches.front()->locationInView(self), event);
}

void UIControl::touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    // Enabled is tested only as the finger lands; disabling the control later does not end
    // tracking that has begun.
    if (!enabled_ || touches.empty()) {
        UIView::touchesBegan(touches, event);
        return;
    }
    auto keep = shared_from_this();
    tracking_ = touchInside_ = highlighted_ = true;
    unsigned events = UIControlEventTouchDown;
    // The repeat bit joins touch down in one send, so an action registered for both runs once for
    // a second tap.
    if (touches.front()->tapCount() > 1) events |= UIControlEventTouchDownRepeat;
    sendActionsForControlEvents(events);
}

void UIControl::touchesMoved(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    if (!tracking_) {
        UIView::touchesMoved(touches, event);
        return;
    }
    auto keep = shared_from_this();
    // The old value is needed to notice a crossing: going from inside to outside sends drag
    // outside and drag exit together, while staying outside sends drag outside alone.
    const bool was = touchInside_;
    touchInside_ = highlighted_ = contains(touches, event);
    unsigned events = touchInside_ ? UIControlEventTouchDragInside : UIControlEventTouchDragOutside;
    if (was != touchInside_) events |= touchInside_ ? UIControlEventTouchDragEnter : UIControlEventTouchDragExit;
    sendActionsForControlEvents(events);
}

void UIControl::touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    if (!tracking_) {
        UIView::touchesEnded(touches, event);
        return;
    }
    auto keep = shared_from_this();
    touchInside_ = contains(touches, event);
    // Tracking ends before the send, but touchInside_ keeps where the finger lifted, so an action
    // can still read it.
    tracking_ = highlighted_ = false;
    sendActionsForControlEvents(touchInside_ ? UIControlEventTouchUpInside : UIControlEventTouchUpOutside);
}

void UIControl::touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) {
    if (!tracking_) {
        UIView::touchesCancelled(touches, event);
        return;
    }
    auto keep = shared_from_this();
    tracking_ = touchInside_ = highlighted_ = false;
    sendActionsForControlEvents(UIControlEventTouchCancel);
}
