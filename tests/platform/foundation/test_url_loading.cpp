#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLProtocol.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/sim/Simulator.h"
#include "platform/systemconfiguration/SCNetworkReachability.h"
#include "tests/support/DataText.h"
#include "tests/support/RawSocketServer.h"

namespace {

using testsupport::text;

// Writes down every delegate call; can cancel inside any of them.
class ConnectionRecorder : public NSURLConnectionDataDelegate {
public:
    std::vector<std::string> log;
    std::string cancelIn;  // "willSend", "redirect", "response", "data", "willCache"
    bool refuseRedirect = false;
    bool refuseCache = false;
    std::shared_ptr<NSURLResponse> response;

    bool ended() const {
        return !log.empty() && (log.back() == "finish" || log.back().rfind("fail", 0) == 0);
    }

    std::optional<std::shared_ptr<NSURLRequest>> connectionWillSendRequest(
        const std::shared_ptr<NSURLConnection>& c, const std::shared_ptr<NSURLRequest>& request,
        const std::shared_ptr<NSURLResponse>& redirect) override {
        if (!redirect) {
            log.push_back("willSend " + request->URL()->absoluteString());
            if (cancelIn == "willSend") c->cancel();
            return request;
        }
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(redirect);
        log.push_back("redirect " + std::to_string(http ? http->statusCode() : 0) + " " +
                      request->URL()->absoluteString());
        if (cancelIn == "redirect") c->cancel();
        if (refuseRedirect) return std::shared_ptr<NSURLRequest>();
        return request;
    }
    bool connectionDidReceiveResponse(const std::shared_ptr<NSURLConnection>& c,
                                      const std::shared_ptr<NSURLResponse>& r) override {
        response = r;
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(r);
        log.push_back("response " + std::to_string(http ? http->statusCode() : 0));
        if (cancelIn == "response") c->cancel();
        return true;
    }
    bool connectionDidReceiveData(const std::shared_ptr<NSURLConnection>& c, const Data& d) override {
        // Chunking is the wire's business: consecutive pieces read as one.
        if (!log.empty() && log.back().rfind("data ", 0) == 0) {
            log.back() += text(d);
        } else {
            log.push_back("data " + text(d));
        }
        if (cancelIn == "data") c->cancel();
        return true;
    }
    std::optional<std::shared_ptr<NSCachedURLResponse>> connectionWillCacheResponse(
        const std::shared_ptr<NSURLConnection>& c, const std::shared_ptr<NSCachedURLResponse>& cached) override {
        log.push_back("willCache");
        if (cancelIn == "willCache") c->cancel();
        return refuseCache ? nullptr : cached;
    }
    bool connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override {
        log.push_back("finish");
        return true;
    }
    bool connectionDidFailWithError(const std::shared_ptr<NSURLConnection>&, const NSError& e) override {
        log.push_back("fail " + std::to_string(e.code));
        return true;
    }
};

class URLLoadingTest : public ::testing::Test {
protected:
    URLLoadingTest() {
        server.route("/ok", okResponse("hello"));
        LoopbackResponse missing;
        missing.status = 404;
        missing.body = "no such page";
        server.route("/missing", missing);
        server.route("/hop", LoopbackResponse::redirect("/ok"));
        server.route("/tel", LoopbackResponse::redirect("tel:5550100"));
        server.route("/loop", LoopbackResponse::redirect("/loop", 307));
        LoopbackResponse cut = okResponse("0123456789");
        cut.reset = LoopbackResponse::Reset::DuringBody;
        server.route("/cut", cut);
        LoopbackResponse dropped;
        dropped.reset = LoopbackResponse::Reset::BeforeResponse;
        server.route("/dropped", dropped);
        LoopbackResponse slow = okResponse("abcdef");
        slow.chunkSize = 2;
        slow.chunkInterval = 0.02;
        slow.delay = 0.02;
        server.route("/slow", slow);
        LoopbackResponse held = okResponse("late");
        held.hold = true;
        server.route("/held", held);
    }

    static LoopbackResponse okResponse(std::string body) {
        LoopbackResponse r;
        r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
        r.body = std::move(body);
        return r;
    }

    std::shared_ptr<ConnectionRecorder> load(const std::string& url,
                                             std::function<void(ConnectionRecorder&)> setUp = {},
                                             std::function<void(NSMutableURLRequest&)> shape = {}) {
        auto recorder = std::make_shared<ConnectionRecorder>();
        if (setUp) setUp(*recorder);
        device.run([&] {
            auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
            if (shape) shape(*request);
            NSURLConnection::connectionWithRequest(request, recorder);
        });
        sim.runUntil([&] { return recorder->ended(); }, 120);
        sim.runUntilIdle();
        return recorder;
    }

    Simulator sim;
    Device& device = sim.addDevice();
    LoopbackServer server{sim};
};

std::vector<std::string> loopTranscript(const std::string& url) {
    std::vector<std::string> t{"willSend " + url};
    for (int i = 0; i < 16; ++i) t.push_back("redirect 307 " + url);
    t.push_back("fail -1007");
    return t;
}

TEST_F(URLLoadingTest, OutcomesReachTheDelegateInOrder) {
    const std::string ok = server.url("/ok");
    struct Case {
        std::string name;
        std::string url;
        std::vector<std::string> transcript;
        std::string cancelIn = {};
        bool refuseRedirect = false;
    };
    std::vector<Case> cases = {
        {"200", ok, {"willSend " + ok, "response 200", "data hello", "willCache", "finish"}},
        {"https seen as https", server.url("/ok", "https"),
         {"willSend " + server.url("/ok", "https"), "response 200", "data hello", "willCache", "finish"}},
        {"404 is an answer", server.url("/missing"),
         {"willSend " + server.url("/missing"), "response 404", "data no such page", "finish"}},
        {"redirect followed", server.url("/hop"),
         {"willSend " + server.url("/hop"), "redirect 302 " + ok, "response 200", "data hello", "willCache",
          "finish"}},
        {"redirect refused is the answer", server.url("/hop"),
         {"willSend " + server.url("/hop"), "redirect 302 " + ok, "response 302", "finish"}, "", true},
        {"redirect to another scheme", server.url("/tel"),
         {"willSend " + server.url("/tel"), "redirect 302 tel:5550100", "fail -1002"}},
        {"redirect loop", server.url("/loop"), loopTranscript(server.url("/loop"))},
        {"slow body in chunks", server.url("/slow"),
         {"willSend " + server.url("/slow"), "response 200", "data abcdef", "willCache", "finish"}},
        {"reset during the body", server.url("/cut"),
         {"willSend " + server.url("/cut"), "response 200", "data 01234", "fail -1005"}},
        {"reset before any answer", server.url("/dropped"), {"willSend " + server.url("/dropped"), "fail -1005"}},
        {"unknown host", "http://nowhere.test/", {"willSend http://nowhere.test/", "fail -1003"}},
        {"not a web URL", "ftp://server.test/x", {"willSend ftp://server.test/x", "fail -1002"}},
        {"cancel in willSend", ok, {"willSend " + ok}, "willSend"},
        {"cancel in redirect", server.url("/hop"), {"willSend " + server.url("/hop"), "redirect 302 " + ok},
         "redirect"},
        {"cancel in response", ok, {"willSend " + ok, "response 200"}, "response"},
        {"cancel in data", ok, {"willSend " + ok, "response 200", "data hello"}, "data"},
        {"cancel in willCache", ok, {"willSend " + ok, "response 200", "data hello", "willCache"}, "willCache"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = load(c.url, [&](ConnectionRecorder& rec) {
            rec.cancelIn = c.cancelIn;
            rec.refuseRedirect = c.refuseRedirect;
        });
        EXPECT_EQ(r->log, c.transcript);
        EXPECT_EQ(URLLoadingDriver::activeLoadCount(device), 0u);
    }
}

TEST_F(URLLoadingTest, AnswersThatAreNotHTTPFailAsBadServerResponses) {
    testsupport::RawSocketServer raw(sim);
    struct Case {
        std::string name;
        std::string answer;
    };
    std::vector<Case> cases = {
        {"a status line that is none", "GARBAGE\r\n\r\nbody"},
        {"a body without a head", "just some bytes, no head at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        raw.answerWith(c.answer);
        EXPECT_EQ(load(raw.url())->log, (std::vector<std::string>{"willSend " + raw.url(), "fail -1011"}));
        NSError error;
        std::optional<Data> data;
        device.run([&] { data = dataWithContentsOfURL(NSURL::URLWithString(raw.url()), &error); });
        EXPECT_FALSE(data);
        EXPECT_EQ(error.code, NSURLErrorBadServerResponse);
    }
}

TEST_F(URLLoadingTest, GatheredBodiesStopAtTheirBound) {
    const std::size_t bound = NSURLConnection::kMaxCollectedBodyLength;
    struct Case {
        std::string name;
        std::uint64_t length;
        bool chunked;  // the length undeclared: only the bytes so far tell
        long code;
    };
    std::vector<Case> cases = {
        {"declared past the bound", bound + 1, false, NSURLErrorDataLengthExceedsMaximum},
        {"streamed past the bound", 4 * bound, true, NSURLErrorDataLengthExceedsMaximum},
        {"streamed up to the bound", bound, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackResponse body;
        body.generatedLength = c.length;
        body.chunked = c.chunked;
        server.route("/body", body);
        auto url = NSURL::URLWithString(server.url("/body"));

        std::optional<std::optional<Data>> blockData;
        std::optional<NSError> blockError;
        device.run([&] {
            NSURLConnection::sendAsynchronousRequest(
                NSURLRequest::requestWithURL(url), NSOperationQueue::mainQueue(),
                [&](std::shared_ptr<NSURLResponse>, std::optional<Data> data, std::optional<NSError> error) {
                    blockData = std::move(data);
                    blockError = std::move(error);
                });
        });
        ASSERT_TRUE(sim.runUntil([&] { return blockData.has_value(); }, 60));
        EXPECT_EQ(blockError ? blockError->code : 0, c.code);
        EXPECT_EQ(blockData->has_value() ? (*blockData)->size() : 0, c.code ? 0 : c.length);

        NSError syncError;
        std::optional<Data> syncData;
        device.run([&] { syncData = dataWithContentsOfURL(url, &syncError); });
        EXPECT_EQ(syncData ? 0 : syncError.code, c.code);
        EXPECT_EQ(syncData ? syncData->size() : 0, c.code ? 0 : c.length);
        sim.runUntilIdle();
        EXPECT_EQ(URLLoadingDriver::activeLoadCount(device), 0u);
    }
}

TEST_F(URLLoadingTest, HeldRequestTimesOutOnTheVirtualClockAndOfflineLoadsFail) {
    // One held request, and more than the connections a host gets: those
    // waiting for a connection behind held ones must not pin the clock either.
    for (int count : {1, 9, 20}) {
        SCOPED_TRACE(count);
        LoopbackServer holder(sim, "holder" + std::to_string(count) + ".test");
        LoopbackResponse held = okResponse("late");
        held.hold = true;
        holder.route("/held", held);
        const std::string url = holder.url("/held");
        std::vector<std::shared_ptr<ConnectionRecorder>> loads(count);
        device.run([&] {
            for (auto& r : loads) {
                r = std::make_shared<ConnectionRecorder>();
                auto request = NSMutableURLRequest::requestWithURL(NSURL::URLWithString(url));
                request->setTimeoutInterval(30);
                NSURLConnection::connectionWithRequest(request, r);
            }
        });
        double start = sim.now();
        // The server has them all: no thread has anything to post, so
        // nothing may keep the virtual clock waiting in real time. The
        // loader's thread may pick the last requests up after the server
        // holds the first ones (until then each keeps the token its start
        // took), so the server's count alone does not say that moment came.
        ASSERT_TRUE(sim.runUntil(
            [&] {
                return holder.heldCount() == std::min<std::size_t>(count, 8) &&
                       sim.scheduler().outstandingExternalWork() == 0;
            },
            1));
        ASSERT_DOUBLE_EQ(sim.now(), start);
        sim.advance(30);
        EXPECT_DOUBLE_EQ(sim.now(), start + 30);
        for (const auto& r : loads) EXPECT_EQ(r->log, (std::vector<std::string>{"willSend " + url, "fail -1001"}));
        EXPECT_EQ(URLLoadingDriver::activeLoadCount(device), 0u);
    }

    // Cut by the driver while the server holds it.
    auto cut = std::make_shared<ConnectionRecorder>();
    device.run([&] { NSURLConnection::connectionWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/held"))), cut); });
    ASSERT_TRUE(sim.runUntil([&] { return server.heldCount() == 1; }, 5));
    URLLoadingDriver::cutLoads(device);
    sim.runUntil([&] { return cut->ended(); }, 1);
    EXPECT_EQ(cut->log.back(), "fail -1005");
    server.releaseHeld();

    // A process that ends takes its loads with it: the delegate hears no more.
    auto orphan = std::make_shared<ConnectionRecorder>();
    device.run([&] { NSURLConnection::connectionWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/held"))), orphan); });
    ASSERT_TRUE(sim.runUntil([&] { return server.heldCount() == 1; }, 5));
    device.relaunch();
    EXPECT_EQ(URLLoadingDriver::activeLoadCount(device), 0u);
    server.releaseHeld();
    sim.runUntilIdle();
    EXPECT_EQ(orphan->log, std::vector<std::string>{"willSend " + server.url("/held")});

    SCNetworkReachabilityDriver::setOffline(device);
    std::size_t before = server.requestCount();
    EXPECT_EQ(load(server.url("/ok"))->log.back(), "fail -1009");
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(URLLoadingTest, HeaderNamesKeepTheirCaseAndRepeatsJoin) {
    LoopbackResponse r = okResponse("x");
    r.headers.push_back({"X-Thing", "one"});
    r.headers.push_back({"x-thing", "two"});
    r.headers.push_back({"Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"});
    server.route("/headers", r);
    auto rec = load(server.url("/headers"), {}, [](NSMutableURLRequest& q) {
        q.setValueForHTTPHeaderField("a", "X-Request-Thing");
        q.setValueForHTTPHeaderField("b", "x-request-THING");  // same field: replaced, first spelling kept
    });
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(rec->response);
    ASSERT_TRUE(http);
    Dictionary fields = http->allHeaderFields();
    ASSERT_TRUE(fields.count("X-Thing"));
    EXPECT_EQ(fields["X-Thing"].stringValue(), "one, two");
    EXPECT_EQ(http->valueForHTTPHeaderField("LAST-modified"), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(http->MIMEType(), "text/plain");
    EXPECT_EQ(http->textEncodingName(), "utf-8");
    EXPECT_EQ(http->expectedContentLength(), 1);
    auto logged = server.requests().back();
    EXPECT_EQ(logged.header("x-request-thing"), "b");
    bool spelled = false;
    for (const auto& [name, value] : logged.headers) spelled |= name == "X-Request-Thing";
    EXPECT_TRUE(spelled);
    EXPECT_EQ(logged.header("Host"), "server.test");
}

TEST_F(URLLoadingTest, CachePoliciesDecideWhatReachesTheServer) {
    server.route("/fresh", [](const LoopbackRequest& q) {
        LoopbackResponse r;
        if (q.header("If-Modified-Since")) {
            r.status = 304;
            return r;
        }
        r.headers = {{"Cache-Control", "max-age=100"}};
        r.body = "stored";
        return r;
    });
    const std::string url = server.url("/fresh");
    auto policy = [](NSURLRequestCachePolicy p) { return [p](NSMutableURLRequest& q) { q.setCachePolicy(p); }; };

    EXPECT_EQ(load(url)->log.at(2), "data stored");
    EXPECT_EQ(server.requestCount(), 1u);
    auto cached = load(url);
    EXPECT_EQ(cached->log, (std::vector<std::string>{"willSend " + url, "response 200", "data stored", "finish"}));
    EXPECT_EQ(server.requestCount(), 1u);
    load(url, {}, policy(NSURLRequestReloadIgnoringLocalCacheData));
    EXPECT_EQ(server.requestCount(), 2u);
    auto validated = load(url, {}, [](NSMutableURLRequest& q) {
        q.setValueForHTTPHeaderField("Sun, 06 Nov 1994 08:49:37 GMT", "If-Modified-Since");
    });
    EXPECT_EQ(validated->log.at(1), "response 304");
    EXPECT_EQ(server.requestCount(), 3u);
    sim.advance(101);
    load(url, [](ConnectionRecorder& r) { r.refuseCache = true; });
    EXPECT_EQ(server.requestCount(), 4u);
    // The refused answer was not stored: the stale one was replaced by nothing.
    load(url);
    EXPECT_EQ(server.requestCount(), 5u);
}

TEST_F(URLLoadingTest, DelegateCallsWaitForTheirRunLoopMode) {
    auto inDefault = std::make_shared<ConnectionRecorder>();
    auto inCommon = std::make_shared<ConnectionRecorder>();
    device.run([&] {
        device.mainRunLoop().setCurrentMode(UITrackingRunLoopMode);
        auto request = NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/ok")));
        NSURLConnection::connectionWithRequest(request, inDefault);
        auto common = NSURLConnection::create(request, inCommon, false);
        common->scheduleInRunLoopForMode(device.mainRunLoop(), NSRunLoopCommonModes);
        common->start();
    });
    sim.runUntil([&] { return inCommon->ended(); }, 5);
    sim.runUntilIdle();
    EXPECT_TRUE(inDefault->log.empty());
    EXPECT_EQ(inCommon->log.back(), "finish");
    device.run([&] { device.mainRunLoop().setCurrentMode(NSDefaultRunLoopMode); });
    sim.runUntil([&] { return inDefault->ended(); }, 5);
    EXPECT_EQ(inDefault->log.back(), "finish");
}

// Answers "kivvel-test:" URLs and "/intercepted" on any host; sends
// "/moved" on to the server's "/ok".
class TestProtocol : public NSURLProtocol {
public:
    using NSURLProtocol::NSURLProtocol;
    static inline std::vector<std::string>* asked = nullptr;

    static bool canInitWithRequest(const std::shared_ptr<NSURLRequest>& r) {
        std::string url = r->URL()->absoluteString();
        if (asked) asked->push_back(url);
        return r->URL()->scheme() == "kivvel-test" || r->URL()->path() == "/intercepted" ||
               r->URL()->path() == "/moved";
    }
    void startLoading() override {
        EXPECT_EQ(DispatchQueue::current(), NSURLProtocol::loadingQueue().get());
        auto url = request()->URL();
        if (url->path() == "/moved") {
            auto next = NSURLRequest::requestWithURL(NSURL::URLWithString("http://server.test/ok"));
            client()->URLProtocolWasRedirectedToRequest(
                *this, next, std::make_shared<NSHTTPURLResponse>(url, 302, "HTTP/1.1", HeaderList{}));
            return;
        }
        client()->URLProtocolDidReceiveResponse(
            *this, std::make_shared<NSURLResponse>(url, "application/javascript", 3, std::nullopt),
            NSURLCacheStoragePolicy::NotAllowed);
        client()->URLProtocolDidLoadData(*this, Data{'j', 's', ';'});
        client()->URLProtocolDidFinishLoading(*this);
    }
    void stopLoading() override {}
};

TEST_F(URLLoadingTest, RegisteredProtocolsAnswerInPlaceOfTheNetwork) {
    std::vector<std::string> asked;
    TestProtocol::asked = &asked;
    device.run([] { NSURLProtocol::registerClass<TestProtocol>(); });

    auto intercepted = load(server.url("/intercepted"));
    EXPECT_EQ(intercepted->log, (std::vector<std::string>{"willSend " + server.url("/intercepted"), "response 0",
                                                          "data js;", "finish"}));
    auto moved = load(server.url("/moved"));
    EXPECT_EQ(moved->log.at(1), "redirect 302 " + server.url("/ok"));
    EXPECT_EQ(moved->log.back(), "finish");
    EXPECT_EQ(asked.back(), server.url("/ok"));  // asked about the redirect too
    std::size_t served = server.requestCount();
    EXPECT_EQ(served, 1u);  // only the redirect target went out

    device.run([&] {
        NSError error;
        auto viaProtocol = dataWithContentsOfURL(NSURL::URLWithString("kivvel-test:script"), &error);
        ASSERT_TRUE(viaProtocol);
        EXPECT_EQ(text(*viaProtocol), "js;");
        auto viaNetwork = dataWithContentsOfURL(NSURL::URLWithString(server.url("/hop")), &error);
        ASSERT_TRUE(viaNetwork);
        EXPECT_EQ(text(*viaNetwork), "hello");
        EXPECT_FALSE(dataWithContentsOfURL(NSURL::URLWithString("http://nowhere.test/"), &error));
        EXPECT_EQ(error.code, NSURLErrorCannotFindHost);
    });
    device.relaunch();
    asked.clear();
    EXPECT_EQ(load(server.url("/intercepted"))->log.at(1), "response 404");  // the registry was the process's
    TestProtocol::asked = nullptr;
}

}  // namespace

TEST(URLCache, LongURLsCountAgainstTheCapacityBesideTheirBodies) {
    NSURLCache cache;
    cache.setMemoryCapacity(16 * 1024);
    const std::string path(2000, 'q');
    auto store = [&](int i) {
        auto url = NSURL::URLWithString("https://ads.test/" + path + std::to_string(i));
        auto response = std::make_shared<NSHTTPURLResponse>(url, 200, "HTTP/1.1",
                                                            HeaderList{{"Content-Type", "application/json"}});
        cache.storeCachedResponse(std::make_shared<NSCachedURLResponse>(response, Data{'{', '}'}),
                                  *NSURLRequest::requestWithURL(url));
        return NSURLRequest::requestWithURL(url);
    };
    auto first = store(0);
    EXPECT_TRUE(cache.cachedResponseForRequest(*first));
    // Each entry keeps its URL three times (about 6 KB) for a body of two
    // bytes: the third passes the capacity and the oldest goes.
    auto second = store(1);
    auto third = store(2);
    EXPECT_FALSE(cache.cachedResponseForRequest(*first));
    EXPECT_TRUE(cache.cachedResponseForRequest(*second));
    EXPECT_TRUE(cache.cachedResponseForRequest(*third));
    EXPECT_LE(cache.currentMemoryUsage(), cache.memoryCapacity());
    EXPECT_GT(cache.currentMemoryUsage(), 2 * 3 * path.size());
}
