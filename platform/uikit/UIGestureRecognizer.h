#pragma once

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIEvent.h"

class UIView;
class UIGestureRecognizer;

enum class UIGestureRecognizerState : int {
    Possible = 0,
    Began = 1,
    Changed = 2,
    Ended = 3,
    Cancelled = 4,
    Failed = 5,
    Recognized = 3,  // a discrete gesture's one report
};

// Every operation is optional; nullopt = not implemented, which counts as YES
// for the first two and NO for the third.
class UIGestureRecognizerDelegate {
public:
    virtual ~UIGestureRecognizerDelegate() = default;
    virtual std::optional<bool> gestureRecognizerShouldBegin(const std::shared_ptr<UIGestureRecognizer>&) {
        return std::nullopt;
    }
    virtual std::optional<bool> gestureRecognizerShouldReceiveTouch(const std::shared_ptr<UIGestureRecognizer>&,
                                                                    const std::shared_ptr<UITouch>&) {
        return std::nullopt;
    }
    virtual std::optional<bool> gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(
        const std::shared_ptr<UIGestureRecognizer>&, const std::shared_ptr<UIGestureRecognizer>&) {
        return std::nullopt;
    }
};

// Watches the touches on its view (and the view's subviews) and turns them
// into a gesture. Touches reach the recognizers before the views.
//
// States: a recognizer starts Possible. A discrete one goes to Recognized or
// Failed; a continuous one goes to Began, then Changed, then Ended or
// Cancelled (or Failed before it began). Other transitions are ignored.
// Before leaving Possible for Began or Recognized the delegate's
// gestureRecognizerShouldBegin may refuse (the recognizer fails). A
// recognizer that begins makes the other recognizers of its touches that are
// still Possible fail, and cannot begin while another of its touches' is
// under way, unless one of the two delegates lets them recognize together.
// When it begins with cancelsTouchesInView (the default) the view gets
// touchesCancelled for those touches and no more of their phases.
//
// Actions go to every target (held weakly: a target that is gone is skipped;
// a null target makes an action that is always sent) for Began, Changed,
// Ended/Recognized and Cancelled, after the touches of that phase have been
// handed to the recognizer. Once done (ended, cancelled or failed) a
// recognizer is given no more touches and is reset to Possible when all the
// fingers it saw have lifted.
//
// Subclasses override the touches operations and reset() and call setState,
// as on the platform.
class UIGestureRecognizer : public NSObject {
public:
    using Action = std::function<void(const std::shared_ptr<UIGestureRecognizer>& sender)>;

    UIGestureRecognizer() = default;
    std::string className() const override { return "UIGestureRecognizer"; }

    void addTarget(const std::shared_ptr<NSObject>& target, Action action);
    template <class T, class R>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)(const std::shared_ptr<R>&)) {
        std::weak_ptr<T> weak = target;
        addTargetEntry(target, [weak, action](const std::shared_ptr<UIGestureRecognizer>& sender) {
            auto t = weak.lock();
            auto r = std::dynamic_pointer_cast<R>(sender);
            if (t && r) ((*t).*action)(r);
        });
    }
    template <class T>
    void addTarget(const std::shared_ptr<T>& target, void (T::*action)()) {
        std::weak_ptr<T> weak = target;
        addTargetEntry(target, [weak, action](const std::shared_ptr<UIGestureRecognizer>&) {
            if (auto t = weak.lock()) ((*t).*action)();
        });
    }
    // Removes the target's actions; a null target removes every action.
    void removeTarget(const std::shared_ptr<NSObject>& target);
    std::size_t numberOfActions() const { return entries_.size(); }

    UIGestureRecognizerState state() const { return state_; }
    bool isEnabled() const { return enabled_; }
    // Turning a recognizer off cancels a gesture under way and fails a
    // possible one; it then sees no touches.
    void setEnabled(bool enabled);
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIGestureRecognizerDelegate>& delegate) { delegate_ = delegate; }
    bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
    void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }

    // The fingers it follows now, and their middle point in a view's
    // coordinates (nullptr: the root's).
    std::size_t numberOfTouches() const { return touches_.size(); }
    CGPoint locationInView(const std::shared_ptr<UIView>& view) const;
    CGPoint locationOfTouchInView(std::size_t index, const std::shared_ptr<UIView>& view) const;

    // The subclass interface.
    virtual void touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event);
    virtual void touchesMoved(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event);
    virtual void touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event);
    virtual void touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event);
    virtual void reset() {}

protected:
    void setState(UIGestureRecognizerState state);
    const UITouchSet& trackedTouches() const { return touches_; }

private:
    friend class UIView;
    friend class UITouchDriver;
    void addTargetEntry(const std::shared_ptr<NSObject>& target, Action action);
    // The driver's side of the delivery.
    bool isDone() const;
    bool peersAllow(const UIGestureRecognizer* other);
    std::vector<std::shared_ptr<UIGestureRecognizer>> peers() const;
    void sendPendingActions();
    void resetToPossible();

    struct Entry {
        std::weak_ptr<NSObject> target;
        bool hasTarget = false;
        Action action;
    };
    std::vector<Entry> entries_;
    UIGestureRecognizerState state_ = UIGestureRecognizerState::Possible;
    bool enabled_ = true;
    bool cancelsTouchesInView_ = true;
    bool actionPending_ = false;
    bool cancelViewTouchesPending_ = false;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
    UITouchSet touches_;           // fingers down that it follows
    UITouchSet sequence_;          // every finger it saw since it was last reset
};

// Taps: recognized when the required number of fingers have gone down and
// lifted together the required number of times, none moving more than 10
// points. A touch the system counts as the first of a new series (tap count
// 1) starts the count again.
class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    std::string className() const override { return "UITapGestureRecognizer"; }
    unsigned long numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(unsigned long taps) { tapsRequired_ = taps; }
    unsigned long numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned long touches) { touchesRequired_ = touches; }

    void touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesMoved(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void reset() override;

private:
    unsigned long tapsRequired_ = 1;
    unsigned long touchesRequired_ = 1;
    unsigned long tapsSoFar_ = 0;
    std::size_t mostTouches_ = 0;
    std::vector<CGPoint> starts_;  // root coordinates, one per finger of this tap
};

// Dragging: begins once the fingers' middle has moved 10 points, changes with
// every move after, ends when they lift.
class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    std::string className() const override { return "UIPanGestureRecognizer"; }
    unsigned long minimumNumberOfTouches() const { return minimumTouches_; }
    void setMinimumNumberOfTouches(unsigned long n) { minimumTouches_ = n; }
    unsigned long maximumNumberOfTouches() const { return maximumTouches_; }
    void setMaximumNumberOfTouches(unsigned long n) { maximumTouches_ = n; }

    // How far the fingers have moved since the gesture began (or since the
    // translation was last set), in a view's coordinates (nullptr: the root's).
    CGPoint translationInView(const std::shared_ptr<UIView>& view) const;
    void setTranslationInView(CGPoint translation, const std::shared_ptr<UIView>& view);
    // Points per second over the last move.
    CGPoint velocityInView(const std::shared_ptr<UIView>& view) const;

    void touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesMoved(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void reset() override;

private:
    CGPoint convert(CGPoint rootPoint, const std::shared_ptr<UIView>& view) const;

    unsigned long minimumTouches_ = 1;
    unsigned long maximumTouches_ = std::numeric_limits<unsigned long>::max();
    CGPoint origin_{};    // where the translation counts from (root coordinates)
    CGPoint current_{};
    CGPoint previous_{};
    double currentTime_ = 0;
    double previousTime_ = 0;
};

// Two fingers moving apart or together: scale is the fingers' distance over
// their distance when the gesture began (times a scale set since).
class UIPinchGestureRecognizer : public UIGestureRecognizer {
public:
    std::string className() const override { return "UIPinchGestureRecognizer"; }
    CGFloat scale() const { return scale_; }
    // Counts the scale on from this value for the fingers where they are now.
    void setScale(CGFloat scale);
    // Scale per second over the last move.
    CGFloat velocity() const { return velocity_; }

    void touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesMoved(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void reset() override;

private:
    CGFloat distance() const;

    CGFloat scale_ = 1;
    CGFloat base_ = 1;
    CGFloat startDistance_ = 0;
    CGFloat velocity_ = 0;
    double lastTime_ = 0;
};

enum UISwipeGestureRecognizerDirection : unsigned {
    UISwipeGestureRecognizerDirectionRight = 1u << 0,
    UISwipeGestureRecognizerDirectionLeft = 1u << 1,
    UISwipeGestureRecognizerDirectionUp = 1u << 2,
    UISwipeGestureRecognizerDirectionDown = 1u << 3,
};

// A quick stroke: recognized once the fingers have moved 50 points in an
// allowed direction (right by default) while straying less than half as far
// across it.
class UISwipeGestureRecognizer : public UIGestureRecognizer {
public:
    std::string className() const override { return "UISwipeGestureRecognizer"; }
    unsigned direction() const { return direction_; }
    void setDirection(unsigned direction) { direction_ = direction; }
    unsigned long numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(unsigned long touches) { touchesRequired_ = touches; }

    void touchesBegan(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesMoved(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesEnded(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;
    void touchesCancelled(const UITouchSet& touches, const std::shared_ptr<UIEvent>& event) override;

private:
    unsigned direction_ = UISwipeGestureRecognizerDirectionRight;
    unsigned long touchesRequired_ = 1;
    CGPoint start_{};
};
