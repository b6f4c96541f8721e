#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

class UINavigationController;
class UIColor;
class UIToolbar;

// The bar at the top of a navigation controller's view.
class UINavigationBar : public UIView {
public:
    using UIView::UIView;
    std::string className() const override { return "UINavigationBar"; }
    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle style) { barStyle_ = style; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }
    const std::shared_ptr<UIColor>& tintColor() const { return tintColor_; }
    void setTintColor(std::shared_ptr<UIColor> color) { tintColor_ = std::move(color); }

private:
    UIBarStyle barStyle_ = UIBarStyle::Default;
    bool translucent_ = false;
    std::shared_ptr<UIColor> tintColor_;
};

inline constexpr CGFloat UINavigationBarHeight = 44;

class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    // Optional; false = not implemented.
    virtual bool navigationControllerWillShowViewControllerAnimated(const std::shared_ptr<UINavigationController>&,
                                                                    const std::shared_ptr<UIViewController>&, bool) {
        return false;
    }
    virtual bool navigationControllerDidShowViewControllerAnimated(const std::shared_ptr<UINavigationController>&,
                                                                   const std::shared_ptr<UIViewController>&, bool) {
        return false;
    }
};

// A stack of controllers of which the top one is shown under a bar. The stack
// changes at once; while the navigation controller is on screen the top
// controllers' views are swapped and their appearance calls made, the
// did-calls (and the delegate's did-show) after UIKitTransitionDuration when
// animated, at once otherwise.
class UINavigationController : public UIViewController {
public:
    UINavigationController();
    // initWithRootViewController: (a controller cannot adopt a child before it
    // is owned, so the initialiser is a factory).
    static std::shared_ptr<UINavigationController> createWithRootViewController(
        const std::shared_ptr<UIViewController>& rootViewController);
    std::string className() const override { return "UINavigationController"; }

    std::vector<std::shared_ptr<UIViewController>> viewControllers() const { return childViewControllers(); }
    void setViewControllers(const std::vector<std::shared_ptr<UIViewController>>& controllers, bool animated);
    // Pushing a controller that is already in a stack (or presented) raises.
    void pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
    // nullptr when only the root is left.
    std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToViewController(const std::shared_ptr<UIViewController>& controller,
                                                                       bool animated);
    std::shared_ptr<UIViewController> topViewController() const;
    // What is presented over the top controller, else the top controller.
    std::shared_ptr<UIViewController> visibleViewController() const;

    const std::shared_ptr<UINavigationBar>& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);
    // The toolbar along the bottom of the view, hidden until shown. It lies
    // over the content; the content's frame does not change.
    const std::shared_ptr<UIToolbar>& toolbar();
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated);

    std::shared_ptr<UINavigationControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UINavigationControllerDelegate>& delegate) { delegate_ = delegate; }

    void loadView() override;

    // --- Driver ---
    // A person taps the bar's back button: the top controller is popped,
    // animated. False when there is nothing to go back to or the bar shows
    // no back button (the bar is hidden, or the top controller's navigation
    // item hides it).
    bool simulateTapBackButton();

private:
    CGRect contentFrame() const;
    bool isOnScreen() const;
    // Replaces the top shown: `from` leaves, the new top comes.
    void transition(const std::shared_ptr<UIViewController>& from, bool animated);

    std::shared_ptr<UINavigationBar> bar_;
    bool barHidden_ = false;
    std::shared_ptr<UIToolbar> toolbar_;
    bool toolbarHidden_ = true;
    std::weak_ptr<UINavigationControllerDelegate> delegate_;
};
