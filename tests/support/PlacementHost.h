#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ads/formats/GADAdViewController.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADSlot.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIRotationDriver.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIWindow.h"
#include "tests/support/AdServerHost.h"
#include "tools/adserver/AdServer.h"

namespace adstest {

// A rectangle as "x,y wxh".
inline std::string rectText(CGRect r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%g,%g %gx%g", r.origin.x, r.origin.y, r.size.width, r.size.height);
    return buf;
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
        outcome("received");
        return GADAdViewController::adViewDidReceiveAd(banner);
    }
    bool adViewDidFailToReceiveAdWithError(const std::shared_ptr<GADBannerView>&, const GADRequestError& e) override {
        ++endings;
        outcome("failed " + std::to_string(e.code));
        return true;
    }
    bool adViewWillPresentScreen(const std::shared_ptr<GADBannerView>&) override { return note("will present"); }
    bool adViewWillDismissScreen(const std::shared_ptr<GADBannerView>&) override { return note("will dismiss"); }
    bool adViewDidDismissScreen(const std::shared_ptr<GADBannerView>&) override { return note("did dismiss"); }

    std::function<void(HostContainer&)> ownViewDidLoad;
    std::size_t endings = 0;
    // How each load ended, in order: "received" or "failed" and the code.
    std::vector<std::string> outcomes;
    // The outcomes and the banner's screen callbacks, in the order heard.
    std::vector<std::string> transcript;

private:
    void outcome(const std::string& entry) {
        outcomes.push_back(entry);
        note(entry);
    }
    bool note(const std::string& entry) {
        transcript.push_back(entry);
        return true;
    }
};

// From system 8 a turned interface takes the screen's turned bounds.
inline DeviceFacts tabletFacts() {
    return DeviceFacts{
        .idiom = UIUserInterfaceIdiom::Pad, .systemVersion = "8.0", .screenWidth = 768, .screenHeight = 1024};
}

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
            out = {controller->bannerView() ? rectText(controller->bannerView()->frame()) : "none",
                   rectText(content->frame())};
        });
        return out;
    }
    // The person turns the device; true once the interface has turned, the
    // banner has its new size and the load that brings (bounded) has ended
    // or is held at the server.
    bool turn(UIInterfaceOrientation orientation) {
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
        auto pin = [&](NSLayoutAttribute attribute, const std::shared_ptr<UIView>& to, CGFloat constant = 0) {
            return NSLayoutConstraint::constraintWithItem(button, attribute, NSLayoutRelation::Equal, to,
                                                          to ? attribute : NSLayoutAttribute::NotAnAttribute, 1,
                                                          constant);
        };
        content->addConstraints({pin(edge, content), pin(NSLayoutAttribute::Leading, content),
                                 pin(NSLayoutAttribute::Trailing, content), pin(NSLayoutAttribute::Height, nullptr, 44)});
        return button;
    }
};

}  // namespace adstest
