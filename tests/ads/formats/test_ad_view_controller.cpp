#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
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
#include "tests/support/PurchaseDelegates.h"
#include "tools/adserver/AdServer.h"

namespace {

using O = UIInterfaceOrientation;

std::string text(CGRect r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%g,%g %gx%g", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return buf;
}

std::shared_ptr<NSLayoutConstraint> pin(const std::shared_ptr<UIView>& view, NSLayoutAttribute attribute,
                                        const std::shared_ptr<UIView>& to, CGFloat constant = 0) {
    return NSLayoutConstraint::constraintWithItem(view, attribute, NSLayoutRelation::Equal, to,
                                                  to ? attribute : NSLayoutAttribute::NotAnAttribute, 1, constant);
}

// The host's container: it hears how each of the banner's loads ends, as a
// host that subclasses it may, and may do its own work in viewDidLoad before
// the container's.
class HostContainer : public GADAdViewController {
public:
    std::string className() const override { return "HostContainer"; }
    void viewDidLoad() override {
        if (ownViewDidLoad) ownViewDidLoad(*this);
        GADAdViewController::viewDidLoad();
    }
    bool adViewDidReceiveAd(const std::shared_ptr<GADBannerView>& banner) override {
        ++endings;
        return GADAdViewController::adViewDidReceiveAd(banner);
    }
    bool adViewDidFailToReceiveAdWithError(const std::shared_ptr<GADBannerView>&, const GADRequestError&) override {
        ++endings;
        return true;
    }

    std::function<void(HostContainer&)> ownViewDidLoad;
    std::size_t endings = 0;
};

// A host whose key window shows the banner placement container around the
// host's own content view, with the loopback ad server. The content has a
// 44-point button along its top edge and one along its bottom edge, as a
// host's bars would.
struct PlacementHost : AdServerHost {
    // How the host sets the container up and puts it on screen; by default
    // its content view, then the container as the key window's root.
    using SetUp = std::function<void(PlacementHost&)>;

    explicit PlacementHost(DeviceFacts facts = {}, GADAdSize size = kGADAdSizeMediumRectangle,
                           const SetUp& setUp = nullptr)
        : AdServerHost("unit", std::move(facts)) {
        serve(AdServer::standardAd("<p>ad</p>"));
        run([&] {
            window = std::make_shared<UIWindow>();
            controller = std::make_shared<HostContainer>();
            content = std::make_shared<UIView>();
            topButton = edgeButton(NSLayoutAttribute::Top, topTaps);
            bottomButton = edgeButton(NSLayoutAttribute::Bottom, bottomTaps);
            controller->setAdSize(size);
            if (setUp) {
                setUp(*this);
            } else {
                controller->setView(content);
                showOnScreen(controller);
            }
        });
        sim.runUntilIdle();
    }
    ~PlacementHost() override {
        run([&] {
            controller.reset();
            navigation.reset();
            window.reset();
        });
        sim.runUntilIdle();
    }

    void showOnScreen(const std::shared_ptr<UIViewController>& root) {
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    // Until the banner has as many ads as fetched (bounded), and laid out.
    bool settleShown(std::size_t fetched) {
        const bool done = sim.runUntil([&] { return adFetches() >= fetched && state() == 6; }, 30);
        sim.runUntilIdle();
        return done;
    }
    int state() {
        int s = -1;
        run([&] { s = controller->bannerView() ? controller->bannerView()->slot()->state() : -1; });
        return s;
    }
    // Banner and content frames after a layout pass, in the container.
    std::pair<std::string, std::string> frames() {
        std::pair<std::string, std::string> out;
        run([&] {
            controller->view()->layoutIfNeeded();
            out = {controller->bannerView() ? text(controller->bannerView()->frame()) : "none", text(content->frame())};
        });
        return out;
    }
    // The person turns the device; true once the interface has turned, the
    // banner has its new size and the load that brings (bounded) has ended
    // or is held at the server.
    bool turn(O orientation) {
        const std::size_t before = endings();
        bool turned = false;
        run([&] { turned = UIRotationDriver::rotate(device, orientation); });
        if (!turned) return false;
        sim.advance(UIKitTransitionDuration);
        return sim.runUntil([&] { return endings() > before || server.loopback().heldCount() > 0; }, 30);
    }
    // The person's finger swipes the banner to the right.
    void swipeBanner() {
        run([&] {
            auto banner = controller->bannerView();
            const CGRect b = banner->bounds();
            auto at = [&](CGFloat x) { return banner->convertPointToView(CGPointMake(x, CGRectGetMidY(b)), nullptr); };
            UITouchDriver(banner->window()).drag(at(20), {at(80), at(160), at(240)});
        });
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<HostContainer> controller;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<UIView> content;
    std::shared_ptr<UIButton> topButton, bottomButton;
    int topTaps = 0, bottomTaps = 0;

private:
    std::size_t endings() const override { return controller->endings; }
    std::shared_ptr<UIButton> edgeButton(NSLayoutAttribute edge, int& taps) {
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setTranslatesAutoresizingMaskIntoConstraints(false);
        button->addTarget(nullptr, [&taps](const std::shared_ptr<NSObject>&) { ++taps; }, UIControlEventTouchUpInside);
        content->addSubview(button);
        content->addConstraints({pin(button, edge, content), pin(button, NSLayoutAttribute::Leading, content),
                                 pin(button, NSLayoutAttribute::Trailing, content),
                                 pin(button, NSLayoutAttribute::Height, nullptr, 44)});
        return button;
    }
};

// From system 8 a turned interface takes the screen's turned bounds.
DeviceFacts tablet() {
    return DeviceFacts{
        .idiom = UIUserInterfaceIdiom::Pad, .systemVersion = "8.0", .screenWidth = 768, .screenHeight = 1024};
}

// An ordinary answer with no ad (and no refresh interval), held until
// released when asked.
LoopbackResponse noFill(bool held) {
    LoopbackResponse r = AdServer::standardAd("");
    r.hold = held;
    return r;
}

// While the banner is hidden: no part of it in sight inside the container,
// the content fills the container, and the person's finger on the buttons
// along the content's edges lands on them, at their middle and at their
// outer part.
void expectOutOfTheWay(PlacementHost& host) {
    std::string inSight, content, container;
    host.run([&] {
        auto view = host.controller->view();
        view->layoutIfNeeded();
        auto banner = host.controller->bannerView();
        bool shown = true;
        for (std::shared_ptr<UIView> v = banner; v && v != view; v = v->superview()) {
            if (v->isHidden() || v->alpha() < 0.01) shown = false;
        }
        const CGRect part = CGRectIntersection(banner->frame(), view->bounds());
        inSight = shown && !CGRectIsNull(part) && !CGRectIsEmpty(part) ? text(part) : "nothing";
        content = text(host.controller->originalContentView()->frame());
        container = text(view->bounds());
    });
    EXPECT_EQ(inSight, "nothing");
    EXPECT_EQ(content, container);

    const int topTaps = host.topTaps, bottomTaps = host.bottomTaps;
    host.run([&] {
        for (const auto& [button, outerY] : {std::make_pair(host.topButton, 1.0), std::make_pair(host.bottomButton, 43.0)}) {
            auto window = button->window();
            ASSERT_TRUE(window);
            tapWhereSeen(button);
            const CGPoint outer = CGPointMake(CGRectGetMidX(button->bounds()), outerY);
            UITouchDriver(window).tap(button->convertPointToView(outer, nullptr));
        }
    });
    host.sim.runUntilIdle();
    EXPECT_EQ(host.topTaps, topTaps + 2);
    EXPECT_EQ(host.bottomTaps, bottomTaps + 2);
}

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
    for (const auto& c : cases) {
        SCOPED_TRACE("vertical " + std::to_string(c.vertical) + ", horizontal " + std::to_string(c.horizontal));
        PlacementHost host;
        host.run([&] {
            host.controller->setAdViewPositionVertical(c.vertical);
            host.controller->setAdViewPositionHorizontal(c.horizontal);
            host.controller->setAdViewAdUnitID(std::string("unit"));
        });
        EXPECT_EQ(host.frames(), std::make_pair(c.hiddenBanner, c.hiddenContent));
        ASSERT_TRUE(host.settleShown(1));
        EXPECT_EQ(host.frames(), std::make_pair(c.shownBanner, c.shownContent));
    }
}

TEST(AdViewController, WithoutAnAdUnitNoBannerIsMadeAndTheContentFillsTheContainer) {
    PlacementHost host;
    EXPECT_EQ(host.frames(), std::make_pair(std::string("none"), std::string("0,0 320x548")));
    host.run([&] {
        host.controller->setAdViewAdUnitID(std::string());
        EXPECT_EQ(host.controller->bannerView(), nullptr);
    });
    EXPECT_EQ(host.adFetches(), 0u);
}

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
        EXPECT_FALSE(vertical->isActive());
    });
}

TEST(AdViewController, HidingSlidesTheBannerAwayAndShowingLoadsANewAdFirst) {
    PlacementHost host;
    host.run([&] { host.controller->setAdViewAdUnitID(std::string("unit")); });
    ASSERT_TRUE(host.settleShown(1));
    host.run([&] { host.controller->setAdViewHidden(true); });
    EXPECT_EQ(host.frames(), std::make_pair(std::string("10,548 300x250"), std::string("0,0 320x548")));
    host.run([&] { EXPECT_TRUE(host.controller->bannerView()->isHidden()); });

    host.run([&] {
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

TEST(AdViewController, ASwipeHidesTheBannerForFiveSecondsAndASecondSwipeMeanwhileIsIgnored) {
    PlacementHost host;
    host.run([&] {
        host.controller->setAllowsHidingAds(true);
        host.controller->setAdViewAdUnitID(std::string("unit"));
        ASSERT_TRUE(host.controller->swipeRecognizer());
        EXPECT_EQ(host.controller->swipeRecognizer()->view(), host.controller->bannerView());
    });
    ASSERT_TRUE(host.settleShown(1));
    auto swipe = [&] {
        host.run([&] {
            UITouchDriver finger(host.window);
            finger.drag(CGPointMake(40, 400), {CGPointMake(80, 402), CGPointMake(140, 404)});
        });
    };
    swipe();
    EXPECT_EQ(host.frames().first, "10,548 300x250");
    host.sim.advance(3);
    swipe();
    host.sim.advance(1.9);
    EXPECT_EQ(host.adFetches(), 1u);
    ASSERT_TRUE(host.settleShown(2));
    EXPECT_EQ(host.frames().first, "10,298 300x250");
    host.sim.advance(10);
    EXPECT_EQ(host.adFetches(), 2u);

    host.run([&] {
        std::weak_ptr<UISwipeGestureRecognizer> recognizer = host.controller->swipeRecognizer();
        host.controller->setAllowsHidingAds(false);
        EXPECT_EQ(host.controller->swipeRecognizer(), nullptr);
        EXPECT_TRUE(recognizer.expired());
    });
    swipe();
    EXPECT_EQ(host.frames().first, "10,298 300x250");
}

TEST(AdViewController, TurningBetweenPortraitAndLandscapeHidesTheBannerUntilAnAdOfTheNewSizeArrives) {
    PlacementHost host(tablet(), kGADAdSizeSmartBannerPortrait);
    host.run([&] { host.controller->setAdViewAdUnitID(std::string("unit")); });
    ASSERT_TRUE(host.settleShown(1));
    const auto shown = host.frames();
    EXPECT_EQ(shown.first, "0,914 768x90");

    // Upside down is still portrait: nothing moves, nothing loads.
    host.run([&] { ASSERT_TRUE(UIRotationDriver::rotate(host.device, O::PortraitUpsideDown)); });
    host.sim.advance(1);
    EXPECT_EQ(host.frames(), shown);
    EXPECT_EQ(host.adFetches(), 1u);

    host.run([&] { ASSERT_TRUE(UIRotationDriver::rotate(host.device, O::LandscapeLeft)); });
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

TEST(AdViewController, APublisherRequestBringsAPublisherBannerThatKeepsThePurchaseDelegate) {
    PlacementHost host;
    auto purchases = std::make_shared<adstest::RecordingPurchaseDelegate>();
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
    host.sim.runUntilIdle();
    EXPECT_TRUE(first.expired());
    // The replaced banner's load went with it; the publisher banner shows its ad.
    ASSERT_TRUE(host.settleShown(1));
    EXPECT_EQ(host.adFetches(), 1u);
}

TEST(AdViewController, TheBannerIsMadeOnceItsViewAndItsUnitAreBothThereWhateverTheHostsOrder) {
    auto unit = [](PlacementHost& h) { h.controller->setAdViewAdUnitID(std::string("unit")); };
    struct Case {
        std::string order;
        PlacementHost::SetUp setUp;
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
            const CGFloat w = c.banner.width, h = c.banner.height;
            // At the bottom, centred, and the content above it.
            EXPECT_EQ(text(banner->frame()), text(CGRectMake((bounds.size.width - w) / 2, bounds.size.height - h, w, h)));
            EXPECT_EQ(text(host.controller->originalContentView()->frame()),
                      text(CGRectMake(0, 0, bounds.size.width, bounds.size.height - h)));
            EXPECT_EQ(container->subviews().back(), banner);
            EXPECT_TRUE(banner->window());
        });
    }
}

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
        if (HasFatalFailure()) return;
        ASSERT_EQ(host.server.loopback().heldCount(), row.loadHeld ? 1u : 0u);
        {
            SCOPED_TRACE("hidden, its next answer not in yet");
            expectOutOfTheWay(host);
        }
        if (row.loadHeld) {
            host.serve(noFill(false));
            host.server.loopback().releaseHeld();
            ASSERT_TRUE(host.settle());
            EXPECT_EQ(host.state(), 7);
            SCOPED_TRACE("after the load failed");
            expectOutOfTheWay(host);
        }
        host.sim.advance(120);
        SCOPED_TRACE("120 s later");
        expectOutOfTheWay(host);
    }
}

}  // namespace
