#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADIntermission.h"
#include "platform/uikit/UIViewController.h"

class GADOverlayPresenting;
class GADSlot;

// Every screen the library puts over the host. It never puts itself up: an
// overlay presenter does (a modal one unless another was installed), and
// the screen takes part in the slot's intermission, posts the two
// full-screen notifications that pause and resume the banner refresh, keeps
// itself alive while on screen, and records the landing-page statistics when
// it goes away. However it goes (given back, dismissed by other code, taken
// away with the screen it was presented from) it ends what it holds once.
// Main thread.
class GADViewController : public UIViewController, public GADIntermitting {
public:
    static constexpr unsigned kAllOrientations = 30;

    GADViewController();
    ~GADViewController() override;
    std::string className() const override { return "GADViewController"; }

    // --- Screen ---
    // Refuses (false, nothing started) without a root (with a console
    // message), while the presenter is not ready, or over a root that
    // already presents. A presenter that throws leaves no takeover behind.
    bool presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& root,
                                             std::function<void()> completion) override;
    // Once asked, the screen is going until it has gone: a second request
    // ends with the first, and one made while the screen is still coming up
    // or already being dismissed by someone else waits for that to end.
    void relinquishScreenWithCompletion(std::function<void()> completion) override;
    bool isRelinquishing() const { return relinquishing_; }
    bool shouldDismissOnApplicationEnteringForeground() override { return true; }
    std::shared_ptr<GADIntermission> intermission() const override { return intermission_; }
    // A hook: the presenters call it once they laid the screen out.
    virtual void viewChangedToOrientation(UIInterfaceOrientation) {}
    // When the screen has fully appeared / has been fully given back.
    virtual void finishAppearing();
    virtual void finishDismissal();
    void addToCurrentIntermission();
    void recordDismissal();

    // --- Properties ---
    unsigned supportedInterfaceOrientations() override { return supportedInterfaceOrientations_; }
    // Nothing changes for 0.
    void setSupportedOrientations(unsigned mask) {
        if (mask) supportedInterfaceOrientations_ = mask;
    }
    void setSupportedInterfaceOrientations(unsigned mask) { supportedInterfaceOrientations_ = mask; }
    std::shared_ptr<GADSlot> slot() const { return slot_.lock(); }
    void setSlot(const std::shared_ptr<GADSlot>& slot) { slot_ = slot; }
    // The screen itself while it is on screen, else none.
    std::shared_ptr<GADViewController> retainCycle();
    const std::shared_ptr<GADOverlayPresenting>& presenter() const { return presenter_; }
    // Hands the presenter this controller to present.
    virtual void setPresenter(std::shared_ptr<GADOverlayPresenting> presenter);
    const std::function<void()>& dismissalCompletion() const { return dismissalCompletion_; }
    void setDismissalCompletion(std::function<void()> completion) { dismissalCompletion_ = std::move(completion); }
    bool prefersStatusBarHidden() const { return true; }
    bool shouldAutorotate() override { return true; }

    // --- UIViewController ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Nested screens go where the presenter says.
    void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion = nullptr) override;
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr) override;

private:
    // Without a presenter yet, the screen is its own (as the modal one says).
    std::shared_ptr<UIViewController> presentationViewController();
    void keepOnScreen(bool onScreen);

    unsigned supportedInterfaceOrientations_ = kAllOrientations;
    std::weak_ptr<GADSlot> slot_;
    // Held by the process while on screen (retainCycle).
    bool onScreen_ = false;
    bool relinquishing_ = false;
    std::vector<std::function<void()>> relinquishCompletions_;
    std::shared_ptr<GADOverlayPresenting> presenter_;
    std::function<void()> dismissalCompletion_;
    std::shared_ptr<GADIntermission> intermission_;
};
