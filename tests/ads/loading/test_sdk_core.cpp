/*
 * Drives the SDK core controller against a simulated ad server. A requester is handed to
 * buildAdURL, the controller loads a page from the server, the page answers by message, and the
 * answer ends up as the last entry of the requester's transcript. Tests choose the page's answer
 * per ad unit beforehand, then read the transcript, the stored constants and the count of waiting
 * requesters. Page and constants are reused for an hour of library time, so a test that wants new
 * constants must move the clock past that. The last test works on a page object directly, without
 * the controller.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADMRAIDInterceptor.h"
#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADSDKCoreController.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Simulator.h"
#include "platform/webkit/UIWebView.h"
#include "support/RecordingAdapter.h"
#include "support/RecordingRequester.h"
#include "support/SDKCorePage.h"
#include "tools/adserver/AdServer.h"

namespace {

using Kind = AdServer::PageAnswer::Kind;

class SDKCoreTest : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the requesters are let go on a device
    // that still exists.
    ~SDKCoreTest() override {
        device.run([&] { requesters.clear(); });
    }
    std::shared_ptr<GADSDKCoreController> controller() {
        std::shared_ptr<GADSDKCoreController> c;
        device.run([&] { c = GADSDKCoreController::sharedInstance(); });
        return c;
    }
    // Sends one request and returns when it is answered or the wait runs out. Running out is not a
    // failure here: tests with a silent page get the unanswered requester back and check that
    // themselves.
    std::shared_ptr<RecordingRequester> request(const std::string& adUnit, long adType = 1, Dictionary extra = {}) {
        auto r = std::make_shared<RecordingRequester>(adUnit, adType);
        r->extraParameters = std::move(extra);
        // The fixture owns the requester from here on, so it outlives the call even if the caller
        // ignores the result.
        requesters.push_back(r);
        device.run([&] { GADSDKCoreController::sharedInstance()->buildAdURL(r); });
        sim.runUntil([&] { return r->answered(); }, 30);
        sim.runUntilIdle();
        return r;
    }
    void setAnswer(const std::string& adUnit, Kind kind, std::string fetchedAd = {}, std::string fetchURL = {}) {
        AdServer::PageAnswer a;
        a.kind = kind;
        a.fetchedAd = std::move(fetchedAd);
        a.fetchURL = std::move(fetchURL);
        server.setPageAnswer(adUnit, a);
    }
    // Answers a null Value when nothing is stored under the key.
    Value stored(const std::string& key) {
        Value v;
        device.run([&] { v = NSUserDefaults::standardUserDefaults()->objectForKey(key); });
        return v;
    }
    std::uint64_t libraryMilliseconds() {
        std::uint64_t ms = 0;
        device.run([&] { ms = GADMonotonicTimeInMilliseconds(); });
        return ms;
    }
    // Moves the virtual clock in steps shorter than a millisecond until the
    // library's clock reads `ms`.
    void advanceLibraryClockTo(std::uint64_t ms) {
        const std::uint64_t now = libraryMilliseconds();
        // The clock cannot go back, so the work done since the last reading must not have passed
        // the target already.
        ASSERT_LE(now, ms);
        // Jumps to 10 ms before the target and leaves the rest to the small steps. For a distance
        // of 3600000 ms the jump is 3599.99 seconds. The values are unsigned, so without the test
        // for more than 10 a short distance would wrap to a huge one.
        if (ms - now > 10) sim.advance(static_cast<double>(ms - now - 10) / 1000);
        while (libraryMilliseconds() < ms) sim.advance(0.0001);
        ASSERT_EQ(libraryMilliseconds(), ms);
    }
    // Runs a script in the ad-request page and answers its text.
    std::string inPage(const std::string& script) { return evaluateInSDKCorePage(device, script); }

    // Device and server are made from the simulator, so it has to be declared first and is
    // destroyed last.
    Simulator sim;
    Device& device = sim.addDevice();
    AdServer server{sim};
    std::vector<std::shared_ptr<RecordingRequester>> requesters;
};

TEST_F(SDKCoreTest, TheFirstRequestLoadsThePageAndAsksForTheConstantsOnce) {
    // The page's age is kept on the library's millisecond clock, from the
    // moment the first request asked for the page.
    const std::uint64_t start = libraryMilliseconds();
    auto first = request("unit/a");
    EXPECT_EQ(first->transcript, (std::vector<std::string>{"setRequestID 1", "requestParameters", "loadAdURL"}));
    ASSERT_TRUE(first->urlParameters);
    EXPECT_EQ((*first->urlParameters)["request_scenario"], Value("online_request"));
    // A match at position 0 means "starts with". The slash of the ad unit is escaped, so "unit/a"
    // stays one part of the path.
    EXPECT_EQ((*first->urlParameters)["url"].stringValue().rfind(server.url("/ad/unit%2Fa?"), 0), 0u);
    EXPECT_EQ(server.pageLoads(), 1u);
    EXPECT_EQ(stored("/vozodo/ads/whitelisted_ad_request_domains"), Value(Array{Value("mads.vozodo.com")}));

    // From now on the page writes down every call the library makes of it.
    inPage("var calls = [];"
           "['ZIZE_getAd', 'ZIZE_getSdkConstants'].forEach(function (name) {"
           "  var real = window[name];"
           "  window[name] = function (a) { calls.push(name); return real(a); };"
           "});");
    auto second = request("unit/a");
    EXPECT_EQ(second->transcript.front(), "setRequestID 2");
    EXPECT_EQ(server.pageLoads(), 1u);

    // Exactly an hour keeps the page, and its constants are not asked again.
    advanceLibraryClockTo(start + 3600 * 1000);
    EXPECT_EQ(request("unit/a")->transcript.back(), "loadAdURL");
    EXPECT_EQ(server.pageLoads(), 1u);
    // Two entries, for the second request and the one just made. The first request came before the
    // recording began, and asking for the constants again would have left a ZIZE_getSdkConstants
    // here.
    EXPECT_EQ(inPage("calls.join()"), "ZIZE_getAd,ZIZE_getAd");

    // Past it the page is loaded again first, and asked for its constants.
    server.setConstants({{"whitelisted_ad_request_domains", "[\"other.test\"]"}});
    // One millisecond more is enough. The helper also asserts that the request made at the full
    // hour did not push the clock beyond this point.
    advanceLibraryClockTo(start + 3600 * 1000 + 1);
    auto reloaded = request("unit/a");
    EXPECT_EQ(reloaded->transcript.back(), "loadAdURL");
    EXPECT_EQ(server.pageLoads(), 2u);
    // The variable lived in the old page, so its absence shows that the page was replaced and not
    // just asked again.
    EXPECT_EQ(inPage("typeof calls"), "undefined");
    EXPECT_EQ(stored("/vozodo/ads/whitelisted_ad_request_domains"), Value(Array{Value("other.test")}));
    EXPECT_EQ(controller()->pendingBuildAdURLDelegateCount(), 0u);
}

TEST_F(SDKCoreTest, EachAnswerOfThePageReachesItsRequester) {
    server.setAdResponse("fetched", AdServer::standardAd("<b>fetched</b>"));
    setAnswer("ready", Kind::LoadAd, "{\"ad_html\":\"<p>x</p>\",\"ad_base_url\":\"https://a.test/\"}");
    setAnswer("mediated", Kind::LoadAd, "{\"ad_html\":\"{}\",\"is_mediation\":true}");
    setAnswer("refused", Kind::InvalidRequest);
    setAnswer("errors", Kind::Errors);
    setAnswer("fetch", Kind::FetchThenLoadAd, "", server.url(server.adPath("fetched")));

    // The ad type of the requester, not the page, picks the class: 1 gives a banner and 2 an
    // interstitial. For type 5 there is no ad, and the requester is told so.
    auto ready = request("ready", 1);
    EXPECT_EQ(ready->transcript.back(), "loadAd GADBannerAd");
    EXPECT_EQ(ready->ad->adHTML(), "<p>x</p>");
    EXPECT_EQ(request("ready", 2)->transcript.back(), "loadAd GADInterstitialAd");
    EXPECT_EQ(request("ready", 5)->transcript.back(), "loadAd nil");

    auto mediated = request("mediated", 0);
    ASSERT_EQ(mediated->transcript.back(), "loadAd GADAd");
    // The mediation flag in the page's answer sets the response type and adds a header for it, and
    // the content type is JSON rather than HTML.
    EXPECT_EQ(mediated->ad->responseType(), GADAd::Mediation);
    EXPECT_EQ((*mediated->headers)["x-zize-mediation"], Value(1));
    EXPECT_EQ((*mediated->headers)["Content-Type"], Value("application/json"));

    EXPECT_EQ(request("refused")->transcript.back(), "invalidJavaScriptRequest");
    auto errors = request("errors");
    // Errors reported by the page do not end the request. The requester still gets a URL, with the
    // errors among its parameters.
    EXPECT_EQ(errors->transcript.back(), "loadAdURL");
    EXPECT_TRUE((*errors->urlParameters).count("errors"));

    // Here the page first has the library fetch the ad over HTTP and then hands it back, so the
    // server must see exactly one request for it.
    auto fetched = request("fetch");
    ASSERT_EQ(fetched->transcript.back(), "loadAd GADBannerAd");
    EXPECT_EQ(fetched->ad->adHTML(), "<b>fetched</b>");
    EXPECT_EQ(server.requestsTo(server.adPath("fetched")).size(), 1u);
    EXPECT_EQ(controller()->pendingBuildAdURLDelegateCount(), 0u);
}

TEST_F(SDKCoreTest, AnUnansweredRequestWaitsUntilItsOwnerWithdrawsIt) {
    setAnswer("quiet", Kind::Silence);
    auto r = request("quiet");
    // The wait ran out with no answer, and the controller still holds the requester, because it
    // gives up on none by itself.
    EXPECT_FALSE(r->answered());
    EXPECT_EQ(controller()->pendingBuildAdURLDelegateCount(), 1u);
    // Withdrawing takes a plain pointer: it identifies the requester and does not own it.
    device.run([&] { GADSDKCoreController::sharedInstance()->cancelBuildAdURL(r.get()); });
    EXPECT_EQ(controller()->pendingBuildAdURLDelegateCount(), 0u);
    // A late answer for a withdrawn request reaches nobody.
    inPage("ZIZE_gmsg('loadAdURL', {request_id: '1', url: 'https://x.test/'});");
    // Drains the queues so that an answer on its way would arrive before the check. ID 1 in the
    // message is the one the quiet request was given.
    sim.runUntilIdle();
    EXPECT_FALSE(r->answered());
}

// Withdrawn after the loaded page took it from the waiting list and before
// its ask went out (here while the ask before it is made): never asked, never
// kept, so a silent page holds nothing of it.
TEST_F(SDKCoreTest, ARequestWithdrawnOnItsWayToThePageIsNeitherAskedNorKept) {
    setAnswer("quiet", Kind::Silence);
    request("quiet");  // the page is loaded
    auto first = std::make_shared<RecordingRequester>("quiet");
    auto second = std::make_shared<RecordingRequester>("quiet");
    // Only the first requester joins the fixture's list. The second must have no owner but this
    // test, or its release at the end would prove nothing.
    requesters.push_back(first);
    std::weak_ptr<RecordingRequester> weakSecond = second;
    // Runs while the controller asks the first requester for its parameters, when the second is
    // next in line. It captures the second by reference, since a copied pointer would keep it
    // alive.
    first->whileAskedForParameters = [&] { GADSDKCoreController::sharedInstance()->cancelBuildAdURL(second.get()); };
    // Both calls share one turn on the device, so the second is already queued when the first is
    // asked.
    device.run([&] {
        GADSDKCoreController::sharedInstance()->buildAdURL(first);
        GADSDKCoreController::sharedInstance()->buildAdURL(second);
    });
    sim.runUntilIdle();
    // The request that loaded the page took ID 1, so this one gets 2.
    EXPECT_EQ(first->transcript, (std::vector<std::string>{"setRequestID 2", "requestParameters"}));
    // The second was not even given an ID.
    EXPECT_EQ(second->transcript, std::vector<std::string>{});
    EXPECT_EQ(controller()->pendingBuildAdURLDelegateCount(), 2u);  // the first two asks
    // With the test's own pointer gone, the requester must go at once; a reference left in the
    // controller would keep it alive.
    device.run([&] { second.reset(); });
    EXPECT_TRUE(weakSecond.expired());
}

// A "loadAd" that holds no ad is as final as one for an unknown ad type: the
// requester hears at once that there is none.
TEST_F(SDKCoreTest, AMalformedAdFromThePageAnswersAtOnceWithNoAd) {
    // The first two are JSON but not objects, the third does not parse, and the last is 600 arrays
    // nested in each other: well formed, but still no ad.
    const std::vector<std::pair<const char*, std::string>> answers = {
        {"fragment", "\"just a string\""},
        {"null", "null"},
        {"broken", "{not json"},
        {"deep", std::string(600, '[') + std::string(600, ']')},
    };
    for (const auto& [unit, fetchedAd] : answers) setAnswer(unit, Kind::InvalidJSON, fetchedAd);
    for (const auto& [unit, fetchedAd] : answers) {
        SCOPED_TRACE(unit);
        auto r = request(unit);
        EXPECT_EQ(r->transcript.back(), "loadAd nil");
        // The requester was also taken off the waiting list, so a bad answer is not treated like a
        // missing one.
        EXPECT_EQ(controller()->pendingBuildAdURLDelegateCount(), 0u);
    }
}

TEST_F(SDKCoreTest, APageThatFailsFailsEveryWaitingRequesterAndIsLoadedAgainNextTime) {
    LoopbackResponse dropped;
    // The server drops the connection before it sends anything, so the page load itself fails.
    dropped.reset = LoopbackResponse::Reset::BeforeResponse;
    server.setPageResponse(dropped);
    auto a = std::make_shared<RecordingRequester>("a");
    auto b = std::make_shared<RecordingRequester>("b");
    requesters = {a, b};
    // Both ask in one turn, so they wait for the same page load and must both hear that it failed.
    device.run([&] {
        GADSDKCoreController::sharedInstance()->buildAdURL(a);
        GADSDKCoreController::sharedInstance()->buildAdURL(b);
    });
    sim.runUntil([&] { return a->answered() && b->answered(); }, 30);
    sim.runUntilIdle();
    // No request ID appears, because IDs are given out after the page has loaded. For the same
    // reason the next request below still gets 1.
    EXPECT_EQ(a->transcript, std::vector<std::string>{"failedJavaScriptFile"});
    EXPECT_EQ(b->transcript, std::vector<std::string>{"failedJavaScriptFile"});

    // An empty optional brings back the server's normal page.
    server.setPageResponse(std::nullopt);
    auto c = request("c");
    EXPECT_EQ(c->transcript, (std::vector<std::string>{"setRequestID 1", "requestParameters", "loadAdURL"}));
    // One failed load shared by the first two requesters, and one good load for the third.
    EXPECT_EQ(server.pageLoads(), 2u);
}

TEST_F(SDKCoreTest, FetchesForThePageAreCheckedAndRepliedToOnce) {
    request("warm");  // the page is loaded
    server.setAdResponse("f", AdServer::standardAd("<i>f</i>"));
    std::string good = server.url(server.adPath("f"));
    struct Case {
        std::string name;
        std::string request;  // JavaScript expression of "http_request"
        std::string reply;    // what the page hears: success and reason
    };
    // The "ok" row mixes a proper header with one that lacks a value and one whose key is a
    // number; the odd ones do not spoil the fetch. Its reply ends in a space because the check
    // below appends one even when there is no reason.
    std::vector<Case> cases = {
        {"ok", "JSON.stringify({http_request_id: 'ok', url: '" + good + "', headers: [{key: 'A', value: 'b'}, "
               "{key: 'NoValue'}, {key: 3, value: 'x'}]})", "true "},
        {"notJSON", "'{oops'", "false"},
        {"notObject", "'[1,2]'", "false Invalid HTTP request for fetching"},
        {"noID", "JSON.stringify({url: '" + good + "'})", "false Invalid HTTP request ID for fetching"},
        {"numberID", "JSON.stringify({http_request_id: 5, url: '" + good + "'})",
         "false Invalid HTTP request ID for fetching"},
        {"badScheme", "JSON.stringify({http_request_id: 's', url: 'file:///etc/passwd'})",
         "false Invalid URL (file:///etc/passwd) requested for fetching"},
        {"noURL", "JSON.stringify({http_request_id: 'n'})", "false Invalid URL () requested for fetching"},
        {"badBody", "JSON.stringify({http_request_id: 'b', url: '" + good + "', post_body: 4})",
         "false Invalid body requested for fetching"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inPage("ZIZE_received = [];");
        inPage("ZIZE_gmsg('fetchHttpRequest', {http_request: " + c.request + "});");
        sim.runUntil([&] { return inPage("String(ZIZE_received.length)") != "0"; }, 30);
        // Waiting stops at the first reply, so the queues are drained before counting; a second
        // reply would show up in the next line.
        sim.runUntilIdle();
        EXPECT_EQ(inPage("String(ZIZE_received.length)"), "1");
        auto reply = inPage("var m = ZIZE_received[0].message; m.success + (m.reason === undefined ? ' ' : ' ' + m.reason)");
        // For text that is not JSON only the start of the reply is compared, which leaves the
        // wording of the reason open.
        if (c.name == "notJSON") {
            EXPECT_EQ(reply.rfind("false ", 0), 0u);
        } else {
            EXPECT_EQ(reply, c.reply);
        }
    }
    auto headers = server.requestsTo(server.adPath("f")).back();
    // The header with a value reached the server and the one without was left out.
    EXPECT_EQ(headers.header("A"), "b");
    EXPECT_FALSE(headers.header("NoValue"));

    // Two fetches under one ID while the first runs (a slow answer): one fetch, one reply.
    LoopbackResponse slow = AdServer::standardAd("<i>slow</i>");
    // The delay keeps the first fetch open while the second message comes in.
    slow.delay = 0.2;
    server.setAdResponse("slow", slow);
    inPage("ZIZE_received = [];");
    std::string once = "ZIZE_gmsg('fetchHttpRequest', {http_request: JSON.stringify({http_request_id: 'same', url: '" +
                       server.url(server.adPath("slow")) + "'})});";
    // Both messages go out from one script, so neither fetch can finish in between.
    inPage(once + once);
    sim.runUntil([&] { return inPage("String(ZIZE_received.length)") != "0"; }, 30);
    sim.runUntilIdle();
    EXPECT_EQ(inPage("String(ZIZE_received.length)"), "1");
    EXPECT_EQ(inPage("ZIZE_received[0].message.response.body"), "<i>slow</i>");
    EXPECT_EQ(server.requestsTo(server.adPath("slow")).size(), 1u);
}

TEST_F(SDKCoreTest, ConstantsOfTheWrongShapeAreSkippedOneByOne) {
    // Starts from the server's normal constants and spoils some of them, so a bad entry can be
    // seen not to disturb the others.
    auto constants = server.constants();
    // The number among the domains is dropped and its two neighbors stay.
    constants["whitelisted_ad_request_domains"] = "[\"a.test\", 3, \"b.test\"]";
    // A cache size of 0 is refused, so the size read below is 3.
    constants["active_view_unload_cache_size"] = "0";
    // One dictionary with a bad and a good entry: the negative interval is refused and 0.4 stays
    // in force, while the string "2" is read as 2.0.
    constants["refresh_intervals"] = "{\"active_view_sampling_interval\": -1, \"swipe_to_view_sampling_interval\": \"2\"}";
    constants["bad_ad_report_path"] = "/report";
    // This one is a plain comma-separated list, not JSON, and is stored as an array.
    constants["gads:interstitial_ad_pool:schema"] = "a,b";
    constants["clickthrough_confirm_schemes"] = "{\"tel\": \"1\", \"x\": 2}";
    server.setConstants(constants);
    request("one");
    EXPECT_EQ(stored("/vozodo/ads/whitelisted_ad_request_domains"), Value(Array{Value("a.test"), Value("b.test")}));
    EXPECT_EQ(stored("/vozodo/ads/bad_ad_report_path"), Value("/report"));
    EXPECT_EQ(stored("/vozodo/ads/gads:interstitial_ad_pool:schema"), Value(Array{Value("a"), Value("b")}));
    EXPECT_EQ(stored("/vozodo/ads/clickthrough_confirm_schemes"), Value(Dictionary{{"tel", "1"}}));
    auto c = controller();
    double sampling = 0, swipe = 0;
    std::uint32_t cacheSize = 0;
    device.run([&] {
        sampling = c->activeViewSamplingInterval();
        swipe = c->swipeToViewSamplingInterval();
        cacheSize = c->activeViewUnloadCacheMaxSize();
    });
    EXPECT_EQ(sampling, 0.4);
    EXPECT_EQ(swipe, 2.0);
    EXPECT_EQ(cacheSize, 3u);

    // A constant can go missing or turn bad in two ways. The schema is erased and so disappears
    // from storage, whereas the empty path and the domains that do not parse leave the values of
    // the first load in place.
    constants.erase("gads:interstitial_ad_pool:schema");
    constants["bad_ad_report_path"] = "";
    constants["whitelisted_ad_request_domains"] = "not json";
    server.setConstants(constants);
    // 3601 seconds is past the page's hour, so the next request loads it again and asks for the
    // new constants.
    sim.advance(3601);
    request("two");
    EXPECT_TRUE(stored("/vozodo/ads/gads:interstitial_ad_pool:schema").isNull());
    EXPECT_EQ(stored("/vozodo/ads/bad_ad_report_path"), Value("/report"));
    EXPECT_EQ(stored("/vozodo/ads/whitelisted_ad_request_domains"), Value(Array{Value("a.test"), Value("b.test")}));
}

TEST_F(SDKCoreTest, ScriptSettingsAndAdapterNamesGoToTheirReceiversAtEveryLoadOfTheConstants) {
    auto constants = server.constants();
    constants["mraid_banner_path"] = "https://s.test/banner.js";
    constants["mraid_interstitial_path"] = "https://s.test/interstitial.js";
    constants.erase("mraid_expanded_banner_path");
    constants["mraid_disable_redirect"] = "1";
    // Only adapter classes stay: the built-in adapters the library registers at its load (whether
    // the server names them or not), the host's own, and no view.
    GADLinkAdsLibrary(device);
    // The list has a view, an unknown name, an empty entry between two commas, a built-in adapter
    // and the host's own. The built-in one must not appear twice for being named.
    constants["adapter_class_names"] = "UIView,NoSuchAdapter,,GADMAdapterHTML,HostAdapter";
    server.setConstants(constants);
    auto script = std::make_shared<RecordingAdapterScript>();
    // The host's class has to be registered before the request, because the names are matched with
    // classes when the constants arrive.
    device.run([&] {
        RecordingAdapter::registerAs(device.classRegistry(), "HostAdapter", RecordingAdapter::Kind::Current, script);
    });
    request("one");
    std::optional<Array> adapters;
    device.run([&] {
        EXPECT_EQ(GADMRAIDInterceptor::bannerImplementationPath(), "https://s.test/banner.js");
        EXPECT_EQ(GADMRAIDInterceptor::interstitialImplementationPath(), "https://s.test/interstitial.js");
        // The constant was erased, so there is no path at all, rather than an empty one.
        EXPECT_EQ(GADMRAIDInterceptor::expandedBannerImplementationPath(), std::nullopt);
        EXPECT_FALSE(GADMRAIDInterceptor::isAllowed());
        adapters = GADApplication::sharedInstance()->availableAdapterNames();
    });
    // The names are expected in byte order, where the capital U of GADMAdURLAdapter comes before
    // the small a of the others.
    EXPECT_EQ(adapters, (Array{Value("GADMAdURLAdapter"), Value("GADMAdapterCustomEvents"), Value("GADMAdapterHTML"),
                               Value("GADMAdapterVozodoReRidAds"), Value("HostAdapter")}));

    // Constants that are left out at the second load must clear what the first one set.
    // HostAdapter is still registered, but drops out because the server no longer names it.
    constants.erase("mraid_banner_path");
    constants.erase("adapter_class_names");
    constants["mraid_disable_redirect"] = "0";
    server.setConstants(constants);
    sim.advance(3601);
    request("two");
    device.run([&] {
        EXPECT_EQ(GADMRAIDInterceptor::bannerImplementationPath(), std::nullopt);
        EXPECT_TRUE(GADMRAIDInterceptor::isAllowed());
        // Without names from the server only the built-in adapters stay.
        EXPECT_EQ(GADApplication::sharedInstance()->availableAdapterNames(),
                  (Array{Value("GADMAdURLAdapter"), Value("GADMAdapterCustomEvents"), Value("GADMAdapterHTML"),
                         Value("GADMAdapterVozodoReRidAds")}));
    });
}

}  // namespace

namespace {

// Counts its notifications, so that a test can tell one from none or two.
class Observer : public GADSDKCoreWebViewNotification {
public:
    int heard = 0;
    void didFinishLoadingSDKCoreInSDKCoreWebView(const std::shared_ptr<GADSDKCoreWebView>&) override { ++heard; }
};

// Stands in for an ad view that is tracked for visibility, and writes down the callbacks in the
// order they come.
class Unit : public GADAdViewActiveViewMonitoring {
public:
    std::vector<std::string> log;
    bool activeViewMonitoringStarted() override { return false; }
    void activeViewMonitoringDidStop() override { log.push_back("stop"); }
    void activeViewVisibilityChanged(bool visible) override { log.push_back(visible ? "visible" : "hidden"); }
};

TEST_F(SDKCoreTest, APageRunsItsWaitingCommandsInOrderAndTellsEachObserverOnce) {
    std::shared_ptr<GADSDKCoreWebView> page;
    auto early = std::make_shared<Observer>();
    auto late = std::make_shared<Observer>();
    device.run([&] {
        page = GADSDKCoreWebView::create();
        page->refreshSDKCoreAndNotifyObserver(early);
        page->refreshSDKCoreAndNotifyObserver(early);  // under way: no second load
        // The page is still loading, so the commands wait. Each appends its own number to a list
        // in the page, which later shows both how many ran and which came first. The queue keeps
        // 50, so the 51st pushes out command 0 and the result is "50:1".
        for (int i = 0; i < 51; ++i) page->enqueueJavaScriptCommand("window.ran = (window.ran || []).concat([" + std::to_string(i) + "]);");
    });
    sim.runUntil([&] { return early->heard > 0; }, 30);
    sim.runUntilIdle();
    EXPECT_EQ(early->heard, 1);
    EXPECT_EQ(server.pageLoads(), 1u);
    sim.advance(0.1);  // each command runs on a page timer
    std::string ran;
    device.run([&] { ran = page->adView()->webView()->stringByEvaluatingJavaScriptFromString("String(window.ran.length) + ':' + window.ran[0]"); });
    EXPECT_EQ(ran, "50:1");  // the oldest went
    // The page has already loaded, so a late observer is told without another load. The early one
    // was registered for a single notification and must stay at 1.
    device.run([&] { page->addObserverForOneTimeNotification(late); });
    sim.runUntilIdle();
    EXPECT_EQ(late->heard, 1);
    EXPECT_EQ(early->heard, 1);

    // Active-view units: the page's messages reach the unit of their ID.
    auto unit = std::make_shared<Unit>();
    // Registers the unit under ID 4; the messages below use 4 and 5 to show that the ID decides
    // who hears them.
    device.run([&] { page->setActiveViewObserverForActiveViewID(unit, 4); });
    sim.runUntilIdle();
    device.run([&] {
        EXPECT_TRUE(page->isActiveViewRunning());
        auto& handler = *page->activeViewGMSGHandler();
        page->activeViewGMSGHandlerDidReceiveVisibilityNotificationForActiveViewID(handler, true, 4);
        // No unit has ID 5, so this must be ignored and add no second "visible" to the log.
        page->activeViewGMSGHandlerDidReceiveVisibilityNotificationForActiveViewID(handler, true, 5);
        // Untracking stops the unit and removes it. As it was the only one, active view no longer
        // runs afterwards.
        page->activeViewGMSGHandlerDidReceiveUntrackNotificationForActiveViewID(handler, 4);
    });
    sim.runUntilIdle();
    EXPECT_EQ(unit->log, (std::vector<std::string>{"visible", "stop"}));
    device.run([&] {
        EXPECT_FALSE(page->isActiveViewRunning());
        // Lets the page go while the device is running, instead of at the end of the test body.
        page.reset();
    });
}

}  // namespace
