#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

class UIViewController;
class UIScreen;
class UIKitState;

// A window: the root of a view tree on the screen. Every living window of the
// running device is known to the application (UIApplication::windows()).
// A new window covers the screen and is hidden until made visible.
class UIWindow : public UIView {
public:
    UIWindow();
    explicit UIWindow(CGRect frame);
    ~UIWindow() override;
    std::string className() const override { return "UIWindow"; }

    // The root controller's view fills the window below the status bar;
    // setting a new root takes the old root's view out. A visible window gives
    // the roots their appearance calls at once.
    const std::shared_ptr<UIViewController>& rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    // Shows the window and makes it the key window.
    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    double windowLevel() const { return windowLevel_; }
    void setWindowLevel(double level) { windowLevel_ = level; }
    std::shared_ptr<UIScreen> screen() const;

    void setHidden(bool hidden) override;

private:
    void registerWithState();

    std::shared_ptr<UIViewController> rootViewController_;
    double windowLevel_ = 0;
    std::weak_ptr<UIKitState> state_;
};

inline constexpr double UIWindowLevelNormal = 0;
inline constexpr double UIWindowLevelStatusBar = 1000;
inline constexpr double UIWindowLevelAlert = 2000;
