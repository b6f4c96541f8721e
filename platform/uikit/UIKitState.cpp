/*
 * Finds the running device's shared UI state and queues work on the main run loop. Layout requests
 * go through later() and share one flag, so many of them before the next turn cost a single pass.
 * That pass then walks the living windows.
 */
#include "platform/uikit/UIKitState.h"

#include "platform/foundation/NSRunLoop.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIWindow.h"

UIKitState& UIKitState::current() { return *Device::require("UIKit").shared<UIKitState>(); }

std::shared_ptr<UIKitState> UIKitState::currentShared() { return Device::require("UIKit").shared<UIKitState>(); }

std::vector<std::shared_ptr<UIWindow>> UIKitState::livingWindows() const {
    std::vector<std::shared_ptr<UIWindow>> result;
    for (UIWindow* w : windows) {
        // A listed window that no shared_ptr owns locks to null and is left out.
        auto strong = std::static_pointer_cast<UIWindow>(w->weak_from_this().lock());
        if (strong) result.push_back(std::move(strong));
    }
    return result;
}

UIKitState* UIKitState::currentOrNull() {
    Device* d = Device::current();
    return d ? d->shared<UIKitState>().get() : nullptr;
}

void UIKitState::later(double seconds, std::function<void()> work) {
    NSRunLoop& loop = NSRunLoop::mainRunLoop();
    if (seconds <= 0) {
        loop.performBlock(std::move(work), {NSRunLoopCommonModes});
        return;
    }
    auto timer = NSTimer::timerWithTimeInterval(seconds, false, [work = std::move(work)](NSTimer&) { work(); });
    loop.addTimer(timer, NSRunLoopCommonModes);
}

void UIKitState::scheduleLayoutPass() {
    if (layoutPassScheduled_) return;
    layoutPassScheduled_ = true;
    later(0, [] {
        UIKitState* state = currentOrNull();
        if (!state) return;
        // Cleared before the layout, so a view that asks again during it gets another pass on a
        // later turn.
        state->layoutPassScheduled_ = false;
        for (auto& w : state->livingWindows()) w->layoutIfNeeded();
    });
}

void UIKitState::warn(std::string message) { warnings.push_back(std::move(message)); }
