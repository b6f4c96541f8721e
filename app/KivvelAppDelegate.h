#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIApplication.h"

class UIWindow;
class KivvelViewController;

// The application's delegate, made by the main interface file together with
// the window and the main screen.
class KivvelAppDelegate : public NSObject, public UIApplicationDelegate {
public:
    std::string className() const override { return "KivvelAppDelegate"; }

    // The running application's delegate, or nullptr before launch.
    static std::shared_ptr<KivvelAppDelegate> shared();

    std::shared_ptr<UIWindow> window() const override { return window_; }
    void setWindow(std::shared_ptr<UIWindow> window) { window_ = std::move(window); }
    const std::shared_ptr<KivvelViewController>& viewController() const { return viewController_; }
    void setViewController(std::shared_ptr<KivvelViewController> controller) { viewController_ = std::move(controller); }

    // The multi-photo picker is choosing several photos.
    bool isMultiSelectMode() const { return isMultiSelectMode_; }
    void setIsMultiSelectMode(bool on) { isMultiSelectMode_ = on; }
    // The running application's mode; off before launch.
    static bool runningAppIsMultiSelectMode() {
        auto app = shared();
        return app && app->isMultiSelectMode();
    }
    // The connection is gone: a photo picked in a picker that is still open
    // is shown, not sent.
    bool isPhotoViewMode() const { return isPhotoViewMode_; }
    void setIsPhotoViewMode(bool on) { isPhotoViewMode_ = on; }

    std::optional<bool> applicationDidFinishLaunchingWithOptions(const std::shared_ptr<UIApplication>& application,
                                                                 const Dictionary& launchOptions) override;
    bool applicationWillTerminate(const std::shared_ptr<UIApplication>& application) override;

private:
    // The bubble queue's view lays itself out once the window is up.
    void layoutBubbleQueue();

    std::shared_ptr<UIWindow> window_;
    std::shared_ptr<KivvelViewController> viewController_;
    bool isMultiSelectMode_ = false;
    bool isPhotoViewMode_ = false;
};
