#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIKitTypes.h"

class UIWindow;
class UIAlertView;
class UIActionSheet;
class UIPopoverController;
class NSObject;

// What one committed view animation was: drivers read these to check that an
// animation was made, and with what length.
struct UIViewAnimationRecord {
    std::string name;  // the animation identifier; empty for block animations
    double duration = 0;
    double delay = 0;
    UIViewAnimationCurve curve = UIViewAnimationCurve::EaseInOut;
    bool blockBased = false;
};

// The UI layer's per-process bookkeeping on one device: windows, what is on
// screen over them (alerts, sheets, popovers), open animation blocks, the
// pending layout pass and the layer's console warnings. Internal to
// platform/uikit; app code reaches it only through the classes' own accessors.
class UIKitState {
public:
    // The running device's state (aborts with no device).
    static UIKitState& current();
    static std::shared_ptr<UIKitState> currentShared();
    // The running device's state, or nullptr outside any device.
    static UIKitState* currentOrNull();

    // Runs `work` as the main thread after `seconds` of (virtual) time, or on
    // the next turn of the main run loop when `seconds` is 0. Runs in the
    // common modes, so a scroll in progress does not hold it back.
    static void later(double seconds, std::function<void()> work);

    // Lays out every window's views that asked for it, on the next turn of the
    // main run loop, once however many views ask.
    void scheduleLayoutPass();

    // The platform's console line for misuse it survives (a second
    // presentation, a modal image picker on a pad...).
    void warn(std::string message);

    // Every living window of the process, in the order made (a window adds and
    // removes itself).
    std::vector<UIWindow*> windows;
    std::vector<std::shared_ptr<UIWindow>> livingWindows() const;
    std::weak_ptr<UIWindow> keyWindow;

    // Shown and not yet dismissed (the system keeps them alive meanwhile), and
    // every one ever shown, in the order shown.
    std::vector<std::shared_ptr<UIAlertView>> visibleAlerts;
    std::vector<std::shared_ptr<UIAlertView>> shownAlerts;
    std::vector<std::shared_ptr<UIActionSheet>> visibleSheets;
    std::vector<std::shared_ptr<UIActionSheet>> shownSheets;
    // Popovers stay alive only through their owners, as on the platform.
    std::vector<std::weak_ptr<UIPopoverController>> visiblePopovers;

    // beginAnimations / commitAnimations blocks, innermost last.
    struct OpenAnimation {
        std::string name;
        void* context = nullptr;
        double duration = 0.2;  // the platform's default length
        double delay = 0;
        UIViewAnimationCurve curve = UIViewAnimationCurve::EaseInOut;
        std::weak_ptr<NSObject> delegate;
        bool hasDelegate = false;
        // Called with the delegate, the identifier, finished and the context.
        std::function<void(const std::shared_ptr<NSObject>&, const std::string&, bool, void*)> didStop;
    };
    std::vector<OpenAnimation> openAnimations;
    std::vector<UIViewAnimationRecord> committedAnimations;
    bool animationsEnabled = true;
    // The percent-driven transition whose animator is running: block
    // animations made meanwhile follow it instead of running.
    std::weak_ptr<NSObject> capturingTransition;

    std::vector<std::string> warnings;

private:
    bool layoutPassScheduled_ = false;
};
