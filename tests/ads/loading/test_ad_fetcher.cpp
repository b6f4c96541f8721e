/*
 * Drives an ad fetcher against the loopback ad server on a simulated device and checks the report
 * each fetch ends with and the ad that comes along. Library objects are made and called inside
 * device.run, and the simulator is then run so that the answer can arrive. The fixture's fetch()
 * goes the whole way from a URL, while complete() starts from response headers with the HTML
 * already set. Both return a FetchLog whose strings the tests compare. Stored switches live in the
 * device's user defaults, so within one test they carry over from one completion to the next.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/foundation/NSURLRequest+GADNSURLRequestUtilities.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADAdFetcher.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Simulator.h"
#include "tools/adserver/AdServer.h"

namespace {

// Keeps the one report a fetch makes; drops its fetcher from inside it, as
// the library's owners do.
class FetchLog : public GADAdFetcherDelegate {
public:
    // Reports are appended, never replaced, so comparing with a one-element vector also catches a
    // second report for the same fetch.
    std::vector<std::string> reports;
    std::shared_ptr<GADAd> ad;
    // In fetch() and complete() this is the test's own reference to the running fetcher.
    // AFetcherIsUsedOnce leaves it null and holds the fetcher itself.
    std::shared_ptr<GADAdFetcher> fetcher;
    void adFetcherDidFetchAd(const std::shared_ptr<GADAdFetcher>&, const std::shared_ptr<GADAd>& a) override {
        reports.push_back("fetched");
        ad = a;
        // The fetcher may lose its last outside owner here while its own callback is still on the
        // stack, so its code after this call must not count on the owner keeping it alive.
        fetcher.reset();
    }
    void adFetcherDidFailToFetchAdWithErrorResponseCode(const std::shared_ptr<GADAdFetcher>&,
                                                        const std::shared_ptr<GADAd>& a, const NSError& error,
                                                        unsigned long code) override {
        // The error's code comes first, then the response code: "failed 3 404" is error 3 on a 404
        // response, and "failed 1 0" is error 1 with a response code of 0.
        reports.push_back("failed " + std::to_string(error.code) + " " + std::to_string(code));
        ad = a;
        fetcher.reset();
    }
};

class AdFetcherTest : public ::testing::Test {
protected:
    // Must stay the first member: the device and the server below are both made from it, and the
    // server is destroyed before it because members go in reverse order.
    Simulator sim;
    Device& device = sim.addDevice();
    AdServer server{sim};

    // Starts a fetch by URL and returns once its report has come and the simulator has nothing
    // left to do, so callers can read the log and the server's request counts straight away.
    std::shared_ptr<FetchLog> fetch(const std::string& url) {
        auto log = std::make_shared<FetchLog>();
        device.run([&] {
            log->fetcher = std::make_shared<GADAdFetcher>();
            auto request = gad_requestForURL(NSURL::URLWithString(url), std::nullopt, std::nullopt, std::nullopt);
            EXPECT_TRUE(log->fetcher->fetchRequestURLDelegateError(request, log));
        });
        // The wait ends at the first report. Running until idle afterwards lets anything still
        // pending happen, so that a late second report would show up in the log too.
        EXPECT_TRUE(sim.runUntil([&] { return !log->reports.empty(); }, 30));
        sim.runUntilIdle();
        return log;
    }
    // Completes from headers alone: the ad already has its HTML.
    std::shared_ptr<FetchLog> complete(const Dictionary& headers, std::string html = "<p>ad</p>") {
        auto log = std::make_shared<FetchLog>();
        device.run([&] {
            log->fetcher = std::make_shared<GADAdFetcher>();
            auto ad = std::make_shared<GADAd>();
            ad->setAdHTML(html);
            // No request is passed, hence the null. The call returns true even though the outcome
            // is still to come, and the delegate hears of it only after the call has returned.
            EXPECT_TRUE(log->fetcher->fetchRemainingContentForAdHeadersDelegateRequestError(ad, headers, log, nullptr));
            EXPECT_TRUE(log->reports.empty());  // on a later turn
        });
        sim.runUntilIdle();
        return log;
    }
    // Reads from the defaults of the fixture's device. A key without a stored value gives a null
    // Value, which lets the tests tell a removed switch from one stored as false.
    Value stored(const std::string& key) {
        Value v;
        device.run([&] { v = NSUserDefaults::standardUserDefaults()->objectForKey(key); });
        return v;
    }
};

// An HTTP status alone does not fail a fetch: a 404 or 500 that finishes with a body is "fetched".
// The same statuses cut off in the body end as error 3 with the status as the response code, while
// a cut 400 ends as error 0.
TEST_F(AdFetcherTest, EachResponseEndsOnItsRoad) {
    auto status = [](int code, std::string body, LoopbackResponse::Reset reset = LoopbackResponse::Reset::None) {
        LoopbackResponse r;
        r.status = code;
        r.body = std::move(body);
        r.reset = reset;
        return r;
    };
    using R = LoopbackResponse::Reset;
    // The two headers contradict each other, one naming mediation and the other HTML. That ends as
    // error 3 with the type None, not as a standard ad.
    LoopbackResponse mediationHTML = status(200, "{}");
    mediationHTML.headers = {{"X-ZIZE-MEDIATION", "1"}, {"Content-Type", "text/html"}};
    LoopbackResponse huge;
    // One byte over the connection's limit is enough to fail. Only a length is set, so the test
    // holds no body of that size.
    huge.generatedLength = GADURLConnection::kMaxBodyBytes + 1;
    struct Case {
        // Doubles as the ad unit the response is registered under and fetched from, so it must be
        // unique among the rows.
        std::string name;
        LoopbackResponse response;
        std::string report;
        std::uint32_t type;
    };
    // The "loop" row redirects to its own path, which is written out in full, so renaming that row
    // would break the loop.
    std::vector<Case> cases = {
        {"ok", status(200, "<p>ad</p>"), "fetched", GADAd::Standard},
        {"finished404", status(404, "<p>missing</p>"), "fetched", GADAd::Standard},
        {"finished500", status(500, "<p>oops</p>"), "fetched", GADAd::Standard},
        {"empty", status(200, ""), "failed 1 0", GADAd::Standard},
        {"dropped", status(200, "x", R::BeforeResponse), "failed 13 0", GADAd::Standard},
        {"cut400", status(400, std::string(4096, 'x'), R::DuringBody), "failed 0 400", GADAd::Standard},
        {"cut404", status(404, std::string(4096, 'x'), R::DuringBody), "failed 3 404", GADAd::Standard},
        {"cut500", status(500, std::string(4096, 'x'), R::DuringBody), "failed 3 500", GADAd::Standard},
        {"mediationNotJSON", mediationHTML, "failed 3 0", GADAd::None},
        {"huge", huge, "failed 13 0", GADAd::Standard},
        {"loop", LoopbackResponse::redirect("/ad/loop"), "failed 13 0", GADAd::Standard},
        {"otherScheme", LoopbackResponse::redirect("ftp://elsewhere.test/x"), "failed 13 0", GADAd::Standard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setAdResponse(c.name, c.response);
        auto log = fetch(server.url(server.adPath(c.name)));
        EXPECT_EQ(log->reports, std::vector<std::string>{c.report});
        // Failed fetches hand over an ad as well, which is why this can be read on every row
        // without a null check.
        EXPECT_EQ(log->ad->responseType(), c.type);
        if (c.report == "fetched") {
            EXPECT_EQ(log->ad->adHTML(), c.response.body);
        }
    }
}

TEST_F(AdFetcherTest, RedirectsAreFollowedAndTheirTrackingURLsAccumulate) {
    // The target is a bare path, resolved against the server that sent the redirect.
    auto hop = LoopbackResponse::redirect(server.adPath("end"));
    hop.headers.push_back({"X-Zize-Click-Tracking-Urls", server.clickURL("a")});
    // Only the redirect carries a refresh rate, so finding 30 on the finished ad shows that the
    // headers of a hop are read and not just those of the last response.
    hop.headers.push_back({"X-Zize-Refresh-Rate", "30"});
    server.setAdResponse("start", hop);
    auto end = AdServer::standardAd("<p>end</p>");
    // The lower-case name checks that headers match in either case, and the space, tab, space run
    // checks that mixed whitespace separates two URLs without leaving an empty one between them.
    end.headers.push_back({"x-zize-click-tracking-urls", server.clickURL("b") + " \t " + server.clickURL("c")});
    server.setAdResponse("end", end);
    auto log = fetch(server.url(server.adPath("start")));
    ASSERT_EQ(log->reports, std::vector<std::string>{"fetched"});
    EXPECT_EQ(log->ad->adBaseURL()->absoluteString(), server.url(server.adPath("end")));
    std::vector<std::string> clicks;
    for (auto& u : log->ad->clickURLs()) clicks.push_back(u->absoluteString());
    EXPECT_EQ(clicks, (std::vector<std::string>{server.clickURL("a"), server.clickURL("b"), server.clickURL("c")}));
    EXPECT_EQ(log->ad->reloadInterval(), 30);  // the last response has none: kept
}

// The table covers the ad's type and reload interval. The completions after it share one device,
// and their order matters because each finds the switches the earlier ones stored.
TEST_F(AdFetcherTest, HeadersSetTheAdAndTheStoredSwitches) {
    struct Case {
        std::string name;
        Dictionary headers;
        std::uint32_t type;
        double reload;
        std::string report;
    };
    // Every ad starts with an interval of 7, so an expected 7 means the header was ignored. That
    // holds for "-1", the empty value and "1e999", which overflows a double to infinity. "0" is
    // accepted and gives 0, and "45.5" keeps its fraction.
    std::vector<Case> cases = {
        {"plain", {}, GADAd::Standard, 7, "fetched"},
        {"mediation", {{"X-Zize-Mediation", "1"}, {"Content-Type", "application/json"}}, GADAd::Mediation, 7,
         "fetched"},
        {"mediationHTML", {{"X-ZIZE-MEDIATION", "1"}, {"content-type", "text/html"}}, GADAd::None, 7, "failed 3 0"},
        {"native", {{"X-Zize-Ad-Format", "Native"}}, GADAd::Native, 7, "fetched"},
        {"custom", {{"x-zize-custom-rendering-allowed", "true"}}, GADAd::CustomRendering, 7, "fetched"},
        {"refreshNegative", {{"x-zize-refresh-rate", "-1"}}, GADAd::Standard, 7, "fetched"},
        {"refreshZero", {{"x-zize-refresh-rate", "0"}}, GADAd::Standard, 0, "fetched"},
        {"refreshEmpty", {{"x-zize-refresh-rate", ""}}, GADAd::Standard, 7, "fetched"},
        {"refreshInf", {{"x-zize-refresh-rate", "1e999"}}, GADAd::Standard, 7, "fetched"},
        {"refreshMixedCase", {{"X-Zize-Refresh-Rate", "45.5"}}, GADAd::Standard, 45.5, "fetched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<FetchLog>();
        device.run([&] {
            log->fetcher = std::make_shared<GADAdFetcher>();
            auto ad = std::make_shared<GADAd>();
            ad->setAdHTML(std::string("<p>ad</p>"));
            ad->setReloadInterval(7);
            log->fetcher->fetchRemainingContentForAdHeadersDelegateRequestError(ad, c.headers, log, nullptr);
        });
        sim.runUntilIdle();
        EXPECT_EQ(log->reports, std::vector<std::string>{c.report});
        EXPECT_EQ(log->ad->responseType(), c.type);
        EXPECT_EQ(log->ad->reloadInterval(), c.reload);
    }

    auto log = complete({{"X-Zize-Orientation", "landscape"},
                         {"X-Zize-Fluid", "HEIGHT"},
                         {"x-zize-ad-size", "320x50"},
                         {"x-zize-disable-activation-and-scroll", "1"},
                         {"X-Zize-ActiveView", "{\"a\":1}"},
                         {"x-zize-tracking-urls", "https://a.test/1 \nhttps://a.test/2"},
                         {"X-Zize-Content-Url-Opted-Out", "false"}});
    ASSERT_EQ(log->reports, std::vector<std::string>{"fetched"});
    // Landscape is the sum of UIKit's two landscape mask bits, 8 + 16 = 24.
    EXPECT_EQ(log->ad->supportedOrientations(), 24u);
    EXPECT_TRUE(log->ad->isFluid());
    EXPECT_EQ(log->ad->customAdSizeString(), "320x50");
    EXPECT_FALSE(log->ad->isScrollEnabled());
    EXPECT_EQ(log->ad->activeViewConfigurations(), (Dictionary{{"a", 1}}));
    EXPECT_EQ(log->ad->impressionURLs().count(), 2u);
    // The header says opted out and the key says enabled, so the value is stored inverted: "false"
    // becomes true.
    EXPECT_EQ(stored("/vozodo/ads/content_url_enabled"), Value(true));
    EXPECT_EQ(stored("/vozodo/ads/use_https"), Value(false));  // absent: NO stored once

    // Unusable values fall back without failing the ad. An unknown orientation gives all four mask
    // bits, 2 + 4 + 8 + 16 = 30, and broken JSON gives no configuration.
    log = complete({{"x-zize-use-https", "1"}, {"x-zize-activeview", "{not json"}, {"x-zize-orientation", "sideways"}});
    EXPECT_EQ(log->ad->supportedOrientations(), 30u);
    EXPECT_FALSE(log->ad->activeViewConfigurations());
    EXPECT_TRUE(log->ad->isScrollEnabled());
    // The two switches treat a missing header differently. This one was true after the first
    // completion and is now cleared, while use_https keeps what it had.
    EXPECT_TRUE(stored("/vozodo/ads/content_url_enabled").isNull());
    EXPECT_EQ(stored("/vozodo/ads/use_https"), Value(true));
    complete({});
    EXPECT_EQ(stored("/vozodo/ads/use_https"), Value(true));  // absent again: the stored value stays
}

// The ad has no HTML and there are no headers. Starting still succeeds, and the failure goes to
// the delegate on a later turn, with no request sent to the server.
TEST_F(AdFetcherTest, AnAdWithNothingToFetchReportsNoFillLater) {
    auto log = std::make_shared<FetchLog>();
    device.run([&] {
        log->fetcher = std::make_shared<GADAdFetcher>();
        EXPECT_TRUE(log->fetcher->fetchRemainingContentForAdHeadersDelegateRequestError(std::make_shared<GADAd>(),
                                                                                        std::nullopt, log, nullptr));
        EXPECT_TRUE(log->reports.empty());
    });
    sim.runUntilIdle();
    EXPECT_EQ(log->reports, std::vector<std::string>{"failed 1 0"});
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(AdFetcherTest, AFetcherIsUsedOnce) {
    server.setAdResponse("once", AdServer::standardAd());
    auto log = std::make_shared<FetchLog>();
    // Held here and not in the log, so that the first report does not release the fetcher under
    // test.
    std::shared_ptr<GADAdFetcher> fetcher;
    device.run([&] {
        fetcher = std::make_shared<GADAdFetcher>();
        auto request = gad_requestForURL(NSURL::URLWithString(server.url(server.adPath("once"))), std::nullopt,
                                         std::nullopt, std::nullopt);
        EXPECT_TRUE(fetcher->fetchRequestURLDelegateError(request, log));
        NSError error;
        // The refusal comes back through the return value and the error, not through the delegate,
        // and the fetch already under way goes on: the log ends with one report and the server
        // sees one request.
        EXPECT_FALSE(fetcher->fetchRequestURLDelegateError(request, log, &error));
        EXPECT_EQ(error.code, 2);
        EXPECT_EQ(error.localizedDescription(), "Could not start fetch. This object has already been used to fetch.");
    });
    sim.runUntil([&] { return !log->reports.empty(); }, 30);
    sim.runUntilIdle();
    EXPECT_EQ(log->reports, std::vector<std::string>{"fetched"});
    EXPECT_EQ(server.requestsTo(server.adPath("once")).size(), 1u);
    device.run([&] { fetcher.reset(); });
}

TEST_F(AdFetcherTest, MediationAnswersComeFromTheCacheWhileFresh) {
    LoopbackResponse mediation;
    mediation.headers = {{"X-Zize-Mediation", "1"},
                         {"Content-Type", "application/json"},
                         {"Cache-Control", "max-age=60"}};
    mediation.body = "{\"ad_networks\":[]}";
    server.setAdResponse("m", mediation);
    // The fetches ask for /hop and are redirected to the unit's path, so the requests counted
    // there tell whether an answer came from the server or from the cache.
    server.loopback().route("/hop", LoopbackResponse::redirect(server.adPath("m")));
    auto standard = AdServer::standardAd();
    // The same max-age as the mediation answer, so the lifetime cannot be why this one is not
    // kept.
    standard.headers.push_back({"Cache-Control", "max-age=60"});
    server.setAdResponse("s", standard);

    auto first = fetch(server.url("/hop?slotname=u1&x=1"));
    ASSERT_EQ(first->reports, std::vector<std::string>{"fetched"});
    EXPECT_EQ(first->ad->responseType(), GADAd::Mediation);
    // Another "x", same slot name, host and path: the kept answer, with the
    // URL the first load ended at.
    auto second = fetch(server.url("/hop?slotname=u1&x=2"));
    ASSERT_EQ(second->reports, std::vector<std::string>{"fetched"});
    EXPECT_EQ(second->ad->responseType(), GADAd::Mediation);
    EXPECT_EQ(second->ad->adHTML(), mediation.body);
    EXPECT_EQ(second->ad->adBaseURL()->absoluteString(), server.url(server.adPath("m")));
    EXPECT_EQ(server.requestsTo(server.adPath("m")).size(), 1u);
    // Stale: asked again.
    sim.advance(61);
    fetch(server.url("/hop?slotname=u1&x=3"));
    EXPECT_EQ(server.requestsTo(server.adPath("m")).size(), 2u);
    // A standard answer is never kept.
    fetch(server.url(server.adPath("s")));
    fetch(server.url(server.adPath("s")));
    EXPECT_EQ(server.requestsTo(server.adPath("s")).size(), 2u);
}

}  // namespace
