/*
 * Uses the inherited list of child controllers as the navigation stack, the last child being the
 * top. Push, pop and setViewControllers follow one path: they note the old top, change the
 * children and their parent links, then hand the old top to transition, which swaps the views.
 * While the view is not loaded transition does nothing, and loadView later installs whichever
 * controller is then on top. contentFrame gives the area left by the bar and is applied when a
 * controller becomes top and when the bar is hidden or shown.
 */
#include "platform/uikit/UINavigationController.h"

#include <algorithm>

#include "platform/foundation/NSError.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIKitState.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UIWindow.h"

UINavigationController::UINavigationController() = default;

std::shared_ptr<UINavigationController> UINavigationController::createWithRootViewController(
    const std::shared_ptr<UIViewController>& rootViewController) {
    // The push calls shared_from_this, so the controller must already be owned by a shared_ptr. A
    // null root leaves the stack empty.
    auto nav = std::make_shared<UINavigationController>();
    if (rootViewController) nav->pushViewController(rootViewController, false);
    return nav;
}

const std::shared_ptr<UINavigationBar>& UINavigationController::navigationBar() {
    // The width of 320 only serves until loadView fits the bar to the container.
    if (!bar_) bar_ = std::make_shared<UINavigationBar>(CGRectMake(0, 0, 320, UINavigationBarHeight));
    return bar_;
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool) {
    barHidden_ = hidden;
    // navigationBar() makes the bar if needed, so a choice made before the view loads is kept on
    // the bar that loadView installs.
    navigationBar()->setHidden(hidden);
    // Only the top view is refitted here; a controller below gets its frame from transition when
    // it becomes top.
    if (auto top = topViewController(); top && top->isViewLoaded() && isViewLoaded()) {
        top->view()->setFrame(contentFrame());
    }
}

const std::shared_ptr<UIToolbar>& UINavigationController::toolbar() {
    if (!toolbar_) {
        // Before the view is loaded the application frame gives the size, with the origin set to
        // zero because the toolbar's frame is relative to its parent view.
        CGRect b = isViewLoaded() ? view()->bounds() : CGRect{{0, 0}, UIScreen::mainScreen()->applicationFrame().size};
        toolbar_ = std::make_shared<UIToolbar>(
            CGRectMake(0, b.size.height - UIToolbarHeight, b.size.width, UIToolbarHeight));
        toolbar_->setHidden(true);
    }
    return toolbar_;
}

void UINavigationController::setToolbarHidden(bool hidden, bool) {
    toolbarHidden_ = hidden;
    auto bar = toolbar();
    bar->setHidden(hidden);
    // The toolbar joins the view the first time it is shown with the view loaded. Its frame is
    // worked out again then, as it may have been made from the application frame.
    if (!hidden && isViewLoaded() && bar->superview() != view()) {
        CGRect b = view()->bounds();
        bar->setFrame(CGRectMake(0, b.size.height - UIToolbarHeight, b.size.width, UIToolbarHeight));
        view()->addSubview(bar);
    }
}

bool UINavigationController::simulateTapBackButton() {
    auto top = topViewController();
    if (!top || childViewControllers().size() < 2 || barHidden_ || top->navigationItem()->hidesBackButton()) {
        return false;
    }
    popViewControllerAnimated(true);
    return true;
}

CGRect UINavigationController::contentFrame() const {
    auto self = std::const_pointer_cast<UINavigationController>(
        std::static_pointer_cast<const UINavigationController>(shared_from_this()));
    CGRect b = self->view()->bounds();
    // With bounds of 320 by 460 and the bar shown, the content starts at y 44 and is 416 high;
    // with the bar hidden it gets all 460.
    if (barHidden_) return b;
    return CGRectMake(b.origin.x, b.origin.y + UINavigationBarHeight, b.size.width,
                      b.size.height - UINavigationBarHeight);
}

void UINavigationController::loadView() {
    auto container = std::make_shared<UIView>(UIScreen::mainScreen()->applicationFrame());
    // The container must be set before contentFrame runs below, because contentFrame asks view()
    // for its bounds.
    setView(container);
    auto bar = navigationBar();
    CGRect b = container->bounds();
    bar->setFrame(CGRectMake(0, 0, b.size.width, UINavigationBarHeight));
    container->addSubview(bar);
    if (auto top = topViewController()) {
        auto v = top->view();
        v->setFrame(contentFrame());
        container->insertSubviewBelowSubview(v, bar);
    }
}

bool UINavigationController::isOnScreen() const {
    // Asked first so that a mere query does not load the view.
    if (!isViewLoaded()) return false;
    auto self = std::const_pointer_cast<UINavigationController>(
        std::static_pointer_cast<const UINavigationController>(shared_from_this()));
    return static_cast<bool>(self->view()->window());
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
    const auto& stack = childViewControllers();
    return stack.empty() ? nullptr : stack.back();
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated) {
    if (!controller) return;
    // Both checks come before any change, so a push that raises leaves the stack as it was.
    if (std::dynamic_pointer_cast<UINavigationController>(controller)) {
        throw NSException(NSInvalidArgumentException, "Pushing a navigation controller is not supported");
    }
    if (controller->parentViewController() || controller->presentingViewController()) {
        throw NSException(NSInvalidArgumentException,
                          "Pushing the same view controller instance more than once is not supported");
    }
    // Must be read before the child is added, since the new child is the top from then on.
    auto from = topViewController();
    addChildViewController(controller);
    controller->didMoveToParentViewController(std::static_pointer_cast<UIViewController>(shared_from_this()));
    transition(from, animated);
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    if (childViewControllers().size() <= 1) return nullptr;
    auto popped = topViewController();
    popped->willMoveToParentViewController(nullptr);
    popped->removeFromParentViewController();
    transition(popped, animated);
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(
    const std::shared_ptr<UIViewController>& controller, bool animated) {
    const auto& stack = childViewControllers();
    auto it = std::find(stack.begin(), stack.end(), controller);
    if (it == stack.end()) return {};
    // Copied before the removals change the stack. Popping to B in A, B, C, D gives C, D: they are
    // removed as D, then C, but returned in stack order. When the target is already the top the
    // copy is empty and nothing happens.
    std::vector<std::shared_ptr<UIViewController>> popped(it + 1, stack.end());
    if (popped.empty()) return {};
    auto from = topViewController();
    for (auto p = popped.rbegin(); p != popped.rend(); ++p) {
        (*p)->willMoveToParentViewController(nullptr);
        (*p)->removeFromParentViewController();
    }
    // Controllers between the old top and the new one never show.
    for (auto& p : popped) {
        // The old top is left out because transition takes its view away, after the animation if
        // there is one.
        if (p != from && p->isViewLoaded()) p->view()->removeFromSuperview();
    }
    transition(from, animated);
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    const auto& stack = childViewControllers();
    if (stack.empty()) return {};
    return popToViewController(stack.front(), animated);
}

void UINavigationController::setViewControllers(const std::vector<std::shared_ptr<UIViewController>>& controllers,
                                                bool animated) {
    auto from = topViewController();
    // A copy, because removing a controller from its parent changes the live list during the loop.
    auto old = childViewControllers();
    for (auto& c : old) {
        // Only controllers missing from the new list are told that they leave; those that stay are
        // put back in the new order below.
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
            c->willMoveToParentViewController(nullptr);
            c->removeFromParentViewController();
        }
    }
    mutableChildren().clear();
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    for (auto& c : controllers) {
        if (!c) continue;
        mutableChildren().push_back(c);
        adopt(c, self);
    }
    transition(from, animated);
}

void UINavigationController::transition(const std::shared_ptr<UIViewController>& from, bool animated) {
    auto to = topViewController();
    // Also covers setViewControllers keeping the same top: no view moves and no appearance or
    // delegate call is made.
    if (from == to || !isViewLoaded()) return;
    auto container = view();
    // Off screen the views are swapped at once, with no appearance or delegate calls even when
    // animated is true.
    if (!isOnScreen()) {
        if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
        if (to) {
            to->view()->setFrame(contentFrame());
            container->insertSubviewBelowSubview(to->view(), navigationBar());
        }
        return;
    }
    auto self = std::static_pointer_cast<UINavigationController>(shared_from_this());
    if (auto d = delegate(); d && to) d->navigationControllerWillShowViewControllerAnimated(self, to, animated);
    if (from) from->beginAppearanceTransition(false, animated);
    if (to) {
        // The new view gets its frame and its place below the bar before its controller hears that
        // it is about to appear.
        to->view()->setFrame(contentFrame());
        container->insertSubviewBelowSubview(to->view(), navigationBar());
        to->beginAppearanceTransition(true, animated);
    }
    // The captured pointers keep this controller and both children alive until the delayed call
    // has run, even if the popped one has no other owner.
    auto finish = [self, from, to, animated] {
        // The stack may have changed during the animation. If B is pushed over A and popped before
        // the push ends, A is the top again when this runs, so its view must stay.
        if (from && from != self->topViewController() && from->isViewLoaded()) from->view()->removeFromSuperview();
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
        if (auto d = self->delegate(); d && to) d->navigationControllerDidShowViewControllerAnimated(self, to, animated);
    };
    if (animated) {
        UIKitState::later(UIKitTransitionDuration, finish);
    } else {
        finish();
    }
}
