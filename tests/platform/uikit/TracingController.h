/*
 * A view controller that reports its lifecycle to a log owned by the test, so controllers sharing
 * one log show the order of calls between them.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/uikit/UIViewController.h"

namespace uikittest {

using Log = std::vector<std::string>;

// Writes down its view's loading and every appearance call, as
// "<name>.<call>".
class TracingController : public UIViewController {
public:
    TracingController(std::string name, Log& log, std::string nib = {})
        : UIViewController(std::move(nib)), name_(std::move(name)), log_(log) {}
    void loadView() override {
        // Logged before the base class builds the view, so entries made meanwhile come after it.
        log_.push_back(name_ + ".loadView");
        UIViewController::loadView();
    }
    void viewDidLoad() override { log_.push_back(name_ + ".viewDidLoad"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ".willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ".didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ".willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ".didDisappear"); }

private:
    std::string name_;
    // A reference, so the log must outlive the controller.
    Log& log_;
};

}  // namespace uikittest
