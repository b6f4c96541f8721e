/*
 * Builds ads from response dictionaries and checks which keys are taken, which are ignored and
 * which count only together with others. Ads are made inside a device because its system version
 * decides part of the result. The remaining tests cover rectangles read from dictionaries of the
 * SDK core page, a custom rendered ad that passes its events to a delegate, and click protection
 * that sends its report to a loopback server.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ads/display/GADAutoClickProtection.h"
#include "ads/foundation/GADDeviceFixture.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADSDKCoreRect.h"
#include "ads/measurement/GADPinger.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/uikit/UIView.h"

namespace {

using adstest::HostDevice;

// Sets only the version and leaves the other facts at their defaults, so devices made from two of
// these differ in nothing else.
DeviceFacts systemVersion(const char* version) {
    DeviceFacts facts;
    facts.systemVersion = version;
    return facts;
}

// Keeps the set's iteration order, so comparing the result checks the order of the URLs as well as
// which ones are there.
std::vector<std::string> urls(const GADURLSet& set) {
    std::vector<std::string> out;
    for (const auto& url : set) out.push_back(url->absoluteString());
    return out;
}

// The Part's cases and the wrong kinds of every key, as one table: each case
// gives a response and checks the ad made from it.
TEST(AdResponseTest, ResponseDictionaries) {
    // The swipe rows need this version: on 6.1 the settings come out null, as the next test shows.
    HostDevice host(systemVersion("7.0"));
    struct Case {
        const char* name;
        Dictionary response;
        // Runs inside the device on an ad that lives only for its row, so a check must not keep
        // the reference.
        std::function<void(GADAd&)> check;
    };
    const std::vector<Case> cases{
        {"html with a base", {{"ad_html", "<p>ad</p>"}, {"ad_base_url", "http://ads.test/"}, {"ad_url", "http://x.test/"}},
         [](GADAd& ad) {
             EXPECT_EQ(ad.adHTML(), "<p>ad</p>");
             EXPECT_EQ(ad.adBaseURL()->absoluteString(), "http://ads.test/");
             // HTML with a usable base URL settles the content, and ad_url is not taken although
             // it is valid.
             EXPECT_EQ(ad.adURL(), nullptr);
         }},
        {"html without a base takes the url and the json",
         {{"ad_html", "<p>ad</p>"}, {"ad_base_url", "not a url"}, {"ad_url", "http://x.test/a"}, {"ad_json", Dictionary{{"k", 1}}}},
         [](GADAd& ad) {
             // "not a url" yields no base, and without one the HTML gives way to ad_json, written
             // out as text. The ad_url is then taken as well.
             EXPECT_EQ(ad.adHTML(), "{\"k\":1}");
             EXPECT_EQ(ad.adBaseURL(), nullptr);
             EXPECT_EQ(ad.adURL()->absoluteString(), "http://x.test/a");
         }},
        {"empty html", {{"ad_html", ""}, {"ad_base_url", "http://ads.test/"}},
         [](GADAd& ad) {
             // Empty HTML counts as none, and the base URL is dropped with it although it is
             // valid.
             EXPECT_FALSE(ad.adHTML());
             EXPECT_EQ(ad.adBaseURL(), nullptr);
         }},
        {"html beats json", {{"ad_html", "h"}, {"ad_base_url", "http://a.test/"}, {"ad_json", Dictionary{{"k", 1}}}},
         [](GADAd& ad) { EXPECT_EQ(ad.adHTML(), "h"); }},
        {"wrong kinds are absent",
         {{"ad_html", 5}, {"ad_base_url", "http://a.test/"}, {"ad_url", 7}, {"ad_json", "{}"}, {"ad_size", 320},
          {"orientation", 24}, {"debug_dialog", Array{}}, {"active_view", "x"}, {"click_urls", "http://c.test/"},
          {"impression_urls", Dictionary{}}, {"swipe_to_viewcontroller", "x"}, {"auto_protection_configuration", "x"}},
         [](GADAd& ad) {
             // The base URL is good, but the HTML is a number and ad_json is a string where a
             // dictionary is needed, so neither source gives any content.
             EXPECT_FALSE(ad.adHTML());
             EXPECT_EQ(ad.adURL(), nullptr);
             EXPECT_TRUE(GADAdSizeIsEqual(ad.size(), GADAdSize{}));
             // The number 24 equals the landscape mask, yet only the string names are read. The ad
             // keeps the default of 30, which allows all four orientations.
             EXPECT_EQ(ad.supportedOrientations(), 30u);
             EXPECT_FALSE(ad.debugDialog());
             EXPECT_FALSE(ad.activeViewConfigurations());
             EXPECT_TRUE(ad.clickURLs().empty());
             EXPECT_TRUE(ad.impressionURLs().empty());
             EXPECT_EQ(ad.swipeToViewControllerConfigurations(), nullptr);
             EXPECT_EQ(ad.autoClickProtection(), nullptr);
         }},
        {"orientation", {{"orientation", "landscape"}}, [](GADAd& ad) { EXPECT_EQ(ad.supportedOrientations(), 24u); }},
        {"orientation of another case", {{"orientation", "Portrait"}},
         [](GADAd& ad) { EXPECT_EQ(ad.supportedOrientations(), 30u); }},
        {"standard size", {{"ad_size", "320x50"}},
         [](GADAd& ad) { EXPECT_TRUE(GADAdSizeIsEqual(ad.size(), kGADAdSizeBanner)); }},
        {"custom size", {{"ad_size", "300x50"}},
         [](GADAd& ad) { EXPECT_TRUE(GADAdSizeIsEqual(ad.size(), GADAdSize{{300, 50}, 1})); }},
        {"no size", {}, [](GADAd& ad) { EXPECT_TRUE(GADAdSizeIsEqual(ad.size(), GADAdSize{{0, 0}, 0})); }},
        {"javascript as a string", {{"ad_is_javascript", "1"}, {"ad_passback_url", "http://p.test/"}},
         [](GADAd& ad) {
             // The string "1" does not count as true here, and without the flag the passback URL
             // is left out although it is valid.
             EXPECT_FALSE(ad.hasAdNetworkJavaScript());
             EXPECT_EQ(ad.adNetworkPassbackURL(), nullptr);
         }},
        {"javascript", {{"ad_is_javascript", true}, {"ad_passback_url", "http://p.test/"}},
         [](GADAd& ad) {
             EXPECT_TRUE(ad.hasAdNetworkJavaScript());
             EXPECT_EQ(ad.adNetworkPassbackURL()->absoluteString(), "http://p.test/");
         }},
        {"tracking urls",
         {{"click_urls", Array{"http://c.test/1", "http://c.test/1", "not a url", 5, "http://c.test/2"}},
          {"manual_impression_urls", Array{"http://m.test/"}}},
         [](GADAd& ad) {
             // Five entries leave two: the repeated URL, the text that is no URL and the number
             // are each skipped without spoiling the rest, and the first appearance fixes the
             // order.
             EXPECT_EQ(urls(ad.clickURLs()), (std::vector<std::string>{"http://c.test/1", "http://c.test/2"}));
             EXPECT_EQ(urls(ad.manualImpressionURLs()), (std::vector<std::string>{"http://m.test/"}));
             // Emptied, the set takes the same URLs again, in their new order.
             ad.clickURLs().removeAll();
             ad.addClickURLsFromArray({NSURL::URLWithString("http://c.test/2"), NSURL::URLWithString("http://c.test/1"),
                                       NSURL::URLWithString("http://c.test/2")});
             EXPECT_EQ(urls(ad.clickURLs()), (std::vector<std::string>{"http://c.test/2", "http://c.test/1"}));
             // The argument is a newly made object, so membership goes by the URL's value and not
             // by identity.
             EXPECT_TRUE(ad.clickURLs().contains(*NSURL::URLWithString("http://c.test/1")));
             EXPECT_FALSE(ad.clickURLs().contains(*NSURL::URLWithString("http://m.test/")));
         }},
        {"empty swipe settings", {{"swipe_to_viewcontroller", Dictionary{}}},
         [](GADAd& ad) { EXPECT_EQ(ad.swipeToViewControllerConfigurations(), nullptr); }},
        {"swipe settings",
         {{"swipe_to_viewcontroller",
           Dictionary{{"swipe_animation_transition_duration", 0},
                      {"app_store_product_id", "123"},
                      {"swipeable_rectangles",
                       Array{Dictionary{{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}}, "x",
                             Dictionary{{"x", 1}, {"y", 2}, {"width", "3"}, {"height", 4}}}}}}},
         [](GADAd& ad) {
             auto swipe = ad.swipeToViewControllerConfigurations();
             ASSERT_NE(swipe, nullptr);
             // The response gives a duration of 0, which is not used as it stands: the settings
             // report 1.0.
             EXPECT_EQ(swipe->swipeAnimationTransitionDuration(), 1.0);
             // A product ID given as a string is dropped. The next test shows a number being kept.
             EXPECT_TRUE(swipe->swipeableInAppStoreProductID().isNull());
             ASSERT_TRUE(swipe->swipeableRectangles());
             // Bad entries are dropped one by one. The plain string and the rectangle whose width
             // is the string "3" go, and the first rectangle stays.
             EXPECT_EQ(*swipe->swipeableRectangles(), (std::vector<CGRect>{CGRectMake(1, 2, 3, 4)}));
             EXPECT_EQ(swipe->swipeDirection(), 0);
         }},
        {"auto-click protection",
         {{"auto_protection_configuration", Dictionary{{"enable_protection", true}, {"reporting_url", "http://r.test/"}}}},
         [](GADAd& ad) {
             ASSERT_NE(ad.autoClickProtection(), nullptr);
             EXPECT_TRUE(ad.autoClickProtection()->enabled());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.device.run([&] {
            auto ad = GADAd::initWithDictionary(c.response);
            // No key in the table changes these two: each ad made from a dictionary has type 0 and
            // scrolls.
            EXPECT_EQ(ad->responseType(), 0u);
            EXPECT_TRUE(ad->isScrollEnabled());
            c.check(*ad);
        });
    }
}

TEST(AdResponseTest, SwipeSettingsNeedSystemSevenAndBannersReadTheirRefreshRate) {
    // A numeric product ID is enough on its own for settings to be made, whereas an empty
    // dictionary gives none.
    const Dictionary swipe{{"swipe_to_viewcontroller", Dictionary{{"app_store_product_id", 42}}}};
    HostDevice old(systemVersion("6.1"));
    old.device.run([&] { EXPECT_EQ(GADAd::initWithDictionary(swipe)->swipeToViewControllerConfigurations(), nullptr); });
    HostDevice seven(systemVersion("7.0"));
    seven.device.run([&] {
        auto settings = GADAd::initWithDictionary(swipe)->swipeToViewControllerConfigurations();
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->swipeableInAppStoreProductID(), Value(42));
        // Rectangles that were not given leave the optional empty, so callers must test it before
        // dereferencing.
        EXPECT_FALSE(settings->swipeableRectangles());

        struct Rate {
            Value value;
            double interval;
        };
        // Only a finite number is taken as a rate. The string "30" and infinity both leave the
        // interval at 0.
        for (const auto& r : std::vector<Rate>{{Value(30), 30.0}, {Value("30"), 0.0}, {Value(INFINITY), 0.0}}) {
            SCOPED_TRACE(r.value.description());
            EXPECT_EQ(GADBannerAd::initWithDictionary({{"refresh_rate", r.value}})->reloadInterval(), r.interval);
            // Other ads do not read it.
            EXPECT_EQ(GADInterstitialAd::initWithDictionary({{"refresh_rate", r.value}})->reloadInterval(), 0.0);
        }
        // The factory must make the class it is called on and not a plain GADAd, even from an
        // empty dictionary.
        EXPECT_EQ(GADBannerAd::initWithDictionary({})->className(), "GADBannerAd");
    });
}

TEST(AdResponseTest, RectanglesFromTheSDKCorePage) {
    NSError error{};
    // A round trip through the dictionary form, with 1.5 showing that fractions survive.
    EXPECT_EQ(GADRectFromSDKCoreDictionary(Value(GADSDKCoreDictionaryFromRect(CGRectMake(1.5, 2, 3, 4))), &error),
              CGRectMake(1.5, 2, 3, 4));
    // Success leaves the error untouched. The same object is filled by the failing call below, so
    // this check has to come first.
    EXPECT_TRUE(error.domain.empty());
    const Dictionary bad{{"x", 1}, {"y", 2}, {"width", "3"}, {"height", 4}};
    // One member of the wrong kind voids the whole rectangle; the three good numbers are not used.
    EXPECT_EQ(GADRectFromSDKCoreDictionary(Value(bad), &error), CGRectZero);
    EXPECT_EQ(error.domain, "cg_rect_conversion");
    EXPECT_EQ(error.code, 1);
    // A search backwards from position 0 can match only at the start, so this tests the prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(error.localizedDescription().rfind("Invalid SDK Core rectangle ", 0), 0u);
    // 1e300 is a finite number and is still refused, so the size of a value counts as well as its
    // kind. The error argument is left out, which is allowed.
    EXPECT_EQ(GADRectFromSDKCoreDictionary(Value(Dictionary{{"x", 1}, {"y", 2}, {"width", 1e300}, {"height", 4}})),
              CGRectZero);
}

class RecordingRenderedAdDelegate : public ZUDCustomRenderedAdDelegate {
public:
    void recordClick() override { calls.push_back("click"); }
    void recordCustomAdImpression() override { calls.push_back("impression"); }
    void finishedRenderingAdView(const std::shared_ptr<UIView>& view) override {
        calls.push_back(view ? "rendered" : "rendered nothing");
    }
    // One list for all three callbacks, so that their order relative to each other can be
    // compared.
    std::vector<std::string> calls;
};

TEST(AdResponseTest, CustomRenderedAdsForwardOnlyOnceRendered) {
    Simulator sim;
    sim.addDevice().run([] {
        auto delegate = std::make_shared<RecordingRenderedAdDelegate>();
        auto ad = std::make_shared<ZUDCustomRenderedAd>("<p>", NSURL::URLWithString("http://a.test/"));
        ad->setDelegate(delegate);
        // These two come before rendering and are dropped, not queued. Had they been held back and
        // sent later, the list at the end would have five entries instead of three.
        ad->recordClick();
        ad->recordImpression();
        ad->finishedRenderingAdView(std::make_shared<UIView>());
        ad->recordClick();
        ad->recordImpression();
        EXPECT_EQ(delegate->calls, (std::vector<std::string>{"rendered", "click", "impression"}));
    });
}

TEST(AutoClickProtectionTest, SpamReportsCarryTheEscapedNavigationURL) {
    Simulator sim;
    Device& device = sim.addDevice();
    LoopbackServer server(sim, "report.test");
    server.route("/spam", LoopbackResponse{});
    device.run([&] {
        // Something other than a dictionary gives no object at all, while an empty dictionary
        // gives one that is switched off.
        EXPECT_EQ(GADAutoClickProtection::initWithDictionary(Value("x")), nullptr);
        auto off = GADAutoClickProtection::initWithDictionary(Value(Dictionary{}));
        ASSERT_NE(off, nullptr);
        EXPECT_FALSE(off->enabled());
        // The number 1 switches protection on just as true does. The placeholder appears twice to
        // check that every occurrence is replaced.
        auto protection = GADAutoClickProtection::initWithDictionary(
            Value(Dictionary{{"enable_protection", 1}, {"reporting_url", server.url("/spam?u={NAVIGATION_URL}&v={NAVIGATION_URL}")}}));
        EXPECT_TRUE(protection->enabled());
        protection->reportSpamOpenActionWithNavigationURLString("http://n.test/p?a=1&b=2");
    });
    // The report is only started inside the device, and it reaches the server as the simulator
    // runs.
    ASSERT_TRUE(sim.runUntil([&] { return server.requestCount() == 1; }, 30));
    // The navigation URL is escaped in full. Left bare, its "&b=2" would read as a parameter of
    // the report itself instead of arriving as "%26b%3D2".
    EXPECT_EQ(server.requests().at(0).target,
              "/spam?u=http%3A%2F%2Fn.test%2Fp%3Fa%3D1%26b%3D2&v=http%3A%2F%2Fn.test%2Fp%3Fa%3D1%26b%3D2");
}

}  // namespace
