/*
 * Checks the life of view controllers on a simulated device: when a view is loaded, when
 * appearance callbacks arrive, and how modal presentation and the navigation stack change the
 * window's views. Traced controllers write their callbacks to the fixture's log, and the tests
 * compare its whole content, so both order and absence of calls count. Actions run inside
 * phone.run; what must wait for an animation or a later turn is checked after sim.advance or
 * sim.runUntilIdle. Refused operations are told apart by how they fail, with an exception or with
 * a recorded warning.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSError.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "tests/platform/uikit/TracingController.h"

namespace {

using uikittest::Log;
using uikittest::TracingController;

// Gives the tests a default device and an empty log; window and root stay null until showRoot or
// the test itself fills them.
class UIViewControllerTest : public ::testing::Test {
protected:
    Simulator sim;
    // Uses sim in its initializer, so it has to be declared after it.
    Device& phone = sim.addDevice();
    Log log;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<TracingController> root;

    // A window showing `root`, as a launched application has.
    void showRoot() {
        phone.run([&] {
            window = std::make_shared<UIWindow>();
            root = std::make_shared<TracingController>("root", log);
            window->setRootViewController(root);
            window->makeKeyAndVisible();
        });
        // Drops root's own loading and appearance entries, so that a test's log starts with what
        // the test does.
        log.clear();
    }
};

TEST_F(UIViewControllerTest, TheViewLoadsOnceOnFirstUseFromItsInterfaceFile) {
    phone.run([&] {
        std::shared_ptr<UIView> fromNib;
        // The loader has to hand the view to the owner itself through setView. It logs "nib" to
        // show that it runs inside loadView and before viewDidLoad.
        NSBundle::mainBundle().registerInterface("Screen", [&](const std::shared_ptr<NSObject>& owner) {
            log.push_back("nib");
            fromNib = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
            std::dynamic_pointer_cast<UIViewController>(owner)->setView(fromNib);
            return Array{Value(fromNib)};
        });
        auto vc = std::make_shared<TracingController>("vc", log, "Screen");
        // Asked before view() is called, because view() would load the view and hide a premature
        // load.
        EXPECT_FALSE(vc->isViewLoaded());
        EXPECT_TRUE(log.empty()) << "nothing loads before the view is asked for";
        auto v = vc->view();
        EXPECT_EQ(v, fromNib);
        // A second request returns the same object, and the log below still holds a single
        // loadView.
        EXPECT_EQ(vc->view(), v);
        EXPECT_EQ(log, (Log{"vc.loadView", "nib", "vc.viewDidLoad"}));
        EXPECT_EQ(v->nextResponder(), vc);

        auto plain = std::make_shared<UIViewController>();
        // With no interface file the view gets the screen less the 20 points at its top: 20 + 548
        // = 568.
        EXPECT_EQ(plain->view()->frame(), CGRectMake(0, 20, 320, 548)) << "the application frame";

        // An interface file that does not set the view is an error, as is a missing one.
        NSBundle::mainBundle().registerInterface("Broken", [](const std::shared_ptr<NSObject>&) { return Array{}; });
        EXPECT_THROW(std::make_shared<UIViewController>("Broken")->view(), NSException);
        EXPECT_THROW(std::make_shared<UIViewController>("Missing")->view(), NSException);
    });
}

TEST_F(UIViewControllerTest, TheRootAppearsWhenItsWindowIsShown) {
    phone.run([&] {
        window = std::make_shared<UIWindow>();
        root = std::make_shared<TracingController>("root", log);
        window->setRootViewController(root);
        // Setting the root controller loads its view, but the appearance callbacks wait until the
        // window becomes visible.
        EXPECT_EQ(log, (Log{"root.loadView", "root.viewDidLoad"}));
        window->makeKeyAndVisible();
        EXPECT_EQ(log, (Log{"root.loadView", "root.viewDidLoad", "root.willAppear", "root.didAppear"}));
        EXPECT_EQ(root->view()->window(), window);
        EXPECT_EQ(root->view()->frame(), CGRectMake(0, 20, 320, 548));
        EXPECT_TRUE(window->isKeyWindow());
        EXPECT_EQ(UIApplication::sharedApplication()->keyWindow(), window);
        EXPECT_EQ(UIApplication::sharedApplication()->windows(), (std::vector<std::shared_ptr<UIWindow>>{window}));
    });
}

TEST_F(UIViewControllerTest, AnimatedModalPresentationAndDismissalCompleteAfterTheTransition) {
    showRoot();
    auto modal = std::make_shared<TracingController>("modal", log);
    // The completions write to these by reference and run during a later sim.advance, so the flags
    // must live outside the phone.run blocks.
    bool presented = false, dismissed = false;
    phone.run([&] {
        root->presentViewController(modal, true, [&] { presented = true; });
        EXPECT_EQ(root->presentedViewController(), modal);
        EXPECT_EQ(modal->presentingViewController(), root);
        // The modal view is in the window from the start of the animation, while root's view
        // leaves it at the end.
        EXPECT_EQ(modal->view()->window(), window);
    });
    EXPECT_EQ(log, (Log{"modal.loadView", "modal.viewDidLoad", "root.willDisappear", "modal.willAppear"}));
    // Half a duration must not complete the transition; the full one added next brings the total
    // to one and a half, safely past the end.
    sim.advance(UIKitTransitionDuration / 2);
    EXPECT_FALSE(presented);
    sim.advance(UIKitTransitionDuration);
    EXPECT_TRUE(presented);
    EXPECT_EQ(log, (Log{"modal.loadView", "modal.viewDidLoad", "root.willDisappear", "modal.willAppear",
                        "root.didDisappear", "modal.didAppear"}));
    EXPECT_EQ(root->view()->window(), nullptr) << "a full-screen presentation covers the presenting view";

    log.clear();
    phone.run([&] {
        // The presented controller dismisses itself through its presenter.
        modal->dismissViewControllerAnimated(true, [&] { dismissed = true; });
        // The presenting view returns as the dismissal begins, so that there is something to see
        // behind the modal view.
        EXPECT_EQ(root->view()->window(), window);
        EXPECT_EQ(root->presentedViewController(), modal) << "until the dismissal is over";
    });
    EXPECT_EQ(log, (Log{"modal.willDisappear", "root.willAppear"}));
    sim.advance(UIKitTransitionDuration / 2);
    EXPECT_FALSE(dismissed);
    sim.advance(UIKitTransitionDuration);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(log, (Log{"modal.willDisappear", "root.willAppear", "modal.didDisappear", "root.didAppear"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(modal->presentingViewController(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
    // Nothing else is left in the window, so whatever the transition had placed there is gone as
    // well.
    EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<UIView>>{root->view()}));
}

TEST_F(UIViewControllerTest, PresentationsOverlappingARunningOneAreRefused) {
    showRoot();
    auto first = std::make_shared<TracingController>("first", log);
    auto second = std::make_shared<TracingController>("second", log);
    // Shared by three calls: the refused presentation and the two dismissals. The final count of 1
    // shows that a refused call drops its completion instead of running it.
    int completions = 0;
    phone.run([&] {
        root->presentModalViewController(first, false);
        EXPECT_EQ(root->modalViewController(), first);
        // Refused because root already presents first. The call returns normally, leaves second
        // untouched and records a warning.
        root->presentViewController(second, false, [&] { ++completions; });
        EXPECT_EQ(root->presentedViewController(), first);
        EXPECT_EQ(second->presentingViewController(), nullptr);
        // A null controller throws, unlike the overlapping presentation above, which is merely
        // refused.
        EXPECT_THROW(root->presentViewController(nullptr, false), NSException);
        // Presenting an active controller again is a programming error.
        auto other = std::make_shared<UIViewController>();
        EXPECT_THROW(other->presentViewController(first, false), NSException);

        // A dismissal while one is still animating is refused too.
        root->dismissViewControllerAnimated(true, [&] { ++completions; });
        root->dismissViewControllerAnimated(true, [&] { ++completions; });
    });
    sim.advance(1);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    phone.run([&] {
        auto w = UIApplication::warnings();
        // One warning comes from presenting second and one from the repeated dismissal; the two
        // calls that threw add none. The size is asserted first because the lines below index the
        // list.
        ASSERT_EQ(w.size(), 2u);
        EXPECT_NE(w[0].find("which is already presenting"), std::string::npos) << w[0];
        EXPECT_NE(w[1].find("while a presentation or dismiss is in progress"), std::string::npos) << w[1];
    });
}

TEST_F(UIViewControllerTest, UnanimatedTransitionsHappenAtOnceAndCompleteOnTheNextTurn) {
    showRoot();
    auto modal = std::make_shared<TracingController>("modal", log);
    bool done = false;
    phone.run([&] {
        root->presentViewController(modal, false, [&] { done = true; });
        // The callbacks have already run inside the presenting call, while the completion is left
        // for the run loop.
        EXPECT_TRUE(modal->isAppeared());
        EXPECT_FALSE(done);
    });
    sim.runUntilIdle();
    EXPECT_TRUE(done);
    // Reset, or the value from the presentation would satisfy the check after the dismissal.
    done = false;
    phone.run([&] {
        root->dismissViewControllerAnimated(false, [&] { done = true; });
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_TRUE(root->isAppeared());
    });
    sim.runUntilIdle();
    EXPECT_TRUE(done);
}

TEST_F(UIViewControllerTest, NavigationStackShowsItsTopAndPresentsFromTheContainer) {
    showRoot();
    auto first = std::make_shared<TracingController>("first", log);
    auto second = std::make_shared<TracingController>("second", log);
    std::shared_ptr<UINavigationController> nav;
    phone.run([&] {
        nav = UINavigationController::createWithRootViewController(first);
        // Styling the bar must not load a child's view, which the empty log on the next line
        // confirms.
        nav->navigationBar()->setBarStyle(UIBarStyle::Black);
        EXPECT_TRUE(log.empty()) << "a navigation controller off screen loads nothing";
        EXPECT_EQ(first->navigationController(), nav);
        EXPECT_EQ(first->parentViewController(), nav);
        root->presentViewController(nav, false);
    });
    // Without animation all four appearance callbacks come in one go, and the container passes
    // them on to its top controller, first.
    EXPECT_EQ(log, (Log{"first.loadView", "first.viewDidLoad", "root.willDisappear", "first.willAppear",
                        "root.didDisappear", "first.didAppear"}));
    log.clear();
    phone.run([&] {
        nav->pushViewController(second, true);
        EXPECT_EQ(nav->topViewController(), second);
        EXPECT_EQ(nav->viewControllers().size(), 2u);
        // A controller may be on the stack once, and pushing it again throws.
        EXPECT_THROW(nav->pushViewController(second, false), NSException);
    });
    sim.advance(1);
    // The pushed view is loaded during the push, after first has been told that it will disappear.
    EXPECT_EQ(log, (Log{"first.willDisappear", "second.loadView", "second.viewDidLoad", "second.willAppear",
                        "first.didDisappear", "second.didAppear"}));
    EXPECT_EQ(second->view()->window(), window);
    EXPECT_EQ(first->view()->superview(), nullptr);
    // Nobody presented second directly; the answer comes from its container nav, which root
    // presented.
    EXPECT_EQ(second->presentingViewController(), root);

    log.clear();
    phone.run([&] {
        EXPECT_EQ(nav->popViewControllerAnimated(false), second);
        EXPECT_EQ(second->parentViewController(), nullptr);
        // Popping the last controller is not an error: it returns null and adds nothing to the
        // log.
        EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr) << "the root stays";
        // A child that dismisses takes its presented container away.
        first->dismissModalViewControllerAnimated(false);
        EXPECT_EQ(root->presentedViewController(), nullptr);
    });
    // The first four entries belong to the pop of second, the last four to the dismissal of nav,
    // in which first again stands in for its container.
    EXPECT_EQ(log, (Log{"second.willDisappear", "first.willAppear", "second.didDisappear", "first.didAppear",
                        "first.willDisappear", "root.willAppear", "first.didDisappear", "root.didAppear"}));
}

}  // namespace
