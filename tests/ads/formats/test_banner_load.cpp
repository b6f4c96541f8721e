/*
 * Drives a banner through loading, refreshing and failing on a simulated clock against a scripted
 * ad server, and checks what the publisher hears, where the slot ends up and how many ads were
 * fetched. A test first sets the answer of the server or its page, then loads and settles, then
 * reads the publisher's transcript, the slot's state and the fetch counter. An answer stays in
 * force until another one is served, so one call can feed several refreshes. Views are normally
 * changed inside run(), while refreshes are provoked by moving the clock, so the rate in an answer
 * decides how far a test must advance.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "platform/foundation/NSUserDefaults.h"
#include "ads/loading/GADAdSize.h"
#include "ads/loading/GADSlot.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UIView.h"
#include "tests/support/BannerHost.h"
#include "tests/support/PlacementHost.h"
#include "tests/support/PurchaseDelegates.h"
#include "tests/support/RecordingAdapter.h"
#include "tools/adserver/AdServer.h"

namespace {

using adstest::BannerHost;
using Kind = AdServer::PageAnswer::Kind;
using Strings = std::vector<std::string>;

TEST(BannerLoad, ABannerInAWindowLoadsAndRefreshesOnlyWhileItCanBeSeen) {
    BannerHost host;
    // The second argument is the refresh rate in seconds. The bounds of 31 further down allow one
    // interval and one second more, which is room for a single refresh.
    host.serve(host.trackedAd("<p>ad</p>", "30"));

    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    EXPECT_EQ(host.publisher->onMainThread, std::vector<bool>{true});
    // The slot holds this state while an ad is on show; the tests below find the same value after
    // a refused load and after a recovered refresh.
    EXPECT_EQ(host.state(), 6);
    host.run([&] {
        EXPECT_TRUE(host.banner->hasLoadedAd());
        EXPECT_FALSE(host.banner->hasAutoRefreshed());
        EXPECT_EQ(host.banner->adNetworkClassName(), "GADMAdapterVozodoReRidAds");
        EXPECT_EQ(host.banner->mediatedAdView(), nullptr);
        // The ad is shown in the slot's ad view, inside the banner.
        EXPECT_EQ(host.banner->rootAdView(), host.banner->adView());
        EXPECT_EQ(host.banner->adView()->superview(), host.banner);
    });

    // The server's rate brings the next ad.
    ASSERT_TRUE(host.settle(31));
    EXPECT_EQ(host.publisher->count("received"), 2);
    EXPECT_EQ(host.adFetches(), 2u);
    host.run([&] { EXPECT_TRUE(host.banner->hasAutoRefreshed()); });

    // Nobody sees a banner under a hidden view or outside any window: its
    // timer keeps coming round, but it fetches nothing.
    const std::vector<std::pair<const char*, std::function<void(bool)>>> outOfSight{
        {"hidden ancestor", [&](bool out) { host.controller->view()->setHidden(out); }},
        {"hidden banner", [&](bool out) { host.banner->setHidden(out); }},
        {"out of the window",
         [&](bool out) {
             // Taking the banner out of its superview does not destroy it, because host.banner
             // still holds a reference; the else branch puts the same object back.
             if (out) host.banner->removeFromSuperview();
             else host.controller->view()->addSubview(host.banner);
         }},
    };
    // The rows share one banner and each undoes its own change, so the next row starts with a
    // visible banner again. The fetch count is read afresh at the start of a row for the same
    // reason.
    for (const auto& [name, change] : outOfSight) {
        SCOPED_TRACE(name);
        // A plain reference to the structured binding, since a lambda could not capture the
        // binding itself before C++20.
        const auto& put = change;
        const std::size_t fetches = host.adFetches();
        host.run([&] { put(true); });
        // At a 30 s rate, 95 s covers firings at about 30, 60 and 90 s, so the unchanged count
        // shows that several firings in a row were passed over, and not just one.
        host.sim.advance(95);
        EXPECT_EQ(host.adFetches(), fetches);
        host.run([&] { put(false); });
        ASSERT_TRUE(host.settle(31));
        // Exactly one more: the firings missed out of sight are not made up for when the banner
        // comes back.
        EXPECT_EQ(host.adFetches(), fetches + 1);
    }
}

TEST(BannerLoad, AReadyAdFromThePageIsMadeAsABannerAdAndKeepsItsRefreshRate) {
    BannerHost host;
    // Here the page itself hands over a finished ad, with its rate of 20 s inside the JSON instead
    // of in a response header.
    host.answer(Kind::LoadAd, R"({"ad_html":"<p>ready</p>","ad_base_url":"https://a.test/","refresh_rate":20})");
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    host.run([&] {
        ASSERT_TRUE(host.banner->slot()->ad());
        EXPECT_EQ(host.banner->slot()->ad()->className(), "GADBannerAd");
    });
    ASSERT_TRUE(host.settle(21));
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "received"}));
    // Both ads came out of the page's answer, so the counter of separate ad fetches never moves,
    // not even for the refresh.
    EXPECT_EQ(host.adFetches(), 0u);
}

TEST(BannerLoad, BeforeItsFirstAdABannerRefreshesWhereverItIs) {
    BannerHost host;
    // A response without content, but with a rate: the failed ad's rate holds.
    LoopbackResponse empty = AdServer::standardAd("");
    empty.headers.push_back({"X-Zize-Refresh-Rate", "20"});
    host.serve(empty);
    // Out of the window from the start. A banner that has shown an ad would skip its refreshes
    // here, but this one has none yet and must go on trying.
    host.run([&] { host.banner->removeFromSuperview(); });

    ASSERT_TRUE(host.loadAndSettle());
    ASSERT_EQ(host.publisher->transcript.size(), 1u);
    // rfind with position 0 can match at the start of the string alone, so this is a prefix test
    // that leaves the failure's code open.
    EXPECT_EQ(host.publisher->transcript[0].rfind("failed", 0), 0u);
    ASSERT_TRUE(host.settle(21));
    EXPECT_EQ(host.adFetches(), 2u);
}

TEST(BannerLoad, EachFailureReachesThePublisherWithItsCode) {
    struct Case {
        const char* name;
        std::function<void(BannerHost&)> prepare;
        long code;
        int state;             // of the slot afterwards
        std::string console;   // the public message, when there is one
        // Simulated seconds within which the load must settle. The silent page lowers it to 61, so
        // its failure with code 5 has to arrive by then instead of merely at some point in 90 s.
        double bound = 90;
    };
    const std::string invalidRequest =
        "Request Error: Invalid ad request parameter(s). Check the Xcode console for details.";
    const std::vector<Case> cases{
        // The guard refuses before anything happens: the state is kept.
        {"no root view controller",
         [](BannerHost& h) { h.run([&] { h.banner->setRootViewController(nullptr); }); }, 0, 0,
         "<Vozodo> You must set the rootViewController property of %BANNER% before loading a request."},
        {"page answers with errors", [](BannerHost& h) { h.answer(Kind::Errors); }, 0, 7, ""},
        {"server error",
         [](BannerHost& h) {
             // Two faults at once: a status of 500 and a body that breaks off while it is being
             // sent. The publisher still gets one failure, with code 3.
             LoopbackResponse broken{500, {}, "busy and broken"};
             broken.reset = LoopbackResponse::Reset::DuringBody;
             h.serve(broken);
         },
         3, 7, ""},
        {"page does not load",
         [](BannerHost& h) {
             // The page is what breaks here, not the ad request, so the fault is set with
             // setPageResponse. The slot ends in state 1, unlike the failures that come after the
             // page has loaded, which end in 7.
             LoopbackResponse dropped;
             dropped.reset = LoopbackResponse::Reset::BeforeResponse;
             h.server.setPageResponse(dropped);
         },
         2, 1, ""},
        {"page stays silent", [](BannerHost& h) { h.answer(Kind::Silence); }, 5, 7, "", 61},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each row, because prepare changes the banner or the server for good.
        BannerHost host;
        c.prepare(host);
        ASSERT_TRUE(host.loadAndSettle(nullptr, c.bound));
        EXPECT_EQ(host.publisher->transcript, Strings{"failed " + std::to_string(c.code)});
        EXPECT_EQ(host.publisher->onMainThread, std::vector<bool>{true});
        EXPECT_EQ(host.state(), c.state);
        // Two rows share code 0 and this message: the refusal by the guard and the page's errors.
        // What tells them apart is the slot's state, 0 against 7, and the console line that the
        // guard alone is expected to write.
        if (c.code == 0) {
            EXPECT_EQ(host.publisher->errorMessages, Strings{invalidRequest});
        }
        if (!c.console.empty()) {
            std::string expected = c.console;
            std::string banner;
            host.run([&] { banner = host.banner->description(); });
            // The log line names the banner by its description, which is known only once the
            // banner exists, so it is filled in here. The 8 is the length of the placeholder
            // %BANNER%.
            expected.replace(expected.find("%BANNER%"), 8, banner);
            EXPECT_EQ(host.console(), Strings{expected});
            // The refusal comes before any traffic: not even the page has been asked for.
            EXPECT_EQ(host.server.pageLoads(), 0u);
        }
    }
}

TEST(BannerLoad, TheGuardKeepsTheShownAdAndAnInvalidSizeIsRefusedWithItsReason) {
    BannerHost host;
    host.serve(host.trackedAd("<p>ad</p>"));
    ASSERT_TRUE(host.loadAndSettle());
    // The controller is taken away after the first ad has arrived, so the second load meets the
    // guard while an ad is on show. It must report the failure yet leave state 6 and the single
    // fetch as they were.
    host.run([&] { host.banner->setRootViewController(nullptr); });
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "failed 0"}));
    EXPECT_EQ(host.state(), 6);
    EXPECT_EQ(host.adFetches(), 1u);

    // Made with the invalid size, a banner logs nothing until it is asked to load.
    BannerHost invalid("unit", [] { return GADBannerView::initWithAdSize(kGADAdSizeInvalid); });
    EXPECT_TRUE(invalid.console().empty());
    ASSERT_TRUE(invalid.loadAndSettle());
    EXPECT_EQ(invalid.publisher->transcript, Strings{"failed 0"});
    std::string banner;
    invalid.run([&] { banner = invalid.banner->description(); });
    EXPECT_EQ(invalid.console(),
              Strings{"<Vozodo> You must set a valid ad size for " + banner + " before loading a request. Invalid ad size."});
}

TEST(BannerLoad, AFailedRefreshKeepsRefreshingAtTheRateItLeaves) {
    struct Case {
        const char* name;
        LoopbackResponse failing;
        double interval;  // the slot's afterwards
        // 0 is a real failure code, so -1 has to stand for "not checked".
        long code = -1;   // the failure's, when it matters
    };
    LoopbackResponse emptyWithRate = AdServer::standardAd("");
    emptyWithRate.headers.push_back({"X-Zize-Refresh-Rate", "45"});
    LoopbackResponse dropped = AdServer::standardAd("<p>never</p>");
    // The connection goes before any header arrives, so this answer brings no rate of its own and
    // the slot stays at the 30 s of the ad before it.
    dropped.reset = LoopbackResponse::Reset::BeforeResponse;
    const std::vector<Case> cases{
        // The failed ad's own rate: none stops refreshing.
        {"no content, no rate", AdServer::standardAd(""), 0},
        {"no content, a rate", emptyWithRate, 45},
        // An invalid response (code 13) keeps the rate the last ad set.
        {"connection dropped", dropped, 30, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BannerHost host;
        host.serve(host.trackedAd("<p>ad</p>", "30"));
        ASSERT_TRUE(host.loadAndSettle());
        // Swapped in after the first ad has settled, so it is the refresh at 30 s that runs into
        // the failing answer.
        host.serve(c.failing);
        ASSERT_TRUE(host.settle(31));
        ASSERT_EQ(host.publisher->transcript.size(), 2u);
        EXPECT_EQ(host.publisher->transcript[1].rfind("failed", 0), 0u);
        if (c.code >= 0) {
            EXPECT_EQ(host.publisher->errorCodes, std::vector<long>{c.code});
        }
        // Starts at a value that no row expects, so an interval that was never read cannot pass
        // for the 0 that means no refreshing.
        double interval = -1;
        host.run([&] { interval = host.banner->slot()->reloadInterval(); });
        EXPECT_EQ(interval, c.interval);

        // The banner armed the timer again: the next fetch comes at that rate, or never.
        const std::size_t fetches = host.adFetches();
        host.serve(host.trackedAd("<p>back</p>", "30"));
        // Stops one second short of the next firing. With a rate of 45, nothing may be fetched in
        // 44 s, and the settle(2) below then crosses the 45th second. With a rate of 0 there is no
        // firing to wait for, and 300 s must pass without a fetch.
        host.sim.advance(c.interval == 0 ? 300 : c.interval - 1);
        EXPECT_EQ(host.adFetches(), fetches);
        if (c.interval > 0) {
            ASSERT_TRUE(host.settle(2));
            EXPECT_EQ(host.publisher->transcript.back(), "received");
        }
    }
}

TEST(BannerLoad, ALoadForANewSizeThatBringsNoAdLeavesTheBannerRefreshingWhileTheHostKeepsItInSight) {
    // How the load that brings no ad comes about.
    enum class Road { HostSetsSize, InterfaceTurns, OrdinaryRefresh };
    struct Row {
        // Names the row in failure messages; the other fields choose how the second load starts,
        // whether the host then hides the banner, and which kind of ad is replaced.
        std::string name;
        Road road;
        // The host hides the banner's superview once that load has failed.
        bool hostHidesSuperview;
        // The ad on show is a network's view, through mediation, and the
        // network cannot take another size: the size change withdraws it.
        bool mediated = false;
    };
    const std::vector<Row> rows{
        {"a plain banner whose host sets another size", Road::HostSetsSize, false},
        {"the placement container's banner on a phone turned to landscape", Road::InterfaceTurns, false},
        {"a mediated banner whose network cannot resize, the host sets another size", Road::HostSetsSize, false,
         true},
        // Control rows.
        {"an ordinary refresh, no size change", Road::OrdinaryRefresh, false},
        {"a plain banner whose host sets another size, then hides its superview", Road::HostSetsSize, true},
        {"a mediated banner whose host sets another size, then hides its superview", Road::HostSetsSize, true, true},
    };
    // Must agree with the "30" in the header below and in the mediation settings, since the waits
    // further down are computed from it.
    const double interval = 30;
    // Takes the response by value, so the header is added to a copy and the caller's response is
    // left as it was.
    auto every30s = [](LoopbackResponse r) {
        r.headers.push_back({"X-Zize-Refresh-Rate", "30"});
        return r;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One of these two owns the row's world, and host points into it as their common base, so
        // the steps after the setup are written once. The shared pointers are declared later and
        // therefore released before the world they came from.
        std::unique_ptr<BannerHost> plain;
        std::unique_ptr<adstest::PlacementHost> placed;
        AdServerHost* host = nullptr;
        std::shared_ptr<GADBannerView> banner;
        std::shared_ptr<UIView> superview;
        // The two hosts record results in different places, the placement controller in its
        // outcomes and the plain host in its publisher's transcript. This hides the difference.
        std::function<Strings()> outcomes;
        std::shared_ptr<UIView> networkView;
        // An ad shows, from a response that carries a 30 s refresh.
        if (row.road == Road::InterfaceTurns) {
            placed = std::make_unique<adstest::PlacementHost>(
                DeviceFacts{}, kGADAdSizeSmartBannerPortrait, [&](adstest::PlacementHost& h) {
                    // The answer is put in place first, before the controller gets its ad unit and
                    // comes on screen, so it is ready whichever of those steps starts the load.
                    h.serve(every30s(h.trackedAd("<p>ad</p>")));
                    h.controller->setView(h.content);
                    h.controller->setAdViewAdUnitID(std::string("unit"));
                    h.showOnScreen(h.controller);
                });
            ASSERT_TRUE(placed->settleShown(1));
            host = placed.get();
            banner = placed->controller->bannerView();
            superview = placed->controller->view();
            outcomes = [&] { return placed->controller->outcomes; };
        } else {
            plain = std::make_unique<BannerHost>(
                "unit", [] { return GADBannerView::initWithAdSizeOrigin(kGADAdSizeBanner, CGPointMake(0, 400)); });
            if (row.mediated) {
                auto network = std::make_shared<RecordingAdapterScript>();
                plain->run([&] {
                    // The name must match the one in the mediation response below, and it must be
                    // registered before the load that looks it up.
                    RecordingAdapter::registerAs(plain->device.classRegistry(), "NetAdapter",
                                                 RecordingAdapter::Kind::Current, network);
                });
                // For a mediated ad the 30 s rate travels in the settings of the JSON, not in the
                // response header.
                plain->serve(AdServer::mediationAd(R"({"ad_type":"banner","settings":{"refresh":30},)"
                                                   R"("ad_networks":[{"id":"1","adapters":["NetAdapter"]}]})"));
            } else {
                plain->serve(plain->trackedAd("<p>ad</p>", "30"));
            }
            ASSERT_TRUE(plain->loadAndSettle());
            host = plain.get();
            banner = plain->banner;
            superview = plain->controller->view();
            outcomes = [&] { return plain->publisher->transcript; };
            if (row.mediated) {
                // Keeps the network's view alive on the test's side, so that it can still be asked
                // for its superview after the banner has let it go.
                plain->run([&] { networkView = banner->mediatedAdView(); });
                ASSERT_TRUE(networkView) << "the network's view is not on show";
            }
        }

        // The next load's answer: an ordinary no fill that carries 30 s.
        host->serve(every30s(AdServer::standardAd("")));
        switch (row.road) {
        case Road::HostSetsSize:
            // Setting the size starts the load by itself. It must settle within 5 s, well before
            // the 30 s timer could fire, so the failure cannot come from an ordinary refresh.
            host->run([&] { banner->setAdSize(kGADAdSizeLargeBanner); });
            ASSERT_TRUE(host->settle(5));
            break;
        case Road::InterfaceTurns:
            ASSERT_TRUE(placed->turn(UIInterfaceOrientation::LandscapeLeft));
            host->sim.runUntilIdle();
            // Confirms that the turn really changed the banner's size; without that, this row
            // would not test a size change at all.
            host->run([&] { ASSERT_TRUE(GADAdSizeIsEqual(banner->adSize(), kGADAdSizeSmartBannerLandscape)); });
            break;
        case Road::OrdinaryRefresh: ASSERT_TRUE(host->settle(interval + 1)); break;
        }
        // The common starting point of all the rows: one ad, then one no fill with code 1, from
        // two fetches. The checks below count on from here.
        ASSERT_EQ(outcomes(), (Strings{"received", "failed 1"}));
        ASSERT_EQ(host->adFetches(), 2u);
        if (networkView) {
            host->run([&] { ASSERT_FALSE(networkView->superview()) << "the network's view was kept at the new size"; });
        }
        if (row.hostHidesSuperview) host->run([&] { superview->setHidden(true); });

        // The server fills again: within two intervals of the failure the
        // banner fetches again and shows the next ad.
        host->serve(every30s(host->trackedAd("<p>next</p>")));
        // With an interval of 30 this is 59 s: long enough for the firing 30 s after the failure,
        // too short for another one at 60 s. A visible banner therefore makes exactly one more
        // fetch, the third.
        host->sim.advance(2 * interval - 1);
        host->sim.runUntilIdle();
        // Shared by both endings: visible rows call it at once, hidden rows after their host has
        // shown the superview again.
        auto expectShowsTheNextAd = [&] {
            EXPECT_EQ(host->adFetches(), 3u);
            EXPECT_EQ(outcomes(), (Strings{"received", "failed 1", "received"}));
            host->run([&] {
                EXPECT_EQ(banner->slot()->state(), 6);
                // The banner's own ad view must be the root again. For a mediated row this also
                // shows that the withdrawn network view has not kept its place.
                EXPECT_EQ(banner->rootAdView(), banner->adView());
                EXPECT_FALSE(banner->adView()->isHidden());
                // After a size change the ad view has to fill the new bounds, not those of the ad
                // that failed to be replaced.
                EXPECT_TRUE(CGRectEqualToRect(banner->adView()->frame(), banner->bounds()));
                EXPECT_TRUE(banner->window());
            });
        };
        if (!row.hostHidesSuperview) {
            expectShowsTheNextAd();
            if (placed) {
                // The container shows it at its bottom edge, the content ending above it.
                placed->run([&] {
                    auto container = placed->controller->view();
                    // Carries out pending layout now, since the frames read below could otherwise
                    // still be those from before the new ad.
                    container->layoutIfNeeded();
                    const CGRect shown = banner->frame();
                    EXPECT_EQ(CGRectGetHeight(shown), 32);
                    EXPECT_EQ(CGRectGetMaxY(shown), CGRectGetMaxY(container->bounds()));
                    EXPECT_EQ(CGRectGetMaxY(placed->content->frame()), CGRectGetMinY(shown));
                });
            }
            continue;
        }
        // Hidden by its host, it fetches nothing; shown again, it refreshes
        // at the next firing.
        EXPECT_EQ(host->adFetches(), 2u);
        EXPECT_EQ(outcomes(), (Strings{"received", "failed 1"}));
        // Another 120 s, or four intervals, without a fetch, so the banner is really holding back
        // and not just late.
        host->sim.advance(4 * interval);
        EXPECT_EQ(host->adFetches(), 2u);
        host->run([&] { superview->setHidden(false); });
        // One interval is enough because the timer kept running while the superview was hidden, so
        // the next firing is at most 30 s away.
        host->sim.advance(interval);
        host->sim.runUntilIdle();
        expectShowsTheNextAd();
    }
}

TEST(BannerLoad, APublisherMayLetGoOfItsBannerInsideACallback) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "on failure" : "on success");
        BannerHost host;
        host.serve(failing ? LoopbackResponse{500, {}, "busy"} : host.trackedAd("<p>ad</p>", "30"));
        // Weak references, so the test itself does not keep alive the objects whose release it
        // checks.
        std::weak_ptr<GADBannerView> weakBanner = host.banner;
        std::weak_ptr<GADSlot> weakSlot = host.banner->slot();
        // Runs inside the publisher's callback, while the banner is still in the middle of
        // reporting. It drops both the superview's reference and the host's, so host.banner is
        // null afterwards and the rest of the test must not use it.
        host.publisher->during = [&] {
            host.banner->removeFromSuperview();
            host.banner.reset();
        };
        ASSERT_TRUE(host.loadAndSettle());
        EXPECT_EQ(host.publisher->transcript.size(), 1u);
        EXPECT_TRUE(weakBanner.expired());
        EXPECT_TRUE(weakSlot.expired());
        // Nothing is left to refresh.
        const std::size_t fetches = host.adFetches();
        // Four intervals of the 30 s rate that the successful ad carried; a timer that outlived
        // the banner would show up as a fetch.
        host.sim.advance(120);
        EXPECT_EQ(host.adFetches(), fetches);
    }
}

TEST(BannerLoad, AutoloadLoadsOnceEachTimeItIsTurnedOn) {
    BannerHost host;
    // No refresh rate is given, so a further fetch can come from autoload alone.
    host.serve(host.trackedAd("<p>ad</p>"));
    host.run([&] {
        host.banner->setAutoloadEnabled(true);
        // Already on, so this second call must not add a load; the count of 1 below covers both
        // calls.
        host.banner->setAutoloadEnabled(true);
        EXPECT_TRUE(host.banner->isAutoloadEnabled());
    });
    ASSERT_TRUE(host.settle());
    host.sim.advance(5);
    EXPECT_EQ(host.adFetches(), 1u);

    host.run([&] {
        // Turning it off starts nothing but makes the next turning on count as new, even within
        // the same run().
        host.banner->setAutoloadEnabled(false);
        host.banner->setAutoloadEnabled(true);
    });
    ASSERT_TRUE(host.settle());
    EXPECT_EQ(host.adFetches(), 2u);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "received"}));
}

TEST(BannerLoad, EachRequestDescribesTheViewsAroundTheBanner) {
    struct Case {
        const char* name;
        Value limit;  // the user default; null when absent
        // The expected parents from the nearest outwards: the controller's view first, then the
        // window. A limit of 1 therefore keeps the view and drops the window.
        Strings types;
    };
    const std::vector<Case> cases{
        {"default", Value(), {"UIView", "UIWindow"}},
        {"one", Value(1), {"UIView"}},
        {"none", Value(0), {}},
        {"text", Value("1"), {"UIView"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BannerHost host;
        host.serve(host.trackedAd("<p>ad</p>"));
        host.run([&] {
            // A null limit leaves the user default unset, which is how the first row reaches the
            // built-in limit; its result has two parents.
            if (!c.limit.isNull()) {
                NSUserDefaults::standardUserDefaults()->setObject(c.limit, GADBannerView::kParentViewCountKey);
            }
            // Another view above the controller's, and a hidden clipping container.
            host.controller->view()->insertSubviewAtIndex(std::make_shared<UIView>(), 0);
            // Clipping is switched on and the view stays visible, which the clips_to_bounds and
            // is_hidden checks below read back from the request.
            host.controller->view()->setClipsToBounds(true);
            EXPECT_TRUE(host.banner->viewHierarchyInformationForSlot(host.banner->slot()).isNull());
        });
        ASSERT_TRUE(host.loadAndSettle());
        // The query parameter is itself JSON text, so it has to be decoded once more before its
        // fields can be read.
        auto sent = gad_decodedJSONObjectError(*host.adQuery()["view_hierarchy"].string());
        ASSERT_TRUE(sent && sent->dictionary());
        EXPECT_EQ((*sent)["creator_class"], Value("GADBannerView"));
        const Array& parents = *(*sent)["parents"].array();
        // Must be an ASSERT: the loop below indexes c.types by the position in parents, which is
        // in range only if the sizes agree.
        ASSERT_EQ(parents.size(), c.types.size());
        for (std::size_t i = 0; i < parents.size(); ++i) EXPECT_EQ(parents[i]["type"], Value(c.types[i]));
        // With a limit of 0 the list is there but empty, so there is no first parent to look at.
        if (!parents.empty()) {
            // The banner is the second subview of the controller's view.
            EXPECT_EQ(parents[0]["index_of_child"].integerValue(), 1);
            EXPECT_EQ(parents[0]["clips_to_bounds"].boolValue(), true);
            EXPECT_EQ(parents[0]["is_hidden"].boolValue(), false);
        }
    }
}

TEST(BannerLoad, EachRequestCarriesTheBannersPlaceAndThePublishersAnswers) {
    BannerHost host;
    host.serve(host.trackedAd("<p>ad</p>"));
    auto purchases = std::make_shared<adstest::RecordingPurchaseDelegate>();
    // Set before the load, because the request itself tells the server whether a purchase delegate
    // exists.
    host.run([&] { host.banner->setInAppPurchaseDelegate(purchases); });
    ASSERT_TRUE(host.loadAndSettle());
    Dictionary query = host.adQuery();
    // Expects the key to be present as a string; text that does not decode becomes a null Value.
    auto json = [&](const char* key) { return gad_decodedJSONObjectError(*query[key].string()).value_or(Value()); };
    // The frame in the controller's view, which starts below the status bar.
    EXPECT_EQ(json("ad_frame")["y"].doubleValue(), 518);
    EXPECT_EQ(json("ad_frame")["w"].doubleValue(), 320);
    // Bounds are in the banner's own coordinates, so x is 0 wherever the banner stands.
    EXPECT_EQ(json("ad_bounds")["x"].doubleValue(), 0);
    EXPECT_EQ(json("ad_bounds")["h"].doubleValue(), 50);
    // The same place measured from the top of the interface: the 518 of ad_frame plus 20 points of
    // status bar.
    EXPECT_EQ(json("ad_pos")["y"].doubleValue(), 538);
    EXPECT_EQ(query["iap_set"], Value("1"));

    host.run([&] {
        auto banner = host.banner;
        EXPECT_TRUE(CGRectEqualToRect(*banner->frameInInterface(), CGRectMake(0, 538, 320, 50)));
        EXPECT_EQ(*banner->swipeToViewControllerView(), std::static_pointer_cast<UIView>(banner));
        // The publisher decides on the audio session; without a say, the change is allowed.
        const std::vector<std::pair<std::optional<bool>, bool>> audio{{std::nullopt, true}, {false, false}, {true, true}};
        // An empty answer means that the publisher has no say; only an explicit false forbids the
        // change.
        for (const auto& [answer, allowed] : audio) {
            host.publisher->audioAnswer = answer;
            EXPECT_EQ(banner->slotShouldChangeAudioSessionCategoryTo(banner->slot(), "AVAudioSessionCategoryPlayback"),
                      allowed);
        }
        banner->removeFromSuperview();
        // Out of the window the result still holds a value, the zero rectangle, so dereferencing
        // it is valid here too.
        EXPECT_TRUE(CGRectEqualToRect(*banner->frameInInterface(), CGRectZero));
    });
}

}  // namespace
