#pragma once

#include <string>

#include "platform/uikit/UIControl.h"

// An on/off switch. Setting it in code sends no action; a person's toggle
// sends value-changed.
class UISwitch : public UIControl {
public:
    UISwitch() : UIControl(CGRectMake(0, 0, 79, 27)) {}
    explicit UISwitch(CGRect frame) : UIControl(CGRectMake(frame.origin.x, frame.origin.y, 79, 27)) {}
    std::string className() const override { return "UISwitch"; }

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false) {
        (void)animated;
        on_ = on;
    }

    // --- Driver ---
    // Flips the switch and sends value-changed; false (nothing happens) when
    // it cannot be touched.
    bool simulateToggle() {
        if (!canBeTouched()) return false;
        on_ = !on_;
        sendActionsForControlEvents(UIControlEventValueChanged);
        return true;
    }

private:
    bool on_ = false;
};
