#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/formats/GADAdViewController.h"
#include "ads/formats/ZUDBannerView.h"
#include "ads/formats/ZUDRequest.h"
#include "ads/loading/GADSlot.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIRotationDriver.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/PurchaseDelegates.h"
#include "tools/adserver/AdServer.h"

namespace {

using O = UIInterfaceOrientation;

std::string text(CGRect r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%g,%g %gx%g", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return buf;
}

// A host whose key window's root controller is the banner placement
// controller around the host's own content view, with the loopback ad server.
struct PlacementHost {
    explicit PlacementHost(DeviceFacts facts = {}, GADAdSize size = kGADAdSizeMediumRectangle,
                           const std::function<void(GADAdViewController&)>& before = nullptr)
        : device(sim.addDevice(std::move(facts))) {
        server.setAdResponse("unit", AdServer::standardAd("<p>ad</p>"));
        run([&] {
            window = std::make_shared<UIWindow>();
            controller = GADAdViewController::init();
            content = std::make_shared<UIView>();
            controller->setView(content);
            controller->setAdSize(size);
            if (before) before(*controller);
            window->setRootViewController(controller);
            window->makeKeyAndVisible();
        });
        sim.runUntilIdle();
    }
    ~PlacementHost() {
        run([&] {
            controller.reset();
            window.reset();
        });
        sim.runUntilIdle();
    }
    template <class F>
    void run(F&& f) {
        device.run(f);
    }
    std::size_t fetches() const { return server.requestsTo(server.adPath("unit")).size(); }
    // Until the banner has as many ads as fetched (bounded), and laid out.
    bool settle(std::size_t fetched) {
        const bool done = sim.runUntil([&] { return fetches() >= fetched && state() == 6; }, 30);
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

    Simulator sim;
    Device& device;
    AdServer server{sim};
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<GADAdViewController> controller;
    std::shared_ptr<UIView> content;
};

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
        ASSERT_TRUE(host.settle(1));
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
    EXPECT_EQ(host.fetches(), 0u);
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
    ASSERT_TRUE(host.settle(1));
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
    ASSERT_TRUE(host.settle(2));
    EXPECT_EQ(host.fetches(), 2u);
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
    ASSERT_TRUE(host.settle(1));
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
    EXPECT_EQ(host.fetches(), 1u);
    ASSERT_TRUE(host.settle(2));
    EXPECT_EQ(host.frames().first, "10,298 300x250");
    host.sim.advance(10);
    EXPECT_EQ(host.fetches(), 2u);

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
    DeviceFacts pad;
    pad.systemVersion = "8.0";
    pad.idiom = UIUserInterfaceIdiom::Pad;
    pad.screenWidth = 768;
    pad.screenHeight = 1024;
    PlacementHost host(pad, kGADAdSizeSmartBannerPortrait);
    host.run([&] { host.controller->setAdViewAdUnitID(std::string("unit")); });
    ASSERT_TRUE(host.settle(1));
    const auto shown = host.frames();
    EXPECT_EQ(shown.first, "0,914 768x90");

    // Upside down is still portrait: nothing moves, nothing loads.
    host.run([&] { ASSERT_TRUE(UIRotationDriver::rotate(host.device, O::PortraitUpsideDown)); });
    host.sim.advance(1);
    EXPECT_EQ(host.frames(), shown);
    EXPECT_EQ(host.fetches(), 1u);

    host.run([&] { ASSERT_TRUE(UIRotationDriver::rotate(host.device, O::LandscapeLeft)); });
    host.run([&] { EXPECT_TRUE(GADAdSizeIsEqual(host.controller->bannerView()->adSize(), kGADAdSizeSmartBannerPortrait)); });
    EXPECT_EQ(host.frames().second, "0,0 1024x748");
    ASSERT_TRUE(host.settle(2));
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
    ASSERT_TRUE(host.settle(1));
    EXPECT_EQ(host.fetches(), 1u);
}

}  // namespace
