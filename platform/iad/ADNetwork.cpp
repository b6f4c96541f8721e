/*
 * Holds one device's ad settings and transcript, and runs the steps banners and interstitials
 * share: taking a load outcome, queueing work on the main queue, and beginning or ending an
 * action. ADAction carries an action's state between beginAction and endAction.
 */
#include "platform/iad/ADNetwork.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSURL.h"
#include "platform/iad/ADFullScreen.h"
#include "platform/sim/DeviceState.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

const char* const ADDriver::kActionURL = "https://ads.example.com/ad-network/action";

ADNetwork& ADNetwork::of(Device& device) { return deviceState<ADNetwork>(device); }

ADNetwork& ADNetwork::current() { return of(Device::require("ADNetwork")); }

ADLoadOutcome ADNetwork::takeOutcome() {
    if (outcomes.empty()) return ADLoadOutcome::fill();
    ADLoadOutcome next = std::move(outcomes.front());
    outcomes.pop_front();
    return next;
}

void ADNetwork::later(double seconds, std::function<void()> work) {
    if (seconds > 0) {
        dispatch_after(seconds, dispatch_get_main_queue(), std::move(work));
    } else {
        // Zero or less still goes through the queue, so the work never runs inside the caller.
        dispatch_async(dispatch_get_main_queue(), std::move(work));
    }
}

void ADNetwork::record(bool made, const std::string& label, const char* operation) {
    if (made) transcript.push_back(label + " " + operation);
}

namespace {

std::shared_ptr<UIViewController> presentActionScreen() {
    auto window = UIApplication::sharedApplication()->keyWindow();
    std::shared_ptr<UIViewController> top = window ? window->rootViewController() : nullptr;
    if (!top) return nullptr;
    while (auto presented = top->presentedViewController()) {
        // Stops below a controller that is on its way out, since a screen presented on it would go
        // with it.
        if (presented->isBeingDismissed()) break;
        top = presented;
    }
    auto screen = std::make_shared<ADActionViewController>();
    top->presentViewController(screen, false);
    return screen;
}

}  // namespace

bool ADNetwork::beginAction(std::optional<bool> answer, bool leavesApplication, const std::string& label,
                            const char* operation, ADAction& action) {
    current().record(answer.has_value(), label, operation);
    // Only an explicit false refuses; nullopt does not compare equal to false, so an unimplemented
    // operation lets the action begin.
    if (answer == false) return false;
    if (leavesApplication) {
        UIApplication::sharedApplication()->openURL(NSURL::URLWithString(ADDriver::kActionURL));
        // A leaving action never sets inProgress, so finishAction returns false for it and no
        // finish is reported.
        return true;
    }
    action.inProgress = true;
    // May be null when there is no key window or root controller. The action still counts as in
    // progress, and endAction then only clears the flag.
    action.screen = presentActionScreen();
    return true;
}

bool ADNetwork::endAction(ADAction& action) {
    if (!action.inProgress) return false;
    action.inProgress = false;
    auto screen = action.screen.lock();
    if (screen && screen->presentingViewController()) screen->dismissViewControllerAnimated(false);
    return true;
}

void ADDriver::queueLoadOutcomes(Device& device, ADLoadOutcome outcome, int count) {
    // Each load takes one entry, so a count of 3 covers three loads; zero or less adds nothing.
    for (int i = 0; i < count; ++i) ADNetwork::of(device).outcomes.push_back(outcome);
}

void ADDriver::setLatency(Device& device, double seconds) { ADNetwork::of(device).latency = seconds; }

std::vector<std::string> ADDriver::transcript(Device& device) { return ADNetwork::of(device).transcript; }

void ADDriver::clearTranscript(Device& device) { ADNetwork::of(device).transcript.clear(); }
