/*
 * Tests a banner whose ad lets the user swipe a store page in from the screen edge. Most tests
 * load a served ad into a full banner host, drive a simulated finger and step simulated time, then
 * compare three records: the messages the ad's page heard, the publisher's transcript and the view
 * frames. The others build the animation and its controller directly to check fractions and frames
 * without a gesture. Work on device objects mostly goes through `run`, and time moves between
 * those calls, so the order of load, pull, release and advance is part of what each test states.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/display/GADOverlayProxy.h"
#include "ads/display/GADPercentDrivenUserInteractionAnimationController.h"
#include "ads/display/GADViewControllerFullScreenSwipeAnimation.h"
#include "ads/loading/GADSlot.h"
#include "platform/storekit/SKStoreProductViewController.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIViewControllerTransitioning.h"
#include "platform/webkit/UIWebView.h"
#include "ads/foundation/GADDeviceFixture.h"
#include "tests/support/BannerHost.h"

namespace {

using adstest::BannerHost;
using json = nlohmann::json;
using Strings = std::vector<std::string>;

constexpr long long kSwipeProduct = 9021;

// System 7.0 matters here: the swipe animation and its controller can't be created on an older
// system, so both the banner fixture and the tests that build those objects directly use this
// phone.
DeviceFacts swipePhone() {
    DeviceFacts facts;
    facts.systemVersion = "7.0";
    return facts;
}

// The swipe settings our server sends: one rectangle, the left half of the
// banner.
json swipeSettings(double duration = 0.5) {
    // The rectangle is in the banner's own coordinates, so x runs from 0 to 160 whatever the
    // banner's place in the window. The creative metadata comes back as the message of the swipe
    // events and has to stay equal to swipeMetadata().
    return {{"app_store_product_id", kSwipeProduct},
            {"swipeable_rectangles", {{{"x", 0}, {"y", 0}, {"width", 160}, {"height", 50}}}},
            {"swipe_animation_transition_duration", duration},
            {"swipe_event_creative_metadata", {{"creative", "harbour"}}}};
}

// Builds the shape in which frames are reported. The numbers are doubles here but may be parsed as
// integers from the page's text; nlohmann compares the two by value, so 518 equals 518.0.
json swipeRect(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"width", w}, {"height", h}}; }

// A 320×50 banner at the bottom of a system-7 phone (320×568) showing our
// swipe creative, with the store's product.
class SwipeBanner : public BannerHost {
public:
    // The defaults give an upward swipe without a moving picture, half a second of transition and
    // a position check every second. Passing nullopt as samplingInterval leaves the server's
    // constants untouched, which is how the checker's own default gets tested.
    explicit SwipeBanner(const std::string& direction = "bottom_to_top", bool draggable = false,
                         const json& settings = swipeSettings(), std::optional<double> samplingInterval = 1)
        : BannerHost("unit", nullptr, true, swipePhone()) {
        if (samplingInterval) {
            // Takes the existing constants and replaces one entry, so the rest stay as served. The
            // entry's value is JSON text held in a string, hence the dump(), not a nested object.
            auto constants = server.constants();
            constants["refresh_intervals"] =
                json{{"swipe_to_view_sampling_interval", *samplingInterval}}.dump();
            server.setConstants(constants);
        }
        SKStoreProductViewController::addProduct(device, kSwipeProduct, "Harbour Maps");
        serve(AdServer::swipeAd(settings.dump(), direction, draggable));
        run([&] {
            // The controller's view starts under the status bar: the banner's
            // window rectangle is (0, 518, 320, 50).
            banner->setFrame(CGRectMake(0, 498, 320, 50));
            fingers = std::make_unique<UITouchDriver>(window);
        });
    }
    // A page left up keeps its slot (and so the banner) alive: the person
    // closes it.
    ~SwipeBanner() override {
        // Both the slot and its page may be missing, for instance after a cancelled swipe, so each
        // is checked first.
        run([&] {
            auto page = banner->slot() ? banner->slot()->swipeableStoreProductViewController() : nullptr;
            if (page) page->simulateDone();
        });
        // Gives the dismissal time to run out while the host and its members still exist.
        sim.advance(2);
    }
    // The load, and the first position report after it.
    bool loadAndReport() {
        const bool loaded = loadAndSettle();
        // 1.5 seconds is longer than the default one-second interval, so the first position report
        // is already among the events when a test takes its starting count.
        sim.advance(1.5);
        return loaded;
    }
    std::shared_ptr<GADSlot> slot() {
        std::shared_ptr<GADSlot> s;
        run([&] { s = banner->slot(); });
        return s;
    }
    // Every message the page heard, in order.
    json events() {
        // Messages still on their way to the page must arrive before the script reads the list, or
        // a test would see too few.
        sim.runUntilIdle();
        std::string text;
        run([&] { text = banner->adView()->stringByEvaluatingJavaScriptFromString("JSON.stringify(ZIZE_swipeEvents)"); });
        // With exceptions turned off, text that isn't JSON parses to a discarded value. That value
        // isn't an array, so the caller gets an empty list and the test fails on its comparison,
        // not on a throw.
        json all = json::parse(text, nullptr, false);
        return all.is_array() ? all : json::array();
    }
    // Volume messages are left out, so a position in this list doesn't match the same position in
    // events(). Tests take the size before a swipe and compare the names after it.
    Strings eventNames() {
        Strings names;
        for (auto& e : events())
            if (e["name"] != "volume") names.push_back(e["name"]);
        return names;
    }
    // Returns the messages alone, oldest first, so back() is the latest reported position.
    json positionReports() {
        json out = json::array();
        for (auto& e : events())
            if (e["name"] == "onAdVisible") out.push_back(e["message"]);
        return out;
    }
    std::shared_ptr<UIViewController> presented() {
        std::shared_ptr<UIViewController> c;
        run([&] { c = controller->presentedViewController(); });
        return c;
    }
    // Stays an empty rectangle if the slot holds no page. slot() calls run again from inside this
    // run, so the helper depends on such calls being allowed to nest.
    CGRect pageFrame() {
        CGRect r{};
        run([&] {
            if (auto p = slot()->swipeableStoreProductViewController()) r = p->view()->frame();
        });
        return r;
    }
    void down(CGPoint p) {
        run([&] { fingers->touchesDown({p}); });
    }
    void move(CGPoint p) {
        run([&] { fingers->touchesMove({p}); });
    }
    void up() {
        run([&] { fingers->touchesUp(); });
    }
    // A finger pulls from `from` through the path; it stays down.
    void pull(CGPoint from, const std::vector<CGPoint>& path) {
        // The first point only puts the finger down. The pan begins with a later move, which is
        // why the paths in these tests start with a point 15 away from the first.
        down(from);
        for (const auto& p : path) move(p);
    }

    std::unique_ptr<UITouchDriver> fingers;
};

// Must match the metadata in swipeSettings(), since the tests expect the page to get it back
// unchanged.
json swipeMetadata() { return {{"creative", "harbour"}}; }

TEST(Swipe, ThePageSwitchesItOnAndTheBannerTakesThePan) {
    SwipeBanner host;
    ASSERT_TRUE(host.loadAndSettle());
    auto slot = host.slot();
    host.run([&] {
        EXPECT_TRUE(slot->swipeToViewControllerEnabled());
        ASSERT_TRUE(slot->swipeGestureRecognizer());
        EXPECT_EQ(slot->swipeGestureRecognizer()->view(), std::static_pointer_cast<UIView>(host.banner));
        EXPECT_EQ(slot->swipeGestureRecognizer()->numberOfActions(), 1u);
        // The slot is cast to the delegate type first, so that the address of that base is
        // compared and not the address of the whole slot, which can differ.
        EXPECT_EQ(slot->animationController()->delegate().get(),
                  static_cast<GADPercentDrivenUserInteractionAnimationControllerDelegate*>(slot.get()));
        EXPECT_EQ(slot->animation()->direction(), kGADSwipeDirectionBottomToTop);
        EXPECT_EQ(slot->animation()->draggableView(), nullptr);
        // The page switching it on again adds no second action.
        ASSERT_TRUE(host.banner->adView()->webView()->tap("on"));
    });
    // The tap is handled by the page, so the effect is looked at only after pending work has run.
    host.sim.runUntilIdle();
    host.run([&] { EXPECT_EQ(slot->swipeGestureRecognizer()->numberOfActions(), 1u); });

    host.sim.advance(1);
    host.run([&] { ASSERT_TRUE(host.banner->adView()->webView()->tap("off")); });
    host.sim.runUntilIdle();
    host.run([&] {
        // Switching off undoes the whole set-up: the recognizer loses its view and its action, the
        // saved parameters go, and the ad's settings fall back to direction 0 and not draggable.
        EXPECT_FALSE(slot->swipeToViewControllerEnabled());
        EXPECT_EQ(slot->swipeGestureRecognizer()->view(), nullptr);
        EXPECT_EQ(slot->swipeGestureRecognizer()->numberOfActions(), 0u);
        EXPECT_FALSE(slot->savedParamsForCheckingSwipeToViewController());
        auto settings = slot->ad()->swipeToViewControllerConfigurations();
        EXPECT_EQ(settings->swipeDirection(), 0);
        EXPECT_FALSE(settings->isAdDraggable());
    });
}

// --- Position reports ---

TEST(Swipe, PositionReportsComeOncePerChangeAtTheServersIntervalAndNoneWhileSwiping) {
    SwipeBanner host;
    ASSERT_TRUE(host.loadAndSettle());
    host.sim.advance(1.5);
    // The expected frames are in window coordinates: the banner's 498 plus the 20 points of status
    // bar gives 518, and the device frame is the 568-point screen less those 20 points, 548.
    const json first = {{"creativeFrame", swipeRect(0, 518, 320, 50)},
                        {"deviceFrame", swipeRect(0, 20, 320, 548)},
                        {"deviceOrientation", "portrait"},
                        {"anySuperViewScrollable", "0"}};
    EXPECT_EQ(host.positionReports(), json::array({first})) << "the same position is reported once";
    host.sim.advance(3);
    EXPECT_EQ(host.positionReports().size(), 1u);

    // The banner moves: the next check, within a second, reports it.
    host.run([&] { host.banner->setFrame(CGRectMake(0, 380, 320, 50)); });
    // Just over one interval, so one check is sure to fall inside it. The frame's 380 becomes 400
    // in the window.
    host.sim.advance(1.05);
    json moved = first;
    moved["creativeFrame"] = swipeRect(0, 400, 320, 50);
    EXPECT_EQ(host.positionReports().back(), moved);
    EXPECT_EQ(host.positionReports().size(), 2u);

    // Into a scroll view.
    host.run([&] {
        // The scroll view sits at the origin of the controller's view, so the banner's window
        // rectangle doesn't change. The new report is therefore due to the scrollable flag alone.
        auto scroller = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 548));
        host.controller->view()->addSubview(scroller);
        scroller->addSubview(host.banner);
    });
    host.sim.advance(1.05);
    moved["anySuperViewScrollable"] = "1";
    EXPECT_EQ(host.positionReports().back(), moved);

    // While a swipe runs nothing is reported; the change comes after it.
    host.run([&] {
        host.controller->view()->addSubview(host.banner);
        host.banner->setFrame(CGRectMake(0, 498, 320, 50));
    });
    // No time passes between putting the banner back and starting the swipe, so the position at
    // 498 isn't reported before the swipe holds the reports back.
    host.pull({40, 560}, {{40, 545}});
    // The slot keeps a strong reference to itself from the start of a swipe until the takeover
    // ends, which makes it a handy sign that a swipe is running.
    ASSERT_TRUE(host.slot()->strongSlotForSwipeToViewController());
    host.run([&] { host.banner->setFrame(CGRectMake(0, 490, 320, 50)); });
    const auto before = host.positionReports().size();
    // Three intervals go by with a changed position waiting, so silence here can't be a matter of
    // timing.
    host.sim.advance(3);
    EXPECT_EQ(host.positionReports().size(), before);
    // From 545 to 550 is downward, against the ad's direction, so the release cancels and the
    // checker can go on. One report follows, with 490 + 20 = 510.
    host.move({40, 550});
    host.up();
    host.sim.advance(1.5);
    EXPECT_EQ(host.positionReports().size(), before + 1);
    json after = first;
    after["creativeFrame"] = swipeRect(0, 510, 320, 50);
    EXPECT_EQ(host.positionReports().back(), after);
}

// The banner creeps up a little every hundredth of a second: each check sees
// a new position, so the reports count the checks.
TEST(Swipe, TheCheckerRunsAtTheServersIntervalButNeverMoreOftenThanEveryTenthOfASecond) {
    // `server` is what the constants carry and `interval` is what the checker should really use.
    // They differ where the server sends nothing or less than a tenth of a second.
    struct Case {
        const char* name;
        std::optional<double> server;  // nullopt: the server sends none
        double interval;
    };
    const std::vector<Case> cases{
        {"none from the server", std::nullopt, 0.1},
        {"a hundredth", 0.01, 0.1},
        {"a quarter", 0.25, 0.25},
        {"one second", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SwipeBanner host("bottom_to_top", false, swipeSettings(), c.server);
        ASSERT_TRUE(host.loadAndSettle());
        // Gets the first report out of the way, so the count below covers the moving banner only.
        host.sim.advance(2.5);
        const auto before = host.positionReports().size();
        ASSERT_GE(before, 1u);
        // 300 steps of a hundredth make 3 seconds, and the banner rises 30 points in all. An
        // interval of 0.1 should give about 30 reports, 0.25 about 12 and 1 about 3. The tolerance
        // of one is for where the first check falls within the window.
        for (int step = 1; step <= 300; ++step) {
            host.run([&] { host.banner->setFrame(CGRectMake(0, 498 - step * 0.1, 320, 50)); });
            host.sim.advance(0.01);
        }
        const double checks = static_cast<double>(host.positionReports().size() - before);
        EXPECT_NEAR(checks, 3 / c.interval, 1);
    }
}

// --- Fractions ---

TEST(Swipe, TheFractionRunsFromWhereTheSwipeBeganToTheFarEdge) {
    struct Case {
        long direction;
        float startY;
        double y;
        double fraction;
    };
    // Direction 1 divides the way travelled by the way to the bottom of the 568-point screen: (334
    // - 100) / (568 - 100) = 0.5. Direction 2 divides by the way to the top: (400 - 100) / 400 =
    // 0.75. In the last four rows that divisor is zero, and the answer must be 0 wherever the
    // finger is.
    const std::vector<Case> cases{
        {1, 100, 334, 0.5},
        {2, 400, 100, 0.75},
        {1, 100, 100, 0},
        {2, 400, 0, 1},
        {0, 400, 300, 0.25},  // none moves as bottom to top
        // A swipe that starts on the far edge has nowhere to go.
        {1, 568, 568, 0},
        {1, 568, 300, 0},
        {2, 0, 0, 0},
        {2, 0, 100, 0},
    };
    adstest::HostDevice host(swipePhone());
    host.device.run([&] {
        auto animation = GADViewControllerFullScreenSwipeAnimation::create();
        auto controller = GADPercentDrivenUserInteractionAnimationController::initWithAnimation(animation);
        ASSERT_TRUE(controller);
        for (const auto& c : cases) {
            animation->setDirection(c.direction);
            animation->setStartY(c.startY);
            const double f = controller->fractionForLocationY(c.y);
            // Checked on its own so that a division by zero shows up as such, with the direction
            // and positions that led to it.
            EXPECT_TRUE(std::isfinite(f)) << c.direction << " " << c.startY << " " << c.y;
            EXPECT_DOUBLE_EQ(f, c.fraction) << c.direction << " " << c.startY << " " << c.y;
        }
    });
}

TEST(Swipe, NothingOfItExistsBeforeSystemSeven) {
    adstest::HostDevice host(DeviceFacts{});
    host.device.run([&] {
        EXPECT_EQ(GADViewControllerFullScreenSwipeAnimation::create(), nullptr);
        // The animation is made with make_shared, not create(), because create() gives null on
        // this system. With a real animation passed in, the null result comes from the
        // controller's own check.
        EXPECT_EQ(GADPercentDrivenUserInteractionAnimationController::initWithAnimation(
                      std::make_shared<GADViewControllerFullScreenSwipeAnimation>()),
                  nullptr);
    });
}

// --- The four contexts ---

TEST(Swipe, TheContextsFramesPushThePictureAlongAndTheDismissalPlaysItBackwards) {
    // Expected frames for one presentation; the dismissal is checked against the same values with
    // start and end swapped. `shown` says whether a picture of the banner takes part.
    struct Case {
        const char* name;
        long direction;
        bool draggable;
        bool scaled;  // the banner is drawn at half size
        CGRect pictureStart, pictureEnd, pageStart;
        bool shown;
    };
    const CGRect D = CGRectMake(0, 518, 320, 50);
    // When there is no picture, both of its frames are expected to be empty rectangles.
    const CGRect none{};
    // With a picture, the page starts against the banner's edge: at -50 its bottom edge is at 518,
    // and both then move 50 points down. Going up, both move 568. Without a picture the page
    // starts at the finger: its bottom edge at 530 puts the origin at 530 - 568 = -38, and its top
    // edge at 530 puts it at 530. A scaled banner falls back to the finger even when draggable.
    const std::vector<Case> cases{
        {"top to bottom, draggable", 1, true, false, D, CGRectMake(0, 568, 320, 50), CGRectMake(0, -50, 320, 568), true},
        {"bottom to top, draggable", 2, true, false, D, CGRectMake(0, -50, 320, 50), CGRectMake(0, 568, 320, 568), true},
        {"top to bottom, finger only", 1, false, false, none, none, CGRectMake(0, 530 - 568, 320, 568), false},
        {"bottom to top, finger only", 2, false, false, none, none, CGRectMake(0, 530, 320, 568), false},
        {"scaled banner: no picture", 1, true, true, none, none, CGRectMake(0, 530 - 568, 320, 568), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        adstest::HostDevice host(swipePhone());
        host.device.run([&] {
            auto window = std::make_shared<UIWindow>(CGRectMake(0, 0, 320, 568));
            auto root = std::make_shared<UIViewController>();
            window->setRootViewController(root);
            window->makeKeyAndVisible();
            // The root's view starts under the status bar.
            auto banner = std::make_shared<UIView>(CGRectOffset(D, 0, -20));
            root->view()->addSubview(banner);
            if (c.scaled) banner->setTransform(CGAffineTransformMakeScale(0.5, 0.5));
            auto page = std::make_shared<UIViewController>();
            auto container = std::make_shared<UIView>(window->bounds());
            window->addSubview(container);

            auto animation = GADViewControllerFullScreenSwipeAnimation::create();
            animation->setDirection(c.direction);
            // Inside the banner but on neither of its edges, so a page placed by the finger can't
            // be mistaken for one placed by the banner.
            animation->setStartY(530);
            animation->setDraggableView(c.draggable ? banner : nullptr);
            animation->willAnimatePresentation();
            // Root and page change places in the dismissal context further down, where both flags
            // are also false instead of true.
            auto present = std::make_shared<UIViewControllerContextTransitioning>(container, root, page, true, true,
                                                                                   animation, nullptr);
            auto frames = c.direction == 1
                              ? animation->animationContextForTopToBottomAnimationPresentationWithTransitionContext(present)
                              : animation->animationContextForBottomToTopAnimationPresentationWithTransitionContext(present);
            EXPECT_EQ(frames->animatedViewController(), page);
            EXPECT_EQ(frames->draggableViewStartFrame(), c.pictureStart);
            EXPECT_EQ(frames->draggableViewEndFrame(), c.pictureEnd);
            EXPECT_EQ(static_cast<bool>(frames->draggableViewSnapshot()), c.shown);
            EXPECT_EQ(frames->animatedViewStartFrame(), c.pageStart);
            EXPECT_EQ(frames->animatedViewEndFrame(), container->bounds());
            // The animation keeps these after the frames are made. The dismissal below uses the
            // same animation object and expects the picture to set off from that end frame.
            EXPECT_EQ(animation->draggableViewShownOnPresentation(), c.shown);
            EXPECT_EQ(animation->draggableViewEndFrameAfterAnimation(), c.pictureEnd);
            if (c.shown) {
                // The page and the picture move the same distance: no gap.
                EXPECT_EQ(c.pictureEnd.origin.y - c.pictureStart.origin.y, 0 - c.pageStart.origin.y);
            }

            // The dismissal, from where the page is.
            page->view()->setFrame(container->bounds());
            animation->willAnimateDismissal();
            auto dismiss = std::make_shared<UIViewControllerContextTransitioning>(container, page, root, false, false,
                                                                                   animation, nullptr);
            auto back = c.direction == 1
                            ? animation->animationContextForTopToBottomAnimationDismissalWithTransitionContext(dismiss)
                            : animation->animationContextForBottomToTopAnimationDismissalWithTransitionContext(dismiss);
            EXPECT_EQ(back->animatedViewController(), page);
            EXPECT_EQ(back->draggableViewStartFrame(), c.pictureEnd);
            EXPECT_EQ(back->draggableViewEndFrame(), c.pictureStart);
            EXPECT_EQ(static_cast<bool>(back->draggableViewSnapshot()), c.shown);
            EXPECT_EQ(back->animatedViewStartFrame(), container->bounds());
            EXPECT_EQ(back->animatedViewEndFrame(), c.pageStart);
        });
    }
}

// --- Real swipes ---

TEST(Swipe, ASwipeOutsideEveryRectangleShowsNothingAndTheNextOneInsideDoes) {
    SwipeBanner host;
    ASSERT_TRUE(host.loadAndSettle());
    // x = 250 lies past the rectangle's right edge at 160, while the finger does start on the
    // banner. The travel is long and upward, so only the rectangle can keep the page away.
    host.pull({250, 560}, {{250, 540}, {250, 400}});
    host.up();
    host.sim.advance(2);
    EXPECT_EQ(host.presented(), nullptr);
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    // A refused swipe must leave the recognizer enabled, otherwise the next one inside the
    // rectangle couldn't begin.
    host.run([&] { EXPECT_TRUE(host.slot()->swipeGestureRecognizer()->isEnabled()); });

    host.pull({40, 560}, {{40, 545}});
    EXPECT_NE(host.presented(), nullptr);
    host.run([&] {
        auto page = host.slot()->swipeableStoreProductViewController();
        ASSERT_TRUE(page);
        EXPECT_EQ(host.presented(), page);
        // A single load shows that the refused swipe didn't ask the store for anything.
        EXPECT_EQ(SKStoreProductViewController::loadsStarted(host.device), (std::vector<long long>{kSwipeProduct}));
        EXPECT_EQ(page->modalPresentationStyle(), UIModalPresentationStyle::FullScreen);
        EXPECT_TRUE(GADOverlayProxy::overlayProxyForViewController(page));
    });
    host.move({40, 300});
    host.up();
    host.sim.advance(1);
}

// Bottom to top, the finger alone: the page's top edge stays under it.
TEST(Swipe, ThePageFollowsTheFingerAndAnUpwardReleaseFinishesThenDoneClosesIt) {
    SwipeBanner host;
    ASSERT_TRUE(host.loadAndReport());
    const auto before = host.eventNames().size();
    // The start is taken where the pan began, at 545, and not where the finger went down. At that
    // moment the fraction is 0 and the page's top edge is right under the finger.
    host.pull({40, 560}, {{40, 545}});
    EXPECT_EQ(host.pageFrame(), CGRectMake(0, 545, 320, 568)) << "the pan began 15 points up";
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));
    host.run([&] { EXPECT_FLOAT_EQ(host.slot()->animation()->startY(), 545); });
    host.move({40, 272.5});
    EXPECT_EQ(host.pageFrame(), CGRectMake(0, 272.5, 320, 568)) << "half way";
    // (545 - 218) / 545 = 0.6, so 0.4 of the half second, 0.2 seconds, is left. The checks at 0.15
    // and 0.25 seconds fall on either side of the end.
    host.move({40, 218});
    host.up();
    // Finishing the last 40 per cent of half a second.
    host.sim.advance(0.15);
    host.run([&] { EXPECT_TRUE(host.presented()->isBeingPresented()); });
    host.sim.advance(0.1);
    host.run([&] {
        auto page = host.presented();
        ASSERT_TRUE(page);
        EXPECT_FALSE(page->isBeingPresented());
        EXPECT_EQ(page->view()->frame(), CGRectMake(0, 0, 320, 568));
    });
    Strings names = host.eventNames();
    // The whole tail of the list is compared, so an extra event during the swipe would fail the
    // test too.
    EXPECT_EQ(Strings(names.begin() + before, names.end()), Strings{"onSwipeableViewControllerPresentationFinished"});
    EXPECT_EQ(host.events().back()["message"], swipeMetadata());
    EXPECT_TRUE(host.slot()->strongSlotForSwipeToViewController());

    // Done: the page goes back down, the page and the host hear it.
    std::shared_ptr<SKStoreProductViewController> page;
    // The slot lets go of the page once it is closed. The test keeps its own reference so that it
    // can still ask about the page's view afterwards.
    host.run([&] {
        page = host.slot()->swipeableStoreProductViewController();
        EXPECT_TRUE(page->simulateDone());
    });
    host.sim.advance(1);
    EXPECT_EQ(host.presented(), nullptr);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
    names = host.eventNames();
    EXPECT_EQ(Strings(names.begin() + before, names.end()),
              (Strings{"onSwipeableViewControllerPresentationFinished", "onSwipeToViewControllerDismissed"}));
    EXPECT_EQ(host.events().back()["message"], swipeMetadata());
    host.run([&] {
        EXPECT_FALSE(host.slot()->strongSlotForSwipeToViewController());
        EXPECT_FALSE(host.slot()->swipeableStoreProductViewController());
        // The page's view has left the window while the publisher's own view is still in it.
        EXPECT_EQ(page->view()->window(), nullptr);
        EXPECT_EQ(host.controller->view()->window(), host.window);
    });
}

// What counts is the finger's last movement, not how far the page has come. The first case
// finishes at (550 - 280) / 550 = 0.49 of the way, while the last one cancels at (555 - 540) /
// (568 - 540) = 0.54, because its final move is sideways.
TEST(Swipe, TheReleaseDecidesByTheFingersDirection) {
    struct Case {
        const char* name;
        const char* direction;
        CGPoint down;
        std::vector<CGPoint> path;
        bool finishes;
    };
    // The pan begins 15 points from where the finger went down, inside the
    // banner's left half (518...568).
    const std::vector<Case> cases{
        {"up, bottom to top", "bottom_to_top", {40, 565}, {{40, 550}, {40, 300}, {40, 280}}, true},
        {"up then down, bottom to top", "bottom_to_top", {40, 565}, {{40, 550}, {40, 300}, {40, 320}}, false},
        {"still at the end, bottom to top", "bottom_to_top", {40, 565}, {{40, 550}, {40, 300}, {60, 300}}, false},
        {"down, top to bottom", "top_to_bottom", {40, 525}, {{40, 540}, {40, 555}, {40, 560}}, true},
        {"down then up, top to bottom", "top_to_bottom", {40, 525}, {{40, 540}, {40, 555}, {40, 550}}, false},
        {"still at the end, top to bottom", "top_to_bottom", {40, 525}, {{40, 540}, {40, 555}, {60, 555}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each case, so that no page, event or saved start carries over from the
        // one before.
        SwipeBanner host(c.direction);
        ASSERT_TRUE(host.loadAndReport());
        const auto before = host.eventNames().size();
        host.pull(c.down, c.path);
        host.up();
        host.sim.advance(1);
        const Strings names = host.eventNames();
        EXPECT_EQ(Strings(names.begin() + before, names.end()),
                  Strings{c.finishes ? "onSwipeableViewControllerPresentationFinished"
                                     : "onSwipeableViewControllerPresentationCanceled"});
        EXPECT_EQ(static_cast<bool>(host.presented()), c.finishes);
        EXPECT_EQ(static_cast<bool>(host.slot()->strongSlotForSwipeToViewController()), c.finishes);
    }
}

TEST(Swipe, ACancelledSwipeEndsTheTakeoverAndDropsThePage) {
    SwipeBanner host;
    ASSERT_TRUE(host.loadAndReport());
    // The last step, from 400 to 420, goes back down and makes the release a cancellation although
    // the page has already come some way.
    host.pull({40, 560}, {{40, 545}, {40, 400}, {40, 420}});
    host.up();
    // Only pending work runs here, without waiting for the animation. The publisher hears "will
    // dismiss" and the slot drops its page at once; "did dismiss" has to wait until the page has
    // gone back.
    host.sim.runUntilIdle();
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss"}));
    host.run([&] { EXPECT_FALSE(host.slot()->swipeableStoreProductViewController()); });
    host.sim.advance(1);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
    EXPECT_EQ(host.presented(), nullptr);
    host.run([&] {
        EXPECT_FALSE(host.slot()->strongSlotForSwipeToViewController());
        EXPECT_FALSE(host.slot()->intermission());
        // After the transition the publisher's view must hang directly from the window again, not
        // from some container the transition used.
        EXPECT_EQ(host.controller->view()->superview(), std::static_pointer_cast<UIView>(host.window));
    });
    EXPECT_EQ(host.events().back()["message"], swipeMetadata());

    // The next swipe makes a page of its own and goes all the way.
    host.pull({40, 560}, {{40, 545}, {40, 100}, {40, 50}});
    host.up();
    host.sim.advance(1);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss", "will present"}));
    // Two loads, one for each swipe: the page from the cancelled swipe isn't used again.
    host.run([&] { EXPECT_EQ(SKStoreProductViewController::loadsStarted(host.device).size(), 2u); });
}

TEST(Swipe, ADraggableBannersPictureGoesOutInFrontOfThePage) {
    SwipeBanner host("top_to_bottom", true);
    ASSERT_TRUE(host.loadAndSettle());
    host.pull({40, 530}, {{40, 545}});
    std::shared_ptr<UIView> picture;
    host.run([&] {
        auto container = host.slot()->swipeableStoreProductViewController()->view()->superview();
        ASSERT_TRUE(container);
        // UIKit orders subviews from back to front, so the last one is what the user sees on top.
        picture = container->subviews().back();
        EXPECT_TRUE(std::dynamic_pointer_cast<UIImageView>(picture));
        // At fraction 0 the picture lies exactly over the banner.
        EXPECT_EQ(picture->frame(), CGRectMake(0, 518, 320, 50));
    });
    EXPECT_EQ(host.pageFrame(), CGRectMake(0, -50, 320, 568)) << "its bottom edge on the banner's top edge";
    // startY 545 on a 568 screen: 11.5 points make half of the way.
    host.move({40, 556.5});
    // Half of the 50-point way: the picture goes from 518 to 543 and the page from -50 to -25, so
    // their edges still touch.
    host.run([&] { EXPECT_EQ(picture->frame(), CGRectMake(0, 543, 320, 50)); });
    EXPECT_EQ(host.pageFrame(), CGRectMake(0, -25, 320, 568));
    host.move({40, 560});
    host.up();
    host.sim.advance(1);
    // The picture ends with its top edge at 568, just below the screen, where the finished page no
    // longer needs it.
    host.run([&] { EXPECT_EQ(picture->frame(), CGRectMake(0, 568, 320, 50)); });
    EXPECT_NE(host.presented(), nullptr);
}

TEST(Swipe, TheFirstAdsDurationStaysForTheSlotsLife) {
    SwipeBanner host("bottom_to_top", false, swipeSettings(0.5));
    ASSERT_TRUE(host.loadAndSettle());
    // The second ad asks for 3 seconds. It loads into the same slot, whose animation was already
    // made with the first ad's half second.
    host.serve(AdServer::swipeAd(swipeSettings(3).dump(), "bottom_to_top", false));
    ASSERT_TRUE(host.loadAndSettle());
    auto slot = host.slot();
    host.run([&] {
        EXPECT_EQ(slot->ad()->swipeToViewControllerConfigurations()->swipeAnimationTransitionDuration(), 3);
        EXPECT_EQ(slot->animation()->transitionDurationValue(), 0.5);
        EXPECT_TRUE(slot->swipeToViewControllerEnabled()) << "the new ad's page switched it on again";
    });
    // A full release runs out over what was left of half a second.
    host.pull({40, 560}, {{40, 545}, {40, 272.5}, {40, 250}});
    host.up();
    host.sim.advance(0.3);
    host.run([&] { EXPECT_FALSE(host.presented()->isBeingPresented()); });
}

}  // namespace
