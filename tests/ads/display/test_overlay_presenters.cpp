/*
 * Drives overlay screens through being presented, given back and freed inside a simulated
 * full-screen world, once with a modal presenter and once with a transparent one. Screens are
 * created, presented, given back and released inside run blocks, and advance lets timed work
 * finish before the outcome is read. Two logs carry the evidence: heard lists the takeover events
 * in order, and the calls of a RecordingScreen list its own callbacks. Both are compared whole, so
 * an extra, missing or reordered entry fails, and a test that checks a later phase clears the log
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADOverlayPresenters.h"
#include "tests/ads/display/FullScreenWorld.h"

namespace adstest {
namespace {

using Log = std::vector<std::string>;

TEST(GADOverlayPresenterTest, AModalScreenHidesTheStatusBarForTheTakeoverAndGivesItBack) {
    FullScreenWorld w;
    std::shared_ptr<RecordingScreen> screen;
    // Weak pointers let the test see when the presenter and the intermission die without
    // prolonging their lives. They are filled inside the run block, while the screen still holds
    // both.
    std::weak_ptr<GADOverlayPresenting> presenter;
    std::weak_ptr<GADIntermission> intermission;
    int appeared = 0, dismissed = 0;
    w.run([&] {
        screen = std::make_shared<RecordingScreen>();
        screen->leavesOnForeground = false;
        screen->setSlot(w.slot);
        screen->setDismissalCompletion([&] { ++dismissed; });
        screen->presentFromViewControllerCompletion(w.root, [&] { ++appeared; });
        presenter = std::dynamic_pointer_cast<GADModalOverlayPresenter>(screen->presenter());
        intermission = screen->intermission();
        EXPECT_FALSE(screen->view()->isUserInteractionEnabled()) << "no touches while coming up";
        EXPECT_EQ(w.root->presentedViewController(), screen);
    });
    EXPECT_FALSE(presenter.expired()) << "a modal presenter is made when none was installed";
    EXPECT_TRUE(w.statusBarHidden());
    w.advance(1);
    EXPECT_EQ(appeared, 1);
    w.run([&] { EXPECT_TRUE(screen->view()->isUserInteractionEnabled()); });
    // Back from the background, the status bar that came back goes again.
    w.run([&] {
        // The bar is shown by hand before the app leaves, so the hidden bar expected after the
        // return can only come from hiding it a second time, not from the state left by the first
        // presentation.
        UIApplication::sharedApplication()->setStatusBarHidden(false);
        UIApplication::sharedApplication()->simulateEnterBackground();
    });
    w.advance(1);
    w.run([&] { UIApplication::sharedApplication()->simulateEnterForeground(); });
    w.advance(1);
    EXPECT_TRUE(w.statusBarHidden());
    EXPECT_EQ(w.root->presentedViewController(), screen) << "the modal presenter keeps its screen in the foreground";
    // The app goes to the background again and is not brought back, so the whole dismissal below
    // happens in that state.
    w.run([&] { UIApplication::sharedApplication()->simulateEnterBackground(); });
    w.advance(1);
    w.heard().clear();

    w.run([&] {
        // The first two events are expected within this same block, before the clock moves; only
        // "did dismiss" waits for the advance. The retain cycle is cleared at once too, so from
        // here the screen no longer keeps itself alive and the test's own pointer matters.
        screen->relinquishScreenWithCompletion(nullptr);
        EXPECT_EQ(w.heard(), (Log{"will dismiss", "full screen over"})) << "posted before the dismissal ends";
        EXPECT_EQ(screen->retainCycle(), nullptr);
    });
    w.advance(1);
    EXPECT_EQ(w.heard(), (Log{"will dismiss", "full screen over", "did dismiss"}));
    EXPECT_EQ(dismissed, 1);
    EXPECT_FALSE(w.statusBarHidden()) << "the intermission puts the host's status bar back";
    EXPECT_EQ(w.root->presentedViewController(), nullptr);
    // Taken while the screen is still alive. Once the last strong pointer goes, the screen, its
    // presenter and its intermission must all expire, which shows that no closure or cycle still
    // holds them.
    std::weak_ptr<RecordingScreen> weakScreen = screen;
    w.run([&] { screen.reset(); });
    EXPECT_TRUE(weakScreen.expired());
    EXPECT_TRUE(presenter.expired());
    EXPECT_TRUE(intermission.expired());
}

// Given back in the turn it is presented: the screen goes once it is up,
// and at no moment of its coming and going does it take a touch.
TEST(GADOverlayPresenterTest, AScreenGivenBackWhileItComesUpNeverTakesTouches) {
    FullScreenWorld w;
    std::shared_ptr<RecordingScreen> screen;
    int appeared = 0;
    w.run([&] {
        screen = std::make_shared<RecordingScreen>();
        screen->setSlot(w.slot);
        screen->presentFromViewControllerCompletion(w.root, [&] { ++appeared; });
        // Called in the same block as the presentation, with no advance in between, so the screen
        // is asked to leave before it has finished coming up.
        screen->relinquishScreenWithCompletion(nullptr);
    });
    bool touchable = false;
    // Forty steps of 0.05 cover two seconds. The flag latches, so a single sample with touches
    // enabled, on the way in or out, is enough to fail; one check at the end would miss it.
    for (int step = 0; step < 40; ++step) {
        w.advance(0.05);
        w.run([&] { touchable = touchable || screen->view()->isUserInteractionEnabled(); });
    }
    EXPECT_FALSE(touchable);
    EXPECT_EQ(appeared, 1) << "the caller's closure still runs";
    w.run([&] { EXPECT_EQ(w.root->presentedViewController(), nullptr); });
    // The log is not cleared in this test, so this is the full run: both takeover events still
    // come before the dismissal ones, although the screen was given back at once.
    EXPECT_EQ(w.heard(), (Log{"full screen", "will present", "will dismiss", "full screen over", "did dismiss"}));
    w.run([&] { screen.reset(); });
}

TEST(GADOverlayPresenterTest, ARootThatAlreadyPresentsRefusesTheScreenAndNothingStarts) {
    FullScreenWorld w;
    std::weak_ptr<RecordingScreen> weak;
    w.run([&] {
        // Presented without animation, so the root is already occupied when the screen asks for
        // it.
        w.root->presentViewController(std::make_shared<UIViewController>(), false);
        auto screen = std::make_shared<RecordingScreen>();
        screen->setSlot(w.slot);
        bool ran = false;
        screen->presentFromViewControllerCompletion(w.root, [&] { ran = true; });
        // A refusal drops the closure instead of calling it. Touches stay enabled as well, unlike
        // an accepted presentation, which turns them off first.
        EXPECT_FALSE(ran);
        EXPECT_TRUE(screen->view()->isUserInteractionEnabled());
        EXPECT_EQ(screen->retainCycle(), nullptr);
        EXPECT_EQ(screen->intermission(), nullptr);
        // The only strong pointer here is local to this block, so after it ends the screen can
        // live on only if something else kept hold of it.
        weak = screen;
    });
    w.advance(1);
    EXPECT_TRUE(weak.expired()) << "a refused screen does not keep itself";
    EXPECT_TRUE(w.heard().empty()) << "no takeover, and the refresh was never stopped";
    EXPECT_FALSE(w.statusBarHidden());
    w.run([&] { EXPECT_EQ(w.slot->intermission(), nullptr); });
}

TEST(GADOverlayPresenterTest, AModalDismissalOfAScreenThatIsNotOnTopStillRunsTheClosure) {
    FullScreenWorld w;
    w.run([&] {
        auto screen = std::make_shared<RecordingScreen>();
        auto presenter = std::make_shared<GADModalOverlayPresenter>();
        screen->setPresenter(presenter);
        EXPECT_TRUE(presenter->isReadyToPresent());
        EXPECT_EQ(presenter->presentationViewController(), screen);
        int ran = 0;
        // The screen was given a presenter but never presented, so there is nothing to take down.
        // The closure must still run, exactly once and before the call returns, or a caller
        // waiting on it would hang.
        presenter->dismissWithCompletionHandler([&] { ++ran; });
        EXPECT_EQ(ran, 1);
        // The test's own pointer keeps the presenter alive past its screen. Readiness depends on
        // the screen still existing, so it turns false here.
        screen.reset();
        EXPECT_FALSE(presenter->isReadyToPresent());
    });
}

// The transparent screen in portrait and in landscape (3), on systems
// before and from 8.
TEST(GADOverlayPresenterTest, ATransparentScreenSlidesInOverTheHostTurnedForItsSystemAndLetsTouchesThroughAroundIt) {
    struct Case {
        std::string system;
        UIInterfaceOrientation orientation;
        CGAffineTransform transform;
    };
    // Expected turn of the pivot view for each system and orientation. On 7.1 landscape needs a
    // quarter turn, to the right by plus 90 degrees and to the left by minus 90; on 8.1 the
    // transform stays the identity even in landscape.
    const std::vector<Case> cases = {
        {"7.1", UIInterfaceOrientation::Portrait, CGAffineTransformIdentity},
        {"7.1", UIInterfaceOrientation::LandscapeRight, CGAffineTransformMakeRotation(M_PI_2)},
        {"7.1", UIInterfaceOrientation::LandscapeLeft, CGAffineTransformMakeRotation(-M_PI_2)},
        {"8.1", UIInterfaceOrientation::Portrait, CGAffineTransformIdentity},
        {"8.1", UIInterfaceOrientation::LandscapeRight, CGAffineTransformIdentity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system + " in " + std::to_string(static_cast<int>(c.orientation)));
        // Each case gets a new world, so the event log and the committed animations start fresh.
        FullScreenWorld w(c.system, c.orientation);
        std::shared_ptr<RecordingScreen> screen;
        std::shared_ptr<GADTransparentOverlayPresenter> presenter;
        auto hostView = std::make_shared<UIView>();
        w.run([&] {
            hostView->setFrame(w.window->bounds());
            // Index 0 puts the host view behind everything else in the window, so it receives a
            // touch only when the views above let it through.
            w.window->insertSubviewAtIndex(hostView, 0);
            screen = std::make_shared<RecordingScreen>();
            screen->setSlot(w.slot);
            presenter = std::make_shared<GADTransparentOverlayPresenter>();
            screen->setPresenter(presenter);
            screen->presentFromViewControllerCompletion(w.root, nullptr);
            EXPECT_EQ(presenter->pivotView()->superview(), w.window);
            EXPECT_EQ(screen->view()->superview(), presenter->cropView());
            EXPECT_EQ(w.root->presentedViewController(), nullptr) << "not presented: put into the window";
            const CGAffineTransform t = presenter->pivotView()->transform();
            // For a rotation a is the cosine and b the sine: plus 90 degrees gives 0 and 1, minus
            // 90 gives 0 and -1, the identity 1 and 0. The tolerance is needed because the cosine
            // of M_PI_2 is not exactly zero.
            EXPECT_NEAR(t.a, c.transform.a, 1e-9);
            EXPECT_NEAR(t.b, c.transform.b, 1e-9);
            const auto animations = UIView::committedAnimations();
            // ASSERT leaves only this lambda, but that is enough to keep back() from being called
            // on an empty list.
            ASSERT_FALSE(animations.empty());
            // The literal is the float 0.4f widened to double; a plain 0.4 would fail this exact
            // comparison.
            EXPECT_EQ(animations.back().duration, 0.4000000059604645);
        });
        w.advance(1);
        w.run([&] {
            const CGRect applicationFrame = UIScreen::mainScreen()->applicationFrame();
            // The screen covers the application frame, centred where it is.
            const CGRect shown = screen->view()->convertRectToView(screen->view()->bounds(), nullptr);
            EXPECT_NEAR(CGRectGetMidX(shown), CGRectGetMidX(applicationFrame), 1e-6);
            EXPECT_NEAR(CGRectGetMidY(shown), CGRectGetMidY(applicationFrame), 1e-6);
            // The pivot's square reaches past the screen; there the host takes the touch.
            const CGRect pivot = presenter->pivotView()->frame();
            // A point on the screen's vertical centre line, one below the pivot's top edge or
            // below the window's top when the pivot starts above it: a pivot at -80 gives 1, one
            // at 20 gives 21.
            const CGPoint outside = CGPointMake(CGRectGetMidX(shown), std::max<CGFloat>(pivot.origin.y, 0) + 1);
            // Where the shown screen already covers that point there is no uncovered strip to
            // test, so the check is skipped for that case.
            if (!CGRectContainsPoint(shown, outside)) {
                ASSERT_TRUE(CGRectContainsPoint(pivot, outside));
                EXPECT_EQ(w.window->hitTestWithEvent(outside, nullptr), hostView);
            }
            const CGPoint inside = CGPointMake(CGRectGetMidX(shown), CGRectGetMidY(shown));
            EXPECT_EQ(w.window->hitTestWithEvent(inside, nullptr), screen->view());
        });
        EXPECT_EQ(screen->calls, (Log{"will appear", "orientation " + std::to_string(static_cast<int>(c.orientation)),
                                      "did appear"}));
        EXPECT_EQ(w.heard(), (Log{"full screen", "will present"}));
        EXPECT_FALSE(w.statusBarHidden()) << "the host stays as it is around the ad";
        screen->calls.clear();
        w.run([&] { screen->relinquishScreenWithCompletion(nullptr); });
        w.advance(1);
        w.run([&] {
            // By the end the screen has faded out, and both it and the pivot have left their
            // superviews, so nothing stays over the host.
            EXPECT_EQ(screen->view()->alpha(), 0);
            EXPECT_EQ(screen->view()->superview(), nullptr);
            EXPECT_EQ(presenter->pivotView()->superview(), nullptr);
        });
        EXPECT_EQ(screen->calls, (Log{"will disappear", "did disappear"}));
        EXPECT_EQ(w.heard(), (Log{"full screen", "will present", "will dismiss", "full screen over", "did dismiss"}));
        std::weak_ptr<RecordingScreen> weak = screen;
        w.run([&] {
            screen.reset();
            presenter.reset();
        });
        EXPECT_TRUE(weak.expired());
    }
}

TEST(GADOverlayPresenterTest, ATransparentScreenFollowsTheStatusBarAndLeavesWithItsBanner) {
    // System 7.1 is used because there a change of orientation shows up in the pivot's transform.
    FullScreenWorld w("7.1");
    std::shared_ptr<RecordingScreen> screen;
    std::shared_ptr<GADTransparentOverlayPresenter> presenter;
    w.run([&] {
        screen = std::make_shared<RecordingScreen>();
        screen->setSlot(w.slot);
        presenter = std::make_shared<GADTransparentOverlayPresenter>();
        screen->setPresenter(presenter);
        screen->presentFromViewControllerCompletion(w.root, nullptr);
    });
    w.advance(1);
    screen->calls.clear();
    w.run([&] {
        UIDeviceDriver::setStatusBarOrientation(w.host.device, UIInterfaceOrientation::LandscapeLeft);
    });
    w.advance(1);
    w.run([&] {
        const CGAffineTransform t = presenter->pivotView()->transform();
        // Landscape left is a turn of minus 90 degrees, whose sine is -1.
        EXPECT_NEAR(t.b, -1, 1e-9);
        EXPECT_EQ(UIView::committedAnimations().back().duration, 0.3);
    });
    // Turning sends the orientation alone; the appearance callbacks do not run again.
    EXPECT_EQ(screen->calls, (Log{"orientation 4"}));

    // Nested screens come up over the host's top-most controller.
    std::shared_ptr<UIViewController> sheet;
    w.run([&] {
        sheet = std::make_shared<UIViewController>();
        // The transparent screen sits in the window and is not itself presented by the root, so
        // the root is free to present the sheet on its behalf.
        screen->presentViewController(sheet, false);
    });
    EXPECT_EQ(w.root->presentedViewController(), sheet);
    w.run([&] { screen->dismissViewControllerAnimated(false); });
    w.advance(1);
    EXPECT_EQ(w.root->presentedViewController(), nullptr);

    w.heard().clear();
    w.run([&] {
        // Posted with an unrelated object as sender: the presenter must act only on its own slot,
        // or one banner leaving would close another's screen.
        NSNotificationCenter::defaultCenter().postNotificationName(GADSlot::kGADSlotDidLeaveWindowNotification,
                                                                   std::make_shared<NSObject>());
    });
    EXPECT_TRUE(w.heard().empty()) << "another slot's banner";
    w.run([&] { NSNotificationCenter::defaultCenter().postNotificationName(GADSlot::kGADSlotDidLeaveWindowNotification, w.slot); });
    w.advance(1);
    EXPECT_EQ(w.heard(), (Log{"will dismiss", "full screen over", "did dismiss"}));
    w.run([&] {
        EXPECT_EQ(presenter->pivotView()->superview(), nullptr);
        // A second notice from the right slot after the screen has gone must not start another
        // dismissal, so the log stays at its three entries.
        NSNotificationCenter::defaultCenter().postNotificationName(GADSlot::kGADSlotDidLeaveWindowNotification, w.slot);
    });
    w.advance(1);
    EXPECT_EQ(w.heard().size(), 3u) << "gone already: nothing more";
    w.run([&] {
        screen.reset();
        presenter.reset();
        sheet.reset();
    });
}

}  // namespace
}  // namespace adstest
