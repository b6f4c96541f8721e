/*
 * Exercises custom view controller transitions on a simulated device: an animator that slides a
 * page, an optional percent-driven interaction, its cancellation, and view snapshots. The delegate
 * hands out the animator, the animator moves the page inside the transition's container and
 * reports the end to the context. Animator and traced controllers append to one shared log, whose
 * exact order the tests compare. Work on views goes through phone.run, and time moves through
 * sim.advance, so a test alternates between acting and waiting. The last fixture repeats a
 * presentation on system 6.1, where the delegate has no effect.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/Simulator.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIViewControllerTransitioning.h"
#include "platform/uikit/UIWindow.h"
#include "tests/platform/uikit/TracingController.h"

namespace {

using uikittest::Log;
using uikittest::TracingController;

// Slides the presented view up from below the container; a dismissal slides
// it back down. Both views go into the container, the page on top.
class SlideAnimator : public UIViewControllerAnimatedTransitioning {
public:
    explicit SlideAnimator(Log& log) : log_(log) {}
    // Keep this equal to the 2 passed to animateWithDuration below; the waits in the tests are
    // worked out from those two seconds.
    double transitionDuration(const std::shared_ptr<UIViewControllerContextTransitioning>&) override { return 2; }
    void animateTransition(const std::shared_ptr<UIViewControllerContextTransitioning>& context) override {
        auto container = context->containerView();
        auto from = context->viewControllerForKey(UITransitionContextFromViewControllerKey);
        auto to = context->viewControllerForKey(UITransitionContextToViewControllerKey);
        const bool presenting = context->isPresenting();
        auto page = presenting ? to->view() : from->view();
        // The view added last lies in front, so the page must come second. In a dismissal this
        // line also brings the presenting view back into the window, under the page that slides
        // away.
        container->addSubview(presenting ? from->view() : to->view());
        container->addSubview(page);
        const CGRect shown = container->bounds();
        // For a container of 320 by 568 this is (0, 568, 320, 568), which starts exactly where the
        // visible area ends.
        const CGRect below = CGRectOffset(shown, 0, shown.size.height);
        // The starting frame is set outside the animation block, so the block has a change to
        // animate: y goes from 568 to 0 for a presentation and from 0 to 568 for a dismissal.
        page->setFrame(presenting ? below : shown);
        log_.push_back(presenting ? "animate presentation" : "animate dismissal");
        // The frames and the page are captured by value because the blocks outlive this call. The
        // completion keeps the context alive but holds the animator as a bare this, so the
        // animator must still exist when the animation ends.
        UIView::animateWithDuration(
            2, [page, presenting, shown, below] { page->setFrame(presenting ? shown : below); },
            [this, context](bool finished) {
                // Finished and cancelled are separate facts: a cancelled interaction runs the
                // animation back to its start, and that still counts as finished.
                log_.push_back(std::string("animation ended, finished ") + (finished ? "yes" : "no") +
                               (context->transitionWasCancelled() ? ", cancelled" : ""));
                // This call ends the transition. The did-appear and did-disappear callbacks, the
                // caller's completion and animationEnded follow it in the log; passing false
                // undoes the presentation instead.
                context->completeTransition(!context->transitionWasCancelled());
            });
    }
    void animationEnded(bool completed) override { log_.push_back(std::string("ended ") + (completed ? "yes" : "no")); }

private:
    Log& log_;
};

// Gives out the same animator for both directions, since the animator reads the direction from the
// context.
class SlideDelegate : public UIViewControllerTransitioningDelegate {
public:
    SlideDelegate(Log& log, bool interactive) : animator(std::make_shared<SlideAnimator>(log)) {
        // Without this the pointer stays null, and the animator then runs on its own timing.
        if (interactive) interaction = std::make_shared<UIPercentDrivenInteractiveTransition>();
    }
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForPresentedController(
        const std::shared_ptr<UIViewController>&, const std::shared_ptr<UIViewController>&,
        const std::shared_ptr<UIViewController>&) override {
        return animator;
    }
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationControllerForDismissedController(
        const std::shared_ptr<UIViewController>&) override {
        return animator;
    }
    // There is no counterpart for dismissals here, so a dismissal is not interactive even when the
    // presentation was.
    std::shared_ptr<UIViewControllerInteractiveTransitioning> interactionControllerForPresentation(
        const std::shared_ptr<UIViewControllerAnimatedTransitioning>&) override {
        return interaction;
    }
    std::shared_ptr<SlideAnimator> animator;
    // Null unless asked for in the constructor. Public so that a test can update, finish or cancel
    // it directly, as a gesture handler would.
    std::shared_ptr<UIPercentDrivenInteractiveTransition> interaction;
};

DeviceFacts onSystem(const char* version) {
    DeviceFacts facts;
    facts.systemVersion = version;
    return facts;
}

// Starts with root on screen, page loaded but not presented, and an empty log.
class Transitions : public ::testing::Test {
protected:
    explicit Transitions(const char* system = "7.0") : phone(sim.addDevice(onSystem(system))) {
        phone.run([&] {
            window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
            root = std::make_shared<TracingController>("root", log);
            window->setRootViewController(root);
            window->makeKeyAndVisible();
            page = std::make_shared<TracingController>("page", log);
            // Loads the page's view now, so that its loading entries are cleared below and stay
            // out of the logs the tests compare.
            page->view();
        });
        sim.runUntilIdle();
        log.clear();
    }
    // The page goes up with the delegate's animator, its completion logged.
    void present(const std::shared_ptr<SlideDelegate>& delegate) {
        phone.run([&] {
            page->setTransitioningDelegate(delegate);
            root->presentViewController(page, true, [this] { log.push_back("presented"); });
        });
    }
    CGFloat pageY() {
        CGFloat y = 0;
        phone.run([&] { y = page->view()->frame().origin.y; });
        return y;
    }
    // Both conditions matter: during a transition root's view has the right window but sits in the
    // container, so the superview check tells whether it was put back directly under the window.
    bool rootInWindow() {
        bool in = false;
        phone.run([&] { in = root->view()->window() == window && root->view()->superview() == window; });
        return in;
    }

    // Must be declared before phone, which the constructor binds to a device created by this
    // simulator.
    Simulator sim;
    Device& phone;
    Log log;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<TracingController> root, page;
};

TEST_F(Transitions, APercentDrivenPresentationFollowsItsProgressClampedAndFinishesOverTheRestOfTheDuration) {
    auto delegate = std::make_shared<SlideDelegate>(log, true);
    present(delegate);
    EXPECT_EQ(log, (Log{"root.willDisappear", "page.willAppear", "animate presentation"}));
    EXPECT_EQ(pageY(), 568) << "the animations wait for the progress";
    struct Step {
        double progress;
        CGFloat y;
    };
    // The expected y is 568 times one minus the clamped progress: 0.25 gives 426, -0.5 counts as 0
    // and gives 568, 2 counts as 1 and gives 0. The 0.5 step comes last because it decides how
    // much time the finish below has left.
    for (const Step& s : {Step{0.25, 426}, Step{-0.5, 568}, Step{2, 0}, Step{0.5, 284}}) {
        phone.run([&] { delegate->interaction->updateInteractiveTransition(s.progress); });
        EXPECT_EQ(pageY(), s.y) << s.progress;
        phone.run([&] { EXPECT_EQ(delegate->interaction->percentComplete(), std::min(std::max(s.progress, 0.0), 1.0)); });
    }
    phone.run([&] {
        EXPECT_TRUE(page->isBeingPresented());
        EXPECT_EQ(root->presentedViewController(), page);
        delegate->interaction->finishInteractiveTransition();
    });
    // The frame reads its final value as soon as the interaction is finished, although the
    // completion is still a second away.
    EXPECT_EQ(pageY(), 0);
    // Half of two seconds remains, so 0.9 stops just short of the end and the further 0.2 passes
    // it.
    sim.advance(0.9);
    EXPECT_EQ(log.size(), 3u) << "half the progress was left: one second of two";
    sim.advance(0.2);
    EXPECT_EQ(log, (Log{"root.willDisappear", "page.willAppear", "animate presentation", "animation ended, finished yes",
                        "root.didDisappear", "page.didAppear", "presented", "ended yes"}));
    EXPECT_FALSE(rootInWindow()) << "a full-screen presentation takes the presenting view off the screen";
    phone.run([&] {
        EXPECT_FALSE(page->isBeingPresented());
        EXPECT_EQ(page->view()->window(), window);
        // Once done, the interaction has nothing to drive.
        delegate->interaction->updateInteractiveTransition(0.1);
        EXPECT_EQ(page->view()->frame().origin.y, 0);
    });

    // The dismissal runs the animator alone, and puts the presenting view back.
    log.clear();
    phone.run([&] {
        page->dismissViewControllerAnimated(true, [this] { log.push_back("dismissed"); });
        EXPECT_EQ(root->view()->window(), window) << "back on screen, in the container while it moves";
    });
    sim.advance(2.1);
    EXPECT_EQ(log, (Log{"page.willDisappear", "root.willAppear", "animate dismissal", "animation ended, finished yes",
                        "page.didDisappear", "root.didAppear", "dismissed", "ended yes"}));
    EXPECT_TRUE(rootInWindow());
    phone.run([&] {
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(page->view()->window(), nullptr);
        EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<UIView>>{root->view()})) << "the container went";
    });
}

TEST_F(Transitions, ACancelRunsBackOverTheProgressMadeAndUndoesThePresentation) {
    auto delegate = std::make_shared<SlideDelegate>(log, true);
    present(delegate);
    phone.run([&] {
        delegate->interaction->updateInteractiveTransition(0.25);
        delegate->interaction->cancelInteractiveTransition();
    });
    // As with a finish, the frame reports its destination at once, here the starting position
    // below the screen.
    EXPECT_EQ(pageY(), 568);
    // Going back over 0.25 of two seconds takes 0.5, which lies between 0.4 and the total of 0.6.
    sim.advance(0.4);
    EXPECT_EQ(log.size(), 3u) << "a quarter of two seconds";
    sim.advance(0.2);
    // The page had only been told it will appear, yet it gets both disappear callbacks, and root
    // gets both appear callbacks to balance its willDisappear.
    EXPECT_EQ(log, (Log{"root.willDisappear", "page.willAppear", "animate presentation",
                        "animation ended, finished yes, cancelled", "page.willDisappear", "page.didDisappear",
                        "root.willAppear", "root.didAppear", "ended no"}))
        << "the presentation's completion never runs";
    EXPECT_TRUE(rootInWindow());
    phone.run([&] {
        EXPECT_EQ(root->presentedViewController(), nullptr);
        EXPECT_EQ(page->presentingViewController(), nullptr);
        EXPECT_FALSE(page->isBeingPresented());
        EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<UIView>>{root->view()}));
    });
    // The same page can go up again, this time without interaction.
    log.clear();
    present(std::make_shared<SlideDelegate>(log, false));
    EXPECT_EQ(pageY(), 0) << "plain animations show their end at once";
    sim.advance(2.1);
    EXPECT_EQ(log.back(), "ended yes");
    phone.run([&] { EXPECT_EQ(root->presentedViewController(), page); });
}

TEST_F(Transitions, ASnapshotIsANewPictureOfTheViewTheSizeOfItsBounds) {
    phone.run([&] {
        auto view = std::make_shared<UIView>(CGRectMake(10, 518, 320, 50));
        view->setBackgroundColor(UIColor::redColor());
        root->view()->addSubview(view);
        auto snapshot = std::dynamic_pointer_cast<UIImageView>(view->snapshotViewAfterScreenUpdates(true));
        // A failed assertion returns from this lambda, which keeps the lines below from
        // dereferencing a null snapshot.
        ASSERT_TRUE(snapshot);
        // The view sits at (10, 518), but its snapshot starts at the origin and takes over just
        // the size.
        EXPECT_EQ(snapshot->frame(), CGRectMake(0, 0, 320, 50));
        EXPECT_EQ(snapshot->superview(), nullptr);
        ASSERT_TRUE(snapshot->image());
        EXPECT_EQ(snapshot->image()->size(), CGSizeMake(320, 50));
        EXPECT_EQ(view->subviews().size(), 0u);
    });
}

// Same setup on system 6.1, to check what is absent there.
class TransitionsBeforeSeven : public Transitions {
protected:
    TransitionsBeforeSeven() : Transitions("6.1") {}
};

TEST_F(TransitionsBeforeSeven, NoTransitioningDelegateAndNoSnapshotExist) {
    auto delegate = std::make_shared<SlideDelegate>(log, true);
    present(delegate);
    phone.run([&] {
        // present() did set a delegate, so reading null shows that the setter had no effect.
        EXPECT_EQ(page->transitioningDelegate(), nullptr);
        EXPECT_EQ(root->view()->snapshotViewAfterScreenUpdates(false), nullptr);
    });
    sim.advance(1);
    // No animator entries appear, yet the callbacks and the completion arrive: the built-in
    // transition ran and was over within the second.
    EXPECT_EQ(log, (Log{"root.willDisappear", "page.willAppear", "root.didDisappear", "page.didAppear", "presented"}));
}

}  // namespace
