#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADAdView.h"
#include "ads/display/GADBrowserViewController.h"
#include "ads/formats/GADAdViewController.h"
#include "ads/formats/GADBannerView.h"
#include "ads/loading/GADAdSize.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UIRotationDriver.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/AdServerHost.h"
#include "tests/support/BannerHost.h"
#include "tests/support/Finger.h"
#include "tests/support/PlacementHost.h"
#include "tools/adserver/AdServer.h"

namespace {

using O = UIInterfaceOrientation;
using Strings = std::vector<std::string>;
using adstest::rectText;

constexpr int kRefreshSeconds = 30;

// An MRAID creative whose page, at the person's taps, expands, resizes itself
// to a 300 x 100 rectangle just above the banner, or opens the in-app
// browser; `name` tells one ad from the next.
std::string creative(const std::string& name) {
    std::string html = AdServer::browserCreative();
    html.replace(html.find("<button id=\"browser\">"), 0,
                 "<button id=\"expand\">More</button> <button id=\"resize\">Peek</button> ");
    html.replace(html.find("</script></body>"), 0,
                 "var ZIZE_ad = '" + name +
                     "';\n"
                     "document.getElementById('expand').addEventListener('click', function () { mraid.expand(); });\n"
                     "document.getElementById('resize').addEventListener('click', function () {\n"
                     "  mraid.setResizeProperties({width: 300, height: 100, offsetX: 10, offsetY: -100});\n"
                     "  mraid.resize();\n"
                     "});\n");
    return html;
}

// The creative named, tracked, with the refresh interval.
LoopbackResponse refreshingAd(const AdServerHost& host, const std::string& name) {
    LoopbackResponse r = host.trackedAd(creative(name));
    r.headers.push_back({"X-Zize-Refresh-Rate", std::to_string(kRefreshSeconds)});
    return r;
}

GADAdSize smartSizeFor(O orientation) {
    return UIInterfaceOrientationIsLandscape(orientation) ? kGADAdSizeSmartBannerLandscape
                                                          : kGADAdSizeSmartBannerPortrait;
}

// The host's controller as integration guides write it: on every turn it
// gives its banner the smart size of the orientation it turns to.
class SmartSizingController : public UIViewController {
public:
    std::weak_ptr<GADBannerView> banner;
    void willRotateToInterfaceOrientationDuration(O orientation, double duration) override {
        UIViewController::willRotateToInterfaceOrientationDuration(orientation, duration);
        if (auto b = banner.lock()) b->setAdSize(smartSizeFor(orientation));
    }
};

// A smart banner at the bottom of the host's screen, refreshing every 30
// seconds, that gets the other orientation's smart size on each turn.
class TurningBanner {
public:
    virtual ~TurningBanner() = default;
    virtual AdServerHost& host() = 0;
    virtual std::shared_ptr<GADBannerView> banner() = 0;
    // Each load's outcome and each screen callback, in the order heard.
    virtual Strings heard() = 0;
    // The first ad has shown.
    virtual bool loadFirst() = 0;

    void serve(const std::string& name) { host().serve(refreshingAd(host(), name)); }
    std::size_t outcomes() {
        std::size_t n = 0;
        for (const auto& entry : heard()) n += entry == "received" || entry.rfind("failed", 0) == 0;
        return n;
    }
    // Until the host has heard `count` outcomes (bounded in virtual seconds).
    bool settleAt(std::size_t count, double bound) {
        const bool done = host().sim.runUntil([&] { return outcomes() >= count; }, bound);
        host().sim.runUntilIdle();
        return done;
    }
};

// A plain host: its own controller sizes the banner on a turn, and the
// banner keeps to the bottom edge of the controller's view by its
// autoresizing.
class PlainHost : public TurningBanner {
public:
    explicit PlainHost(DeviceFacts facts)
        : h("unit", [] { return GADBannerView::initWithAdSizeOrigin(kGADAdSizeSmartBannerPortrait, CGPointZero); },
            false, std::move(facts)) {
        h.run([&] {
            auto controller = std::make_shared<SmartSizingController>();
            controller->banner = h.banner;
            h.window->setRootViewController(controller);
            auto view = controller->view();
            CGRect frame = h.banner->frame();
            frame.origin.y = CGRectGetMaxY(view->bounds()) - frame.size.height;
            h.banner->setFrame(frame);
            h.banner->setAutoresizingMask(UIViewAutoresizingFlexibleTopMargin);
            view->addSubview(h.banner);
            h.banner->setRootViewController(controller);
            h.controller = controller;
        });
        h.sim.runUntilIdle();
    }
    AdServerHost& host() override { return h; }
    std::shared_ptr<GADBannerView> banner() override { return h.banner; }
    Strings heard() override { return h.publisher->transcript; }
    bool loadFirst() override {
        serve("first");
        return h.loadAndSettle();
    }

    adstest::BannerHost h;
};

// The placement container, which sizes its banner itself on a turn.
class ContainerHost : public TurningBanner {
public:
    explicit ContainerHost(DeviceFacts facts)
        : h(std::move(facts), kGADAdSizeSmartBannerPortrait, [](adstest::PlacementHost& p) {
              p.serve(refreshingAd(p, "first"));
              p.controller->setView(p.content);
              p.controller->setAdViewAdUnitID(std::string("unit"));
              p.showOnScreen(p.controller);
          }) {}
    AdServerHost& host() override { return h; }
    std::shared_ptr<GADBannerView> banner() override {
        std::shared_ptr<GADBannerView> b;
        h.run([&] { b = h.controller->bannerView(); });
        return b;
    }
    Strings heard() override { return h.controller->transcript; }
    bool loadFirst() override { return h.settleShown(1); }

    adstest::PlacementHost h;
};

// The banner's own ad view is in it, shows the ad named, and fills the
// banner at the size it has for `orientation`: the ad view's frame is the
// banner's bounds, and so is the page's web view seen from the banner. Main
// thread.
void expectTheAdFillsTheBanner(const std::shared_ptr<GADBannerView>& banner, O orientation, const std::string& ad) {
    ASSERT_TRUE(banner);
    EXPECT_TRUE(GADAdSizeIsEqual(banner->adSize(), smartSizeFor(orientation)));
    auto view = banner->adView();
    EXPECT_EQ(view->superview(), banner);
    EXPECT_EQ(banner->rootAdView(), view);
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("String(window.ZIZE_ad)"), ad);
    banner->layoutIfNeeded();
    const std::string bounds = rectText(banner->bounds());
    EXPECT_EQ(rectText(view->frame()), bounds);
    auto page = view->webView();
    EXPECT_EQ(rectText(page->convertRectToView(page->bounds(), banner)), bounds);
}

void expectTheAdFillsTheBanner(TurningBanner& t, O orientation, const std::string& ad) {
    auto banner = t.banner();
    t.host().run([&] { expectTheAdFillsTheBanner(banner, orientation, ad); });
}

// A banner whose MRAID ad is expanded or resized (or whose in-app browser is
// up) while the person turns the device, the host giving the banner the
// landscape smart size: once the person closes that screen, the banner's ad
// view fills the banner at its new size, as do the ads of the size change's
// load, of the next refresh and of a further turn. The browser and a screen
// without a turn are the controls.
TEST(BannerTurnedUnderAScreen, ItsAdViewFillsItAgainOnceTheScreenCloses) {
    enum class Host { Plain, Container };
    enum class Screen { Expanded, Resized, Browser };
    struct Row {
        std::string name;
        Host host;
        bool tablet;
        Screen screen;
        // The person turns the device to landscape while the screen is up.
        bool turnsUnderTheScreen;
    };
    const std::vector<Row> rows{
        {"plain host, phone, expanded", Host::Plain, false, Screen::Expanded, true},
        {"plain host, phone, resized", Host::Plain, false, Screen::Resized, true},
        {"plain host, tablet, expanded", Host::Plain, true, Screen::Expanded, true},
        {"plain host, tablet, resized", Host::Plain, true, Screen::Resized, true},
        {"container, phone, expanded", Host::Container, false, Screen::Expanded, true},
        {"container, phone, resized", Host::Container, false, Screen::Resized, true},
        {"container, tablet, expanded", Host::Container, true, Screen::Expanded, true},
        {"container, tablet, resized", Host::Container, true, Screen::Resized, true},
        // Controls.
        {"plain host, phone, in-app browser", Host::Plain, false, Screen::Browser, true},
        {"container, tablet, in-app browser", Host::Container, true, Screen::Browser, true},
        {"plain host, phone, expanded without a turn", Host::Plain, false, Screen::Expanded, false},
        {"container, tablet, resized without a turn", Host::Container, true, Screen::Resized, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const DeviceFacts facts = row.tablet ? adstest::tabletFacts() : DeviceFacts{};
        std::unique_ptr<TurningBanner> t;
        if (row.host == Host::Plain) {
            t = std::make_unique<PlainHost>(facts);
        } else {
            t = std::make_unique<ContainerHost>(facts);
        }
        AdServerHost& host = t->host();
        ASSERT_TRUE(t->loadFirst());
        {
            SCOPED_TRACE("the first ad");
            expectTheAdFillsTheBanner(*t, O::Portrait, "first");
        }
        auto banner = t->banner();
        std::shared_ptr<UIViewController> root;
        host.run([&] { root = banner->rootViewController(); });

        // The person taps the page's button a moment after the ad showed.
        host.sim.advance(1);
        const char* button = row.screen == Screen::Expanded  ? "expand"
                             : row.screen == Screen::Resized ? "resize"
                                                             : "browser";
        host.run([&] { ASSERT_TRUE(banner->adView()->webView()->tap(button)); });
        host.sim.advance(1);
        // Where the person closes the screen.
        std::shared_ptr<UIView> close;
        std::shared_ptr<UIViewController> screen;
        host.run([&] {
            switch (row.screen) {
                case Screen::Expanded: {
                    auto expanded =
                        std::dynamic_pointer_cast<GADExpandedAdAppViewController>(root->presentedViewController());
                    ASSERT_TRUE(expanded);
                    EXPECT_EQ(banner->adView()->superview(), expanded->view());
                    screen = expanded;
                    close = expanded->closeButton();
                    break;
                }
                case Screen::Resized: {
                    // The resized screen is no modal one: it holds the ad view.
                    auto around = banner->adView()->superview();
                    auto resized = around ? std::dynamic_pointer_cast<GADExpandedAdAppViewController>(
                                                around->nextResponder())
                                          : nullptr;
                    ASSERT_TRUE(resized);
                    screen = resized;
                    close = resized->closeButton();
                    break;
                }
                case Screen::Browser: {
                    auto browser = std::dynamic_pointer_cast<GADBrowserViewController>(root->presentedViewController());
                    ASSERT_TRUE(browser);
                    screen = browser;
                    ASSERT_TRUE(browser->doneButton()->view());
                    close = browser->doneButton()->view();
                    break;
                }
            }
        });
        ASSERT_TRUE(close);

        // The answer for the size change's load, fetched once the screen goes.
        t->serve("reload");
        O orientation = O::Portrait;
        if (row.turnsUnderTheScreen) {
            orientation = O::LandscapeLeft;
            host.run([&] { ASSERT_TRUE(UIRotationDriver::rotate(host.device, orientation)); });
            host.sim.advance(UIKitTransitionDuration);
            host.sim.advance(5);
            host.run([&] {
                EXPECT_TRUE(GADAdSizeIsEqual(banner->adSize(), kGADAdSizeSmartBannerLandscape))
                    << "the banner has its new size while the screen is up";
                EXPECT_TRUE(screen->view()->window()) << "the screen is still up";
                if (row.screen != Screen::Browser) return;
                SCOPED_TRACE("under the browser, the ad view follows the banner");
                expectTheAdFillsTheBanner(banner, orientation, "first");
            });
            EXPECT_EQ(host.adFetches(), 1u);
        }

        host.run([&] {
            tapWhereSeen(close);
            SCOPED_TRACE("as the screen closes");
            expectTheAdFillsTheBanner(banner, orientation, "first");
        });
        host.sim.advance(1);
        host.run([&] {
            EXPECT_FALSE(root->presentedViewController());
            EXPECT_FALSE(screen->view()->window()) << "the screen went";
        });

        std::size_t loads = 1;
        if (row.turnsUnderTheScreen) {
            ASSERT_TRUE(t->settleAt(++loads, 10));
            SCOPED_TRACE("the size change's load");
            expectTheAdFillsTheBanner(*t, orientation, "reload");
        }

        t->serve("refresh");
        ASSERT_TRUE(t->settleAt(++loads, 2 * kRefreshSeconds + 1));
        {
            SCOPED_TRACE("the next refresh");
            expectTheAdFillsTheBanner(*t, orientation, "refresh");
        }

        // A further turn, after the screen.
        t->serve("turned");
        orientation = orientation == O::Portrait ? O::LandscapeLeft : O::Portrait;
        host.run([&] { ASSERT_TRUE(UIRotationDriver::rotate(host.device, orientation)); });
        host.sim.advance(UIKitTransitionDuration);
        ASSERT_TRUE(t->settleAt(++loads, 10));
        {
            SCOPED_TRACE("a further turn");
            expectTheAdFillsTheBanner(*t, orientation, "turned");
        }

        EXPECT_EQ(host.adFetches(), loads);
        Strings heard{"received", "will present", "will dismiss", "did dismiss"};
        heard.insert(heard.end(), loads - 1, "received");
        EXPECT_EQ(t->heard(), heard);
        host.run([&] {
            screen.reset();
            root.reset();
            close.reset();
            banner.reset();
        });
    }
}

}  // namespace
