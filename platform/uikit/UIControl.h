#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

// A view that sends actions to targets when control events happen. A target
// is held weakly: once it is gone its actions are no longer sent. Actions
// run in the order they were added.
//
// A finger the hit test gives to an enabled control is tracked: touch down
// (and touch-down-repeat for a second tap) as it lands, highlighted while it
// is inside the bounds, drag events as it moves, touch up inside or outside
// as it lifts, touch cancel when the system takes it. A disabled control
// tracks nothing: its touches go up the responder chain.
class UIControl : public UIView {
public:
    using UIView::UIView;
    std::string className() const override { return "UIControl"; }

    using Action = std::function<void(const std::shared_ptr<NSObject>& sender)>;

    // A null target makes an action that is always sent.
    void addTarget(const std::shared_ptr<NSObject>& target, Action action, unsigned controlEvents);
    // The selector forms: a member function of the target, with or without the sender.
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(const std::shared_ptr<NSObject>&),
                   unsigned controlEvents) {
        std::weak_ptr<T> weak = target;
        addTargetEntry(target, [weak, action](const std::shared_ptr<NSObject>& sender) {
            if (auto t = weak.lock()) ((*t).*action)(sender);
        }, controlEvents);
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(), unsigned controlEvents) {
        std::weak_ptr<T> weak = target;
        addTargetEntry(target, [weak, action](const std::shared_ptr<NSObject>&) {
            if (auto t = weak.lock()) ((*t).*action)();
        }, controlEvents);
    }
    // Removes the target's actions for these events; a null target removes every action.
    void removeTarget(const std::shared_ptr<NSObject>& target, unsigned controlEvents);
    // The events that have at least one action.
    unsigned allControlEvents() const;
    std::size_t actionCountForControlEvents(unsigned controlEvents) const;
    void sendActionsForControlEvents(unsigned controlEvents);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    // The state bits (UIControlState) of the control now.
    unsigned state() const;
    // A finger that landed on the control is down; whether it is inside now.
    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }

    void touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesMoved(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;

    // --- Driver ---
    // A tap that skips the hit test (UITouchDriver plays a finger that goes
    // through it): touch down, then touch up inside. Nothing happens (and
    // false is returned) when the control is disabled or cannot be touched
    // (it or an ancestor is hidden, transparent or ignores touches).
    bool simulateTap();

protected:
    bool canBeTouched() const { return enabled_ && isReachableByTouch(); }

private:
    bool contains(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event);
    void addTargetEntry(const std::shared_ptr<NSObject>& target, Action action, unsigned controlEvents);

    struct Entry {
        std::weak_ptr<NSObject> target;
        bool hasTarget = false;
        Action action;
        unsigned events = 0;
    };
    std::vector<Entry> entries_;
    bool enabled_ = true;
    bool selected_ = false;
    bool highlighted_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
};
