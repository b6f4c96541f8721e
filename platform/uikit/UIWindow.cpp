/*
 * Keeps a window listed in the shared UIKit state and ties its root controller's appearance calls
 * to the window's visibility. A window starts hidden, so a root set early hears that it appears
 * only when the window is shown.
 */
#include "platform/uikit/UIWindow.h"

#include <algorithm>

#include "platform/sim/Device.h"
#include "platform/uikit/UIKitState.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"

namespace {
CGRect screenBounds() {
    return Device::current() ? UIScreen::mainScreen()->bounds() : CGRectZero;
}
}  // namespace

UIWindow::UIWindow() : UIWindow(screenBounds()) {}

UIWindow::UIWindow(CGRect frame) : UIView(frame) {
    UIView::setHidden(true);
    registerWithState();
}

UIWindow::~UIWindow() {
    // The list holds raw pointers, so the window must leave it before it dies; the weak reference
    // covers a state that went first.
    if (auto state = state_.lock()) std::erase(state->windows, this);
}

void UIWindow::registerWithState() {
    if (!Device::current()) return;
    auto state = UIKitState::currentShared();
    state_ = state;
    state->windows.push_back(this);
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    if (controller == rootViewController_) return;
    bool visible = !isHidden();
    auto old = std::move(rootViewController_);
    rootViewController_ = std::move(controller);
    if (old) {
        if (visible) old->beginAppearanceTransition(false, false);
        // Checking isViewLoaded first avoids loading a view merely to remove it, and a view since
        // moved elsewhere is left alone.
        if (old->isViewLoaded() && old->view()->superview().get() == this) old->view()->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
    }
    if (!rootViewController_) return;
    auto view = rootViewController_->view();
    CGRect b = bounds();
    // The top moves down by the status bar's height and the height shrinks by as much, so the
    // bottom edges still meet.
    view->setFrame(CGRectMake(b.origin.x, b.origin.y + UIKitStatusBarHeight, b.size.width,
                              b.size.height - UIKitStatusBarHeight));
    addSubview(view);
    if (visible) {
        rootViewController_->beginAppearanceTransition(true, false);
        rootViewController_->endAppearanceTransition();
    }
}

void UIWindow::setHidden(bool hidden) {
    if (hidden == isHidden()) return;
    UIView::setHidden(hidden);
    if (!rootViewController_) return;
    // This copy keeps the controller alive if an appearance call replaces the root.
    auto root = rootViewController_;
    root->beginAppearanceTransition(!hidden, false);
    root->endAppearanceTransition();
}

void UIWindow::makeKeyAndVisible() {
    // Made key first, so the root's appearance calls already find this window as the key one.
    makeKeyWindow();
    setHidden(false);
}

void UIWindow::makeKeyWindow() {
    if (auto state = state_.lock()) {
        state->keyWindow = std::static_pointer_cast<UIWindow>(shared_from_this());
    }
}

bool UIWindow::isKeyWindow() const {
    auto state = state_.lock();
    return state && state->keyWindow.lock().get() == this;
}

std::shared_ptr<UIScreen> UIWindow::screen() const { return UIScreen::mainScreen(); }
