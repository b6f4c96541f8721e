#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UIView.h"

class GADViewController;
class UIViewController;

// How a full-screen controller of the library is put on the screen and taken
// off it. A presenter belongs to one controller (GADViewController's
// setPresenter links them: the controller holds the presenter, the presenter
// the controller weakly). Main thread.
class GADOverlayPresenting {
public:
    virtual ~GADOverlayPresenting() = default;
    virtual void presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& root,
                                                     std::function<void()> completion) = 0;
    // Where further screens are presented from while this one is up.
    virtual std::shared_ptr<UIViewController> presentationViewController() = 0;
    virtual void dismissWithCompletionHandler(std::function<void()> completion) = 0;
    // Drops what the presenter observes for its screen. The dismissal does
    // this itself; a screen that another's dismissal takes down asks for it,
    // since what the presenter observes is for the screen's time up only.
    virtual void removeObservers() = 0;
    virtual std::shared_ptr<GADViewController> presentedViewController() const = 0;
    virtual void setPresentedViewController(const std::shared_ptr<GADViewController>& controller) = 0;
    // Whether presentFromViewControllerCompletion may be called: the
    // controller is linked and alive.
    virtual bool isReadyToPresent() = 0;
};

// What both presenters keep of their controller: it weakly, and being ready
// exactly while it is alive.
class GADOverlayPresenterBase : public NSObject, public GADOverlayPresenting {
public:
    std::shared_ptr<GADViewController> presentedViewController() const override { return presented_.lock(); }
    void setPresentedViewController(const std::shared_ptr<GADViewController>& c) override { presented_ = c; }
    bool isReadyToPresent() override { return static_cast<bool>(presentedViewController()); }

private:
    std::weak_ptr<GADViewController> presented_;
};

// The default: a standard modal presentation over the host's root view
// controller, with the status bar hidden for the takeover (and again after a
// return to the foreground).
class GADModalOverlayPresenter : public GADOverlayPresenterBase {
public:
    ~GADModalOverlayPresenter() override;
    std::string className() const override { return "GADModalOverlayPresenter"; }

    void presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& root,
                                             std::function<void()> completion) override;
    std::shared_ptr<UIViewController> presentationViewController() override;
    void dismissWithCompletionHandler(std::function<void()> completion) override;
    void removeObservers() override;

    // A controller (or the container UIKit presents from in its place) that
    // already presents one refuses another: the presentation would never
    // come and the takeover never end.
    static bool rootIsPresenting(const std::shared_ptr<UIViewController>& root);
    void appDidEnterForeground();
    void hideStatusBar();

private:
    std::shared_ptr<NSObject> appForegroundObserver_;
    std::function<void()> dismissalAfterPresentation_;
};

// A view whose own area lets touches through to what lies beneath; its
// subviews stay touchable.
class GADUnclickableView : public UIView {
public:
    using UIView::UIView;
    std::string className() const override { return "GADUnclickableView"; }
    std::shared_ptr<UIView> hitTestWithEvent(CGPoint point, const std::shared_ptr<UIEvent>& event) override;
};

// Puts the controller's view straight into the host's window, above
// everything, on a clear background: the host stays visible around the ad.
// A square pivot view (side: the longer side of the portrait screen) carries
// the rotation of systems before 8; a crop view the size of the application
// frame holds the presented view. It slides in from the bottom edge as the
// person holds the device (0.4 s), follows the status bar's orientation,
// fades out (0.2 s), and gives the screen back when the slot's banner leaves
// its window. The presented controller hears its appearance calls around
// both.
class GADTransparentOverlayPresenter : public GADOverlayPresenterBase {
public:
    // The single-precision 0.4 widened.
    static constexpr double kPresentationSeconds = static_cast<double>(0.4f);
    static constexpr double kDismissalSeconds = 0.2;

    GADTransparentOverlayPresenter();
    ~GADTransparentOverlayPresenter() override;
    std::string className() const override { return "GADTransparentOverlayPresenter"; }

    void presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& root,
                                             std::function<void()> completion) override;
    // The host's top-most view controller.
    std::shared_ptr<UIViewController> presentationViewController() override;
    void dismissWithCompletionHandler(std::function<void()> completion) override;

    static CGRect frameWithSizeCenteredInFrame(CGSize size, CGRect frame);
    CGAffineTransform transformForOrientation(UIInterfaceOrientation orientation);
    CGRect pivotedApplicationFrameForOrientation(UIInterfaceOrientation orientation);
    virtual void composeTransparentInterstitialViewsForPresentation();
    virtual void updateTransparentInterstitialOrientation();
    void animateTransparentInterstitialPresentationWithCompletionHandler(std::function<void()> completion);
    void removeObservers() override;

    const std::shared_ptr<UIView>& pivotView() const { return pivotView_; }
    const std::shared_ptr<UIView>& cropView() const { return cropView_; }

private:
    std::shared_ptr<UIView> pivotView_;
    std::shared_ptr<UIView> cropView_;
    std::shared_ptr<NSObject> orientationChangeListener_;
    std::shared_ptr<NSObject> placementDisappearanceObserver_;
};
