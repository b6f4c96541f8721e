#pragma once

#include <string>

#include "ads/display/GADViewController.h"

// The in-app browser, declared with what the ad view, its delegates and
// handlers call; it grows with the browser.
class GADBrowserViewController : public GADViewController {
public:
    std::string className() const override { return "GADBrowserViewController"; }
    // Brings the toolbar's buttons up to date; nothing until the browser has one.
    virtual void refreshToolbar() {}
};
