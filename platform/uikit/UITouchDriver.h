#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/uikit/UIEvent.h"

class UIView;

// Driver: a person's fingers on a view tree (normally a window), run as the
// device's main thread. Points are in the root view's coordinates (a view's
// own point p is view->convertPointToView(p, nullptr)).
//
// The system's delivery is modelled here: each finger that goes down is hit
// tested from the root and keeps that view for its life; a view that is not
// multiple-touch enabled is given only its first finger (later ones are
// ignored). The enabled recognizers of the touched view and its ancestors
// that their delegates let receive the touch see every phase first (deepest
// view's recognizers first); then the touched views get their touches
// operations (which pass up the responder chain unless handled), unless a
// recognizer has taken the touches from them; then the recognizers' actions
// are sent.
//
// Each phase is stamped `stepInterval` seconds after the previous one, or
// with the device's clock when that is later, so velocities are defined
// without the test having to move the clock in between.
class UITouchDriver {
public:
    explicit UITouchDriver(std::shared_ptr<UIView> root);

    void setStepInterval(double seconds) { step_ = seconds; }

    // Fingers go down at the points. tapCount is what the system would count
    // for them (2 for the second tap of a double tap).
    void touchesDown(const std::vector<CGPoint>& points, unsigned long tapCount = 1);
    // Every finger down moves, in the order they went down, to the points
    // (as many points as fingers; extra points are ignored, missing ones
    // leave those fingers where they are).
    void touchesMove(const std::vector<CGPoint>& points);
    // Every finger lifts where it is.
    void touchesUp();
    // One finger (by its order of going down) lifts.
    void touchUp(std::size_t index);
    // The system takes every finger away (a call comes in).
    void touchesCancel();

    // One finger taps `taps` times in quick succession (tap counts 1...taps).
    void tap(CGPoint point, unsigned long taps = 1);
    // One finger goes down at `from`, moves through the path, lifts.
    void drag(CGPoint from, const std::vector<CGPoint>& path);
    // Two fingers side by side around `center`, `startDistance` apart, move
    // to each distance times scale (in one step each), then lift.
    void pinch(CGPoint center, CGFloat startDistance, const std::vector<CGFloat>& scales);

    // The fingers down now, in the order they went down.
    const UITouchSet& fingers() const { return fingers_; }

private:
    enum class Phase { Began, Moved, Ended, Cancelled };
    void stamp();
    void deliver(Phase phase, const UITouchSet& touches);
    void finish(const UITouchSet& lifted);

    std::shared_ptr<UIView> root_;
    std::shared_ptr<UIEvent> event_;
    UITouchSet fingers_;
    double step_ = 1.0 / 60;
    double last_ = 0;
    bool started_ = false;
};
