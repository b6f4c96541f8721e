#include "ads/display/GADOverlayProxy.h"

#include "ads/display/GADOpener.h"
#include "ads/display/GADOverlayPresenters.h"
#include "ads/loading/GADSlot.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/UIViewController.h"

namespace {
// The key the proxy is attached to its controller under.
const char kOverlayProxyKey = 0;
constexpr double kTransitionPollSeconds = 0.1;
}  // namespace

std::shared_ptr<GADOverlayProxy> GADOverlayProxy::overlayProxyForViewController(
    const std::shared_ptr<UIViewController>& controller) {
    if (!controller) return nullptr;
    return std::dynamic_pointer_cast<GADOverlayProxy>(controller->associatedObject(&kOverlayProxyKey));
}

std::shared_ptr<GADOverlayProxy> GADOverlayProxy::initWithViewController(const std::shared_ptr<UIViewController>& controller) {
    if (!controller || overlayProxyForViewController(controller)) return nullptr;
    auto proxy = std::make_shared<GADOverlayProxy>();
    proxy->viewController_ = controller;
    controller->setAssociatedObject(&kOverlayProxyKey, proxy);
    return proxy;
}

bool GADOverlayProxy::presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& from,
                                                          std::function<void()> completion) {
    auto controller = viewController();
    if (takingOver_ || !from || !controller) return false;
    // The platform refuses, without a word, a presentation from a controller
    // that already presents one; joined first, the takeover would never end.
    if (GADModalOverlayPresenter::rootIsPresenting(from)) return false;
    takingOver_ = true;
    if (auto s = slot()) {
        intermission_ = s->intermission();
        if (!intermission_) {
            intermission_ = GADIntermission::initWithSlot(s);
            s->setIntermission(intermission_);
        }
    }
    // The slot hears of the takeover before anything shows.
    if (intermission_) intermission_->addParticipant(self<GADOverlayProxy>());
    from->presentViewController(controller, true, std::move(completion));
    return true;
}

void GADOverlayProxy::relinquishScreenWithCompletion(std::function<void()> completion) {
    relinquishCompletions_.push_back(std::move(completion));
    // A second request while the first is under way ends with it.
    if (relinquishing_) return;
    relinquishing_ = true;
    if (intermission_) intermission_->participantWillRelinquishScreen(self<GADOverlayProxy>());
    dismissWhenPossible();
}

void GADOverlayProxy::dismissWhenPossible() {
    auto controller = viewController();
    auto presenting = controller ? controller->presentingViewController() : nullptr;
    if (!presenting) return finishRelinquishing();
    auto self = this->self<GADOverlayProxy>();
    // A controller still coming up (or already going) cannot be dismissed
    // yet; asking then would be ignored and the takeover never end.
    if (controller->isBeingPresented() || controller->isBeingDismissed()) {
        dispatch_after(kTransitionPollSeconds, dispatch_get_main_queue(), [self] { self->dismissWhenPossible(); });
        return;
    }
    presenting->dismissViewControllerAnimated(true, [self] { self->finishRelinquishing(); });
}

void GADOverlayProxy::finishRelinquishing() {
    auto completions = std::move(relinquishCompletions_);
    relinquishCompletions_.clear();
    relinquishing_ = false;
    for (auto& c : completions) {
        if (c) c();
    }
    takingOver_ = false;
    if (auto intermission = std::move(intermission_)) intermission->participantDidRelinquishScreen(self<GADOverlayProxy>());
}
