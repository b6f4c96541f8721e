/*
 * Puts the main screen in the window at launch and ends its peer session at termination. Launch
 * uses the window and screen without creating them, so both setters must have run first. The
 * static accessor finds the delegate through the application object, so its mode flags can be read
 * without holding a reference.
 */
#include "app/KivvelAppDelegate.h"

#include "app/BubbleQueueController.h"
#include "app/KivvelViewController.h"
#include "app/RatingPrompt.h"
#include "platform/foundation/NSException.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

std::shared_ptr<KivvelAppDelegate> KivvelAppDelegate::shared() {
    return std::dynamic_pointer_cast<KivvelAppDelegate>(UIApplication::sharedApplication()->delegate());
}

std::optional<bool> KivvelAppDelegate::applicationDidFinishLaunchingWithOptions(
    const std::shared_ptr<UIApplication>& application, const Dictionary&) {
    NSSetUncaughtExceptionHandler([](const NSException&) {});
    RatingPrompt::appLaunched();
    // The device does not lock itself while the application runs.
    application->setIdleTimerDisabled(true);
    isMultiSelectMode_ = false;
    window_->setRootViewController(viewController_);
    window_->makeKeyAndVisible();
    layoutBubbleQueue();
    return true;
}

bool KivvelAppDelegate::applicationWillTerminate(const std::shared_ptr<UIApplication>&) {
    if (viewController_ && viewController_->gkSession()) viewController_->gkSession()->disconnectFromAllPeers();
    return true;
}

void KivvelAppDelegate::layoutBubbleQueue() {
    if (!viewController_ || !viewController_->bubbleQueueController()) return;
    auto queueView = viewController_->bubbleQueueController()->view();
    // Marking the view first makes the next call run a layout pass at once, even if nothing had
    // changed.
    queueView->setNeedsLayout();
    queueView->layoutIfNeeded();
}
