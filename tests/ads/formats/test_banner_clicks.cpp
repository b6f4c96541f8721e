#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/foundation/GADApplication.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/messageui/MFMailComposeViewController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/BannerHost.h"

namespace {

using adstest::BannerHost;
using Strings = std::vector<std::string>;

TEST(BannerClicks, ATapOnALinkCountsOneClickPingsAndLeavesThroughTheOpener) {
    BannerHost host;
    host.serve(host.trackedAd("<html><body><a id='go' href='https://land.test/x'>Go</a></body></html>"));
    ASSERT_TRUE(host.loadAndSettle());
    // What the application shows at each step of the departure.
    Strings steps;
    auto note = [&](const std::string& who) {
        auto app = UIApplication::sharedApplication();
        steps.push_back(who + ": " + std::to_string(app->openedURLs().size()) + " opened");
    };
    std::shared_ptr<NSObject> resigned;
    host.run([&] {
        resigned = NSNotificationCenter::defaultCenter().addObserverForName(
            UIApplicationWillResignActiveNotification, nullptr, nullptr, [&](const NSNotification&) { note("resign"); });
    });
    host.publisher->during = [&] { note(host.publisher->transcript.back()); };

    // A person's tap, after the ad has been on screen a moment.
    host.sim.advance(1);
    host.run([&] { ASSERT_TRUE(host.banner->adView()->webView()->tap("go")); });
    host.sim.runUntil([&] { return !host.server.requestsTo("/click").empty(); }, 5);
    host.sim.runUntilIdle();

    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will leave"}));
    // The publisher hears before the application leaves for the URL.
    EXPECT_EQ(steps, (Strings{"will leave: 0 opened", "resign: 1 opened"}));
    EXPECT_EQ(host.server.requestsTo("/click").size(), 1u);
    host.run([&] {
        auto app = UIApplication::sharedApplication();
        ASSERT_EQ(app->openedURLs().size(), 1u);
        EXPECT_NE(app->openedURLs()[0]->absoluteString().find("land.test/x"), std::string::npos);
        EXPECT_EQ(app->applicationState(), UIApplicationState::Background);
        // Counted once, though both the link and the departure report it.
        EXPECT_EQ(host.banner->slot()->ad()->statistics()->objectForKeyedSubscript("pcc").integerValue(), 1);
        NSNotificationCenter::defaultCenter().removeObserver(resigned);
    });
}

TEST(BannerClicks, AMailLinkShowsItsSheetOverTheHostAndThePublisherHearsTheScreenComeAndGo) {
    BannerHost host;
    host.serve(host.trackedAd("<html><body><a id='mail' href='mailto:ann@x.test?subject=Hi'>Mail</a></body></html>"));
    ASSERT_TRUE(host.loadAndSettle());
    host.sim.advance(1);
    host.run([&] { ASSERT_TRUE(host.banner->adView()->webView()->tap("mail")); });
    host.sim.advance(1);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));
    std::shared_ptr<MFMailComposeViewController> sheet;
    host.run([&] { sheet = std::dynamic_pointer_cast<MFMailComposeViewController>(host.controller->presentedViewController()); });
    ASSERT_TRUE(sheet);
    host.run([&] { EXPECT_TRUE(sheet->simulateFinish(MFMailComposeResultCancelled)); });
    host.sim.advance(1);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
    EXPECT_EQ(host.publisher->onMainThread, std::vector<bool>(4, true));
    host.run([&] { EXPECT_EQ(host.controller->presentedViewController(), nullptr); });
    // Nothing left the application.
    host.run([&] { EXPECT_TRUE(UIApplication::sharedApplication()->openedURLs().empty()); });
}

}  // namespace
