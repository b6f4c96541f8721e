#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIResponder.h"

class UIView;
class UIWindow;
class UIGestureRecognizer;
class UITouchDriver;

enum class UITouchPhase : int { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

// One finger on the screen, from the moment it goes down until it lifts.
// Its view is the view it went down on (hit testing), kept for its life.
// Touches are made by the system (UITouchDriver plays the person's fingers).
class UITouch : public NSObject {
public:
    std::string className() const override { return "UITouch"; }

    UITouchPhase phase() const { return phase_; }
    // 1 for a single tap, 2 for the second tap of a double tap...
    unsigned long tapCount() const { return tapCount_; }
    // Seconds on the device's monotonic clock when the touch last changed.
    double timestamp() const { return timestamp_; }
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    // The root of the touched view's tree (a window on screen).
    std::shared_ptr<UIView> window() const { return root_.lock(); }
    // Where the finger is, in the view's coordinates (through its transform);
    // a null view means the root's coordinates.
    CGPoint locationInView(const std::shared_ptr<UIView>& view) const;
    CGPoint previousLocationInView(const std::shared_ptr<UIView>& view) const;
    // The recognizers that receive this touch.
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers() const;

private:
    friend class UITouchDriver;
    CGPoint convert(CGPoint rootPoint, const std::shared_ptr<UIView>& view) const;

    UITouchPhase phase_ = UITouchPhase::Began;
    unsigned long tapCount_ = 1;
    double timestamp_ = 0;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIView> root_;
    CGPoint location_{};  // in the root's coordinates
    CGPoint previousLocation_{};
    std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers_;
    bool deliveredToView_ = true;  // false once a recognizer has taken it from the view
};

// A touch event: every finger on the screen at one moment, including the ones
// whose phase this event reports.
class UIEvent : public NSObject {
public:
    std::string className() const override { return "UIEvent"; }

    double timestamp() const { return timestamp_; }
    const UITouchSet& allTouches() const { return touches_; }
    UITouchSet touchesForView(const std::shared_ptr<UIView>& view) const;
    UITouchSet touchesForWindow(const std::shared_ptr<UIView>& window) const;
    UITouchSet touchesForGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) const;

private:
    friend class UITouchDriver;
    double timestamp_ = 0;
    UITouchSet touches_;
};
