#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UIResponder.h"

class UIView;
class UINavigationController;
class UINavigationItem;
class UILayoutSupport;
class UIViewControllerAnimatedTransitioning;
class UIViewControllerInteractiveTransitioning;
class UIViewControllerTransitioningDelegate;

// A controller of one screenful of views.
//
// The view is loaded on first use of view(): loadView() (from the interface
// file named at construction when there is one — its factory sets the view
// through setView() on the owner — else a plain view the size of the
// application frame), then viewDidLoad(). As on the platform's version 6,
// views are never unloaded, so viewDidUnload() is not called by the system.
//
// Appearance calls (viewWillAppear... viewDidDisappear) come in pairs around
// each transition and are forwarded to child controllers whose views are in
// this controller's view.
//
// Presentation. presentViewController is routed to the outermost container
// (a controller inside a navigation controller presents from it). The
// presented controller's view goes on top of the presenting view's window
// (the key window when that view is in none) and fills it; for a full-screen
// presentation the presenting view leaves the window once the transition is
// over and comes back when the dismissal starts. presentedViewController is
// set at once and cleared when the dismissal is over. A controller that
// already presents one refuses a second (console warning, nothing happens,
// no completion). Animated transitions take UIKitTransitionDuration; the
// did-appear / did-disappear calls and the completion come at their end. A
// transition without animation happens at once and its completion runs on
// the next turn of the main run loop. Dismissing a controller that presents
// nothing dismisses the controller itself when it is presented (or its
// container is); dismissing takes everything it presents along.
class UIViewController : public UIResponder {
public:
    UIViewController();
    // initWithNibName:bundle: with the main bundle.
    explicit UIViewController(std::string nibName);
    ~UIViewController() override;
    std::string className() const override { return "UIViewController"; }

    // The view.
    std::shared_ptr<UIView> view();
    virtual void setView(std::shared_ptr<UIView> view);
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    const std::string& nibName() const { return nibName_; }
    virtual void loadView();
    virtual void viewDidLoad();
    virtual void viewDidUnload();
    virtual void didReceiveMemoryWarning();

    // Appearance.
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    // The calls a container makes for its children; repeated calls that would
    // not change the state are ignored.
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    // Between viewDidAppear and viewWillDisappear.
    bool isAppeared() const { return appearance_ == Appearance::Appeared; }

    // Rotation. Portrait only on a phone by default; every orientation on a pad.
    virtual bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation);
    virtual bool shouldAutorotate() { return true; }
    // Turns the interface to the device's orientation when the top
    // full-screen controller allows it (UIRotationDriver.h).
    static void attemptRotationToDeviceOrientation();
    virtual unsigned supportedInterfaceOrientations();
    // The status bar's orientation: the interface rotates as a whole.
    UIInterfaceOrientation interfaceOrientation() const;
    // Called around an interface rotation (UIRotationDriver.h) for the root
    // controller and, after it, each controller it contains or presents.
    // `duration` is the rotation's length; did-rotate comes at its end.
    virtual void willRotateToInterfaceOrientationDuration(UIInterfaceOrientation orientation, double duration);
    virtual void didRotateFromInterfaceOrientation(UIInterfaceOrientation fromOrientation);

    // Layout. Made on first use.
    std::shared_ptr<UILayoutSupport> topLayoutGuide();

    const std::string& title() const { return title_; }
    virtual void setTitle(std::string title) { title_ = std::move(title); }
    // Whether the view asks to be laid out under the status bar; kept as data.
    bool wantsFullScreenLayout() const { return wantsFullScreenLayout_; }
    void setWantsFullScreenLayout(bool wants) { wantsFullScreenLayout_ = wants; }
    // What the controller shows in a navigation bar while on top of a stack
    // (UIBarButtonItem.h); made on first use.
    std::shared_ptr<UINavigationItem> navigationItem();

    // Presentation.
    // Virtual, so that a controller can route the screens it shows elsewhere.
    virtual void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                       std::function<void()> completion = nullptr);
    void presentModalViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
    virtual void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
    void dismissModalViewControllerAnimated(bool animated);
    std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
    std::shared_ptr<UIViewController> modalViewController() const { return presented_; }
    std::shared_ptr<UIViewController> presentingViewController() const;
    bool isBeingPresented() const { return beingPresented_; }
    // Until the dismissed controller has heard viewDidDisappear.
    bool isBeingDismissed() const { return beingDismissed_; }
    UIModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle style) { modalPresentationStyle_ = style; }
    UIModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
    void setModalTransitionStyle(UIModalTransitionStyle style) { modalTransitionStyle_ = style; }
    // From system 7 (UIViewControllerTransitioning.h); weak, as on the
    // platform. Below 7 it stays unset.
    std::shared_ptr<UIViewControllerTransitioningDelegate> transitioningDelegate() const {
        return transitioningDelegate_.lock();
    }
    void setTransitioningDelegate(const std::shared_ptr<UIViewControllerTransitioningDelegate>& delegate);

    // Containment.
    std::shared_ptr<UIViewController> parentViewController() const { return parent_.lock(); }
    // The nearest navigation controller among this controller and its parents.
    std::shared_ptr<UINavigationController> navigationController() const;
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(const std::shared_ptr<UIViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(const std::shared_ptr<UIViewController>& parent);
    virtual void didMoveToParentViewController(const std::shared_ptr<UIViewController>& parent);

    std::shared_ptr<UIResponder> nextResponder() const override;

protected:
    // Raises when this controller may not be presented modally here (the
    // platform raises an invalid-argument exception for such misuse).
    virtual void validateModalPresentation() const {}
    // The children a container keeps in order (a navigation stack).
    std::vector<std::shared_ptr<UIViewController>>& mutableChildren() { return children_; }
    static void adopt(const std::shared_ptr<UIViewController>& child, const std::shared_ptr<UIViewController>& parent) {
        child->parent_ = parent;
    }

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    void forwardAppearanceBegin(bool isAppearing, bool animated);
    void forwardAppearanceEnd();
    std::shared_ptr<UIViewController> outermostContainer();
    void dismissPresented(bool animated, std::function<void()> completion);
    void cover();
    void uncover();
    void tearDownAtOnce();
    // Custom transitions (UIViewController+Transitions.cpp).
    void presentCustom(const std::shared_ptr<UIViewController>& controller,
                       const std::shared_ptr<UIViewControllerAnimatedTransitioning>& animator,
                       const std::shared_ptr<UIViewControllerInteractiveTransitioning>& interaction,
                       std::function<void()> completion);
    void dismissCustom(const std::shared_ptr<UIViewController>& controller,
                       const std::shared_ptr<UIViewControllerAnimatedTransitioning>& animator,
                       std::function<void()> completion);
    static std::shared_ptr<UIView> transitionContainerFor(const std::shared_ptr<UIViewController>& presenter);
    // Where this controller's view lives, so that a transition that moved it
    // into its container can put it back.
    void rememberHome();
    void returnHome();

    std::string nibName_;
    std::shared_ptr<UIView> view_;
    std::string title_;
    bool wantsFullScreenLayout_ = false;
    std::shared_ptr<UINavigationItem> navigationItem_;
    std::shared_ptr<UILayoutSupport> topLayoutGuide_;
    Appearance appearance_ = Appearance::Disappeared;
    bool appearanceAnimated_ = false;

    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool presentedFullScreen_ = false;
    UIModalPresentationStyle modalPresentationStyle_ = UIModalPresentationStyle::FullScreen;
    UIModalTransitionStyle modalTransitionStyle_ = UIModalTransitionStyle::CoverVertical;
    // Where this controller's view was before a full-screen presentation covered it.
    std::weak_ptr<UIView> coveredSuperview_;
    std::size_t coveredIndex_ = 0;
    bool covered_ = false;
    std::weak_ptr<UIViewControllerTransitioningDelegate> transitioningDelegate_;
    // The container of the custom transition that presented this controller.
    std::shared_ptr<UIView> transitionContainer_;
    std::weak_ptr<UIView> homeSuperview_;
    std::size_t homeIndex_ = 0;

    std::weak_ptr<UIViewController> parent_;
    std::vector<std::shared_ptr<UIViewController>> children_;
};
