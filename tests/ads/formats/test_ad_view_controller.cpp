/*
 * Checks where an ad view controller puts its banner and its content, and when it fetches ads, on
 * a simulated device with a local ad server. Each test builds a PlacementHost, changes the
 * controller inside host.run, and lets simulated time pass before it reads the results. Positions
 * are compared as "x,y WxH" text, while ad fetches are counted to show that a change did or did
 * not start a load. The later tests share one helper that compares banner and content frames and
 * then taps the content's buttons, so a view that looks right but takes the wrong touches still
 * fails.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/formats/GADAdViewController.h"
#include "ads/formats/ZUDBannerView.h"
#include "ads/formats/ZUDRequest.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIRotationDriver.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/AdServerHost.h"
#include "tests/support/Finger.h"
#include "tests/support/PlacementHost.h"
#include "tests/support/PurchaseDelegates.h"
#include "tools/adserver/AdServer.h"

namespace {

using O = UIInterfaceOrientation;
using adstest::HostContainer;
using adstest::PlacementHost;

std::string text(CGRect r) { return adstest::rectText(r); }
DeviceFacts tablet() { return adstest::tabletFacts(); }

// An ordinary answer with no ad (and no refresh interval), held until
// released when asked.
LoopbackResponse noFill(bool held) {
    LoopbackResponse r = AdServer::standardAd("");
    // A held answer keeps the load open, which lets a test look at the layout between the request
    // and its outcome.
    r.hold = held;
    return r;
}

// The part of the banner in sight inside the container ("nothing" while it
// or a view it is in is hidden, or it lies outside), then the content beside
// it: no part of the banner in sight lies over the content, the content is
// exactly the container minus that band, and the person's finger on the
// buttons along the content's edges lands on them, at their middle and at
// their outer part (1 point from the edge).
void expectContentBesideTheBanner(PlacementHost& host, const std::string& bannerInSight) {
    // Filled inside host.run and compared after it, so the view work stays in the lambda and the
    // results outlive it.
    std::string inSight, overlap, content, expectedContent;
    host.run([&] {
        auto view = host.controller->view();
        // Pending constraint changes are applied first; otherwise the frames read below could be
        // those from before the change under test.
        view->layoutIfNeeded();
        auto banner = host.controller->bannerView();
        bool shown = true;
        // The walk stops at the container, so one hidden or nearly clear view between the banner
        // and the container is enough to count the banner as out of sight.
        for (std::shared_ptr<UIView> v = banner; v && v != view; v = v->superview()) {
            if (v->isHidden() || v->alpha() < 0.01) shown = false;
        }
        const CGRect bounds = view->bounds();
        // The intersection is null when the banner lies apart from the container and empty when
        // they only touch. A banner at "10,548 300x250" under a container 548 high only touches
        // it, so it counts as "nothing".
        const CGRect part = CGRectIntersection(banner->frame(), bounds);
        const bool seen = shown && !CGRectIsNull(part) && !CGRectIsEmpty(part);
        inSight = seen ? text(part) : "nothing";
        const CGRect contentFrame = host.controller->originalContentView()->frame();
        content = text(contentFrame);
        const CGRect covered = CGRectIntersection(part, contentFrame);
        // Only a part with some area counts as overlap, so content that ends exactly where the
        // banner begins passes.
        overlap = seen && !CGRectIsNull(covered) && !CGRectIsEmpty(covered) ? text(covered) : "nothing";
        // The container less the band the banner takes at its top or bottom edge.
        CGRect rest = bounds;
        // A part that reaches the container's top edge is taken as a top band. With "0,0 768x90"
        // in a 768x1004 container the rest is "0,90 768x914"; with "0,914 768x90" the other branch
        // gives "0,0 768x914".
        if (seen && CGRectGetMinY(part) <= CGRectGetMinY(bounds)) {
            rest.origin.y = CGRectGetMaxY(part);
            rest.size.height = CGRectGetMaxY(bounds) - CGRectGetMaxY(part);
        } else if (seen) {
            rest.size.height = CGRectGetMinY(part) - CGRectGetMinY(bounds);
        }
        expectedContent = text(rest);
    });
    EXPECT_EQ(inSight, bannerInSight);
    EXPECT_EQ(overlap, "nothing") << "the banner in sight lies over the content";
    EXPECT_EQ(content, expectedContent);

    // The counts so far are the baseline, because one host goes through this check several times
    // and its totals keep growing.
    const int topTaps = host.topTaps, bottomTaps = host.bottomTaps;
    host.run([&] {
        // The second number is the y inside the button for the outer tap: 1 is just below the top
        // button's upper edge, and 43 is as near to the lower edge of a bottom button 44 points
        // high.
        for (const auto& [button, outerY] : {std::make_pair(host.topButton, 1.0), std::make_pair(host.bottomButton, 43.0)}) {
            auto window = button->window();
            // A failed ASSERT leaves only this lambda, not the test. The taps are then not made,
            // and the counts compared below fail as well.
            ASSERT_TRUE(window);
            tapWhereSeen(button);
            const CGPoint outer = CGPointMake(CGRectGetMidX(button->bounds()), outerY);
            // Converting to a null view gives window coordinates, which is what a touch driver
            // made for the window works in.
            UITouchDriver(window).tap(button->convertPointToView(outer, nullptr));
        }
    });
    host.sim.runUntilIdle();
    // Two taps for each button, one at its middle and one near its outer edge. A banner lying over
    // either spot would take the touch and leave the count short.
    EXPECT_EQ(host.topTaps, topTaps + 2);
    EXPECT_EQ(host.bottomTaps, bottomTaps + 2);
}

// While the banner is hidden: no part of it in sight and the content fills
// the container.
void expectOutOfTheWay(PlacementHost& host) { expectContentBesideTheBanner(host, "nothing"); }

// Each row gives the frames before and after the first ad. Vertical 0 is the bottom and 1 the top;
// horizontal 0, 1 and 2 are left, centre and right. In the 320-point width a 300-point banner
// leaves 20 points, hence x of 0, 10 or 20. At the bottom it waits at y 548, the container's
// height, and comes up to 548 - 250 = 298, which is also the height left for the content.
TEST(AdViewController, PositionsPlaceTheBannerOutOfSightUntilItsFirstAdAndMakeRoomForItThen) {
    struct Case {
        long vertical, horizontal;
        std::string hiddenBanner, hiddenContent, shownBanner, shownContent;
    };
    // The root view is 320 x 548 below the status bar; the banner 300 x 250.
    const std::vector<Case> cases{
        {0, 0, "0,548 300x250", "0,0 320x548", "0,298 300x250", "0,0 320x298"},
        {0, 1, "10,548 300x250", "0,0 320x548", "10,298 300x250", "0,0 320x298"},
        {0, 2, "20,548 300x250", "0,0 320x548", "20,298 300x250", "0,0 320x298"},
        // Above the top guide by its height and 20 points more.
        {1, 1, "10,-270 300x250", "0,0 320x548", "10,0 300x250", "0,250 320x298"},
        // Positions outside the table are not placed: the banner keeps where it was made.
        {2, 1, "10,0 300x250", "0,0 320x548", "10,0 300x250", "0,0 320x548"},
        {0, 5, "0,548 300x250", "0,0 320x548", "0,298 300x250", "0,0 320x298"},
        {-1, -1, "0,0 300x250", "0,0 320x548", "0,0 300x250", "0,0 320x548"},
    };
    // The two positions are handled apart. In the row {0, 5} the unknown horizontal value leaves x
    // at 0 while the bottom placement still works; in {2, 1} the banner is centred but does not
    // move vertically, and the content gets no smaller.
    for (const auto& c : cases) {
        SCOPED_TRACE("vertical " + std::to_string(c.vertical) + ", horizontal " + std::to_string(c.horizontal));
        PlacementHost host;
        host.run([&] {
            // The positions are set before the unit, since setting the unit is what makes the
            // banner here, and it should be placed by them from the start.
            host.controller->setAdViewPositionVertical(c.vertical);
            host.controller->setAdViewPositionHorizontal(c.horizontal);
            host.controller->setAdViewAdUnitID(std::string("unit"));
        });
        EXPECT_EQ(host.frames(), std::make_pair(c.hiddenBanner, c.hiddenContent));
        ASSERT_TRUE(host.settleShown(1));
        EXPECT_EQ(host.frames(), std::make_pair(c.shownBanner, c.shownContent));
    }
}

// The banner depends on the unit ID: until one is given, frames() reports "none" for the banner,
// the content keeps the whole 320x548, and no request goes out.
TEST(AdViewController, WithoutAnAdUnitNoBannerIsMadeAndTheContentFillsTheContainer) {
    PlacementHost host;
    EXPECT_EQ(host.frames(), std::make_pair(std::string("none"), std::string("0,0 320x548")));
    host.run([&] {
        host.controller->setAdViewAdUnitID(std::string());
        EXPECT_EQ(host.controller->bannerView(), nullptr);
    });
    EXPECT_EQ(host.adFetches(), 0u);
}

// Setting the position already in force must leave the same constraint objects in place. The host
// starts at the bottom centre, so 0 and 1 are the current values, and only the later change to 1
// vertically may replace a constraint.
TEST(AdViewController, AGivenPositionAgainKeepsItsConstraints) {
    PlacementHost host;
    host.run([&] {
        host.controller->setAdViewAdUnitID(std::string("unit"));
        auto vertical = host.controller->bannerPositionConstraintVertical();
        auto horizontal = host.controller->bannerPositionConstraintHorizontal();
        host.controller->setAdViewPositionVertical(0);
        host.controller->setAdViewPositionHorizontal(1);
        EXPECT_EQ(host.controller->bannerPositionConstraintVertical(), vertical);
        EXPECT_EQ(host.controller->bannerPositionConstraintHorizontal(), horizontal);
        host.controller->setAdViewPositionVertical(1);
        EXPECT_NE(host.controller->bannerPositionConstraintVertical(), vertical);
        // The replaced constraint has to be switched off as well; if it stayed active, it would
        // hold the banner at the bottom against the new one for the top.
        EXPECT_FALSE(vertical->isActive());
    });
}

// Hiding moves the banner below the container, marks it hidden and gives the content its room
// back. Showing clears the hidden flag at once, but the banner comes up only with a fresh ad, so
// the fetch count goes from 1 to 2.
TEST(AdViewController, HidingSlidesTheBannerAwayAndShowingLoadsANewAdFirst) {
    PlacementHost host;
    host.run([&] { host.controller->setAdViewAdUnitID(std::string("unit")); });
    ASSERT_TRUE(host.settleShown(1));
    host.run([&] { host.controller->setAdViewHidden(true); });
    EXPECT_EQ(host.frames(), std::make_pair(std::string("10,548 300x250"), std::string("0,0 320x548")));
    host.run([&] { EXPECT_TRUE(host.controller->bannerView()->isHidden()); });

    host.run([&] {
        // Hiding twice counts as hiding once: a single call with false is enough to bring the
        // banner back.
        host.controller->setAdViewHidden(true);
        host.controller->setAdViewHidden(false);
        EXPECT_FALSE(host.controller->bannerView()->isHidden());
    });
    // Still out of sight until the new ad arrives.
    EXPECT_EQ(host.frames().first, "10,548 300x250");
    ASSERT_TRUE(host.settleShown(2));
    EXPECT_EQ(host.adFetches(), 2u);
    EXPECT_EQ(host.frames(), std::make_pair(std::string("10,298 300x250"), std::string("0,0 320x298")));
}

// Follows the swipe's clock. The first swipe starts the five seconds, a second one 3 s later
// changes nothing, and at 4.9 s there is still only the first fetch. The banner then returns with
// a second ad.
TEST(AdViewController, ASwipeHidesTheBannerForFiveSecondsAndASecondSwipeMeanwhileIsIgnored) {
    PlacementHost host;
    host.run([&] {
        // Hiding is allowed before the unit is set, so the banner gets its swipe recognizer as
        // soon as it is made.
        host.controller->setAllowsHidingAds(true);
        host.controller->setAdViewAdUnitID(std::string("unit"));
        ASSERT_TRUE(host.controller->swipeRecognizer());
        EXPECT_EQ(host.controller->swipeRecognizer()->view(), host.controller->bannerView());
    });
    ASSERT_TRUE(host.settleShown(1));
    auto swipe = [&] {
        host.run([&] {
            UITouchDriver finger(host.window);
            // The finger moves 100 points right and only 4 down. The points are in the window,
            // where the status bar takes the first 20 points, so the banner shown at y 298 covers
            // 318 to 568 and the drag starts on it.
            finger.drag(CGPointMake(40, 400), {CGPointMake(80, 402), CGPointMake(140, 404)});
        });
    };
    swipe();
    EXPECT_EQ(host.frames().first, "10,548 300x250");
    host.sim.advance(3);
    swipe();
    // 3 + 1.9 is 4.9 s after the first swipe, just short of the five seconds, so a fetch counted
    // here would mean that the banner came back early.
    host.sim.advance(1.9);
    EXPECT_EQ(host.adFetches(), 1u);
    ASSERT_TRUE(host.settleShown(2));
    EXPECT_EQ(host.frames().first, "10,298 300x250");
    host.sim.advance(10);
    // Ten more seconds bring no third fetch, so the ignored swipe has not left a return of its own
    // waiting.
    EXPECT_EQ(host.adFetches(), 2u);

    host.run([&] {
        // A weak pointer shows whether the recognizer is really gone: it expires only if the
        // banner and everything else have let go of it, not just the controller's accessor.
        std::weak_ptr<UISwipeGestureRecognizer> recognizer = host.controller->swipeRecognizer();
        host.controller->setAllowsHidingAds(false);
        EXPECT_EQ(host.controller->swipeRecognizer(), nullptr);
        EXPECT_TRUE(recognizer.expired());
    });
    // The same drag now falls on a banner with no recognizer, which must stay where it is.
    swipe();
    EXPECT_EQ(host.frames().first, "10,298 300x250");
}

// On the tablet the container is 768x1004 in portrait and 1024x748 in landscape. A banner 90
// points high therefore sits at y 1004 - 90 = 914 and, after the turn, at 748 - 90 = 658.
TEST(AdViewController, TurningBetweenPortraitAndLandscapeHidesTheBannerUntilAnAdOfTheNewSizeArrives) {
    PlacementHost host(tablet(), kGADAdSizeSmartBannerPortrait);
    host.run([&] { host.controller->setAdViewAdUnitID(std::string("unit")); });
    ASSERT_TRUE(host.settleShown(1));
    const auto shown = host.frames();
    EXPECT_EQ(shown.first, "0,914 768x90");

    // Upside down is still portrait: nothing moves, nothing loads.
    host.run([&] { ASSERT_TRUE(UIRotationDriver::rotate(host.device, O::PortraitUpsideDown)); });
    // A second is given to pass so that a late move or load started by this turn would show in the
    // checks below.
    host.sim.advance(1);
    EXPECT_EQ(host.frames(), shown);
    EXPECT_EQ(host.adFetches(), 1u);

    host.run([&] { ASSERT_TRUE(UIRotationDriver::rotate(host.device, O::LandscapeLeft)); });
    // Until the new ad arrives the banner still has its portrait size, and meanwhile the content
    // takes the whole landscape container.
    host.run([&] { EXPECT_TRUE(GADAdSizeIsEqual(host.controller->bannerView()->adSize(), kGADAdSizeSmartBannerPortrait)); });
    EXPECT_EQ(host.frames().second, "0,0 1024x748");
    ASSERT_TRUE(host.settleShown(2));
    host.run([&] {
        EXPECT_TRUE(GADAdSizeIsEqual(host.controller->bannerView()->adSize(), kGADAdSizeSmartBannerLandscape));
        // The controller's own size is the one it makes banners with.
        EXPECT_TRUE(GADAdSizeIsEqual(host.controller->adSize(), kGADAdSizeSmartBannerPortrait));
    });
    EXPECT_EQ(host.frames(), std::make_pair(std::string("0,658 1024x90"), std::string("0,0 1024x658")));
}

// A ZUDRequest needs a ZUDBannerView, so setting one replaces the plain banner and carries over
// its unit ID, its place in the container and its purchase delegate. A plain request does not
// replace a banner of either kind.
TEST(AdViewController, APublisherRequestBringsAPublisherBannerThatKeepsThePurchaseDelegate) {
    PlacementHost host;
    auto purchases = std::make_shared<adstest::RecordingPurchaseDelegate>();
    // Held weakly so that the test does not keep the first banner alive itself and can see it go
    // once it is replaced.
    std::weak_ptr<GADBannerView> first;
    host.run([&] {
        host.controller->setAdViewAdUnitID(std::string("unit"));
        first = host.controller->bannerView();
        first.lock()->setInAppPurchaseDelegate(purchases);
        host.controller->setRequest(GADRequest::request());
        EXPECT_EQ(host.controller->bannerView(), first.lock());

        host.controller->setRequest(ZUDRequest::request());
        auto publisher = std::dynamic_pointer_cast<ZUDBannerView>(host.controller->bannerView());
        ASSERT_TRUE(publisher);
        EXPECT_EQ(publisher->inAppPurchaseDelegate(), purchases);
        EXPECT_EQ(publisher->superview(), host.controller->view());
        EXPECT_EQ(publisher->adUnitID(), "unit");

        // Back to a plain request: the publisher banner stays.
        host.controller->setRequest(GADRequest::request());
        EXPECT_EQ(host.controller->bannerView(), publisher);
    });
    // Work still queued may hold the old banner, so the queue is emptied before checking that it
    // is gone.
    host.sim.runUntilIdle();
    EXPECT_TRUE(first.expired());
    // The replaced banner's load went with it; the publisher banner shows its ad.
    ASSERT_TRUE(host.settleShown(1));
    EXPECT_EQ(host.adFetches(), 1u);
}

// The view and the unit ID can come in either order, and the container can be the window's root or
// be pushed on a navigation controller. Every order in the table must end with one banner, one
// fetch and the same layout.
TEST(AdViewController, TheBannerIsMadeOnceItsViewAndItsUnitAreBothThereWhateverTheHostsOrder) {
    auto unit = [](PlacementHost& h) { h.controller->setAdViewAdUnitID(std::string("unit")); };
    struct Case {
        std::string order;
        PlacementHost::SetUp setUp;
        // Rows that leave this out expect the 300x250 the host is made with; only the row that
        // changes the ad size in viewDidLoad gives its own.
        CGSize banner = CGSizeMake(300, 250);
    };
    const std::vector<Case> cases{
        {"request and unit, the content view, then the window's root",
         [&](PlacementHost& h) {
             h.controller->setRequest(GADRequest::request());
             unit(h);
             h.controller->setView(h.content);
             h.showOnScreen(h.controller);
         }},
        {"unit, the content view, then pushed on the host's navigation controller",
         [&](PlacementHost& h) {
             // The navigation controller starts with a plain root and is already on screen, so the
             // container's view joins the window only with the push.
             h.navigation = UINavigationController::createWithRootViewController(std::make_shared<UIViewController>());
             h.showOnScreen(h.navigation);
             unit(h);
             h.controller->setView(h.content);
             h.navigation->pushViewController(h.controller, false);
         }},
        // Orders that brought a banner before.
        {"the content view, unit, then the window's root",
         [&](PlacementHost& h) {
             h.controller->setView(h.content);
             unit(h);
             h.showOnScreen(h.controller);
         }},
        {"the content view, the window's root, then unit",
         [&](PlacementHost& h) {
             h.controller->setView(h.content);
             h.showOnScreen(h.controller);
             unit(h);
         }},
        {"the container's own view loaded on screen, then unit",
         [&](PlacementHost& h) {
             h.showOnScreen(h.controller);
             unit(h);
         }},
        {"unit, then the container's own view loaded on screen",
         [&](PlacementHost& h) {
             unit(h);
             h.showOnScreen(h.controller);
         }},
        {"a subclass that sizes the banner in its viewDidLoad before the container's",
         [&](PlacementHost& h) {
             // The size changes before the container's own viewDidLoad work, so the banner must be
             // made at 320x50 and not at the host's 300x250.
             h.controller->ownViewDidLoad = [](HostContainer& c) { c.setAdSize(kGADAdSizeBanner); };
             unit(h);
             h.showOnScreen(h.controller);
         },
         CGSizeMake(320, 50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        PlacementHost host({}, kGADAdSizeMediumRectangle, c.setUp);
        EXPECT_TRUE(host.settleShown(1));
        // A minute more would bring out a second fetch from a doubled banner or a repeated load.
        host.sim.advance(60);
        EXPECT_EQ(host.adFetches(), 1u);
        host.run([&] {
            auto container = host.controller->view();
            container->layoutIfNeeded();
            auto banner = host.controller->bannerView();
            ASSERT_TRUE(banner);
            std::size_t banners = 0;
            for (const auto& v : container->subviews()) banners += std::dynamic_pointer_cast<GADBannerView>(v) ? 1 : 0;
            EXPECT_EQ(banners, 1u);
            ASSERT_EQ(banner->superview(), container);
            const CGRect bounds = container->bounds();
            // The expected frames come from the container's actual bounds, not from fixed numbers,
            // so one formula serves for the window's root and for the pushed container. At 320x548
            // a 320x50 banner belongs at "0,498 320x50".
            const CGFloat w = c.banner.width, h = c.banner.height;
            // At the bottom, centred, and the content above it.
            EXPECT_EQ(text(banner->frame()), text(CGRectMake((bounds.size.width - w) / 2, bounds.size.height - h, w, h)));
            EXPECT_EQ(text(host.controller->originalContentView()->frame()),
                      text(CGRectMake(0, 0, bounds.size.width, bounds.size.height - h)));
            // The last subview is drawn in front and is asked for touches first, so the banner
            // must come after the content view.
            EXPECT_EQ(container->subviews().back(), banner);
            EXPECT_TRUE(banner->window());
        });
    }
}

// A banner parked out of sight can change height or edge while hidden. Its parked place has to
// follow the new size; otherwise a strip of it could reach into the container and take touches
// meant for the content.
TEST(AdViewController, AHiddenBannerThatGrowsStaysOutOfSightAndLeavesTheContentItsTouches) {
    struct Row {
        std::string name;
        DeviceFacts facts;
        GADAdSize size;
        long vertical;
        bool allowsHidingAds;
        // From the first ad shown: what hides the banner while it changes
        // size, leaving the next answer held when a load is due.
        std::function<void(PlacementHost&)> hide;
        bool loadHeld;
    };
    // A landscape ad arrives and shows, then the phone turns back.
    auto thereAndBack = [](PlacementHost& h) {
        ASSERT_TRUE(h.turn(O::LandscapeLeft));
        ASSERT_EQ(h.state(), 6);
        // The answer is set before the turn because the turn itself starts the load, which then
        // stays open while the layout is checked.
        h.serve(noFill(true));
        ASSERT_TRUE(h.turn(O::Portrait));
    };
    auto padTurn = [](PlacementHost& h) {
        h.serve(noFill(true));
        ASSERT_TRUE(h.turn(O::LandscapeLeft));
    };
    const std::vector<Row> rows{
        {"phone turned there and back, bottom", {}, kGADAdSizeSmartBannerPortrait, 0, false, thereAndBack, true},
        {"phone turned there and back, top", {}, kGADAdSizeSmartBannerPortrait, 1, false, thereAndBack, true},
        {"tablet given 320x50, turned once, bottom", tablet(), kGADAdSizeBanner, 0, false, padTurn, true},
        {"tablet given 320x50, turned once, top", tablet(), kGADAdSizeBanner, 1, false, padTurn, true},
        {"swiped away, then turned there and back within the swipe's time",
         {},
         kGADAdSizeSmartBannerPortrait,
         0,
         true,
         [](PlacementHost& h) {
             // The first turn's load fails at once and the second is held, so two loads fall
             // within the swipe's five seconds. The handlingSwipe checks before and after the
             // turns make sure that time has not run out.
             h.serve(noFill(false));
             h.swipeBanner();
             h.run([&] { ASSERT_TRUE(h.controller->handlingSwipe()); });
             ASSERT_TRUE(h.turn(O::LandscapeLeft));
             h.serve(noFill(true));
             ASSERT_TRUE(h.turn(O::Portrait));
             h.run([&] { ASSERT_TRUE(h.controller->handlingSwipe()); });
         },
         true},
        {"moved to the top while the host hides it",
         {},
         kGADAdSizeSmartBannerPortrait,
         0,
         false,
         [](PlacementHost& h) {
             // No load is expected in this row: the host has hidden the banner, and moving it to
             // the other edge asks for no ad.
             h.run([&] {
                 h.controller->setAdViewHidden(true);
                 h.controller->setAdViewPositionVertical(1);
             });
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PlacementHost host(row.facts, row.size, [&](PlacementHost& h) {
            h.controller->setView(h.content);
            h.controller->setAdViewPositionVertical(row.vertical);
            h.controller->setAllowsHidingAds(row.allowsHidingAds);
            h.controller->setAdViewAdUnitID(std::string("unit"));
            h.showOnScreen(h.controller);
        });
        ASSERT_TRUE(host.settleShown(1));
        row.hide(host);
        // An ASSERT that fails inside row.hide ends only that lambda, so the test itself has to
        // stop here.
        if (HasFatalFailure()) return;
        ASSERT_EQ(host.server.loopback().heldCount(), row.loadHeld ? 1u : 0u);
        {
            SCOPED_TRACE("hidden, its next answer not in yet");
            expectOutOfTheWay(host);
        }
        if (row.loadHeld) {
            // The plain answer is set first, so that a load started after the release is not held
            // in its turn.
            host.serve(noFill(false));
            host.server.loopback().releaseHeld();
            ASSERT_TRUE(host.settle());
            EXPECT_EQ(host.state(), 7);
            SCOPED_TRACE("after the load failed");
            expectOutOfTheWay(host);
        }
        // Long past the five seconds of a swipe, so a timer that wrongly brought the banner back
        // would have fired by now.
        host.sim.advance(120);
        SCOPED_TRACE("120 s later");
        expectOutOfTheWay(host);
    }
}

// Upside down keeps the container at 768x1004, but the turn switches a fixed-size banner to the
// portrait smart size, 768x90, and loads again. A shown banner must stay in sight, with the
// content fitted to its new height, whatever that load brings.
TEST(AdViewController, ATurnThatGivesAShownBannerAnotherHeightKeepsItShownAtThatHeightBesideTheContent) {
    // The turn's answer for the banner's new size.
    enum class Answer { Held, Ad, NoFillWithInterval, NoFillWithoutInterval };
    struct Row {
        std::string name;
        GADAdSize size;
        long vertical;
        Answer answer;
        // In sight inside the 768 x 1004 container before and after the turn.
        std::string before, after;
        // Ad fetches one refresh interval after the turn's answer.
        std::size_t fetches;
    };
    // A 320-point banner is centred at (768 - 320) / 2 = 224 and, at the bottom, starts at 1004 -
    // 50 = 954. After the turn it is 90 high and starts at 914.
    const std::string bottomBefore = "224,954 320x50", bottomAfter = "0,914 768x90";
    const std::string topBefore = "224,0 320x50", topAfter = "0,0 768x90";
    const std::vector<Row> rows{
        {"320x50 at the bottom, the answer held", kGADAdSizeBanner, 0, Answer::Held, bottomBefore, bottomAfter, 2},
        {"320x50 at the bottom, an ad", kGADAdSizeBanner, 0, Answer::Ad, bottomBefore, bottomAfter, 3},
        {"320x50 at the bottom, no fill with an interval", kGADAdSizeBanner, 0, Answer::NoFillWithInterval,
         bottomBefore, bottomAfter, 3},
        {"320x50 at the bottom, no fill without an interval", kGADAdSizeBanner, 0, Answer::NoFillWithoutInterval,
         bottomBefore, bottomAfter, 2},
        {"320x50 at the top, the answer held", kGADAdSizeBanner, 1, Answer::Held, topBefore, topAfter, 2},
        {"320x50 at the top, an ad", kGADAdSizeBanner, 1, Answer::Ad, topBefore, topAfter, 3},
        {"320x50 at the top, no fill with an interval", kGADAdSizeBanner, 1, Answer::NoFillWithInterval, topBefore,
         topAfter, 3},
        {"320x50 at the top, no fill without an interval", kGADAdSizeBanner, 1, Answer::NoFillWithoutInterval,
         topBefore, topAfter, 2},
        // The height kept: the content stays where it was, the banner in its band.
        {"728x90 at the bottom, an ad", kGADAdSizeLeaderboard, 0, Answer::Ad, "20,914 728x90", bottomAfter, 3},
        {"728x90 at the top, the answer held", kGADAdSizeLeaderboard, 1, Answer::Held, "20,0 728x90", topAfter, 2},
    };
    // Must stay equal to the seconds in the header below, since the wait after the turn is worked
    // out from it.
    const double interval = 30;
    auto withInterval = [&](LoopbackResponse r) {
        r.headers.push_back({"X-Zize-Refresh-Rate", "30"});
        return r;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PlacementHost host(tablet(), row.size, [&](PlacementHost& h) {
            h.serve(withInterval(AdServer::standardAd("<p>ad</p>")));
            h.controller->setView(h.content);
            h.controller->setAdViewPositionVertical(row.vertical);
            h.controller->setAdViewAdUnitID(std::string("unit"));
            h.showOnScreen(h.controller);
        });
        ASSERT_TRUE(host.settleShown(1));
        {
            SCOPED_TRACE("shown, before the turn");
            expectContentBesideTheBanner(host, row.before);
        }
        const std::string contentBefore = host.frames().second;

        // The answer has to be in place before the turn, which sends its request right away.
        switch (row.answer) {
        case Answer::Held: {
            LoopbackResponse held = withInterval(AdServer::standardAd("<p>turned</p>"));
            held.hold = true;
            host.serve(held);
            break;
        }
        case Answer::Ad: host.serve(withInterval(AdServer::standardAd("<p>turned</p>"))); break;
        case Answer::NoFillWithInterval: host.serve(withInterval(noFill(false))); break;
        case Answer::NoFillWithoutInterval: host.serve(noFill(false)); break;
        }
        ASSERT_TRUE(host.turn(O::PortraitUpsideDown));
        host.sim.runUntilIdle();
        ASSERT_EQ(host.adFetches(), 2u);
        ASSERT_EQ(host.server.loopback().heldCount(), row.answer == Answer::Held ? 1u : 0u);
        // The size has already changed here, even in the rows whose answer is still held, so the
        // new layout does not wait for an ad.
        host.run([&] { ASSERT_TRUE(GADAdSizeIsEqual(host.controller->bannerView()->adSize(), kGADAdSizeSmartBannerPortrait)); });
        {
            SCOPED_TRACE("right after the turn");
            expectContentBesideTheBanner(host, row.after);
            if (row.size.size.height == 90) {
                EXPECT_EQ(host.frames().second, contentBefore);
            }
        }
        // 31 s is enough for one 30 s refresh but not for a second, which keeps the expected total
        // at no more than 3.
        host.sim.advance(interval + 1);
        host.sim.runUntilIdle();
        {
            SCOPED_TRACE("one refresh interval later");
            expectContentBesideTheBanner(host, row.after);
            if (row.size.size.height == 90) {
                EXPECT_EQ(host.frames().second, contentBefore);
            }
        }
        EXPECT_EQ(host.adFetches(), row.fetches);
        // One outcome for each load that has ended.
        EXPECT_EQ(host.controller->outcomes.size(), host.adFetches() - host.server.loopback().heldCount());
    }
}

}  // namespace
