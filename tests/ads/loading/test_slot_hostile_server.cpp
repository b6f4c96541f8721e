/*
 * Feeds the slot malformed, oversized, slow and circular answers, and checks that each load either
 * shows the ad or fails with the expected code. One table covers three places where an answer can
 * go wrong: the ad's HTTP response, the page's message with a fetched ad, and the server's
 * constants. After its own load, each row puts the server back to normal and loads again with the
 * same slot, so damage that outlives the bad answer fails the row too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/SlotHost.h"

namespace {

using Kind = AdServer::PageAnswer::Kind;

// What a server may get wrong; every load must still end on a road, within
// its time limit, and leave the slot usable.
TEST(SlotHostileServer, EveryHostileAnswerEndsOnARoad) {
    struct Case {
        const char* name;
        std::function<void(SlotHost&)> prepare;
        long code;
        // Rows that leave this out get -1 and skip the check. Zero is a real expectation: the
        // rates "soon", "-5", "1e999" and "0.5" must all end as 0, while "45" is kept as 45.
        double interval = -1;  // the slot's refresh interval afterwards, when it matters
    };
    // 204,800 characters, used in two places with opposite results: as a header value it fails the
    // load with 13, inside the page's message it loads.
    const std::string big(200 * 1024, 'x');
    const std::vector<Case> cases = {
        {"header names in any case",
         [](SlotHost& h) { h.serve(adWith({{"x-ZIZE-tracking-URLS", h.server.impressionURL("1")}, {"X-ZIZE-REFRESH-RATE", "45"}})); },
         kFinished, 45},
        {"a refresh rate that is text", [](SlotHost& h) { h.serve(adWith({{"X-Zize-Refresh-Rate", "soon"}})); }, kFinished, 0},
        {"a negative refresh rate", [](SlotHost& h) { h.serve(adWith({{"X-Zize-Refresh-Rate", "-5"}})); }, kFinished, 0},
        {"an endless refresh rate", [](SlotHost& h) { h.serve(adWith({{"X-Zize-Refresh-Rate", "1e999"}})); }, kFinished, 0},
        {"a refresh rate under a second", [](SlotHost& h) { h.serve(adWith({{"X-Zize-Refresh-Rate", "0.5"}})); }, kFinished, 0},
        {"headers that should be JSON and are not",
         [](SlotHost& h) {
             // Each value is broken in its own way, and none of them may cost the ad: the row
             // expects a finished load.
             h.serve(adWith({{"X-Zize-Activeview", "{"},
                             {"X-Zize-Swipe-To-View-Controller", "[1,"},
                             {"X-Zize-Auto-Protection-Configuration", "nul"},
                             {"X-Zize-Ad-Size", "wide"},
                             {"X-Zize-Orientation", "sideways"},
                             {"X-Zize-Tracking-Urls", "not a url ::: \x01"}}));
         },
         kFinished},
        {"a mediation flag that is no flag", [](SlotHost& h) { h.serve(adWith({{"X-Zize-Mediation", "maybe"}})); }, kFinished},
        {"a header too large to read", [big](SlotHost& h) { h.serve(adWith({{"X-Zize-Debug-Dialog", big}})); }, 13},
        {"a body too large to keep",
         [](SlotHost& h) {
             LoopbackResponse r = AdServer::standardAd("");
             // 9 << 20 is 9,437,184 bytes. The server is given a length to generate, so the test
             // need not build the body itself.
             r.generatedLength = 9ull << 20;
             h.serve(r);
         },
         13},
        {"a slow answer",
         [](SlotHost& h) {
             LoopbackResponse r = AdServer::standardAd("<p>slow</p>");
             r.delay = 0.3;
             h.serve(r);
         },
         kFinished},
        {"a chain of redirects",
         [](SlotHost& h) {
             // The ad path leads to /hop/1, that to /hop/2, and only there is the ad, so two
             // redirects have to be followed.
             h.server.loopback().route("/hop/1", LoopbackResponse::redirect(h.server.url("/hop/2")));
             h.server.loopback().route("/hop/2", AdServer::standardAd("<p>at last</p>"));
             h.serve(LoopbackResponse::redirect(h.server.url("/hop/1")));
         },
         kFinished},
        {"a redirect loop",
         [](SlotHost& h) {
             // The route points at itself, so the load ends only if something stops following it;
             // the row expects code 13.
             h.server.loopback().route("/loop", LoopbackResponse::redirect(h.server.url("/loop")));
             h.serve(LoopbackResponse::redirect(h.server.url("/loop")));
         },
         13},
        // Neither ends in an HTTP response of its own.
        {"a redirect to another scheme", [](SlotHost& h) { h.serve(LoopbackResponse::redirect("ftp://files.test/ad")); }, 13},
        // The page's malformed answers fail the request at once, not at the time-out.
        {"a fetched ad that does not decode", [](SlotHost& h) { h.answer(Kind::InvalidJSON, "{\"ad_html\": "); }, 11},
        {"a fetched ad that is null", [](SlotHost& h) { h.answer(Kind::InvalidJSON, "null"); }, 11},
        {"a fetched ad 600 arrays deep",
         [](SlotHost& h) { h.answer(Kind::InvalidJSON, std::string(600, '[') + std::string(600, ']')); }, 11},
        // The page's message carries the whole ad, far longer than a usual URL.
        {"a fetched ad of 200 KB",
         [big](SlotHost& h) { h.answer(Kind::LoadAd, R"({"ad_html":"<p>)" + big + R"(</p>","ad_base_url":"https://a.test/"})"); }, kFinished},
        {"a fetched ad of the wrong shape",
         [](SlotHost& h) { h.answer(Kind::LoadAd, R"({"ad_html":5,"ad_base_url":[],"ad_url":{},"refresh_rate":"x"})"); }, 1},
        {"constants of the wrong shape",
         [](SlotHost& h) {
             // The ad is the standard one, so a failure in this row comes from the constants.
             h.serve(AdServer::standardAd());
             h.server.setConstants({{"refresh_intervals", "[0.4]"},
                                    {"whitelisted_ad_request_domains", "{\"a\":1}"},
                                    {"active_view_unload_cache_size", "-2"},
                                    {"clickthrough_confirm_schemes", "[]"},
                                    {"adapter_class_names", ",,\x01"},
                                    {"mraid_disable_redirect", "yes"},
                                    {"gads:interstitial_ad_pool:schema", ""}});
         },
         kFinished},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlotHost host;
        host.run([&] { c.prepare(host); });
        // The load has to settle within the limit of 120 before its outcome is looked at; a row
        // that hangs ends the whole test here.
        ASSERT_TRUE(host.loadAndSettle(nullptr, 120));
        if (c.code == kFinished) {
            EXPECT_EQ(host.owner->finished, 1);
            EXPECT_EQ(host.state(), 6);
        } else {
            // The next line dereferences the error, so a missing one has to stop the test first.
            ASSERT_TRUE(host.owner->lastError);
            EXPECT_EQ(host.owner->lastError->code, c.code);
            EXPECT_EQ(host.state(), 7);
        }
        if (c.interval >= 0) host.run([&] { EXPECT_EQ(host.slot->reloadInterval(), c.interval); });
        // Whatever came before, the slot takes the next ad.
        host.server.setConstants({});
        // Takes back any page response set by a row; the constants, the page's answer and the ad
        // are likewise replaced, so only the slot carries over.
        host.server.setPageResponse(std::nullopt);
        host.answer(Kind::LoadAdURL);
        host.serve(AdServer::standardAd("<p>next</p>"));
        host.sim.advance(3601);  // a fresh page, free of whatever the last one held
        // Same host and slot as the hostile load, so a success here shows that the slot itself
        // recovered.
        ASSERT_TRUE(host.loadAndSettle());
        EXPECT_EQ(host.state(), 6);
    }
}

}  // namespace
