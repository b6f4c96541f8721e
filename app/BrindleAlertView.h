#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIView.h"

// A panel that floats over the whole screen: it shows itself on the key
// window with a short bounce and reports its dismissal to its delegate the
// way an alert view does, except that the calls carry no alert view (that
// is how the delegate tells a panel from a real alert).
//
// The delegate is not owned. Whoever shows a panel keeps it until it is
// dismissed; the window holds it only while it is on screen.
class BrindleAlertView : public UIView {
public:
    BrindleAlertView() = default;
    explicit BrindleAlertView(CGRect frame) : UIView(frame) {}
    std::string className() const override { return "BrindleAlertView"; }

    std::shared_ptr<UIAlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIAlertViewDelegate>& delegate) { delegate_ = delegate; }

    // Covers the screen (centred on it), on the key window, then bounces:
    //   scale 1.1        0.075 s ease-out
    //   scale 0.9090909  0.15 s  ease-in-out
    //   identity         0.075 s ease-in
    // each stage starting when the one before has stopped.
    virtual void show();
    // will-dismiss (no alert view, the index), off the screen at once (the
    // flag changes nothing), did-dismiss; each only when the delegate
    // implements it.
    void dismissWithClickedButtonIndexAnimated(long buttonIndex, bool animated);

    // The second and third stage of the bounce.
    void bounce1AnimationDidStopFinishedContext(const std::string& animationID, bool finished, void* context);
    void bounce2AnimationDidStopFinishedContext(const std::string& animationID, bool finished, void* context);

    static constexpr CGFloat kBounceOutScale = 1.1;
    static constexpr CGFloat kBounceInScale = 0.9090909;
    static constexpr double kBounce1Duration = 0.075;
    static constexpr double kBounce2Duration = 0.15;
    static constexpr double kBounce3Duration = 0.075;

private:
    std::weak_ptr<UIAlertViewDelegate> delegate_;
};
