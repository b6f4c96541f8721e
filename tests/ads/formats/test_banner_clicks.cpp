/*
 * Checks what follows a tap on a link in a banner's web view: the click ping, the URL handed to
 * the system, and what the publisher hears. Each test serves an ad with one link, loads it through
 * a BannerHost, lets a moment pass and taps the link by its element id. It then compares the
 * publisher's transcript with the application's list of opened URLs. Web and app links leave the
 * application, while a mail link stays inside it and puts up a sheet.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/foundation/GADApplication.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/foundation/NSBundle.h"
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
    // Each note pairs the caller with the number of URLs opened by then, so the order of the
    // departure can be read from the list.
    auto note = [&](const std::string& who) {
        auto app = UIApplication::sharedApplication();
        steps.push_back(who + ": " + std::to_string(app->openedURLs().size()) + " opened");
    };
    std::shared_ptr<NSObject> resigned;
    host.run([&] {
        // With no queue given, the block runs while the notification is being posted, so the count
        // it notes is the one at that very moment.
        resigned = NSNotificationCenter::defaultCenter().addObserverForName(
            UIApplicationWillResignActiveNotification, nullptr, nullptr, [&](const NSNotification&) { note("resign"); });
    });
    // Set only after the load has settled, so "received" is in the transcript but not in steps.
    host.publisher->during = [&] { note(host.publisher->transcript.back()); };

    // A person's tap, after the ad has been on screen a moment.
    host.sim.advance(1);
    host.run([&] { ASSERT_TRUE(host.banner->adView()->webView()->tap("go")); });
    // Waits up to 5 s for the ping, then lets the rest finish, so that a second ping would also be
    // counted below.
    host.sim.runUntil([&] { return !host.server.requestsTo("/click").empty(); }, 5);
    host.sim.runUntilIdle();

    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will leave"}));
    // The URL is handed over first, and the publisher hears before the
    // application leaves for it.
    EXPECT_EQ(steps, (Strings{"will leave: 1 opened", "resign: 1 opened"}));
    EXPECT_EQ(host.server.requestsTo("/click").size(), 1u);
    host.run([&] {
        auto app = UIApplication::sharedApplication();
        ASSERT_EQ(app->openedURLs().size(), 1u);
        EXPECT_NE(app->openedURLs()[0]->absoluteString().find("land.test/x"), std::string::npos);
        // Opening the link sends the application to the background, which is why the resign step
        // shows up in the list above.
        EXPECT_EQ(app->applicationState(), UIApplicationState::Background);
        // Counted once, though both the link and the departure report it.
        EXPECT_EQ(host.banner->slot()->ad()->statistics()->objectForKeyedSubscript("pcc").integerValue(), 1);
        // The block refers to this test's local variables, so it must be removed before they go
        // out of scope.
        NSNotificationCenter::defaultCenter().removeObserver(resigned);
    });
}

// The system's rule from 9.0 (only schemes the host lists may be asked
// about) limits the question, never the opening: a link opens on every
// system, listed or not, and only a URL nothing opens counts no click.
TEST(BannerClicks, ALinkOpensOnEverySystemWhateverSchemesTheHostLists) {
    // The loops below try three systems, listed or unlisted schemes, and three links: 18 cases,
    // each with a new host.
    struct Link {
        const char* href;
        bool opens;
    };
    const Link links[] = {{"https://land.test/x", true}, {"other-app://x", true}, {"nothing-opens-this://x", false}};
    for (const char* system : {"8.4", "9.0", "10.3"}) {
        for (bool listed : {false, true}) {
            for (const Link& link : links) {
                SCOPED_TRACE(std::string(system) + (listed ? " listed " : " unlisted ") + link.href);
                BannerHost host;
                host.device.mutableFacts().systemVersion = system;
                host.run([&] {
                    // Only other-app is installed. The scheme nothing-opens-this is merely listed
                    // in half of the runs, which shows that listing a scheme does not make its
                    // link open.
                    UIApplication::sharedApplication()->installURLScheme("other-app");
                    if (listed) {
                        NSBundle::mainBundle().setObjectForInfoDictionaryKey(
                            Value(Array{Value("https"), Value("http"), Value("other-app"), Value("nothing-opens-this")}),
                            "LSApplicationQueriesSchemes");
                    }
                });
                host.serve(host.trackedAd(std::string("<html><body><a id='go' href='") + link.href +
                                          "'>Go</a></body></html>"));
                ASSERT_TRUE(host.loadAndSettle());
                host.sim.advance(1);
                host.run([&] { ASSERT_TRUE(host.banner->adView()->webView()->tap("go")); });
                // A fixed wait instead of waiting for the ping, because a link that does not open
                // sends none.
                host.sim.advance(2);
                const Strings heard = link.opens ? Strings{"received", "will leave"} : Strings{"received"};
                EXPECT_EQ(host.publisher->transcript, heard);
                EXPECT_EQ(host.server.requestsTo("/click").size(), link.opens ? 1u : 0u);
                host.run([&] {
                    auto opened = UIApplication::sharedApplication()->openedURLs();
                    ASSERT_EQ(opened.size(), link.opens ? 1u : 0u);
                    if (link.opens) {
                        EXPECT_NE(opened[0]->absoluteString().find(std::string(link.href).substr(0, 12)),
                                  std::string::npos);
                    }
                });
            }
        }
    }
}

// The mail sheet is presented over the host's controller, so the publisher gets the present and
// dismiss events in place of "will leave". The test plays the person's part by finishing the sheet
// as cancelled.
TEST(BannerClicks, AMailLinkShowsItsSheetOverTheHostAndThePublisherHearsTheScreenComeAndGo) {
    BannerHost host;
    host.serve(host.trackedAd("<html><body><a id='mail' href='mailto:ann@x.test?subject=Hi'>Mail</a></body></html>"));
    ASSERT_TRUE(host.loadAndSettle());
    host.sim.advance(1);
    host.run([&] { ASSERT_TRUE(host.banner->adView()->webView()->tap("mail")); });
    host.sim.advance(1);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present"}));
    std::shared_ptr<MFMailComposeViewController> sheet;
    // The cast gives null both when nothing is presented and when it is some other controller, so
    // the ASSERT below covers both.
    host.run([&] { sheet = std::dynamic_pointer_cast<MFMailComposeViewController>(host.controller->presentedViewController()); });
    ASSERT_TRUE(sheet);
    host.run([&] { EXPECT_TRUE(sheet->simulateFinish(MFMailComposeResultCancelled)); });
    host.sim.advance(1);
    EXPECT_EQ(host.publisher->transcript, (Strings{"received", "will present", "will dismiss", "did dismiss"}));
    // Four events were heard, and each must have come on the main thread.
    EXPECT_EQ(host.publisher->onMainThread, std::vector<bool>(4, true));
    host.run([&] { EXPECT_EQ(host.controller->presentedViewController(), nullptr); });
    // Nothing left the application.
    host.run([&] { EXPECT_TRUE(UIApplication::sharedApplication()->openedURLs().empty()); });
}

}  // namespace
