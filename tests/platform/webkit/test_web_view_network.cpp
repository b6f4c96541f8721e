/*
 * Loads pages over HTTP from a loopback server and checks the order of scripts, the request
 * headers, redirects, size bounds and the errors of loads that fail, stop or are replaced. A test
 * sets routes on the server, starts a load, lets the simulator run, and then compares the
 * delegate's log, the server's recorded requests and the page's own variables. Routes must be in
 * place before the load that needs them. Held responses freeze a load halfway, so that a test can
 * stop or replace it there. The last test needs no server: a URL protocol answers the script's
 * request inside the program.
 */
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLProtocol.h"
#include "platform/sim/LoopbackServer.h"
#include "tests/platform/webkit/WebViewFixture.h"

using ::testing::ElementsAre;

namespace {

class WebViewNetworkTest : public WebViewTest {
protected:
    // The simulator belongs to the base fixture, so it is built before the server and outlives it.
    WebViewNetworkTest() : server(sim) {}

    // Starts the load and waits for its end. Tests that need to look at a load halfway call
    // loadRequest themselves, because this would wait on a held answer.
    void request(const std::string& path) {
        device.run([&] { web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url(path)))); });
        finishLoad();
    }
    // Waits up to 30 virtual seconds for the load to end, then runs whatever is still due, so that
    // late callbacks are in the log before it is compared.
    void finishLoad() {
        sim.runUntil([&] { return !web->isLoading(); }, 30);
        sim.runUntilIdle();
    }
    static LoopbackResponse page(std::string body, int status = 200) {
        LoopbackResponse r;
        r.status = status;
        r.headers = {{"Content-Type", "text/html"}};
        r.body = std::move(body);
        return r;
    }

    LoopbackServer server;
};

TEST_F(WebViewNetworkTest, ARequestLoadsThePageAndItsScriptsInOrder) {
    // "missing.js" has no route and is written relative to the page, so it tests both address
    // resolution and that a failed script does not keep later ones from running. The query on the
    // last script makes a separate request that the same route answers.
    server.route("/page", page("<script>var log = ['inline 1'];</script><script src='/a.js'></script>"
                               "<script src='missing.js'></script><script>log.push('inline 2');</script>"
                               "<script src='/a.js?again'></script>"));
    server.route("/a.js", LoopbackResponse{200, {{"Content-Type", "text/javascript"}}, "log.push('src ' + location.href);"});
    request("/page");
    EXPECT_THAT(delegate->log, ElementsAre("should " + server.url("/page") + " 5", "start", "finish"));
    std::string here = server.url("/page");
    // A fetched script runs in the page, so location.href is the page's address and not the
    // script's.
    EXPECT_EQ(eval("log.join()"), "inline 1,src " + here + ",inline 2,src " + here);
    auto requests = server.requests();
    // The page, a.js, missing.js and a.js again: the second use of a.js is fetched anew.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].header("User-Agent").value_or(""), UIWebView::kUserAgent);
    // No page asked for the main document, so it carries no referrer, while the scripts below name
    // the page.
    EXPECT_FALSE(requests[0].header("Referer"));
    for (std::size_t i = 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].header("Referer").value_or(""), here) << requests[i].target;
        EXPECT_EQ(requests[i].header("User-Agent").value_or(""), UIWebView::kUserAgent);
    }
    EXPECT_EQ(requests[2].target, "/missing.js");
}

TEST_F(WebViewNetworkTest, AScriptPastItsBoundStopsDownloadingAndIsSkipped) {
    LoopbackResponse huge;
    huge.generatedLength = 8 * UIWebView::kMaxBodyBytes;
    huge.chunked = true;  // no declared length: only the bytes so far tell
    server.route("/huge.js", huge);
    server.route("/page", page("<script src='/huge.js'></script><script>var after = 'ran';</script>"));
    request("/page");
    // An oversized script costs only itself: the page still finishes and the next script runs.
    EXPECT_EQ(delegate->log.back(), "finish");
    EXPECT_EQ(eval("after"), "ran");
    std::vector<std::string> skipped;
    for (const auto& e : web->evaluations()) {
        if (e.what.find("huge.js") != std::string::npos) skipped.push_back(e.text);
    }
    // Ended by the bound while it streamed, not read whole and refused.
    EXPECT_THAT(skipped, ElementsAre(URLError(NSURLErrorDataLengthExceedsMaximum, nullptr).localizedDescription()));
}

TEST_F(WebViewNetworkTest, ErrorStatusesRenderAndRedirectsAreOfferedAgain) {
    server.route("/gone", page("<script>var shown = 'not found page';</script>", 404));
    request("/gone");
    EXPECT_EQ(eval("shown"), "not found page");
    EXPECT_EQ(delegate->log.back(), "finish");

    server.route("/hop", LoopbackResponse::redirect(server.url("/there")));
    server.route("/there", page("<script>var shown = location.href;</script>"));
    delegate->log.clear();
    request("/hop");
    // The redirect is offered in the middle of the same load, so there are two "should" entries
    // but a single "start".
    EXPECT_THAT(delegate->log, ElementsAre("should " + server.url("/hop") + " 5", "start",
                                           "should " + server.url("/there") + " 5", "finish"));
    EXPECT_EQ(eval("shown"), server.url("/there"));

    // Refused, the redirect ends the load as cancelled.
    delegate->log.clear();
    delegate->allow = [&](const std::string& url, UIWebViewNavigationType) { return url != server.url("/there"); };
    request("/hop");
    EXPECT_THAT(delegate->log, ElementsAre("should " + server.url("/hop") + " 5", "start",
                                           "should " + server.url("/there") + " 5", "fail -999"));
}

TEST_F(WebViewNetworkTest, FailedStoppedAndReplacedLoadsReportTheirErrors) {
    device.run([&] { web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString("http://nowhere.test/"))); });
    finishLoad();
    ASSERT_EQ(delegate->log.size(), 3u);
    // A prefix test: the exact error code is left open, as long as it is negative and, by the next
    // check, not the cancel code -999.
    EXPECT_EQ(delegate->log[2].rfind("fail -", 0), 0u) << delegate->log[2];
    EXPECT_NE(delegate->log[2], "fail -999");

    LoopbackResponse held = page("<p>late</p>");
    held.hold = true;
    server.route("/held", held);
    delegate->log.clear();
    device.run([&] { web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/held")))); });
    sim.runUntilIdle();
    ASSERT_TRUE(server.waitForHeld(1, 10));
    EXPECT_TRUE(web->isLoading());
    device.run([&] { web->stopLoading(); });
    // Checked without another simulator turn: stopping clears the loading state and reports the
    // failure within the call itself.
    EXPECT_FALSE(web->isLoading());
    EXPECT_THAT(delegate->log, ElementsAre("should " + server.url("/held") + " 5", "start", "fail -999"));

    delegate->log.clear();
    device.run([&] { web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/held")))); });
    sim.runUntilIdle();
    // The answer held for the stopped load was never released and still counts, so the second
    // request brings the number to 2.
    ASSERT_TRUE(server.waitForHeld(2, 10));
    load("<script>var replaced = 1;</script>");
    server.releaseHeld();
    finishLoad();
    // The new load is offered while the old one is still under way; only once it is allowed does
    // the old one fail as cancelled and the new one start. The old answer, released afterwards,
    // adds nothing.
    EXPECT_THAT(delegate->log, ElementsAre("should " + server.url("/held") + " 5", "start", "should about:blank 5",
                                           "fail -999", "start", "finish"));
    EXPECT_EQ(eval("replaced"), "1");
}

TEST_F(WebViewNetworkTest, AScriptThatStallsHoldsTheLoadUntilItArrivesOrStops) {
    LoopbackResponse slow{200, {{"Content-Type", "text/javascript"}}, "var fetched = true;"};
    slow.hold = true;
    server.route("/slow.js", slow);
    server.route("/page", page("<script src='/slow.js'></script><script>var after = typeof fetched;</script>"));
    device.run([&] { web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/page")))); });
    ASSERT_TRUE(sim.runUntil([&] { return server.heldCount() == 1; }, 10));
    sim.runUntilIdle();
    EXPECT_TRUE(web->isLoading());
    // Had the second script run early, "after" would hold a string and this would give "string",
    // so "undefined" proves that it is still waiting.
    EXPECT_EQ(eval("typeof after"), "undefined");
    // Stopped while it waits, the page never runs the scripts after it.
    device.run([&] { web->stopLoading(); });
    server.releaseHeld();
    sim.runUntilIdle();
    EXPECT_EQ(delegate->log.back(), "fail -999");
    EXPECT_EQ(eval("typeof fetched + typeof after"), "undefinedundefined");
}

// Answers every request to "script.test" itself, with a script that tells
// the page who referred it.
class ScriptProtocol : public NSURLProtocol {
public:
    using NSURLProtocol::NSURLProtocol;
    // Claims requests by host alone, and passes over a request without a URL.
    static bool canInitWithRequest(const std::shared_ptr<NSURLRequest>& r) {
        return r->URL() && r->URL()->host() == std::optional<std::string>("script.test");
    }
    static std::shared_ptr<NSURLRequest> canonicalRequestForRequest(const std::shared_ptr<NSURLRequest>& r) { return r; }
    // Hands over response, data and finish in that order within this one call, which leaves
    // stopLoading nothing to cancel.
    void startLoading() override {
        client()->URLProtocolDidReceiveResponse(
            *this, std::make_shared<NSHTTPURLResponse>(request()->URL(), 200, "HTTP/1.1", HeaderList{}),
            NSURLCacheStoragePolicy::NotAllowed);
        std::string js = "var intercepted = '" + request()->valueForHTTPHeaderField("Referer").value_or("none") + "';";
        client()->URLProtocolDidLoadData(*this, Data(js.begin(), js.end()));
        client()->URLProtocolDidFinishLoading(*this);
    }
    void stopLoading() override {}
};

TEST_F(WebViewTest, ScriptsByURLGoThroughTheProcessesURLProtocols) {
    device.run([] { NSURLProtocol::registerClass<ScriptProtocol>(); });
    load("<script src='http://script.test/mraid.js'></script><script>var seen = intercepted;</script>",
         "http://ads.test/page");
    sim.runUntil([&] { return !web->isLoading(); }, 30);
    // The inline script copies the variable at once, so a value here shows that the intercepted
    // script ran before it. The referrer is the base URL given to the load.
    EXPECT_EQ(eval("seen"), "http://ads.test/page");
    EXPECT_EQ(delegate->log.back(), "finish");
}

}  // namespace
