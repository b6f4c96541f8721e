#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ads/display/GADNotification.h"
#include "ads/formats/GADBannerView.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/loading/GADAdNetworkJavaScriptAdViewDelegate.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/sim/LoopbackServer.h"
#include "tests/ads/display/AdViewFixture.h"
#include "tests/support/AtRendering.h"
#include "tests/support/BannerHost.h"
#include "tests/support/InterstitialHost.h"
#include "tests/support/SlotHost.h"

using namespace adstest;

namespace {

struct GmsgCase {
    const char* url;
    const char* name;  // nullptr: no message
    Dictionary parameters;
};

TEST(GADNotification, ReadsGmsgURLs) {
    const std::vector<GmsgCase> cases = {
        {"GMSG://x/log?string=a%20b", "log", {{"string", "a b"}}},
        {"gmsg://any.host/open?a=app&u=x", "open", {{"a", "app"}, {"u", "x"}}},
        {"gmsg://x/", nullptr, {}},
        {"gmsg://x", nullptr, {}},
        {"gmsg://x?string=a", nullptr, {}},
        {"gmsg://x/a/b?k=v", "a/b", {{"k", "v"}}},
        {"gmsg://x/m?a=1;b=2&c=3", "m", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"gmsg://x/m?a&b=1=2&c=", "m", {{"c", ""}}},
        {"gmsg://x/m?b=%FF&c=%C3%A9&d=%E9", "m", {{"c", "\xC3\xA9"}}},
        {"gmsg://x/m?a=%ZZ", nullptr, {}},
        {"gmsg://x/m?a=b+c", "m", {{"a", "b+c"}}},
        {"gmsg://x/m?k=1&k=2", "m", {{"k", "2"}}},
        {"gmsg://x/m?Name=1&name=2", "m", {{"Name", "1"}, {"name", "2"}}},
        {"gmsg://x/m?a=1#b=2", "m", {{"a", "1"}}},
        {"gmsg:m?a=1", nullptr, {}},
        {"http://x/log?string=a", nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto n = GADNotification::initWithNotificationURL(NSURL::URLWithString(c.url));
        if (!c.name) {
            EXPECT_EQ(n, nullptr);
            continue;
        }
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->name(), c.name);
        EXPECT_EQ(Value(n->parameters()), Value(c.parameters));
    }
    EXPECT_EQ(GADNotification::initWithNameParameters("", {}), nullptr);
}

TEST(GADAdViewCommand, CommandTextStaysOneValidCall) {
    EXPECT_EQ(GADAdView::JSCommandForNotificationNameUserInfo("onshow", std::nullopt), "ZIZE_ReceiveMessage('onshow');");
    EXPECT_EQ(GADAdView::JSCommandForNotificationNameUserInfo("e", Dictionary{{"a", 1}}),
              "ZIZE_ReceiveMessage('e', {\"a\":1});");
    // Quotes, backslashes and line separators cannot end the call.
    EXPECT_EQ(GADAdView::JSCommandForNotificationNameUserInfo("a'b\\c\xE2\x80\xA8", std::nullopt),
              "ZIZE_ReceiveMessage('a\\'b\\\\c\\u2028');");
    // Values JSON cannot carry are left out.
    auto command = GADAdView::JSCommandForNotificationNameUserInfo(
        "e", Dictionary{{"inf", std::numeric_limits<double>::infinity()}, {"ok", "x\xE2\x80\xA9"}, {"view", std::make_shared<NSObject>()}});
    EXPECT_EQ(command, "ZIZE_ReceiveMessage('e', {\"ok\":\"x\\u2029\"});");
}

TEST_F(AdViewTest, EventsWaitForThePageAndTheQueueHoldsTwenty) {
    run([&] { adView->loadHTMLStringBaseURL(kRecordingPage, NSURL::URLWithString("https://ad.test/")); });
    run([&] {
        for (int i = 0; i < 25; ++i) adView->dispatchSDKEventParameters("e" + std::to_string(i), Dictionary{{"version", "v"}});
        EXPECT_EQ(adView->queuedEventCount(), 20u);
    });
    idle();
    auto got = received();
    ASSERT_EQ(got.size(), 20u);
    std::string device = *host.gad->deviceSubmodel();
    EXPECT_EQ(got[0], "e0 {\"device\":\"" + device + "\",\"version\":\"v\"}");
    EXPECT_EQ(got[19].substr(0, 4), "e19 ");
    // Once the page has finished, events pass at once, in order.
    run([&] {
        for (int i = 0; i < 30; ++i) adView->dispatchSDKEventParameters("late", std::nullopt);
    });
    idle();
    EXPECT_EQ(received().size(), 50u);
}

TEST_F(AdViewTest, ANewLoadDropsTheOldPagesEventsAndCancelledOnesDoNotCountTowardTheCap) {
    run([&] {
        adView->loadHTMLStringBaseURL(kRecordingPage, NSURL::URLWithString("https://ad.test/1"));
        for (int i = 0; i < 20; ++i) adView->dispatchSDKEventParameters("old", std::nullopt);
        adView->loadHTMLStringBaseURL(kRecordingPage, NSURL::URLWithString("https://ad.test/2"));
        adView->dispatchSDKEventParameters("new", std::nullopt);
    });
    idle();
    auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].substr(0, 4), "new ");
}

TEST_F(AdViewTest, PostedNotificationsUseTheOneArgumentFormWithoutParameters) {
    load(kRecordingPage);
    run([&] {
        adView->postJSNotificationUserInfo("plain", std::nullopt);
        adView->postJSNotificationUserInfo("x'); got.push('injected", std::nullopt);
    });
    idle();
    EXPECT_EQ(received(), (std::vector<std::string>{"plain", "x'); got.push('injected"}));
}

TEST_F(AdViewTest, OrientationIsEmulatedOncePerValue) {
    load("<html><body><script>var changes = 0;"
         "window.addEventListener('orientationchange', function(){ changes++; });</script></body></html>");
    run([&] { adView->forceRotateToOrientation(3); });
    // The page sees it on a later turn of its own.
    EXPECT_EQ(eval("window.orientation + ' ' + changes"), "undefined 0");
    host.sim.advance(0.01);
    EXPECT_EQ(eval("window.orientation + ' ' + changes"), "90 1");
    run([&] {
        adView->forceRotateToOrientation(3);
        adView->didRotateToOrientation(0);
        adView->didRotateToOrientation(5);
    });
    host.sim.advance(0.01);
    EXPECT_EQ(eval("window.orientation + ' ' + changes"), "90 1");
    run([&] { adView->didRotateToOrientation(4); });
    host.sim.advance(0.01);
    EXPECT_EQ(eval("window.orientation + ' ' + changes"), "-90 1");
    EXPECT_EQ(adView->orientation(), 4);
}

// --- A page speaks only for its own load, and only while it runs ---

using Strings = std::vector<std::string>;

enum class Format { Banner, Interstitial };

// The pages of an ad network's script ad: one that never shows anything (the
// render check gives up on it) and one that shows its ad at the first check.
const char* const kBlankNetworkPage = "<body></body>";
const char* const kShownNetworkPage = "<body style='background:#c03'><p>network ad</p></body>";
const std::string kPassBack = std::string("location.href = '") + kNetworkPassbackURL + "';";
const std::string kDelayStart = "location.href = 'gmsg://x/delayPageLoaded?start=1';";
const std::string kDelayCancel = "location.href = 'gmsg://x/delayPageLoaded?cancel=1';";

// One banner or one interstitial in its host application, whose page the
// test plays.
class FormatHost {
public:
    explicit FormatHost(Format format) {
        if (format == Format::Banner) {
            banner = std::make_unique<BannerHost>();
        } else {
            interstitial = std::make_unique<InterstitialHost>();
        }
    }
    AdServerHost& host() { return banner ? static_cast<AdServerHost&>(*banner) : *interstitial; }
    Simulator& sim() { return host().sim; }
    const Strings& heard() const { return banner ? banner->publisher->transcript : interstitial->publisher->transcript; }
    std::shared_ptr<GADSlot> slot() const { return banner ? banner->banner->slot() : interstitial->interstitial->slot(); }
    // Loads a network's script ad with this page; returns the time its render
    // checks start from (the page finished and the slot renders).
    double loadNetworkAd(const char* page) {
        load([&] { return scriptAdRequest(page); });
        EXPECT_TRUE(sim().runUntil([&] { return slot()->state() == 5; }, 5));
        return sim().now();
    }
    // The publisher loads the request `make` gives (null: the server's ad).
    void load(const std::function<std::shared_ptr<GADRequest>()>& make) {
        host().run([&] {
            auto request = make ? make() : nullptr;
            if (banner) {
                banner->banner->loadRequest(request);
            } else {
                interstitial->interstitial->loadRequest(request);
            }
        });
    }
    // The page on show runs a script; a navigation it starts is offered on a
    // later turn, with no time passing.
    void pageRuns(const std::string& script) {
        host().run([&] { slot()->adView()->stringByEvaluatingJavaScriptFromString(script); });
        sim().runUntilIdle();
    }
    void advanceTo(double at) { sim().advance(at - sim().now()); }

    std::unique_ptr<BannerHost> banner;
    std::unique_ptr<InterstitialHost> interstitial;
};

// Runs `body` for each case, on each of its formats, with the report a step
// of 1 or 2 ms before or after the moment the case is about.
template <class Case, class Body>
void forEachCaseFormatAndStep(const std::vector<Case>& cases, Body body) {
    for (const auto& c : cases) {
        for (Format format : c.formats) {
            for (int ms : {-2, -1, 1, 2}) {
                SCOPED_TRACE(std::string(c.name) + (format == Format::Banner ? ", banner, " : ", interstitial, ") +
                             std::to_string(ms) + " ms");
                body(c, format, ms);
            }
        }
    }
}

constexpr double kFirstCheck = GADAdNetworkJavaScriptAdViewDelegate::kRenderCheckInterval;
constexpr double kGiveUp =
    GADAdNetworkJavaScriptAdViewDelegate::kRenderCheckInterval * GADAdNetworkJavaScriptAdViewDelegate::kRenderCheckLimit;

// A network's page sends a report a few milliseconds before or after its
// render check ends the load: whichever comes first ends it, once.
struct AroundTheCheckCase {
    const char* name;
    std::vector<Format> formats;
    const char* page;
    Strings first;  // what the page runs once it has finished
    double checkEnds;  // after the checks started: when the check ends the load
    std::string report;
    Strings reportFirst;  // what the publisher hears when the report comes first
    Strings checkFirst;
};

TEST(PageReports, AReportAroundTheRenderChecksEndEndsTheLoadOnce) {
    const std::vector<Format> both = {Format::Banner, Format::Interstitial};
    // A banner's ad view stays hidden until its first ad has loaded, so only
    // the interstitial's check ever sees a network's first ad.
    const std::vector<AroundTheCheckCase> cases = {
        {"a passback around the give-up", both, kBlankNetworkPage, {}, kGiveUp, kPassBack, {"failed 1"}, {"failed 2"}},
        {"a passback around the first check that shows the ad", {Format::Interstitial}, kShownNetworkPage, {},
         kFirstCheck, kPassBack, {"failed 1"}, {"received"}},
        {"a cancel around the give-up", both, kBlankNetworkPage, {}, kGiveUp, kDelayCancel, {"failed 2"}, {"failed 2"}},
        {"a delay cancelled around the give-up", both, kBlankNetworkPage, {kDelayStart}, kGiveUp, kDelayCancel,
         {"failed 2"}, {"failed 2"}},
        {"a cancel around the first check that shows the ad", {Format::Interstitial}, kShownNetworkPage, {},
         kFirstCheck, kDelayCancel, {"failed 2"}, {"received"}},
    };
    forEachCaseFormatAndStep(cases, [&](const auto& c, Format format, int ms) {
        FormatHost host(format);
        const double checks = host.loadNetworkAd(c.page);
        for (const auto& script : c.first) host.pageRuns(script);
        host.advanceTo(checks + c.checkEnds + ms / 1000.0);
        host.pageRuns(c.report);
        host.sim().advance(10);
        EXPECT_EQ(host.heard(), ms < 0 ? c.reportFirst : c.checkFirst);
    });
}

// A banner showing its ad loads the next one; the page on show, which belongs
// to the load that ended, cancels a delay a moment before or into the new
// load. The new load hears only its own outcome when its server answers.
TEST(PageReports, TheShownPagesCancelLeavesTheBannersNextLoadAlone) {
    for (int ms : {-1, 1, 2}) {
        SCOPED_TRACE(std::to_string(ms) + " ms");
        BannerHost host;
        host.serve(AdServer::standardAd("<p>first</p>"));
        ASSERT_TRUE(host.loadAndSettle());
        LoopbackResponse next = AdServer::standardAd("<p>next</p>");
        next.hold = true;
        host.serve(next);
        const double loadAt = host.sim.now() + 1;
        const double cancelAt = loadAt + ms / 1000.0;
        auto cancel = [&] {
            host.run([&] { host.banner->slot()->adView()->stringByEvaluatingJavaScriptFromString(kDelayCancel); });
            host.sim.runUntilIdle();
        };
        auto load = [&] { host.run([&] { host.banner->loadRequest(nullptr); }); };
        host.sim.advance(std::min(loadAt, cancelAt) - host.sim.now());
        ms < 0 ? cancel() : load();
        host.sim.advance(std::max(loadAt, cancelAt) - host.sim.now());
        ms < 0 ? load() : cancel();
        ASSERT_TRUE(host.sim.runUntil([&] { return host.server.loopback().heldCount() == 1; }, 5));
        host.sim.advance(loadAt + 2 - host.sim.now());
        host.server.loopback().releaseHeld();
        host.sim.runUntil([&] { return host.publisher->count("received") == 2; }, 10);
        host.sim.advance(1);
        EXPECT_EQ(host.publisher->transcript, (Strings{"received", "received"}));
        EXPECT_EQ(host.state(), 6);
    }
}

// --- A page that finishes after its load ended ---

// What the slot loads first; its page waits for a script the server holds
// until the test lets it go.
enum class FirstAd { ServerAd, BlankNetworkAd, ShownNetworkAd };
// What the publisher loads once the first load has ended: nothing; a ready ad
// whose page the ad view will not open (its base address is no web address),
// so the page still on show is the first load's; or the server's next ad.
enum class NextAd { None, UnopenedPage, ServerAd };

struct LatePageCase {
    const char* name;
    std::vector<Format> formats;
    FirstAd first;
    NextAd next;
    Strings pageFirst;      // the page finishes 1 or 2 ms before the slot's deadline
    Strings deadlineFirst;  // the page finishes 1 or 2 ms after it
};

// The first load's page finishes a moment before the slot's time limit ends
// that load, or a moment after (after the next load, started at the deadline,
// has handed the ad view its page). The first load has one outcome, the next
// one only its own, and a page that finished too late completes neither.
TEST(PageReports, APageThatFinishesAfterItsLoadEndedCompletesNoLoad) {
    const std::vector<Format> both = {Format::Banner, Format::Interstitial};
    // A banner's ad view stays hidden until its first ad has loaded, so only
    // the interstitial's check ever sees a network's first ad.
    const std::vector<LatePageCase> cases = {
        {"a server ad", both, FirstAd::ServerAd, NextAd::None, {"received"}, {"failed 5"}},
        {"a server ad, then an ad whose page does not open", both, FirstAd::ServerAd, NextAd::UnopenedPage,
         {"received", "failed 5"}, {"failed 5", "failed 5"}},
        {"a server ad, then the server's next ad", both, FirstAd::ServerAd, NextAd::ServerAd, {"received", "received"},
         {"failed 5", "received"}},
        {"a network ad that shows nothing", both, FirstAd::BlankNetworkAd, NextAd::None, {"failed 5"}, {"failed 5"}},
        {"a network ad that shows its ad", {Format::Interstitial}, FirstAd::ShownNetworkAd, NextAd::None, {"failed 5"},
         {"failed 5"}},
        {"a network ad, then the server's next ad", both, FirstAd::BlankNetworkAd, NextAd::ServerAd,
         {"failed 5", "received"}, {"failed 5", "received"}},
    };
    forEachCaseFormatAndStep(cases, [&](const auto& c, Format format, int ms) {
        FormatHost host(format);
        LoopbackResponse script;
        script.hold = true;
        script.body = "var late = 1;";
        host.host().server.loopback().route("/late/script.js", script);
        const std::string held = "<script src='" + host.host().server.url("/late/script.js") + "'></script>";
        const std::string networkPage =
            c.first == FirstAd::ShownNetworkAd
                ? "<body style='background:#c03'><p>network ad</p>" + held + "</body>"
                : "<body>" + held + "</body>";
        const double deadline = host.sim().now() + GADSDKCoreController::kAnswerTimeoutSeconds;
        if (c.first == FirstAd::ServerAd) {
            host.host().serve(AdServer::standardAd("<body><p>first</p>" + held + "</body>"));
            host.load(nullptr);
        } else {
            host.load([&] { return scriptAdRequest(networkPage); });
        }
        ASSERT_TRUE(host.sim().runUntil([&] { return host.host().server.loopback().heldCount() == 1; }, 5));
        auto pageFinishes = [&] {
            host.host().server.loopback().releaseHeld();
            host.sim().runUntilIdle();
        };
        if (ms < 0) {
            host.advanceTo(deadline + ms / 1000.0);
            pageFinishes();
        }
        host.advanceTo(deadline);
        // When the late page may finish from: the deadline, or once the
        // next load has handed the ad view its page.
        double late = deadline;
        if (c.next == NextAd::UnopenedPage) {
            host.load([] {
                const Dictionary ad = {{"ad_html", Value("<p>next</p>")}, {"ad_base_url", Value("ad-page://next/")}};
                return SlotHost::requestWithExtras({{"_ad", Value(ad)}});
            });
        } else if (c.next == NextAd::ServerAd) {
            host.host().serve(AdServer::standardAd("<p>next</p>"));
            host.load(nullptr);
        }
        if (c.next != NextAd::None) {
            ASSERT_TRUE(host.sim().runUntil(
                [&] { return host.slot()->adViewPageLoad() == host.slot()->loadNumber(); }, 5));
            late = host.sim().now();
        }
        if (ms > 0) {
            host.advanceTo(late + ms / 1000.0);
            pageFinishes();
        }
        // Past the next load's deadline and a network ad's every check.
        host.sim().advance(GADSDKCoreController::kAnswerTimeoutSeconds + kGiveUp + 1);
        EXPECT_EQ(host.heard(), ms < 0 ? c.pageFirst : c.deadlineFirst);
    });
}

// A network ad's page finishes a second before the slot's deadline, or just
// before the page cancels its load, and shows nothing: its render checks run
// until the load has ended, then stop, rather than going on looking at the ad
// view for the rest of their twenty seconds.
TEST(PageReports, ANetworkAdsRenderChecksStopOnceItsLoadHasEnded) {
    struct Ending {
        const char* name;
        bool byDeadline;  // else the page cancels its load
        Strings heard;
    };
    const std::vector<Ending> endings = {{"the deadline", true, {"failed 5"}},
                                         {"the page's cancel", false, {"failed 2"}}};
    for (const Ending& e : endings) {
        for (Format format : {Format::Banner, Format::Interstitial}) {
            SCOPED_TRACE(std::string(e.name) + (format == Format::Banner ? ", banner" : ", interstitial"));
            FormatHost host(format);
            LoopbackResponse script;
            script.hold = true;
            host.host().server.loopback().route("/late/script.js", script);
            const double deadline = host.sim().now() + GADSDKCoreController::kAnswerTimeoutSeconds;
            host.load([&] {
                return scriptAdRequest("<body><script src='" + host.host().server.url("/late/script.js") +
                                       "'></script></body>");
            });
            ASSERT_TRUE(host.sim().runUntil([&] { return host.host().server.loopback().heldCount() == 1; }, 5));
            host.advanceTo(deadline - 1);
            host.host().server.loopback().releaseHeld();
            host.sim().runUntilIdle();
            auto delegate =
                std::dynamic_pointer_cast<GADAdNetworkJavaScriptAdViewDelegate>(host.slot()->adViewDelegate());
            ASSERT_TRUE(delegate);
            host.advanceTo(deadline - 0.5);
            if (!e.byDeadline) host.pageRuns(kDelayCancel);
            host.advanceTo(deadline);
            ASSERT_EQ(host.heard(), e.heard);
            // The check after the end is the last.
            host.advanceTo(deadline + kFirstCheck);
            const auto checks = delegate->checkRenderingCount();
            host.sim().advance(5);
            EXPECT_EQ(delegate->checkRenderingCount(), checks);
            EXPECT_EQ(host.heard(), e.heard);
        }
    }
}

// --- A page's delay is that page's own ---

// A banner without refresh whose creatives wait for a script the server
// holds, so a page's own delay is heard before the page finishes.
class DelayingBanner {
public:
    DelayingBanner() {
        LoopbackResponse held;
        held.hold = true;
        held.body = "var late = 1;";
        host.server.loopback().route("/held.js", held);
    }
    // Loads a creative that runs `script`; `atHandOver` runs as the slot hands
    // the ad view the new page. Returns once the page has finished.
    void load(const std::string& script, std::function<void()> atHandOver = nullptr) {
        host.serve(AdServer::standardAd("<body><p>ad</p><script>" + script + "</script><script src='" +
                                        host.server.url("/held.js") + "'></script></body>"));
        auto watch = std::make_shared<adstest::AtRendering>();
        watch->act = std::move(atHandOver);
        auto slot = host.banner->slot();
        host.run([&] {
            NSAddObserverForKeyPath(slot, watch, "state", 0, nullptr);
            host.banner->loadRequest(nullptr);
        });
        EXPECT_TRUE(host.sim.runUntil([&] { return host.server.loopback().heldCount() == 1; }, 5));
        host.sim.runUntilIdle();
        host.run([&] { NSRemoveObserverForKeyPath(slot.get(), watch.get(), "state", nullptr); });
        host.server.loopback().releaseHeld();
        host.sim.runUntilIdle();
    }
    // Until the publisher hears the next outcome after `before` of them,
    // bounded past a load's deadline.
    void hearsOneMore(std::size_t before) {
        host.sim.runUntil([&] { return heard().size() > before; }, GADSDKCoreController::kAnswerTimeoutSeconds + 10);
    }
    // The page on show runs a script (no time passes).
    void pageRuns(const std::string& script) {
        host.run([&] { host.banner->slot()->adView()->stringByEvaluatingJavaScriptFromString(script); });
        host.sim.runUntilIdle();
    }
    const Strings& heard() const { return host.publisher->transcript; }

    BannerHost host;
};

std::string delayMessage(const char* what) { return std::string("location.href='gmsg://x/delayPageLoaded?") + what + "=1';"; }
std::string delayMessageAfter(const char* what, int ms) {
    return "setTimeout(function(){" + delayMessage(what) + "}, " + std::to_string(ms) + ");";
}

// Whatever one page did with its delay, or sent after its load had ended, or
// sent as the next page was handed over: the pages after it end as they
// would on a fresh banner (a plain page at once, a delayed one once its
// delay stops, a cancelled one with its failure).
TEST(PageDelays, APagesDelayHoldsNoLaterPage) {
    struct Case {
        const char* name;
        std::function<void(DelayingBanner&)> first;
        Strings heard;
        bool cancelAtHandOver;  // the page on show cancels as the next page is handed over
    };
    const std::vector<Case> cases = {
        {"a fresh banner", [](DelayingBanner&) {}, {}, false},
        {"a delay, stopped", [](DelayingBanner& b) {
             b.load(delayMessage("start") + delayMessageAfter("stop", 3000));
             b.host.sim.advance(4);
         }, {"received"}, false},
        {"a delay, cancelled", [](DelayingBanner& b) {
             b.load(delayMessage("start") + delayMessageAfter("cancel", 1000));
             b.host.sim.advance(2);
         }, {"failed 2"}, false},
        {"a delay never stopped, past the deadline", [](DelayingBanner& b) {
             b.load(delayMessage("start") + delayMessageAfter("stop", 90000));
             b.host.sim.advance(GADSDKCoreController::kAnswerTimeoutSeconds + 1);
         }, {"failed 5"}, false},
        {"a second start from the page on show", [](DelayingBanner& b) {
             b.load(delayMessage("start") + delayMessageAfter("stop", 1000));
             b.host.sim.advance(2);
             b.pageRuns(delayMessage("start"));
         }, {"received"}, false},
        {"a stray cancel after the load ended", [](DelayingBanner& b) {
             b.load("");
             b.pageRuns(delayMessage("cancel"));
         }, {"received"}, false},
        {"a cancel in flight at the hand-over", [](DelayingBanner& b) { b.load(""); }, {"received"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DelayingBanner banner;
        c.first(banner);
        ASSERT_EQ(banner.heard(), c.heard);
        // A plain page, a delayed one (heard once its delay stops), a cancelled one.
        banner.load("", [&] {
            if (c.cancelAtHandOver)
                banner.host.banner->slot()->adView()->stringByEvaluatingJavaScriptFromString(delayMessage("cancel"));
        });
        banner.hearsOneMore(c.heard.size());
        banner.load(delayMessage("start") + delayMessageAfter("stop", 2000));
        banner.host.sim.advance(1);
        EXPECT_EQ(banner.heard().size(), c.heard.size() + 1) << "a delayed page is heard before its delay stops";
        banner.hearsOneMore(c.heard.size() + 1);
        banner.load(delayMessage("start") + delayMessageAfter("cancel", 1000));
        banner.hearsOneMore(c.heard.size() + 2);
        Strings expected = c.heard;
        expected.insert(expected.end(), {"received", "received", "failed 2"});
        EXPECT_EQ(banner.heard(), expected);
        EXPECT_EQ(banner.host.state(), 7);
    }
}

}  // namespace
