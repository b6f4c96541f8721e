#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/display/GADAdViewDelegate.h"
#include "ads/display/GADBrowserViewController.h"
#include "ads/display/GADOpener.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/webkit/UIWebView.h"
#include "tests/ads/foundation/GADDeviceFixture.h"
#include "tests/support/BannerHost.h"
#include "tests/support/Finger.h"
#include "tools/adserver/AdServer.h"

namespace {

using adstest::BannerHost;
using adstest::HostDevice;
using Strings = std::vector<std::string>;

std::optional<std::string> refererOf(const AdServer& server, const std::string& path, std::size_t n = 0) {
    auto requests = server.requestsTo(path);
    if (requests.size() <= n) return std::string("(not requested)");
    return requests[n].header("Referer");
}

// --- The screen, built on its own ---

TEST(BrowserScreen, IsBuiltOnceAtTheFirstAppearanceWithTheToolbarOfTheDevice) {
    struct Case {
        const char* name;
        UIUserInterfaceIdiom idiom;
        double scale;
        bool landscape;
        double toolbar;
    };
    const std::vector<Case> cases = {
        {"phone, portrait", UIUserInterfaceIdiom::Phone, 2, false, 44},
        {"phone, landscape", UIUserInterfaceIdiom::Phone, 2, true, 30},
        {"pad, landscape", UIUserInterfaceIdiom::Pad, 2, true, 44},
        {"phone of density 3", UIUserInterfaceIdiom::Phone, 3, false, 44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceFacts facts;
        facts.idiom = c.idiom;
        facts.screenScale = c.scale;
        HostDevice host(facts);
        AdServer server(host.sim);
        std::shared_ptr<GADBrowserViewController> browser;
        host.device.run([&] {
            if (c.landscape)
                UIDeviceDriver::setStatusBarOrientation(host.device, UIInterfaceOrientation::LandscapeLeft);
            browser = std::make_shared<GADBrowserViewController>();
            browser->view()->setFrame(CGRectMake(0, 0, 320, 480));
            // Handed in before the screen exists, the page waits for it.
            browser->loadReferringURL(NSURL::URLWithString(server.url(AdServer::kLandingPath)),
                                      NSURL::URLWithString("https://creative.test/ads/page.html?slot=7#top"));
            EXPECT_TRUE(browser->URLToLoad());
            browser->viewWillAppear(false);
        });
        host.sim.runUntilIdle();
        const double h = c.toolbar;
        host.device.run([&] {
            EXPECT_FALSE(browser->URLToLoad());
            EXPECT_FALSE(browser->referringURLToLoad());
            auto adView = std::dynamic_pointer_cast<GADBrowserAdView>(browser->adView());
            ASSERT_TRUE(adView);
            EXPECT_EQ(adView->browserViewController(), browser);
            EXPECT_EQ(adView->delegate(), browser->adViewDelegate());
            EXPECT_TRUE(std::dynamic_pointer_cast<GADBrowserAdViewDelegate>(browser->adViewDelegate()));
            EXPECT_FALSE(adView->showDebug());
            EXPECT_EQ(adView->autoresizingMask(), 18u);
            EXPECT_EQ(adView->webView()->dataDetectorTypes(), UIDataDetectorTypeAll);
            EXPECT_TRUE(CGRectEqualToRect(adView->frame(), CGRectMake(0, 0, 320, 480 - h + 1)));
            auto toolbar = browser->toolbar();
            ASSERT_TRUE(toolbar);
            EXPECT_TRUE(CGRectEqualToRect(toolbar->frame(), CGRectMake(0, 480 - h + 1, 320, h)));
            EXPECT_EQ(toolbar->autoresizingMask(), 10u);
            EXPECT_EQ(toolbar->superview(), browser->view());
            EXPECT_DOUBLE_EQ(browser->backButton()->image()->scale(), c.scale);
            EXPECT_DOUBLE_EQ(browser->forwardButton()->image()->scale(), c.scale);
        });
        // Only the referring page's host goes out.
        EXPECT_EQ(refererOf(server, AdServer::kLandingPath), std::optional<std::string>("creative.test"));
        // A rotation reaches the page with the status bar's orientation.
        host.device.run([&] {
            UIDeviceDriver::setStatusBarOrientation(host.device, UIInterfaceOrientation::LandscapeRight);
            browser->didRotateFromInterfaceOrientation(UIInterfaceOrientation::Portrait);
            EXPECT_EQ(browser->adView()->orientation(), static_cast<int>(UIInterfaceOrientation::LandscapeRight));
        });
        // A second appearance reuses the screen and its page.
        std::shared_ptr<GADAdView> first;
        host.device.run([&] {
            first = browser->adView();
            browser->viewWillAppear(false);
            EXPECT_EQ(browser->adView(), first);
        });
        host.sim.runUntilIdle();
        EXPECT_EQ(server.requestsTo(AdServer::kLandingPath).size(), 1u);
    }
}

TEST(BrowserScreen, ToolbarButtons) {
    HostDevice host{DeviceFacts{}};
    host.device.run([&] {
        auto browser = std::make_shared<GADBrowserViewController>();
        browser->view()->setFrame(CGRectMake(0, 0, 320, 480));
        browser->viewWillAppear(false);
        struct Button {
            std::shared_ptr<UIBarButtonItem> item;
            const char* label;
            double width;
            bool enabled;
            std::optional<UIBarButtonSystemItem> system;
        };
        const std::vector<Button> buttons = {
            {browser->backButton(), "Back", 27, false, std::nullopt},
            {browser->forwardButton(), "Forward", 27, false, std::nullopt},
            {browser->spinnerContainingButton(), "Spinner", 20, true, std::nullopt},
            {browser->reloadButton(), "Reload", 27, true, UIBarButtonSystemItem::Refresh},
            {browser->safariButton(), "View in Safari", 27, true, UIBarButtonSystemItem::Action},
            {browser->doneButton(), "Done", 0, true, UIBarButtonSystemItem::Done},
        };
        for (const auto& b : buttons) {
            SCOPED_TRACE(b.label);
            ASSERT_TRUE(b.item);
            EXPECT_TRUE(b.item->isAccessibilityElement());
            EXPECT_EQ(b.item->accessibilityLabel(), b.label);
            EXPECT_DOUBLE_EQ(b.item->width(), b.width);
            EXPECT_EQ(b.item->systemItem(), b.system);
            if (b.item != browser->spinnerContainingButton()) {
                EXPECT_EQ(b.item->target(), browser);
            }
            // Nothing loads: "View in Safari" is open, as after a load.
            EXPECT_EQ(b.item->isEnabled(), b.enabled);
        }
        EXPECT_EQ(browser->doneButton()->style(), UIBarButtonItemStyle::Done);
        EXPECT_EQ(browser->spinnerContainingButton()->customView(), browser->spinner());
        EXPECT_EQ(browser->spinner()->activityIndicatorViewStyle(), UIActivityIndicatorViewStyle::White);
        EXPECT_EQ(browser->flexibleSpaceButton()->systemItem(), UIBarButtonSystemItem::FlexibleSpace);
    });
}

// --- From an ad, against the ad server ---

// A banner whose MRAID creative links to the landing page ("link") and asks
// for the browser on it through "open" ("browser"); with auto-click
// protection and a refresh rate when asked.
class BrowserBanner : public BannerHost {
public:
    explicit BrowserBanner(bool protection = false, const std::string& refreshRate = {}) {
        LoopbackResponse ad = trackedAd(AdServer::browserCreative(), refreshRate);
        if (protection) {
            ad.headers.push_back(
                {"X-Zize-Auto-Protection-Configuration", "{\"enable_protection\": true, \"reporting_url\": \"" +
                                                             server.url("/spam?u={NAVIGATION_URL}") + "\"}"});
        }
        serve(ad);
    }
    void tap(const std::string& id) {
        sim.advance(1);
        run([&] { ASSERT_TRUE(banner->adView()->webView()->tap(id)); });
    }
    std::shared_ptr<GADBrowserViewController> browser() {
        std::shared_ptr<GADBrowserViewController> b;
        run([&] { b = std::dynamic_pointer_cast<GADBrowserViewController>(controller->presentedViewController()); });
        return b;
    }
    // The browser's page is under way: its toolbar as the person sees it then.
    bool untilLoading(const std::shared_ptr<GADBrowserViewController>& b) {
        return sim.runUntil([&] { return b->adView() && b->adView()->isLoading(); }, 5);
    }
    // The toolbar: each item by its label ("|" for a flexible space), and
    // the enabled ones marked with "+".
    Strings toolbar(const std::shared_ptr<GADBrowserViewController>& b) {
        Strings out;
        run([&] {
            for (const auto& item : b->toolbar()->items()) {
                if (item == b->flexibleSpaceButton()) {
                    out.push_back("|");
                } else {
                    out.push_back(item->accessibilityLabel() + (item->isEnabled() ? "+" : ""));
                }
            }
        });
        return out;
    }
    // A person's finger on a button of the toolbar, where the bar shows it
    // (or while a view lies over it).
    void press(const std::shared_ptr<UIBarButtonItem>& item, bool covered = false) {
        run([&] {
            ASSERT_TRUE(item->view()) << "on the bar";
            if (covered) {
                tapWhereSeenUnderACover(item->view());
            } else {
                tapWhereSeen(item->view());
            }
        });
    }
    // The person closes the browser: a screen left up would keep itself.
    void close(const std::shared_ptr<GADBrowserViewController>& b) {
        press(b->doneButton());
        sim.advance(1);
        EXPECT_EQ(browser(), nullptr);
    }
    std::size_t clicks() const { return server.requestsTo("/click").size(); }
    std::shared_ptr<NSURL> landing() const { return NSURL::URLWithString(server.url(AdServer::kLandingPath)); }
    // An opener of the banner's ad, as its page's delegate keeps one.
    std::shared_ptr<GADOpener> opener() {
        auto o = std::make_shared<GADOpener>();
        o->setSlot(banner->slot());
        o->setViewController(controller);
        o->setAdView(banner->adView());
        return o;
    }
    Value statistic(const std::string& key) {
        Value v;
        run([&] { v = banner->slot()->ad()->statistics()->objectForKeyedSubscript(key); });
        return v;
    }
};

TEST(BrowserFromAnAd, ALinkOrOpenShowsTheLandingPageAndCountsOneClick) {
    for (const char* button : {"link", "browser"}) {
        SCOPED_TRACE(button);
        BrowserBanner host;
        ASSERT_TRUE(host.loadAndSettle());
        host.tap(button);
        host.sim.runUntilIdle();
        host.sim.advance(1);
        auto browser = host.browser();
        ASSERT_TRUE(browser);
        host.run([&] {
            EXPECT_EQ(browser->slot(), host.banner->slot());
            EXPECT_EQ(browser->supportedInterfaceOrientations(), 30u);
            EXPECT_EQ(host.banner->adView()->superview(), host.banner) << "the ad stays in its banner";
        });
        EXPECT_EQ(host.server.requestsTo(AdServer::kLandingPath).size(), 1u);
        EXPECT_EQ(host.clicks(), 1u);
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));
        host.close(browser);
    }
}

TEST(BrowserFromAnAd, ToolbarFollowsThePageBackForwardAndDone) {
    BrowserBanner host;
    ASSERT_TRUE(host.loadAndSettle());
    host.tap("link");
    auto browser = [&] {
        std::shared_ptr<GADBrowserViewController> b;
        host.sim.runUntil([&] { return (b = host.browser()) && b->toolbar(); }, 5);
        return b;
    }();
    ASSERT_TRUE(browser);
    ASSERT_TRUE(host.untilLoading(browser));
    EXPECT_EQ(host.toolbar(browser),
              (Strings{"Back", "|", "Forward", "|", "Spinner+", "|", "View in Safari", "|", "Done+"}));
    host.run([&] { EXPECT_TRUE(browser->spinner()->isAnimating()); });
    host.sim.runUntilIdle();
    EXPECT_EQ(host.toolbar(browser),
              (Strings{"Back", "|", "Forward", "|", "Reload+", "|", "View in Safari+", "|", "Done+"}));
    host.run([&] { EXPECT_FALSE(browser->spinner()->isAnimating()); });

    // A link of the landing page stays in the browser; Back and Forward follow.
    host.sim.advance(1);
    host.run([&] { ASSERT_TRUE(browser->adView()->webView()->tap("next")); });
    host.sim.runUntilIdle();
    EXPECT_EQ(host.server.requestsTo(AdServer::kLandingNextPath).size(), 1u);
    EXPECT_EQ(host.toolbar(browser),
              (Strings{"Back+", "|", "Forward", "|", "Reload+", "|", "View in Safari+", "|", "Done+"}));
    EXPECT_EQ(host.statistic("plpsnc").integerValue(), 1);
    host.press(browser->backButton());
    host.sim.runUntilIdle();
    EXPECT_EQ(host.toolbar(browser),
              (Strings{"Back", "|", "Forward+", "|", "Reload+", "|", "View in Safari+", "|", "Done+"}));
    host.run([&] { EXPECT_EQ(browser->adView()->request()->URL()->path(), AdServer::kLandingPath); });
    host.press(browser->forwardButton());
    host.sim.runUntilIdle();
    host.run([&] { EXPECT_EQ(browser->adView()->request()->URL()->path(), AdServer::kLandingNextPath); });

    // Done, under a view laid over it, is out of the finger's reach.
    host.press(browser->doneButton(), true);
    host.sim.advance(1);
    EXPECT_EQ(host.browser(), browser);
    host.press(browser->doneButton());
    host.sim.advance(1);
    EXPECT_EQ(host.browser(), nullptr);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
    EXPECT_EQ(host.clicks(), 1u);
    // The screen records its landing-page statistics when it goes.
    host.run([&] { browser.reset(); });
    EXPECT_TRUE(host.statistic("tlanding_page_load_dismiss").isNumber());
}

// The person's press of "View in Safari" is no page acting on its own: with
// auto-click protection on it leaves for the system browser, counts a click
// and reports no spam.
TEST(BrowserFromAnAd, ViewInSafariLeavesWithThePageWhateverTheProtection) {
    BrowserBanner host(true);
    ASSERT_TRUE(host.loadAndSettle());
    host.tap("link");
    host.sim.runUntilIdle();
    host.sim.advance(1);
    auto browser = host.browser();
    ASSERT_TRUE(browser);
    ASSERT_EQ(host.clicks(), 1u);
    host.sim.advance(1);
    host.press(browser->safariButton());
    host.sim.runUntilIdle();
    Strings opened;
    host.run([&] {
        for (const auto& url : UIApplication::sharedApplication()->openedURLs())
            opened.push_back(url->absoluteString());
    });
    EXPECT_EQ(opened, Strings{host.server.url(AdServer::kLandingPath)});
    EXPECT_EQ(host.server.requestsTo("/spam").size(), 0u);
    EXPECT_EQ(host.clicks(), 2u);
    EXPECT_EQ(host.publisher->count("will leave"), 1);
    EXPECT_TRUE(host.statistic("pcbo").boolValue());
    host.close(browser);
}

// The browser opened from the ad on screen records "View in Safari", its
// dismissal and the click/dismiss pair to that ad, also while the banner's
// next ad is being fetched (the fetch is held at the server).
TEST(BrowserFromAnAd, ItsRecordGoesToTheClickedAdWhileTheNextAdIsFetched) {
    for (const bool fetchOut : {false, true}) {
        SCOPED_TRACE(fetchOut ? "the next ad's fetch out" : "10 s before the refresh");
        BrowserBanner host(false, "30");
        ASSERT_TRUE(host.loadAndSettle());
        std::shared_ptr<GADAd> clicked;
        host.run([&] { clicked = host.banner->slot()->ad(); });
        ASSERT_TRUE(clicked);
        const double fires = host.refreshDue();
        ASSERT_GT(fires, 0);
        if (fetchOut) {
            ASSERT_TRUE(host.holdTheNextFetch(host.trackedAd(AdServer::browserCreative(), "30")));
        } else {
            host.sim.advance(fires - 11 - host.sim.now());
        }
        host.tap("link");
        host.sim.advance(1);
        auto browser = host.browser();
        ASSERT_TRUE(browser);
        host.press(browser->safariButton());
        host.sim.advance(1);
        host.close(browser);
        host.run([&] { browser.reset(); });  // the screen records its dismissal as it goes
        host.run([&] {
            const auto stats = clicked->statistics();
            EXPECT_TRUE(stats->objectForKeyedSubscript("pcbo").boolValue());
            EXPECT_TRUE(stats->objectForKeyedSubscript("tlanding_page_load_dismiss").isNumber());
            EXPECT_EQ(stats->objectForKeyedSubscript("tclick").count(), 1u);
        });
        host.server.loopback().releaseHeld();
    }
}

// A page asking through "open" acts only right after a person's gesture,
// whatever the protection.
TEST(BrowserFromAnAd, OpenWithoutARecentGestureShowsNothing) {
    for (bool protection : {false, true}) {
        SCOPED_TRACE(protection ? "protection on" : "protection off");
        BrowserBanner host(protection);
        ASSERT_TRUE(host.loadAndSettle());
        host.sim.advance(1);
        host.run([&] {
            host.banner->adView()->stringByEvaluatingJavaScriptFromString(
                "ZIZE_gmsg('open', {a: 'browser', u: ZIZE_landing})");
        });
        host.sim.runUntilIdle();
        host.sim.advance(1);
        EXPECT_EQ(host.browser(), nullptr);
        EXPECT_EQ(host.server.requestsTo(AdServer::kLandingPath).size(), 0u);
        EXPECT_EQ(host.clicks(), 0u);
        EXPECT_EQ(host.server.requestsTo("/spam").size(), 0u);
    }
}

// Protection on, a page that asks for the browser without a person's touch
// gets nothing, and the refusal is reported.
TEST(BrowserFromAnAd, WithProtectionOnAnUntouchedPageOpensNoBrowser) {
    BrowserBanner host(true);
    ASSERT_TRUE(host.loadAndSettle());
    host.run([&] { host.opener()->openBrowserToURLSupportedOrientations(host.landing(), 30); });
    host.sim.runUntilIdle();
    host.sim.advance(1);
    EXPECT_EQ(host.browser(), nullptr);
    EXPECT_EQ(host.server.requestsTo("/spam").size(), 1u);
    EXPECT_EQ(host.clicks(), 0u);
}

// The opener hands the browser the page the person last clicked in: the
// browser sends its host as "Referer".
TEST(BrowserFromAnAd, TheOpenersReferringPageGoesOutAsItsHost) {
    BrowserBanner host;
    ASSERT_TRUE(host.loadAndSettle());
    host.run([&] {
        auto opener = host.opener();
        opener->setReferringURL(NSURL::URLWithString("https://creative.test:8443/a/b.html?c=d"));
        opener->openBrowserToURLSupportedOrientations(host.landing(), 6);
    });
    host.sim.runUntilIdle();
    host.sim.advance(1);
    auto browser = host.browser();
    ASSERT_TRUE(browser);
    host.run([&] { EXPECT_EQ(browser->supportedInterfaceOrientations(), 6u); });
    EXPECT_EQ(refererOf(host.server, AdServer::kLandingPath), std::optional<std::string>("creative.test"));
    host.close(browser);
}

}  // namespace
