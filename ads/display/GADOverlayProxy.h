#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADIntermission.h"
#include "platform/foundation/NSObject.h"

class GADOpener;
class GADSlot;
class UIViewController;

// Stands for a view controller that is not one of the library's own
// full-screen screens (the store page, the mail, message and calendar
// sheets) while it takes the screen over for an ad: it presents and gives
// back the controller as a participant of the slot's intermission, which
// tells the slot once per takeover that a screen comes and goes. The
// controller owns its proxy; the proxy keeps the opener of the sheet alive
// while the sheet is up.
class GADOverlayProxy : public NSObject, public GADIntermitting {
public:
    // The proxy attached to the controller, or nullptr.
    static std::shared_ptr<GADOverlayProxy> overlayProxyForViewController(const std::shared_ptr<UIViewController>& controller);
    // A new proxy attached to the controller; nullptr for no controller or
    // one that already has a proxy.
    static std::shared_ptr<GADOverlayProxy> initWithViewController(const std::shared_ptr<UIViewController>& controller);
    std::string className() const override { return "GADOverlayProxy"; }

    std::shared_ptr<UIViewController> viewController() const { return viewController_.lock(); }
    std::shared_ptr<GADSlot> slot() const { return slot_.lock(); }
    void setSlot(const std::shared_ptr<GADSlot>& slot) { slot_ = slot; }
    const std::shared_ptr<GADOpener>& opener() const { return opener_; }
    void setOpener(std::shared_ptr<GADOpener> opener) { opener_ = std::move(opener); }

    // Joins the slot's intermission (making one when the slot has none) and
    // presents the controller from the given one, animated, with the closure
    // when it is up. Nothing while this proxy's takeover is under way (or
    // without a controller to present from).
    bool presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& from,
                                             std::function<void()> completion) override;
    // Has the controller's presenter dismiss it, animated; the closure (may
    // be empty) runs once it is gone, then the proxy leaves the intermission.
    void relinquishScreenWithCompletion(std::function<void()> completion) override;
    // A sheet the person is filling in stays when the application comes back.
    bool shouldDismissOnApplicationEnteringForeground() override { return false; }
    std::shared_ptr<GADIntermission> intermission() const override { return intermission_; }

    GADOverlayProxy() = default;

private:
    void dismissWhenPossible();
    void finishRelinquishing();

    std::weak_ptr<UIViewController> viewController_;
    std::weak_ptr<GADSlot> slot_;
    std::shared_ptr<GADOpener> opener_;
    std::shared_ptr<GADIntermission> intermission_;
    bool takingOver_ = false;
    bool relinquishing_ = false;
    std::vector<std::function<void()>> relinquishCompletions_;
};
