#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIViewController.h"

class GADSlot;
class GADOverlayPresenter;

// The full-screen controllers and the in-app browser, declared with what the
// ad view, its delegates and handlers call; they grow with the full-screen
// support.
class GADViewController : public UIViewController {
public:
    std::string className() const override { return "GADViewController"; }
    std::shared_ptr<GADSlot> slot() const { return slot_.lock(); }
    void setSlot(const std::shared_ptr<GADSlot>& slot) { slot_ = slot; }
    // Gives the screen back; so far it only dismisses the controller.
    virtual void relinquishScreenWithCompletion(std::function<void()> completion);

private:
    std::weak_ptr<GADSlot> slot_;
};

class GADAdAppViewController : public GADViewController {
public:
    std::string className() const override { return "GADAdAppViewController"; }
    bool useCustomClose() const { return useCustomClose_; }
    virtual void setUseCustomClose(bool custom) { useCustomClose_ = custom; }
    const std::shared_ptr<NSObject>& presenter() const { return presenter_; }
    virtual void setPresenter(std::shared_ptr<NSObject> presenter) { presenter_ = std::move(presenter); }

private:
    bool useCustomClose_ = false;
    std::shared_ptr<NSObject> presenter_;
};

class GADBrowserViewController : public GADViewController {
public:
    std::string className() const override { return "GADBrowserViewController"; }
    // Brings the toolbar's buttons up to date; nothing until the browser has one.
    virtual void refreshToolbar() {}
};

// Lays an interstitial over a transparent background; its presenting comes
// with the overlay presenters.
class GADTransparentOverlayPresenter : public NSObject {
public:
    std::string className() const override { return "GADTransparentOverlayPresenter"; }
};
