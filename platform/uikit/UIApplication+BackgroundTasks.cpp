/*
 * Tracks background tasks against one shared time allowance. Starting the allowance sets a
 * deadline and queues an expiry on the main queue; stopping it clears the deadline. A negative
 * deadline means no countdown is running.
 */
#include "platform/dispatch/DispatchQueue.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIApplication.h"

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
    // Past the allowance nothing more may start.
    if (backgroundDeadline_ >= 0 && backgroundTimeRemaining() <= 0) return UIBackgroundTaskInvalid;
    UIBackgroundTaskIdentifier id = nextBackgroundTask_++;
    backgroundTasks_[id] = std::move(handler);
    return id;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) { backgroundTasks_.erase(identifier); }

double UIApplication::backgroundTimeRemaining() const {
    // With no countdown the result is a large constant, so callers see plenty of time.
    if (backgroundDeadline_ < 0) return 1.0e9;
    double left = backgroundDeadline_ - Device::require("UIApplication").scheduler().now();
    return left > 0 ? left : 0;
}

void UIApplication::expireBackgroundTasks() {
    std::vector<std::function<void()>> handlers;
    for (auto& [id, handler] : backgroundTasks_) {
        // Handlers are moved out before any runs, because one may call endBackgroundTask and erase
        // from the map being walked. Entries stay until ended, but their handlers run only once.
        if (handler) handlers.push_back(std::move(handler));
        handler = nullptr;
    }
    for (auto& h : handlers) h();
}

std::vector<UIBackgroundTaskIdentifier> UIApplication::backgroundTasks() const {
    std::vector<UIBackgroundTaskIdentifier> ids;
    for (const auto& [id, handler] : backgroundTasks_) ids.push_back(id);
    return ids;
}

void UIApplication::startBackgroundAllowance() {
    Device& device = Device::require("UIApplication");
    backgroundDeadline_ = device.scheduler().now() + UIBackgroundTaskAllowance;
    // Identifies this countdown. If this start makes it 5, a stop makes it 6, and the timer
    // holding 5 then does nothing.
    std::uint64_t generation = ++allowanceGeneration_;
    std::weak_ptr<UIApplication> weak = std::static_pointer_cast<UIApplication>(shared_from_this());
    device.mainQueue()->after(UIBackgroundTaskAllowance, [weak, generation] {
        auto app = weak.lock();
        if (app && app->allowanceGeneration_ == generation) app->expireBackgroundTasks();
    });
}

void UIApplication::stopBackgroundAllowance() {
    ++allowanceGeneration_;
    backgroundDeadline_ = -1;
}
