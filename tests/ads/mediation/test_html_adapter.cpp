/*
 * Exercises the HTML banner adapter on a simulated device, first alone and then inside the
 * library's mediation waterfall. The fixture tests put an entry into a recording connector, ask
 * the adapter for a banner, move the simulator's clock past the render checks, and compare the
 * connector's transcript with the reports expected. The adapter and connector live on the device,
 * so the tests reach them through device.run and copy results out, except where a release outside
 * it is the point. The waterfall tests instead serve a mediation document to a banner host and
 * look at what the publisher hears.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/formats/GADBannerView.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/mediation/GADMAdapterHTML.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIColor.h"
#include "tests/support/BannerHost.h"
#include "tests/support/RecordingConnector.h"

namespace {

using Strings = std::vector<std::string>;

// A page of the standard banner's size whose body stays transparent and
// which paints one opaque box of `width` x 50 px at its left.
std::string pageWithBox(int width) {
    // The box is as high as the banner, so the painted share is simply width / 320: 32 gives 0.1
    // and 33 gives about 0.103. The markup uses single quotes only, which lets the waterfall tests
    // place it inside a JSON string without escaping.
    return "<html><body style='margin:0'><div style='position:absolute;left:0px;top:0px;width:" +
           std::to_string(width) + "px;height:50px;background-color:#ff0000'></div></body></html>";
}
const char* const kTransparentPage = "<html><body></body></html>";

// Holds one adapter and its connector for the length of a test. Tests that loop over cases reuse
// both, so they clear the transcript before each load; otherwise reports of earlier cases would
// count against later ones.
class HTMLAdapterTest : public ::testing::Test {
protected:
    HTMLAdapterTest() : device(sim.addDevice()) {
        device.run([&] {
            connector = std::make_shared<RecordingConnector>();
            GADMAdapterHTML::registerClass(device.classRegistry());
            // The adapter is made through the registry by class name, so the class has to be
            // registered first. The cast gives null if the registry hands back nothing or an
            // object of another class.
            adapter = std::dynamic_pointer_cast<GADMAdapterHTML>(device.classRegistry().makeWith(
                GADMAdapterHTML::kClassName, kGADInitWithGADMAdNetworkConnector, {connector}));
        });
    }
    // Lets go of both objects on the device. Left to the members' own destruction, the last
    // references would go outside device.run.
    ~HTMLAdapterTest() override {
        device.run([&] {
            adapter = nullptr;
            connector = nullptr;
        });
    }
    // Takes the entry by value so that it can be moved into the connector while a test's case
    // table stays intact. The entry is set before the banner is requested because the outcome of
    // the request depends on it.
    void load(Dictionary entry) {
        device.run([&] {
            connector->entry = std::move(entry);
            adapter->getBannerWithSize(kGADAdSizeBanner);
        });
    }
    void loadHTML(const std::string& html) { load(Dictionary{{GADMAdapterHTML::kHTMLKey, Value(html)}}); }
    // Copies the transcript on the device, so the result stays usable outside. It needs a live
    // connector and can't be called once a test has dropped it.
    Strings reports() {
        Strings out;
        device.run([&] { out = connector->transcript; });
        return out;
    }
    std::uint32_t checks() {
        std::uint32_t n = 0;
        device.run([&] { n = adapter->checkRenderingCount(); });
        return n;
    }
    bool checking() {
        bool b = false;
        device.run([&] { b = adapter->isCheckingRendering(); });
        return b;
    }
    // The navigation the page (or a person) makes, and whether it loads.
    bool navigate(const std::string& url) {
        // Asks the adapter directly, as the web view's delegate, so the web view itself goes
        // nowhere. An empty answer counts as permission to load.
        bool allowed = true;
        device.run([&] {
            allowed = adapter->webViewShouldStartLoadWithRequestNavigationType(
                                 adapter->webView(), NSURLRequest::requestWithURL(NSURL::URLWithString(url)),
                                 UIWebViewNavigationTypeLinkClicked)
                          .value_or(true);
        });
        return allowed;
    }

    // Members are initialized in this order: the simulator must exist before the constructor takes
    // a device from it, and it is destroyed after everything declared below it.
    Simulator sim;
    Device& device;
    std::shared_ptr<RecordingConnector> connector;
    std::shared_ptr<GADMAdapterHTML> adapter;
};

TEST_F(HTMLAdapterTest, TheWebViewIsSetUpAsAPlainTransparentBannerOverTheAdServer) {
    loadHTML(pageWithBox(320));
    device.run([&] {
        auto web = adapter->webView();
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(web->frame(), CGRectMake(0, 0, 320, 50));
        EXPECT_FALSE(web->scalesPageToFit());
        EXPECT_TRUE(web->clipsToBounds());
        EXPECT_EQ(web->autoresizingMask(), unsigned(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight));
        EXPECT_FALSE(web->isOpaque());
        EXPECT_TRUE(*web->backgroundColor() == *UIColor::clearColor());
        EXPECT_TRUE(web->allowsInlineMediaPlayback());
        EXPECT_TRUE(web->mediaPlaybackRequiresUserAction());
        EXPECT_EQ(web->dataDetectorTypes(), UIDataDetectorTypeNone);
        // The adapter being the delegate is what brings the page's navigations to it, and so lets
        // it notice a passback.
        EXPECT_EQ(web->delegate(), adapter);
        EXPECT_EQ(GADMAdapterHTML::baseURL()->absoluteString(), "https://mads.vozodo.com/");
    });
}

// Each page paints the share it says of a 320x50 view; the checks run every
// 0.2 s.
TEST_F(HTMLAdapterTest, ABannerIsReportedOnlyWhenMoreThanATenthOfItIsPainted) {
    struct Case {
        std::string html;
        bool reported;
    } cases[] = {
        {kTransparentPage, false},
        {pageWithBox(32), false},  // exactly a tenth: the share of background is exactly 0.9
        {pageWithBox(33), true},
        {pageWithBox(320), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        device.run([&] { connector->transcript.clear(); });
        loadHTML(c.html);
        // Time for five checks, at 0.2 to 1.0 s, ending midway between two checks so that rounding
        // can't change the count.
        sim.advance(1.1);
        if (c.reported) {
            EXPECT_EQ(reports(), Strings{"didReceiveAdView GADMAdapterHTML UIWebView"});
            EXPECT_EQ(checks(), 1u);  // the first check after the page painted
            EXPECT_FALSE(checking());
            device.run([&] { EXPECT_EQ(connector->views.back(), adapter->webView()); });
        } else {
            EXPECT_EQ(reports(), Strings{});
            EXPECT_TRUE(checking());
        }
    }
}

TEST_F(HTMLAdapterTest, ChecksOfABlankPageEndSilentlyAtTheLimitAndASecondLoadGetsAllOfThemAgain) {
    // Both rounds use the same adapter. Were the count carried over, the second round would start
    // from the limit instead of reaching 100 again.
    for (int loadIndex = 0; loadIndex < 2; ++loadIndex) {
        SCOPED_TRACE(loadIndex);
        loadHTML(kTransparentPage);
        // 20.1 s lies half an interval past the hundredth check, which still leaves the checks
        // running; the next one, at 20.2 s, ends them.
        sim.advance(0.2 * 100 + 0.1);
        EXPECT_EQ(checks(), 100u);
        EXPECT_TRUE(checking());
        sim.advance(0.2);
        EXPECT_EQ(checks(), GADMAdapterHTML::kRenderCheckLimit);
        EXPECT_FALSE(checking());
        // Fifty more intervals pass without the count moving, so the checks have really stopped.
        sim.advance(10);
        EXPECT_EQ(checks(), GADMAdapterHTML::kRenderCheckLimit);
        EXPECT_EQ(reports(), Strings{});
    }
}

TEST_F(HTMLAdapterTest, CredentialsWithoutUsableHTMLOrPassbackURLFailWithCodeTwo) {
    const std::string prefix = "didFailAd GADMAdapterHTML com.vozodo.ads 2 ";
    struct Case {
        Dictionary entry;
        std::string report;
    } cases[] = {
        {{}, "Missing HTML in TYM response."},
        {{{GADMAdapterHTML::kHTMLKey, Value("")}}, "Missing HTML in TYM response."},
        {{{GADMAdapterHTML::kHTMLKey, Value(1)}}, "Missing HTML in TYM response."},
        // The passback URL is looked at before the HTML.
        {{{GADMAdapterHTML::kPassbackURLKey, Value("")}}, "Empty passback URL in TYM response."},
        {{{GADMAdapterHTML::kHTMLKey, Value(pageWithBox(320))}, {GADMAdapterHTML::kPassbackURLKey, Value("")}},
         "Empty passback URL in TYM response."},
        {{{GADMAdapterHTML::kPassbackURLKey, Value("http://a b/<>")}}, "Invalid passback URL in TYM response."},
    };
    for (const auto& c : cases) {
        device.run([&] { connector->transcript.clear(); });
        load(c.entry);
        // Leaves room for several checks, so a second, late report would show up in the
        // transcript.
        sim.advance(1);
        EXPECT_EQ(reports(), Strings{prefix + c.report});
        EXPECT_FALSE(checking());
    }
}

TEST_F(HTMLAdapterTest, InterstitialsFailAtOnceWithCodeZero) {
    device.run([&] {
        adapter->getInterstitial();
        adapter->presentInterstitialFromRootViewController(nullptr);
        // Compared without advancing the clock: each of the two calls must have reported its own
        // failure before returning.
        EXPECT_EQ(connector->transcript, (Strings{"didFailAd GADMAdapterHTML com.vozodo.ads 0 Interstitials not supported.",
                                               "didFailAd GADMAdapterHTML com.vozodo.ads 0 Interstitials not supported."}));
    });
}

TEST_F(HTMLAdapterTest, APassbackNavigationIsANoFillAndOtherNavigationsLoadUnreported) {
    const std::string noFill = "didFailAd GADMAdapterHTML com.vozodo.ads 1 Ad network returned no ad.";
    struct Case {
        std::optional<std::string> passbackURL;
        std::string navigation;
        bool passback;
    } cases[] = {
        {"https://p.test/gone/", "http://p.test/gone?x=1#f", true},
        {"https://p.test/gone/", "https://p.test/gone/", true},
        {"https://p.test/gone", "https://p.test/gone/", true},
        {"https://p.test/gone/", "https://p.test/gone/more", false},
        {"https://p.test/gone/", "https://q.test/gone/", false},
        {std::nullopt, "passback://anything", true},
        {"https://p.test/gone/", "passback:x", true},
        {std::nullopt, "Passback://anything", false},
        {std::nullopt, "https://p.test/gone/", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.navigation);
        device.run([&] { connector->transcript.clear(); });
        Dictionary entry{{GADMAdapterHTML::kHTMLKey, Value(kTransparentPage)}};
        // Without a URL the key is left out altogether, since an empty value would fail the load
        // before any navigation.
        if (c.passbackURL) entry[GADMAdapterHTML::kPassbackURLKey] = Value(*c.passbackURL);
        load(entry);
        // Two checks have run by now, and the transparent page has passed neither, so the banner
        // is still owed.
        sim.advance(0.5);
        EXPECT_EQ(navigate(c.navigation), !c.passback);
        EXPECT_EQ(reports(), c.passback ? Strings{noFill} : Strings{});
        // A passback ends the checks as well as reporting, while a permitted navigation leaves
        // them running.
        EXPECT_EQ(checking(), !c.passback);
    }
}

// A page's passback is a no-fill only while the adapter still owes its
// connector the banner: before the check that shows the ad, or after the
// checks ended silently (the waterfall still waits for this network); never
// once the ad was reported, and once only.
TEST_F(HTMLAdapterTest, APassbackIsANoFillOnlyWhileTheBannerIsOwed) {
    const std::string received = "didReceiveAdView GADMAdapterHTML UIWebView";
    const std::string noFill = "didFailAd GADMAdapterHTML com.vozodo.ads 1 Ad network returned no ad.";
    const double interval = GADMAdapterHTML::kRenderCheckInterval;
    struct Case {
        const char* name;
        std::string html;
        double checksEnd;  // after the load
        Strings passbackFirst;
        Strings checksFirst;
    } cases[] = {
        {"the first check shows the ad", pageWithBox(320), interval, {noFill}, {received}},
        {"the checks end silently", kTransparentPage, interval * GADMAdapterHTML::kRenderCheckLimit, {noFill}, {noFill}},
    };
    for (const auto& c : cases) {
        for (int ms : {-1, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(ms) + " ms");
            device.run([&] { connector->transcript.clear(); });
            loadHTML(c.html);
            // Dividing by 1000.0 keeps the fraction; integer division would turn both offsets into
            // 0.
            sim.advance(c.checksEnd + ms / 1000.0);
            EXPECT_FALSE(navigate("passback://first"));
            // The repeat is refused like the first but must add no report, which is why each
            // expected list holds a single line.
            EXPECT_FALSE(navigate("passback://again"));
            // In the early painted case a check was due 1 ms later. Running past it shows that the
            // passback cancelled it and no ad is reported after the no-fill.
            sim.advance(1);
            EXPECT_EQ(reports(), ms < 0 ? c.passbackFirst : c.checksFirst);
            EXPECT_FALSE(checking());
        }
    }
}

TEST_F(HTMLAdapterTest, AReportAfterTheConnectorIsGoneReachesNobody) {
    loadHTML(pageWithBox(320));
    device.run([&] { connector = nullptr; });
    sim.advance(1);
    // The check still runs and finishes as usual without its connector. The transcript went with
    // the connector, so only the adapter's own state can be looked at.
    EXPECT_EQ(checks(), 1u);
    EXPECT_FALSE(checking());
}

TEST_F(HTMLAdapterTest, AnAdapterReleasedOffTheDeviceLeavesNothingBehind) {
    loadHTML(kTransparentPage);
    // A weak reference, so that the test doesn't itself keep the web view alive.
    std::weak_ptr<UIWebView> web;
    device.run([&] { web = adapter->webView(); });
    adapter = nullptr;  // not on the device: the host's last reference going at its exit
    sim.advance(1);
    EXPECT_EQ(web.lock(), nullptr);
    EXPECT_EQ(reports(), Strings{});
}

TEST_F(HTMLAdapterTest, StoppingAsDelegateEndsTheChecksAndDetachesTheWebView) {
    // A fully painted page would be reported at the first check, so an empty transcript shows that
    // stopping came in time. The web view itself remains with the adapter.
    loadHTML(pageWithBox(320));
    device.run([&] { adapter->stopBeingDelegate(); });
    sim.advance(1);
    EXPECT_EQ(checks(), 0u);
    EXPECT_EQ(reports(), Strings{});
    device.run([&] { EXPECT_EQ(adapter->webView()->delegate(), nullptr); });
}

TEST(HTMLAdapterClass, IsABannerAdapterWithoutNativeAdsOrResizing) {
    Simulator sim;
    Device& device = sim.addDevice();
    device.run([&] {
        ClassRegistry registry;
        GADMAdapterHTML::registerClass(registry);
        EXPECT_TRUE(registry.conformsTo("GADMAdapterHTML", kGADMAdNetworkAdapter));
        EXPECT_TRUE(registry.instancesRespondTo("GADMAdapterHTML", kGADGetBannerWithSize));
        EXPECT_TRUE(registry.instancesRespondTo("GADMAdapterHTML", kGADGetInterstitial));
        EXPECT_FALSE(registry.instancesRespondTo("GADMAdapterHTML", kGADGetNativeAdWithAdTypesOptions));
        EXPECT_FALSE(registry.instancesRespondTo("GADMAdapterHTML", kGADChangeAdSizeTo));
        EXPECT_EQ(registry.callClassOperation("GADMAdapterHTML", kGADAdapterVersion), "1.1");
        // Plain creation without a connector yields nothing; the fixture passes one through the
        // initializer instead.
        EXPECT_EQ(registry.make("GADMAdapterHTML"), nullptr);
    });
}

// Through the library's own waterfall: the first HTML entry passes back, the
// second renders and fills the banner.
TEST(HTMLAdapterWaterfall, APassbackMovesOnToTheNextEntryWhoseRenderedPageFillsTheBanner) {
    adstest::BannerHost host;
    GADLinkAdsLibrary(host.device);
    const std::string passbackPage = "<html><body><script>location.href='passback://none';</script></body></html>";
    const std::string entry = R"({"id":"%s","adapters":["GADMAdapterHTML"],"data":{"adxtym_html":"%s"}})";
    auto entryWith = [&](const std::string& id, const std::string& html) {
        // The %s marks are plain text, not a printf format. Replacing the first leaves the second
        // as the next one found, so the id must go in before the HTML and must not contain the
        // mark itself.
        std::string e = entry;
        e.replace(e.find("%s"), 2, id);
        return e.replace(e.find("%s"), 2, html);
    };
    const std::string document = R"({"ad_type":"banner","ad_networks":[)" + entryWith("1", passbackPage) + "," +
                                 entryWith("2", pageWithBox(320)) + "]}";
    host.serve(AdServer::mediationAd(document));
    ASSERT_TRUE(host.loadAndSettle());
    // The first entry's no-fill stays inside the waterfall: the publisher hears of the second
    // entry's success alone.
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
    host.run([&] {
        EXPECT_NE(std::dynamic_pointer_cast<UIWebView>(host.banner->mediatedAdView()), nullptr);
        EXPECT_EQ(host.banner->adNetworkClassName(), "GADMAdapterHTML");
    });
}


// The banner showing an HTML entry's ad hears nothing more when that page
// passes back a second later.
TEST(HTMLAdapterWaterfall, AShownBannersLatePassbackIsNoFailure) {
    adstest::BannerHost host;
    GADLinkAdsLibrary(host.device);
    const std::string document = R"({"ad_type":"banner","ad_networks":[{"id":"1","adapters":["GADMAdapterHTML"],)"
                                 R"("data":{"adxtym_html":")" + pageWithBox(320) + R"("}}]})";
    host.serve(AdServer::mediationAd(document));
    ASSERT_TRUE(host.loadAndSettle());
    host.sim.advance(1);
    host.run([&] {
        auto web = std::dynamic_pointer_cast<UIWebView>(host.banner->mediatedAdView());
        // A failure here leaves only the lambda; the lines after host.run still execute.
        ASSERT_NE(web, nullptr);
        // Runs the navigation as page script, so it takes the web view's own route to the adapter
        // rather than a direct call to the delegate.
        web->stringByEvaluatingJavaScriptFromString("location.href = 'passback://none';");
    });
    host.sim.advance(5);
    EXPECT_EQ(host.publisher->transcript, Strings{"received"});
}

}  // namespace
