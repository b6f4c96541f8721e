#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/display/GADNotification.h"
#include "tests/ads/display/AdViewFixture.h"

using namespace adstest;

namespace {

struct GmsgCase {
    const char* url;
    const char* name;  // nullptr: no message
    Dictionary parameters;
};

TEST(GADNotification, ReadsGmsgURLs) {
    const std::vector<GmsgCase> cases = {
        {"GMSG://x/log?string=a%20b", "log", {{"string", "a b"}}},
        {"gmsg://any.host/open?a=app&u=x", "open", {{"a", "app"}, {"u", "x"}}},
        {"gmsg://x/", nullptr, {}},
        {"gmsg://x", nullptr, {}},
        {"gmsg://x?string=a", nullptr, {}},
        {"gmsg://x/a/b?k=v", "a/b", {{"k", "v"}}},
        {"gmsg://x/m?a=1;b=2&c=3", "m", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {"gmsg://x/m?a&b=1=2&c=", "m", {{"c", ""}}},
        {"gmsg://x/m?b=%FF&c=%C3%A9&d=%E9", "m", {{"c", "\xC3\xA9"}}},
        {"gmsg://x/m?a=%ZZ", nullptr, {}},
        {"gmsg://x/m?a=b+c", "m", {{"a", "b+c"}}},
        {"gmsg://x/m?k=1&k=2", "m", {{"k", "2"}}},
        {"gmsg://x/m?Name=1&name=2", "m", {{"Name", "1"}, {"name", "2"}}},
        {"gmsg://x/m?a=1#b=2", "m", {{"a", "1"}}},
        {"gmsg:m?a=1", nullptr, {}},
        {"http://x/log?string=a", nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto n = GADNotification::initWithNotificationURL(NSURL::URLWithString(c.url));
        if (!c.name) {
            EXPECT_EQ(n, nullptr);
            continue;
        }
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->name(), c.name);
        EXPECT_EQ(Value(n->parameters()), Value(c.parameters));
    }
    EXPECT_EQ(GADNotification::initWithNameParameters("", {}), nullptr);
}

TEST(GADAdViewCommand, CommandTextStaysOneValidCall) {
    EXPECT_EQ(GADAdView::JSCommandForNotificationNameUserInfo("onshow", std::nullopt), "ZIZE_ReceiveMessage('onshow');");
    EXPECT_EQ(GADAdView::JSCommandForNotificationNameUserInfo("e", Dictionary{{"a", 1}}),
              "ZIZE_ReceiveMessage('e', {\"a\":1});");
    // Quotes, backslashes and line separators cannot end the call.
    EXPECT_EQ(GADAdView::JSCommandForNotificationNameUserInfo("a'b\\c\xE2\x80\xA8", std::nullopt),
              "ZIZE_ReceiveMessage('a\\'b\\\\c\\u2028');");
    // Values JSON cannot carry are left out.
    auto command = GADAdView::JSCommandForNotificationNameUserInfo(
        "e", Dictionary{{"inf", std::numeric_limits<double>::infinity()}, {"ok", "x\xE2\x80\xA9"}, {"view", std::make_shared<NSObject>()}});
    EXPECT_EQ(command, "ZIZE_ReceiveMessage('e', {\"ok\":\"x\\u2029\"});");
}

TEST_F(AdViewTest, EventsWaitForThePageAndTheQueueHoldsTwenty) {
    run([&] { adView->loadHTMLStringBaseURL(kRecordingPage, NSURL::URLWithString("https://ad.test/")); });
    run([&] {
        for (int i = 0; i < 25; ++i) adView->dispatchSDKEventParameters("e" + std::to_string(i), Dictionary{{"version", "v"}});
        EXPECT_EQ(adView->queuedEventCount(), 20u);
    });
    idle();
    auto got = received();
    ASSERT_EQ(got.size(), 20u);
    std::string device = *host.gad->deviceSubmodel();
    EXPECT_EQ(got[0], "e0 {\"device\":\"" + device + "\",\"version\":\"v\"}");
    EXPECT_EQ(got[19].substr(0, 4), "e19 ");
    // Once the page has finished, events pass at once, in order.
    run([&] {
        for (int i = 0; i < 30; ++i) adView->dispatchSDKEventParameters("late", std::nullopt);
    });
    idle();
    EXPECT_EQ(received().size(), 50u);
}

TEST_F(AdViewTest, ANewLoadDropsTheOldPagesEventsAndCancelledOnesDoNotCountTowardTheCap) {
    run([&] {
        adView->loadHTMLStringBaseURL(kRecordingPage, NSURL::URLWithString("https://ad.test/1"));
        for (int i = 0; i < 20; ++i) adView->dispatchSDKEventParameters("old", std::nullopt);
        adView->loadHTMLStringBaseURL(kRecordingPage, NSURL::URLWithString("https://ad.test/2"));
        adView->dispatchSDKEventParameters("new", std::nullopt);
    });
    idle();
    auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].substr(0, 4), "new ");
}

TEST_F(AdViewTest, PostedNotificationsUseTheOneArgumentFormWithoutParameters) {
    load(kRecordingPage);
    run([&] {
        adView->postJSNotificationUserInfo("plain", std::nullopt);
        adView->postJSNotificationUserInfo("x'); got.push('injected", std::nullopt);
    });
    idle();
    EXPECT_EQ(received(), (std::vector<std::string>{"plain", "x'); got.push('injected"}));
}

TEST_F(AdViewTest, OrientationIsEmulatedOncePerValue) {
    load("<html><body><script>var changes = 0;"
         "window.addEventListener('orientationchange', function(){ changes++; });</script></body></html>");
    run([&] { adView->forceRotateToOrientation(3); });
    // The page sees it on a later turn of its own.
    EXPECT_EQ(eval("window.orientation + ' ' + changes"), "undefined 0");
    host.sim.advance(0.01);
    EXPECT_EQ(eval("window.orientation + ' ' + changes"), "90 1");
    run([&] {
        adView->forceRotateToOrientation(3);
        adView->didRotateToOrientation(0);
        adView->didRotateToOrientation(5);
    });
    host.sim.advance(0.01);
    EXPECT_EQ(eval("window.orientation + ' ' + changes"), "90 1");
    run([&] { adView->didRotateToOrientation(4); });
    host.sim.advance(0.01);
    EXPECT_EQ(eval("window.orientation + ' ' + changes"), "-90 1");
    EXPECT_EQ(adView->orientation(), 4);
}

}  // namespace
