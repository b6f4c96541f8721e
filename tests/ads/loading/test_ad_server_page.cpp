/*
 * Loads the ad server's SDK core page into a web view, runs scripts in it and checks the messages
 * it sends back. The page speaks by navigating to "gmsg" URLs, which the delegate records and
 * refuses. A test that needs its own answers puts them in the server's tables and reloads the page
 * before running a script. It then compares each message's path and query parameters.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/loading/GADAdServer.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/Simulator.h"
#include "platform/webkit/UIWebView.h"
#include "tools/adserver/AdServer.h"

namespace {

// Lets the page load and keeps every "gmsg" message it sends, refused.
class MessageLog : public UIWebViewDelegate {
public:
    std::vector<std::shared_ptr<NSURL>> messages;
    // Stays true after a load, so it has to be cleared before a reload; otherwise the wait for the
    // new page would end at once.
    bool finished = false;
    std::optional<bool> webViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<UIWebView>&,
                                                                        const std::shared_ptr<NSURLRequest>& r,
                                                                        UIWebViewNavigationType) override {
        if (r->URL()->scheme() == "gmsg") {
            messages.push_back(r->URL());
            // Refusing keeps the page in place, and with it the script state that later calls
            // build on, such as samples and open fetches.
            return false;
        }
        return true;
    }
    // The assignment is deliberate: it sets the flag and supplies the returned true.
    bool webViewDidFinishLoad(const std::shared_ptr<UIWebView>&) override { return finished = true; }
};

class AdServerPageTest : public ::testing::Test {
protected:
    // Runs after all members are initialised, so the server is there to answer the page and the
    // log is there to be its delegate. The wait uses EXPECT because a fatal ASSERT cannot be used
    // in a constructor.
    AdServerPageTest() {
        device.run([&] {
            webView = UIWebView::create({{0, 0}, {1, 1}});
            webView->setDelegate(log);
            webView->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(kGADSDKCorePageURL)));
        });
        EXPECT_TRUE(sim.runUntil([&] { return log->finished; }, 30));
    }
    // Releases the web view inside the device, where it was made, before the members are
    // destroyed.
    ~AdServerPageTest() override {
        device.run([&] { webView.reset(); });
    }
    // The page is written per request: a reload takes the tables as they are now.
    void reloadPage() {
        log->finished = false;
        device.run([&] { webView->reload(); });
        EXPECT_TRUE(sim.runUntil([&] { return log->finished; }, 30));
    }
    // The messages the script sends, each as its name and parameters.
    std::vector<std::pair<std::string, Dictionary>> run(const std::string& script) {
        // Drops the messages of earlier scripts, so each result holds only what its own script
        // caused.
        log->messages.clear();
        device.run([&] { webView->stringByEvaluatingJavaScriptFromString(script); });
        // Messages are navigations, so the simulator runs until idle before they are read.
        sim.runUntilIdle();
        std::vector<std::pair<std::string, Dictionary>> out;
        for (auto& url : log->messages) {
            // The path is the message's name with its leading slash. Passing false keeps the keys
            // as sent, so "hashCode" is not lower-cased.
            out.push_back({url->path(), gad_dictionaryFromQueryParametersAndConvertKeysToLowercase(*url, false)});
        }
        return out;
    }

    Simulator sim;
    Device& device = sim.addDevice();
    AdServer server{sim};
    std::shared_ptr<MessageLog> log = std::make_shared<MessageLog>();
    std::shared_ptr<UIWebView> webView;
};

TEST_F(AdServerPageTest, ThePageAnswersByItsTables) {
    AdServer::PageAnswer loadAd;
    loadAd.kind = AdServer::PageAnswer::Kind::LoadAd;
    loadAd.fetchedAd = "{\"ad_html\":\"<p>x</p>\"}";
    server.setPageAnswer("ready", loadAd);
    AdServer::PageAnswer invalid;
    invalid.kind = AdServer::PageAnswer::Kind::InvalidRequest;
    server.setPageAnswer("bad", invalid);
    AdServer::PageAnswer silent;
    silent.kind = AdServer::PageAnswer::Kind::Silence;
    server.setPageAnswer("quiet", silent);
    // The fixture loaded the page before these answers were set. This reload is the second of the
    // two page loads counted at the end.
    reloadPage();

    auto m = run("ZIZE_getAd({slotname: 'u/1', request_id: '7', n: 3});");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].first, "/loadAdURL");
    EXPECT_EQ(m[0].second["request_id"], Value("7"));
    EXPECT_EQ(m[0].second["request_scenario"], Value("online_request"));
    // This unit has no answer set, so the page replies with an ad URL. The slash in "u/1" is
    // escaped in both the path and the query, and the number 3 is passed on as text.
    EXPECT_EQ(m[0].second["url"], Value(server.url("/ad/u%2F1?slotname=u%2F1&request_id=7&n=3")));

    m = run("ZIZE_getAd({slotname: 'ready', request_id: '8'}); ZIZE_getAd({slotname: 'bad', request_id: '9'});"
            "ZIZE_getAd({slotname: 'quiet', request_id: '10'});");
    ASSERT_EQ(m.size(), 2u);  // each its own navigation, in order; silence sends none
    EXPECT_EQ(m[0].first, "/loadAd");
    EXPECT_EQ(m[0].second["fetched_ad"], Value(loadAd.fetchedAd));
    EXPECT_EQ(m[1].first, "/invalidRequest");
    EXPECT_EQ(m[1].second["request_id"], Value("9"));

    m = run("ZIZE_getSdkConstants({js: 'v'});");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].first, "/loadSdkConstants");
    EXPECT_EQ(m[0].second.size(), server.constants().size());

    // A unit's visibility is told when it changes, not with every sample.
    m = run("ZIZE_updateActiveView({units: [{hashCode: 4, isVisible: '1'}]});"
            "ZIZE_updateActiveView({units: [{hashCode: 4, isVisible: '1'}]});"
            "ZIZE_updateActiveView({units: [{hashCode: 4, isVisible: '0', doneReasonCode: 'u'}]});"
            "ZIZE_updateActiveView({hashCode: 5}); ZIZE_updateActiveView(null);");
    // Five calls give three messages. The first sample reports visible and its repeat is silent.
    // The third reports hidden and, having a done reason, also stops the tracking. The calls
    // without units and with null send nothing.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].second, (Dictionary{{"hashCode", "4"}, {"isVisible", "1"}}));
    EXPECT_EQ(m[1].second, (Dictionary{{"hashCode", "4"}, {"isVisible", "0"}}));
    EXPECT_EQ(m[2].first, "/untrackActiveViewUnit");
    EXPECT_EQ(server.pageLoads(), 2u);
}

// A shown ad is sampled every 0.4 s for as long as it shows: the page keeps
// the latest samples only.
TEST_F(AdServerPageTest, ThePageKeepsTheLatestSamplesOnly) {
    // With 20 samples too many, those numbered 0 to 19 must be gone: the oldest one left has n =
    // 20 and the newest has n = sent - 1.
    const std::size_t sent = AdServer::kKeptSamples + 20;
    run("for (var i = 0; i < " + std::to_string(sent) +
        "; i++) ZIZE_updateActiveView({units: [{hashCode: 4, isVisible: '1', n: i}]});");
    std::string kept;
    device.run([&] {
        // Called directly and not through run(), because the script's return value is wanted here,
        // not its messages.
        kept = webView->stringByEvaluatingJavaScriptFromString(
            "ZIZE_samples.length + ' ' + ZIZE_samples[0].units[0].n + ' ' + "
            "ZIZE_samples[ZIZE_samples.length - 1].units[0].n");
    });
    EXPECT_EQ(kept, std::to_string(AdServer::kKeptSamples) + " " + std::to_string(sent - AdServer::kKeptSamples) + " " +
                        std::to_string(sent - 1));
}

TEST_F(AdServerPageTest, AFetchForThePageTurnsIntoAnAdWhenItsReplyComes) {
    AdServer::PageAnswer fetch;
    fetch.kind = AdServer::PageAnswer::Kind::FetchThenLoadAd;
    fetch.fetchURL = server.url("/ad/f");
    server.setPageAnswer("f", fetch);
    reloadPage();

    auto m = run("ZIZE_getAd({slotname: 'f', request_id: '3'});");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].first, "/fetchHttpRequest");
    auto request = m[0].second["http_request"].stringValue();
    // The page names its fetch "fetch1" inside the JSON of the request. The reply must carry that
    // name, which leads back to request 3.
    EXPECT_NE(request.find("\"http_request_id\":\"fetch1\""), std::string::npos);
    m = run("ZIZE_ReceiveMessage('fetchHttpRequestCompleted', {success: 'true', response: {response_code: 200, "
            "body: '<b>ad</b>', http_request_id: 'fetch1', headers: []}});"
            "ZIZE_ReceiveMessage('fetchHttpRequestCompleted', {success: 'true', response: {http_request_id: 'fetch1'}});");
    ASSERT_EQ(m.size(), 1u);  // a second reply for the same fetch is not taken
    EXPECT_EQ(m[0].first, "/loadAd");
    EXPECT_EQ(m[0].second["request_id"], Value("3"));
    // The reply's body becomes the ad's HTML, and the URL set for the fetch becomes its base URL.
    EXPECT_EQ(m[0].second["fetched_ad"],
              Value("{\"ad_html\":\"<b>ad</b>\",\"ad_base_url\":\"" + server.url("/ad/f") + "\"}"));
}

}  // namespace
