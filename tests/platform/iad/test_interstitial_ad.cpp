/*
 * Checks the full-screen ad on a simulated device, from loading through showing and tapping to
 * unloading. Two ways of showing are covered: below system 7 the framework presents a screen of
 * its own with a close control, and from 7 the ad is drawn into a view the caller supplies. Tests
 * act inside run, then advance the clock or drain the queue, since most delegate calls are heard
 * on a later turn. ADDriver stands in for the network and the user, and the transcript shows what
 * the delegate heard, in order.
 */
#include <gtest/gtest.h>

#include "platform/iad/ADError.h"
#include "platform/iad/ADFullScreen.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "tests/platform/iad/ADFrameworkWorld.h"

namespace {

using Idiom = UIUserInterfaceIdiom;

// Keeps an ad together with its delegate. The ad holds the delegate only weakly, so this strong
// pointer is what keeps it listening; dropping the struct early would silence the ad.
struct Made {
    std::shared_ptr<ADInterstitialAd> ad;
    std::shared_ptr<AnsweringInterstitialDelegate> delegate = std::make_shared<AnsweringInterstitialDelegate>();
    std::string label;
};

// Makes an ad, waits out the default latency and clears the transcript, so later expectations list
// only what follows the load. It does not check that the load succeeded: on a phone below system 7
// the ad comes back failed, and one test relies on that.
Made loadedInterstitial(ADFrameworkWorld& w) {
    Made m;
    w.run([&] {
        m.ad = ADInterstitialAd::create();
        m.ad->setDelegate(m.delegate);
        m.label = ADDriver::label(m.ad);
    });
    w.sim.advance(0.5);
    ADDriver::clearTranscript(w.device);
    return m;
}

// Only a phone below system 7 is refused; pads load from 4.3 on. The refusal is no quicker than a
// fill: with a latency of 1.0 nothing is heard at 0.9 seconds in either case, and the outcome
// comes with the last 0.1.
TEST(ADInterstitialAdTest, PhonesBelowSevenGetNoneAndOtherDevicesLoadAfterTheLatency) {
    struct Case {
        const char* system;
        Idiom idiom;
        bool loads;
    };
    const Case cases[] = {
        {"4.3", Idiom::Phone, false}, {"6.1", Idiom::Phone, false}, {"4.3", Idiom::Pad, true},
        {"6.1", Idiom::Pad, true},    {"7.0", Idiom::Phone, true},  {"8.1", Idiom::Pad, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + (c.idiom == Idiom::Pad ? " pad" : " phone"));
        ADFrameworkWorld w(adFrameworkFacts(c.system, c.idiom));
        ADDriver::setLatency(w.device, 1.0);
        auto delegate = std::make_shared<AnsweringInterstitialDelegate>();
        std::shared_ptr<ADInterstitialAd> ad;
        w.run([&] {
            ad = ADInterstitialAd::create();
            ad->setDelegate(delegate);
        });
        w.sim.advance(0.9);
        EXPECT_TRUE(w.transcript().empty());
        w.sim.advance(0.1);
        const std::string a = ADDriver::label(ad);
        EXPECT_EQ(ad->isLoaded(), c.loads);
        if (c.loads) {
            EXPECT_EQ(w.transcript(), (std::vector<std::string>{a + " interstitialAdWillLoad", a + " interstitialAdDidLoad"}));
        } else {
            // A refused load gives the error alone, with no will-load call before it.
            EXPECT_EQ(w.transcript(), std::vector<std::string>{a + " interstitialAdDidFailWithError"});
            ASSERT_EQ(delegate->errors.size(), 1u);
            EXPECT_EQ(delegate->errors[0].domain, ADErrorDomain);
            EXPECT_EQ(delegate->errors[0].code, ADErrorConfigurationError);
        }
    }
}

TEST(ADInterstitialAdTest, QueuedOutcomesFailOrHoldALoadAndTheDriverEndsAHeldOne) {
    ADFrameworkWorld w(adFrameworkFacts("7.0", Idiom::Phone));
    // The hold is queued first, so it goes to the ad made first, and the failure goes to the
    // second.
    ADDriver::queueLoadOutcomes(w.device, ADLoadOutcome::hold());
    ADDriver::queueLoadOutcomes(w.device, ADLoadOutcome::fail(NSError::make(ADErrorDomain, ADErrorInventoryUnavailable)));
    auto delegate = std::make_shared<AnsweringInterstitialDelegate>();
    std::shared_ptr<ADInterstitialAd> held, failed;
    w.run([&] {
        held = ADInterstitialAd::create();
        held->setDelegate(delegate);
        failed = ADInterstitialAd::create();
        failed->setDelegate(delegate);
    });
    w.sim.advance(5);
    // The five seconds end only the failed load. The held ad shares the same delegate, so a line
    // from it would show up here.
    EXPECT_EQ(w.transcript(), std::vector<std::string>{ADDriver::label(failed) + " interstitialAdDidFailWithError"});
    EXPECT_FALSE(held->isLoaded());
    // Filling ends the held load after the usual latency. The later failure then takes the ad away
    // again, so being loaded is not a final state.
    w.run([&] { ADDriver::fillInterstitial(held); });
    w.sim.advance(0.5);
    EXPECT_TRUE(held->isLoaded());
    w.run([&] { ADDriver::failInterstitial(held, NSError::make(ADErrorDomain, ADErrorServerFailure)); });
    w.sim.advance(0.5);
    EXPECT_FALSE(held->isLoaded());
    // The delegate is shared and already has the other ad's inventory error, so the last entry is
    // the one that belongs to this failure.
    EXPECT_EQ(delegate->errors.back().code, ADErrorServerFailure);
}

TEST(ADInterstitialAdTest, BelowSevenTheFrameworkPresentsItsOwnScreenWhoseCloseControlFinishesTheAction) {
    // Has to be a pad, because on a phone this system would refuse the load and leave nothing to
    // present.
    ADFrameworkWorld w(adFrameworkFacts("6.1", Idiom::Pad));
    Made m = loadedInterstitial(w);
    w.run([&] {
        // Both refused calls must leave the ad unused, since the presentation right after them has
        // to work.
        EXPECT_FALSE(m.ad->presentInView(w.root->view())) << "drawing into a view comes with 7.0";
        EXPECT_FALSE(ADDriver::closeInterstitial(m.ad)) << "not shown";
        m.ad->presentFromViewController(w.root);
    });
    // The presented controller can be read right after the call. The cast proves that it is the
    // framework's own screen and gives access to its close button.
    auto screen = std::dynamic_pointer_cast<ADInterstitialViewController>(w.root->presentedViewController());
    ASSERT_TRUE(screen);
    EXPECT_TRUE(m.ad->wasPresented());
    w.sim.runUntilIdle();
    // Gives the presentation time to finish before the close button and the final frame are
    // checked.
    w.sim.advance(1);
    ASSERT_TRUE(screen->closeButton());
    EXPECT_TRUE(screen->closeButton()->isDescendantOfView(screen->view().get()));
    EXPECT_EQ(screen->view()->frame(), w.window->bounds());
    w.run([&] { m.ad->presentFromViewController(w.root); });
    EXPECT_EQ(w.root->presentedViewController(), screen) << "an ad is shown once";

    // Closing takes effect in steps: the call succeeds at once, but the delegate hears of the
    // finished action only when the dismissal is over, here within one second.
    w.run([&] { EXPECT_TRUE(ADDriver::closeInterstitial(m.ad)); });
    EXPECT_TRUE(w.transcript().empty()) << "heard once the screen is gone";
    w.sim.advance(1);
    EXPECT_FALSE(w.root->presentedViewController());
    EXPECT_EQ(w.transcript(), std::vector<std::string>{m.label + " interstitialAdActionDidFinish"});
    // Closing uses the ad up. It is no longer loaded, and a second close finds nothing to act on.
    EXPECT_FALSE(m.ad->isLoaded());
    w.run([&] { EXPECT_FALSE(ADDriver::closeInterstitial(m.ad)); });
}

TEST(ADInterstitialAdTest, FromSevenTheAdIsDrawnInTheGivenViewOnlyOnceLoaded) {
    ADFrameworkWorld w(adFrameworkFacts("7.0", Idiom::Phone));
    std::shared_ptr<ADInterstitialAd> early;
    w.run([&] {
        early = ADInterstitialAd::create();
        // This ad was made in the same turn, so its load cannot have ended. The refusal comes from
        // the missing ad and not from the system, which does allow drawing into a view.
        EXPECT_FALSE(early->presentInView(w.root->view())) << "nothing loaded";
    });
    Made m = loadedInterstitial(w);
    auto container = std::make_shared<UIView>(CGRectMake(0, 0, 320, 568));
    w.run([&] {
        w.root->view()->addSubview(container);
        // From 7.0 this call does nothing, and it must not use up the one showing either: the
        // drawing into the container two lines below still succeeds.
        m.ad->presentFromViewController(w.root);
        EXPECT_FALSE(w.root->presentedViewController()) << "self-presentation ends with 7.0";
        EXPECT_TRUE(m.ad->presentInView(container));
        EXPECT_FALSE(m.ad->presentInView(container)) << "an ad is shown once";
        EXPECT_FALSE(ADDriver::closeInterstitial(m.ad)) << "no close control of the framework's";
    });
    ASSERT_TRUE(m.ad->contentView());
    EXPECT_EQ(m.ad->contentView()->superview(), container);
    // The refused second call must not have added another content view.
    EXPECT_EQ(container->subviews().size(), 1u);
    EXPECT_EQ(m.ad->contentView()->frame(), container->bounds());
    // Turns the container from 320x568 to 568x320. The ad's view has to take the new size without
    // being presented again.
    w.run([&] { container->setFrame(CGRectMake(0, 0, 568, 320)); });
    EXPECT_EQ(m.ad->contentView()->frame().size, CGSizeMake(568, 320)) << "it follows its container";
    EXPECT_TRUE(w.transcript().empty());
}

// The three rows put the ad in each state it can be unloaded from. In all of them the driver's
// first unload succeeds, the second finds nothing loaded, and the delegate hears of it exactly
// once.
TEST(ADInterstitialAdTest, AnUnloadTakesTheAdOffTheScreenAndIsHeardOnTheNextTurn) {
    struct Case {
        const char* name;
        const char* system;
        Idiom idiom;
        int shown;  // 0 not shown, 1 drawn in a view, 2 presented by the framework
    };
    const Case cases[] = {
        {"loaded, never shown", "7.0", Idiom::Phone, 0},
        {"drawn in a view", "7.0", Idiom::Phone, 1},
        {"presented by the framework", "6.1", Idiom::Pad, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ADFrameworkWorld w(adFrameworkFacts(c.system, c.idiom));
        Made m = loadedInterstitial(w);
        w.run([&] {
            if (c.shown == 1) m.ad->presentInView(w.root->view());
            if (c.shown == 2) m.ad->presentFromViewController(w.root);
        });
        // Lets the framework's presentation finish in the last row before the ad is taken away.
        w.sim.advance(1);
        w.run([&] {
            EXPECT_TRUE(ADDriver::unloadInterstitial(m.ad));
            EXPECT_FALSE(ADDriver::unloadInterstitial(m.ad)) << "nothing loaded any more";
        });
        // Between the unload and the next turn the ad is already unloaded and its content view is
        // out of the view tree, but the delegate has not been told. Its call, and the removal of a
        // presented screen, are checked after the queue has run.
        EXPECT_TRUE(w.transcript().empty());
        EXPECT_FALSE(m.ad->isLoaded());
        EXPECT_FALSE(m.ad->contentView());
        EXPECT_TRUE(w.root->view()->subviews().empty());
        w.sim.runUntilIdle();
        EXPECT_FALSE(w.root->presentedViewController());
        EXPECT_EQ(w.transcript(), std::vector<std::string>{m.label + " interstitialAdDidUnload"});
    }
}

// A tap counts only when the ad is shown and its view is in a window. The first action runs to its
// end; the second is cut off by an unload, and then the delegate hears of the unload but gets no
// did-finish call.
TEST(ADInterstitialAdTest, ActionsOnAShownAdAskTheDelegateAndAnUnloadEndsOneSilently) {
    ADFrameworkWorld w(adFrameworkFacts("7.0", Idiom::Pad));
    Made m = loadedInterstitial(w);
    w.run([&] { EXPECT_FALSE(ADDriver::tapInterstitial(m.ad, false)) << "not shown"; });
    auto container = std::make_shared<UIView>(CGRectMake(0, 0, 768, 1024));
    w.run([&] {
        // The container is not in the tree yet. The ad can be drawn into it all the same, but
        // takes no tap until the container is added below.
        m.ad->presentInView(container);
        EXPECT_FALSE(ADDriver::tapInterstitial(m.ad, false)) << "its view is in no window";
        w.root->view()->addSubview(container);
        EXPECT_TRUE(ADDriver::tapInterstitial(m.ad, false));
        EXPECT_TRUE(m.ad->isActionInProgress());
    });
    w.sim.runUntilIdle();
    ASSERT_TRUE(w.root->presentedViewController());
    EXPECT_EQ(w.root->presentedViewController()->className(), "ADActionViewController");
    w.run([&] { EXPECT_TRUE(ADDriver::finishAction(m.ad)); });
    w.sim.runUntilIdle();
    // Finishing the action leaves the ad loaded and drawn, which is why it can be tapped again
    // below without being presented anew.
    EXPECT_EQ(w.transcript(), (std::vector<std::string>{m.label + " interstitialAdActionShouldBeginWillLeaveApplication",
                                                        m.label + " interstitialAdActionDidFinish"}));
    EXPECT_FALSE(w.root->presentedViewController());

    ADDriver::clearTranscript(w.device);
    w.run([&] {
        EXPECT_TRUE(ADDriver::tapInterstitial(m.ad, false));
        // The unload comes in the same turn as the tap, before the queue has had a chance to run.
        // No action screen may be left over, and no action may stay in progress.
        EXPECT_TRUE(ADDriver::unloadInterstitial(m.ad));
    });
    w.sim.runUntilIdle();
    EXPECT_FALSE(w.root->presentedViewController());
    EXPECT_FALSE(m.ad->isActionInProgress());
    EXPECT_EQ(w.transcript(), (std::vector<std::string>{m.label + " interstitialAdActionShouldBeginWillLeaveApplication",
                                                        m.label + " interstitialAdDidUnload"}));
}

TEST(ADInterstitialAdTest, ALeavingActionOpensThePageOutside) {
    ADFrameworkWorld w(adFrameworkFacts("7.0", Idiom::Phone));
    Made m = loadedInterstitial(w);
    std::shared_ptr<UIApplication> app;
    w.run([&] {
        app = UIApplication::sharedApplication();
        m.ad->presentInView(w.root->view());
        EXPECT_TRUE(ADDriver::tapInterstitial(m.ad, true));
        // Checked in the same turn as the tap: an action that leaves is handed over at once, so it
        // is never left in progress. The background state is seen only after the queue has run.
        EXPECT_FALSE(m.ad->isActionInProgress());
    });
    ASSERT_EQ(app->openedURLs().size(), 1u);
    w.sim.runUntilIdle();
    EXPECT_EQ(app->applicationState(), UIApplicationState::Background);
}

TEST(ADInterstitialAdTest, AReleasedDelegateOrAdHearsNothing) {
    ADFrameworkWorld w(adFrameworkFacts("7.0", Idiom::Phone));
    auto delegate = std::make_shared<AnsweringInterstitialDelegate>();
    std::shared_ptr<ADInterstitialAd> kept;
    std::weak_ptr<ADInterstitialAd> dropped;
    w.run([&] {
        kept = ADInterstitialAd::create();
        kept->setDelegate(delegate);
        // This ad lives only in the lambda, and its pending load must not keep it alive.
        auto other = ADInterstitialAd::create();
        other->setDelegate(delegate);
        dropped = other;
    });
    // The delegate's only strong reference. The kept ad loads without it, and the unload that
    // follows finds nobody to tell, so the transcript stays empty.
    delegate.reset();
    w.sim.advance(1);
    EXPECT_TRUE(dropped.expired());
    EXPECT_TRUE(kept->isLoaded());
    w.run([&] { ADDriver::unloadInterstitial(kept); });
    w.sim.runUntilIdle();
    EXPECT_TRUE(w.transcript().empty());
}

}  // namespace

namespace {

// The road an adapter takes from system 7: the ad drawn into a container of
// its own full-screen controller, which it presents and later dismisses.
TEST(ADInterstitialAdTest, FromSevenAnAdDrawnIntoAPresentedControllersContainerTakesTapsAndUnloadsFromThere) {
    // Both idioms run the same steps, since from system 7 phones load these ads as well.
    for (Idiom idiom : {Idiom::Phone, Idiom::Pad}) {
        SCOPED_TRACE(idiom == Idiom::Pad ? "pad" : "phone");
        ADFrameworkWorld w(adFrameworkFacts("7.0", idiom));
        Made m = loadedInterstitial(w);
        auto controller = std::make_shared<UIViewController>();
        auto container = std::make_shared<UIView>();
        w.run([&] {
            // The container gets its size before the ad is drawn and before anything is on screen,
            // so the ad's view can be compared with its bounds after the presentation.
            container->setFrame(controller->view()->bounds());
            EXPECT_TRUE(m.ad->presentInView(container)) << "a container off screen takes the ad";
            controller->view()->addSubview(container);
            w.root->presentViewController(controller, true);
        });
        w.sim.advance(1);
        // The ad was drawn off screen and reaches the window together with the controller that
        // holds its container.
        EXPECT_EQ(m.ad->contentView()->window(), w.window);
        EXPECT_EQ(m.ad->contentView()->frame(), container->bounds());
        w.run([&] { EXPECT_TRUE(ADDriver::tapInterstitial(m.ad, false)); });
        w.sim.runUntilIdle();
        EXPECT_EQ(controller->presentedViewController()->className(), "ADActionViewController")
            << "the action's screen goes over the top controller";
        w.run([&] {
            // The unload comes while the action's screen is still up, and the controller is
            // dismissed in the same turn. One second later the container is empty and the root
            // presents nothing.
            EXPECT_TRUE(ADDriver::unloadInterstitial(m.ad));
            controller->dismissViewControllerAnimated(true);
        });
        w.sim.advance(1);
        EXPECT_TRUE(container->subviews().empty());
        EXPECT_FALSE(w.root->presentedViewController());
        // The action ended with the unload, so no did-finish line stands between the two.
        EXPECT_EQ(w.transcript(), (std::vector<std::string>{m.label + " interstitialAdActionShouldBeginWillLeaveApplication",
                                                            m.label + " interstitialAdDidUnload"}));
    }
}

TEST(ADInterstitialAdTest, BelowSevenAShownAdTakesActionsOnTheFrameworksScreenAndAFailedOneShowsNothing) {
    ADFrameworkWorld pad(adFrameworkFacts("6.1", Idiom::Pad));
    Made m = loadedInterstitial(pad);
    pad.run([&] { m.ad->presentFromViewController(pad.root); });
    pad.sim.advance(1);
    // Kept for two reasons: the action's screen must appear on top of this controller, and this
    // same controller must still be presented once the action is over.
    auto screen = pad.root->presentedViewController();
    pad.run([&] { EXPECT_TRUE(ADDriver::tapInterstitial(m.ad, false)); });
    pad.sim.runUntilIdle();
    ASSERT_TRUE(screen->presentedViewController());
    EXPECT_EQ(screen->presentedViewController()->className(), "ADActionViewController");
    // Finishing the action removes only the action's screen. That differs from the close control,
    // which ends the showing of the ad itself.
    pad.run([&] { EXPECT_TRUE(ADDriver::finishAction(m.ad)); });
    pad.sim.runUntilIdle();
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_EQ(pad.root->presentedViewController(), screen) << "the ad stays until closed";

    ADFrameworkWorld phone(adFrameworkFacts("6.1", Idiom::Phone));
    // On this device the helper returns an ad whose load was refused, which is the state wanted
    // here.
    Made failed = loadedInterstitial(phone);
    phone.run([&] {
        // Presenting an ad that has not loaded is ignored without an error: no screen appears, the
        // ad does not count as presented, and a tap on it is refused.
        failed.ad->presentFromViewController(phone.root);
        EXPECT_FALSE(ADDriver::tapInterstitial(failed.ad, false));
    });
    phone.sim.runUntilIdle();
    EXPECT_FALSE(phone.root->presentedViewController());
    EXPECT_FALSE(failed.ad->wasPresented());
}

}  // namespace
