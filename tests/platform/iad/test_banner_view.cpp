/*
 * Checks the banner view against a simulated device: its sizes, its loading, its delegate calls
 * and its tap actions. Each test builds its own world, makes banners inside run, and then advances
 * the simulated clock, because a load ends only after a latency. What the delegate heard is read
 * from the transcript, as the banner's label followed by the operation's name. ADDriver plays the
 * ad network and the user: it queues load outcomes, refreshes or fails a banner, taps it and ends
 * the action.
 */
#include <gtest/gtest.h>

#include "platform/iad/ADError.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/foundation/NSURL.h"
#include "tests/platform/iad/ADFrameworkWorld.h"

namespace {

using Idiom = UIUserInterfaceIdiom;

// A banner-type view made on the device, listened to by the delegate.
std::shared_ptr<ADBannerView> listenedBanner(ADFrameworkWorld& w, const std::shared_ptr<ADBannerViewDelegate>& delegate) {
    // The delegate is set in the same run as the creation, before the clock moves, so the first
    // load already finds it. The banner holds the delegate weakly, so the caller must keep its own
    // pointer for as long as calls are expected.
    std::shared_ptr<ADBannerView> banner;
    w.run([&] {
        banner = ADBannerView::createWithAdType(ADAdType::Banner);
        banner->setDelegate(delegate);
    });
    return banner;
}

// Each row is a device with the sizes it must give. A phone's landscape width is its long side, so
// 480 gives 480x32 and 568 gives 568x32, while a pad gives 768x66 and 1024x66. The ad type
// initialiser exists in the rows from 6.1 up.
TEST(ADBannerViewTest, TheAdTypeInitialiserAndTheSizesFollowTheSystemAndTheDevice) {
    struct Case {
        const char* system;
        Idiom idiom;
        double longSide;
        bool adTypes;
        CGSize portrait, landscape;
    };
    const Case cases[] = {
        {"4.3", Idiom::Phone, 480, false, {320, 50}, {480, 32}},
        {"5.1", Idiom::Phone, 568, false, {320, 50}, {568, 32}},
        {"5.1", Idiom::Pad, 1024, false, {768, 66}, {1024, 66}},
        {"6.1", Idiom::Phone, 480, true, {320, 50}, {480, 32}},
        {"6.1", Idiom::Pad, 1024, true, {768, 66}, {1024, 66}},
        {"7.0", Idiom::Phone, 568, true, {320, 50}, {568, 32}},
        {"8.1", Idiom::Pad, 1024, true, {768, 66}, {1024, 66}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + (c.idiom == Idiom::Pad ? " pad" : " phone"));
        // A new world for each row, so no banner, clock or transcript carries over from the row
        // before.
        ADFrameworkWorld w(adFrameworkFacts(c.system, c.idiom, c.longSide));
        w.run([&] {
            EXPECT_EQ(ADBannerView::instancesRespondToInitWithAdType(), c.adTypes);
            // The zero size passed in is replaced by the portrait size and the origin is kept: on
            // a phone, (5, 7, 0, 0) becomes (5, 7, 320, 50).
            auto framed = ADBannerView::createWithFrame(CGRectMake(5, 7, 0, 0));
            EXPECT_EQ(framed->frame(), CGRectMake(5, 7, c.portrait.width, c.portrait.height));
            EXPECT_EQ(framed->requiredContentSizeIdentifiers(),
                      std::set<std::string>{ADBannerContentSizeIdentifierPortrait});
            EXPECT_EQ(framed->currentContentSizeIdentifier(), ADBannerContentSizeIdentifierPortrait);
            framed->setCurrentContentSizeIdentifier(ADBannerContentSizeIdentifierLandscape);
            EXPECT_EQ(framed->frame(), CGRectMake(5, 7, c.landscape.width, c.landscape.height));
            // The identifier that names a fixed size is taken as plain landscape: it reads back as
            // the landscape identifier, and the size still comes from the device. On a 568 point
            // phone the banner is 568x32, not 480x32.
            framed->setCurrentContentSizeIdentifier("ADBannerContentSizeIdentifier480x32");
            EXPECT_EQ(framed->currentContentSizeIdentifier(), ADBannerContentSizeIdentifierLandscape);
            EXPECT_EQ(framed->frame().size, c.landscape);

            auto banner = ADBannerView::createWithAdType(ADAdType::Banner);
            auto rectangle = ADBannerView::createWithAdType(ADAdType::MediumRectangle);
            // Without ad types the factory returns null, for both types alike. These are
            // assertions because the lines below dereference the pointers; a failed one leaves
            // only this lambda, and the loop goes on to the next row.
            ASSERT_EQ(banner != nullptr, c.adTypes);
            ASSERT_EQ(rectangle != nullptr, c.adTypes);
            // Ends the work for this row only, since the return leaves the lambda and not the
            // test.
            if (!c.adTypes) return;
            EXPECT_EQ(banner->adType(), ADAdType::Banner);
            EXPECT_EQ(banner->frame(), CGRectMake(0, 0, c.portrait.width, c.portrait.height));
            EXPECT_EQ(rectangle->adType(), ADAdType::MediumRectangle);
            EXPECT_EQ(rectangle->frame(), CGRectMake(0, 0, 300, 250));
            rectangle->setCurrentContentSizeIdentifier(ADBannerContentSizeIdentifierLandscape);
            EXPECT_EQ(rectangle->frame().size, CGSizeMake(300, 250)) << "a rectangle keeps its size";
        });
    }
}

// The asked width is kept up to the screen's width in the current orientation, and a zero or
// negative one stands for the full width. The asked height is ignored: phones answer 50 in
// portrait and 32 in landscape, pads 66 in both. So a pad in landscape asked for 2000x90 answers
// 1024x66.
TEST(ADBannerViewTest, SizeThatFitsIsAsWideAsAskedWithinTheScreenAndAsHighAsTheDeviceAndOrientationSay) {
    struct Case {
        Idiom idiom;
        UIInterfaceOrientation orientation;
        CGSize asked, answer;
    };
    const Case cases[] = {
        {Idiom::Phone, UIInterfaceOrientation::Portrait, {320, 50}, {320, 50}},
        {Idiom::Phone, UIInterfaceOrientation::Portrait, {300, 250}, {300, 50}},
        {Idiom::Phone, UIInterfaceOrientation::Portrait, {728, 90}, {320, 50}},   // no wider than the screen
        {Idiom::Phone, UIInterfaceOrientation::Portrait, {0, 0}, {320, 50}},      // the screen's width
        {Idiom::Phone, UIInterfaceOrientation::LandscapeLeft, {0, 0}, {568, 32}},
        {Idiom::Phone, UIInterfaceOrientation::LandscapeRight, {480, 32}, {480, 32}},
        {Idiom::Pad, UIInterfaceOrientation::Portrait, {320, 50}, {320, 66}},
        {Idiom::Pad, UIInterfaceOrientation::Portrait, {-1, -1}, {768, 66}},
        {Idiom::Pad, UIInterfaceOrientation::LandscapeLeft, {2000, 90}, {1024, 66}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.idiom == Idiom::Pad ? "pad " : "phone ") << static_cast<int>(c.orientation)
                                        << " " << c.asked.width << "x" << c.asked.height);
        // No long side is given, so phones take the default of 568, which is the width expected of
        // a phone in landscape when asked for 0.
        ADFrameworkWorld w(adFrameworkFacts("7.0", c.idiom));
        // The orientation is set before the banners are made and asked, because the answer depends
        // on it.
        UIDeviceDriver::setStatusBarOrientation(w.device, c.orientation);
        w.run([&] {
            EXPECT_EQ(ADBannerView::createWithAdType(ADAdType::Banner)->sizeThatFits(c.asked), c.answer);
            // A medium rectangle answers 300x250 whatever is asked, on both idioms and in each
            // orientation of the table.
            EXPECT_EQ(ADBannerView::createWithAdType(ADAdType::MediumRectangle)->sizeThatFits(c.asked),
                      CGSizeMake(300, 250));
        });
    }
}

TEST(ADBannerViewTest, ABannerLoadsOnceMadeAndItsDelegateHearsOnTheMainQueueAfterTheLatency) {
    ADFrameworkWorld w(adFrameworkFacts("7.0", Idiom::Phone));
    // Set before the banner is made, so that its first load already takes two seconds.
    ADDriver::setLatency(w.device, 2.0);
    auto delegate = std::make_shared<AnsweringBannerDelegate>();
    auto banner = listenedBanner(w, delegate);
    // Draining the queue does not use up the latency: after this and a further 1.9 seconds nothing
    // has been heard, and the last 0.1 makes up the 2.0 at which the load ends.
    w.sim.runUntilIdle();
    w.sim.advance(1.9);
    EXPECT_TRUE(w.transcript().empty());
    EXPECT_FALSE(banner->isBannerLoaded());
    w.sim.advance(0.1);
    const std::string b = ADDriver::label(banner);
    EXPECT_EQ(w.transcript(), (std::vector<std::string>{b + " bannerViewWillLoadAd", b + " bannerViewDidLoadAd"}));
    EXPECT_TRUE(banner->isBannerLoaded());

    // The network's own refresh: another ad into the loaded banner; then a failure of it.
    ADDriver::clearTranscript(w.device);
    w.run([&] { ADDriver::refreshBanner(banner); });
    EXPECT_TRUE(w.transcript().empty()) << "never inside the call";
    w.sim.advance(2.0);
    EXPECT_EQ(w.transcript(), (std::vector<std::string>{b + " bannerViewWillLoadAd", b + " bannerViewDidLoadAd"}));
    // The failure takes the latency too. The transcript was not cleared after the refresh and
    // still holds its two lines, so only the last entry is compared.
    w.run([&] { ADDriver::failBanner(banner, NSError::make(ADErrorDomain, ADErrorInventoryUnavailable)); });
    w.sim.advance(2.0);
    EXPECT_EQ(w.transcript().back(), b + " bannerViewDidFailToReceiveAdWithError");
    ASSERT_EQ(delegate->errors.size(), 1u);
    EXPECT_EQ(delegate->errors[0].code, ADErrorInventoryUnavailable);
    // A failure empties a banner that had an ad before: the earlier fill does not survive it.
    EXPECT_FALSE(banner->isBannerLoaded());
}

TEST(ADBannerViewTest, QueuedOutcomesServeTheNextLoadsInOrderAndAHeldLoadWaitsForTheDriver) {
    ADFrameworkWorld w(adFrameworkFacts("6.1", Idiom::Phone));
    // Outcomes are used up one per load, in the order queued: the first banner fails, the second
    // is held, and the third finds the queue empty and is filled as usual.
    ADDriver::queueLoadOutcomes(w.device, ADLoadOutcome::fail(NSError::make(ADErrorDomain, ADErrorServerFailure)));
    ADDriver::queueLoadOutcomes(w.device, ADLoadOutcome::hold());
    auto delegate = std::make_shared<AnsweringBannerDelegate>();
    std::shared_ptr<ADBannerView> failed, held, filled;
    w.run([&] {
        // The order of this list decides which banner meets which outcome, so the names hold only
        // while it matches the queue above.
        for (auto* b : {&failed, &held, &filled}) {
            *b = ADBannerView::createWithAdType(ADAdType::Banner);
            (*b)->setDelegate(delegate);
        }
    });
    // Far longer than a load takes, to show that the held one does not end by itself: it has
    // neither a transcript line nor an ad.
    w.sim.advance(10);
    EXPECT_EQ(w.transcript(), (std::vector<std::string>{
                                  ADDriver::label(failed) + " bannerViewDidFailToReceiveAdWithError",
                                  ADDriver::label(filled) + " bannerViewWillLoadAd",
                                  ADDriver::label(filled) + " bannerViewDidLoadAd",
                              }));
    EXPECT_FALSE(held->isBannerLoaded());
    // The refresh brings the held banner its ad. With no latency set in this test, half a second
    // is enough for it to arrive.
    w.run([&] { ADDriver::refreshBanner(held); });
    w.sim.advance(0.5);
    EXPECT_TRUE(held->isBannerLoaded());
}

TEST(ADBannerViewTest, DelegatesAreHeldWeaklyAndUnimplementedOperationsAreNotCalled) {
    ADFrameworkWorld w(adFrameworkFacts("7.0", Idiom::Phone));
    // Overrides a single operation. The others keep the base class's version, which counts as not
    // implemented, so they leave no line in the transcript.
    struct LoadOnly : ADBannerViewDelegate {
        bool bannerViewDidLoadAd(const std::shared_ptr<ADBannerView>&) override { return true; }
    };
    auto loadOnly = std::make_shared<LoadOnly>();
    auto released = std::make_shared<AnsweringBannerDelegate>();
    std::shared_ptr<ADBannerView> first, second;
    std::weak_ptr<ADBannerView> dropped;
    w.run([&] {
        first = ADBannerView::createWithAdType(ADAdType::Banner);
        first->setDelegate(loadOnly);
        second = ADBannerView::createWithAdType(ADAdType::Banner);
        second->setDelegate(released);
        // The third banner lives only in this lambda. Its delegate stays alive, so its silence
        // comes from the banner's own release; a pending load must not keep it alive.
        auto third = ADBannerView::createWithAdType(ADAdType::Banner);
        third->setDelegate(loadOnly);
        dropped = third;
    });
    // Drops the only strong reference to this delegate. The second banner must then load without
    // calling anyone.
    released.reset();
    w.sim.advance(1);
    EXPECT_TRUE(dropped.expired());
    // One line from three banners: the first has no will-load line because its delegate lacks that
    // operation, the second has lost its delegate, and the third is gone.
    EXPECT_EQ(w.transcript(), std::vector<std::string>{ADDriver::label(first) + " bannerViewDidLoadAd"});
    EXPECT_TRUE(second->isBannerLoaded()) << "the ad loads with nobody listening";
}

TEST(ADBannerViewTest, AnInAppActionShowsTheFrameworksScreenUntilItFinishes) {
    ADFrameworkWorld w(adFrameworkFacts("7.0", Idiom::Phone));
    auto delegate = std::make_shared<AnsweringBannerDelegate>();
    auto banner = listenedBanner(w, delegate);
    w.run([&] {
        w.root->view()->addSubview(banner);
        // Being in the view tree is not enough: a tap is refused until an ad has loaded.
        EXPECT_FALSE(ADDriver::tapBanner(banner, false)) << "nothing loaded yet";
    });
    w.sim.advance(1);
    ADDriver::clearTranscript(w.device);
    const std::string b = ADDriver::label(banner);
    w.run([&] {
        banner->setHidden(true);
        EXPECT_FALSE(ADDriver::tapBanner(banner, false)) << "a hidden banner takes no tap";
        banner->setHidden(false);
        EXPECT_TRUE(ADDriver::tapBanner(banner, false));
        // The delegate is asked during the tap itself, before tapBanner returns, so its answer can
        // still stop the action. The action counts as in progress from then on, though its screen
        // is looked for only after the queue has run.
        EXPECT_EQ(w.transcript(), std::vector<std::string>{b + " bannerViewActionShouldBeginWillLeaveApplication"});
        EXPECT_TRUE(banner->isBannerViewActionInProgress());
        EXPECT_FALSE(ADDriver::tapBanner(banner, false)) << "one action at a time";
    });
    w.sim.runUntilIdle();
    auto screen = w.root->presentedViewController();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->className(), "ADActionViewController");
    w.run([&] { EXPECT_TRUE(ADDriver::finishAction(banner)); });
    // The one line is still the should-begin question. finishAction only starts the end; the
    // did-finish call and the removal of the screen are seen after the queue has run.
    EXPECT_EQ(w.transcript().size(), 1u) << "the end is heard on a later turn";
    w.sim.runUntilIdle();
    EXPECT_FALSE(w.root->presentedViewController());
    EXPECT_FALSE(banner->isBannerViewActionInProgress());
    EXPECT_EQ(w.transcript().back(), b + " bannerViewActionDidFinish");
    // With no action left there is nothing to finish, and the driver reports that with false.
    w.run([&] { EXPECT_FALSE(ADDriver::finishAction(banner)); });

    // A delegate that refuses: nothing begins.
    delegate->allowAction = false;
    // The banner still holds its ad and the earlier action is over, so the refusal can come only
    // from the delegate's answer.
    w.run([&] { EXPECT_FALSE(ADDriver::tapBanner(banner, false)); });
    w.sim.runUntilIdle();
    EXPECT_FALSE(w.root->presentedViewController());
    EXPECT_FALSE(banner->isBannerViewActionInProgress());
}

TEST(ADBannerViewTest, AnActionThatLeavesOpensThePageOutsideAndSendsTheApplicationToTheBackground) {
    ADFrameworkWorld w(adFrameworkFacts("6.1", Idiom::Phone));
    auto delegate = std::make_shared<AnsweringBannerDelegate>();
    std::shared_ptr<ADBannerView> banner;
    w.run([&] {
        // A banner made with a frame starts loading on its own as well, just like one made with an
        // ad type.
        banner = ADBannerView::createWithFrame(CGRectZero);
        banner->setDelegate(delegate);
    });
    w.sim.advance(1);
    std::shared_ptr<UIApplication> app;
    w.run([&] { app = UIApplication::sharedApplication(); });
    // The second argument marks an action that leaves the application. The page is opened within
    // this call and no action stays in progress, so there is nothing to finish later. The move to
    // the background is seen once the queue has run.
    w.run([&] { EXPECT_TRUE(ADDriver::tapBanner(banner, true)); });
    ASSERT_EQ(app->openedURLs().size(), 1u);
    EXPECT_EQ(app->openedURLs()[0]->absoluteString(), ADDriver::kActionURL);
    EXPECT_FALSE(banner->isBannerViewActionInProgress());
    w.sim.runUntilIdle();
    EXPECT_EQ(app->applicationState(), UIApplicationState::Background);
    EXPECT_FALSE(w.root->presentedViewController());
}

TEST(ADBannerViewTest, ARelaunchDropsWhatTheOldProcessWasWaitingFor) {
    ADFrameworkWorld w(adFrameworkFacts("7.0", Idiom::Phone));
    auto delegate = std::make_shared<AnsweringBannerDelegate>();
    auto banner = listenedBanner(w, delegate);
    // The relaunch comes while the first load is still pending. The test's pointer keeps the
    // banner object itself, but the load must not reach it: five seconds is well past the usual
    // latency, and it stays empty and unheard.
    w.device.relaunch();
    w.sim.advance(5);
    EXPECT_TRUE(w.transcript().empty());
    EXPECT_FALSE(banner->isBannerLoaded());
}

}  // namespace
