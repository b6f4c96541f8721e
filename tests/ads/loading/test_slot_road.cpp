/*
 * Drives an ad slot through whole loads against a loopback ad server in simulated time, and checks
 * what its owner hears, what the server was asked and what the ad view shows. A test first
 * arranges the server's ad, the page's answer or the request's extras, then loads, waits until the
 * host settles and looks at the results. The server's counts run on for as long as the host lives,
 * so later expectations in a test build on earlier ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/loading/GADSlot.h"
#include "support/SlotHost.h"

namespace {

using Kind = AdServer::PageAnswer::Kind;
using Strings = std::vector<std::string>;

// A creative with tracking headers pointing back at the server.
LoopbackResponse trackedAd(const AdServer& server, const std::string& html, const std::string& refresh = {}) {
    LoopbackResponse r = AdServer::standardAd(html);
    r.headers.push_back({"X-Zize-Tracking-Urls", server.impressionURL("1")});
    r.headers.push_back({"X-Zize-Click-Tracking-Urls", server.clickURL("1")});
    if (!refresh.empty()) r.headers.push_back({"X-Zize-Refresh-Rate", refresh});
    return r;
}

// The query of the n-th ad fetch, as the page built it from the request's parameters.
Dictionary adQuery(const SlotHost& host, std::size_t n = 0) {
    auto fetches = host.server.requestsTo(host.server.adPath(host.adUnit()));
    // n counts from zero. A fetch that has not happened gives an empty dictionary, so the caller's
    // comparison fails instead of reading past the list.
    if (fetches.size() <= n) return {};
    auto url = NSURL::URLWithString(host.server.url(fetches[n].target));
    // Keys come back in lower case, so callers must look them up that way, as with "request_id".
    return url ? gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, false) : Dictionary{};
}

std::string pageText(SlotHost& host) {
    std::string text;
    host.run([&] { text = host.slot->adView()->stringByEvaluatingJavaScriptFromString("document.body.innerHTML"); });
    return text;
}

TEST(SlotRoad, AnAdLoadsRendersPingsAndRefreshesWithoutReloadingThePage) {
    SlotHost host;
    host.serve(trackedAd(host.server, "<p>first</p>", "30"));
    host.owner->shouldReload = true;

    ASSERT_TRUE(host.loadAndSettle());
    // The 3 shows up on this road alone; the four roads of the next test go from 2 straight back
    // to 0.
    EXPECT_EQ(host.owner->states, (std::vector<int>{0, 2, 3, 0, 4, 5, 6}));
    // (The page's content size reports follow.)
    ASSERT_GE(host.owner->transcript.size(), 4u);
    EXPECT_EQ(Strings(host.owner->transcript.begin(), host.owner->transcript.begin() + 4),
              (Strings{"will load", "response", "view", "finished"}));
    EXPECT_EQ(pageText(host), "<p>first</p>");
    EXPECT_EQ(host.server.pageLoads(), 1u);
    EXPECT_EQ(adQuery(host)["request_id"], Value("1"));
    // The ping may still be under way when the load has settled, so it gets up to 5 simulated
    // seconds.
    host.sim.runUntil([&] { return !host.server.requestsTo("/imp").empty(); }, 5);
    EXPECT_EQ(host.server.requestsTo("/imp").size(), 1u);

    // Each click pings the click URLs again; the impression stays pinged once.
    for (int i = 0; i < 2; ++i) host.run([&] { host.slot->pingClickURLs(); });
    host.sim.runUntil([&] { return host.server.requestsTo("/click").size() == 2; }, 5);
    EXPECT_EQ(host.server.requestsTo("/click").size(), 2u);

    // The server's refresh rate brings the next request on the same page.
    host.owner->transcript.clear();
    // 31 seconds reach just past the 30 the server asked for. The transcript was cleared before,
    // so its front is the refresh's own first entry.
    ASSERT_TRUE(host.settle(31));
    EXPECT_EQ(host.owner->transcript.front(), "should reload");
    EXPECT_EQ(std::count(host.owner->transcript.begin(), host.owner->transcript.end(), "finished"), 1);
    // Index 1 is the second fetch: the request number went up while the page stayed the same.
    EXPECT_EQ(adQuery(host, 1)["request_id"], Value("2"));
    EXPECT_EQ(host.server.pageLoads(), 1u);
    host.run([&] { EXPECT_TRUE(host.slot->hasAutoRefreshed()); });
    host.sim.runUntil([&] { return host.server.requestsTo("/imp").size() == 2; }, 5);
    EXPECT_EQ(host.server.requestsTo("/imp").size(), 2u);

    // A page older than an hour is loaded again before it serves a refresh.
    host.owner->shouldReload = false;
    // The owner now refuses to reload, so the hour passes without a third fetch. The page was
    // already some 30 seconds old, which puts it past 3600 seconds.
    host.sim.advance(3600);
    EXPECT_EQ(host.adFetches(), 2u);
    host.owner->shouldReload = true;
    ASSERT_TRUE(host.settle(31));
    EXPECT_EQ(host.server.pageLoads(), 2u);
    // The request count carries on over the new page: 3, not 1 again.
    EXPECT_EQ(adQuery(host, 2)["request_id"], Value("3"));
}

TEST(SlotRoad, TheOtherRoadsToAnAdEachShowIt) {
    // prepare sets up the server where needed and returns the request to load with, or null when
    // the page's answer alone decides the road.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<GADRequest>(SlotHost&)> prepare;
        std::vector<int> states;
        std::size_t pageLoads;
        std::size_t adFetches;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"page hands a ready ad",
         [](SlotHost& h) {
             h.answer(Kind::LoadAd, R"({"ad_html":"<p>ready</p>","ad_base_url":"https://a.test/"})");
             return nullptr;
         },
         {0, 2, 0, 4, 5, 6}, 1, 0, "<p>ready</p>"},
        {"page fetches the ad itself",
         [](SlotHost& h) {
             h.serve(AdServer::standardAd("<p>fetched</p>"));
             h.answer(Kind::FetchThenLoadAd, "", h.server.url(h.server.adPath(h.adUnit())));
             return nullptr;
         },
         {0, 2, 0, 4, 5, 6}, 1, 1, "<p>fetched</p>"},
        {"request hands a ready ad",
         [](SlotHost&) {
             // The ad sits in the request itself, so neither the page nor an ad is fetched: both
             // counts are 0.
             return SlotHost::requestWithExtras(
                 {{"_ad", Value(Dictionary{{"ad_html", Value("<p>given</p>")}, {"ad_base_url", Value("https://a.test/")}})}});
         },
         {0, 2, 0, 4, 5, 6}, 0, 0, "<p>given</p>"},
        {"request hands an ad URL",
         [](SlotHost& h) {
             h.serve(AdServer::standardAd("<p>direct</p>"));
             return SlotHost::requestWithExtras({{"_requestUrl", Value(NSURL::URLWithString(h.server.url(h.server.adPath(h.adUnit()))))},
                                                 {"_orientation", Value("l")}});
         },
         {0, 2, 0, 4, 5, 6}, 0, 1, "<p>direct</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlotHost host;
        std::shared_ptr<GADRequest> request;
        host.run([&] { request = c.prepare(host); });
        ASSERT_TRUE(host.loadAndSettle(request));
        EXPECT_EQ(host.owner->states, c.states);
        EXPECT_EQ(host.owner->failed, 0);
        EXPECT_EQ(host.server.pageLoads(), c.pageLoads);
        EXPECT_EQ(host.adFetches(), c.adFetches);
        EXPECT_EQ(pageText(host), c.shown);
    }
}

TEST(SlotRoad, AnAdURLFromTheRequestKeepsItsOrientationAndTheExtrasSteerOnlyOnceWhenAskedTo) {
    SlotHost host;
    host.serve(AdServer::standardAd("<p>direct</p>"));
    std::shared_ptr<GADRequest> request;
    host.run([&] {
        request = SlotHost::requestWithExtras({{"_requestUrl", Value(NSURL::URLWithString(host.server.url(host.server.adPath(host.adUnit()))))},
                                               {"_orientation", Value("l")},
                                               {"_useOnce", Value(true)}});
    });
    ASSERT_TRUE(host.loadAndSettle(request));
    host.run([&] {
        // ASSERT leaves just this lambda, which is enough to keep the next line from using a null
        // ad.
        ASSERT_TRUE(host.slot->ad());
        // 24 is 8 + 16, UIKit's mask bits for the two landscape orientations, and comes from the
        // "l" in the extras.
        EXPECT_EQ(host.slot->ad()->supportedOrientations(), 24u);
        // The loading request went without its extras; the next one keeps them.
        EXPECT_FALSE(host.slot->loadingRequest()->adNetworkExtrasFor("GADExtras"));
        EXPECT_TRUE(host.slot->nextRequest()->adNetworkExtrasFor("GADExtras"));
    });
}

}  // namespace
