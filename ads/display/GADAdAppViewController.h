#pragma once

#include <string>

#include "ads/display/GADViewController.h"

// A full-screen ad web view with a close button.
class GADAdAppViewController : public GADViewController {
public:
    std::string className() const override { return "GADAdAppViewController"; }
    bool useCustomClose() const { return useCustomClose_; }
    virtual void setUseCustomClose(bool custom) { useCustomClose_ = custom; }

private:
    bool useCustomClose_ = false;
};
