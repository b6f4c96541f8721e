#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/display/GADBrowserViewController.h"
#include "ads/display/GADGMSGHandlers.h"
#include "ads/loading/GADOpaqueSignals.h"
#include "ads/foundation/GADDevice.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/LoopbackServer.h"
#include "tests/ads/display/AdViewFixture.h"

using namespace adstest;

namespace {

class RecordingRewards : public GADRewardBasedVideoAdGMSGHandlerDelegate {
public:
    std::vector<std::string> calls;
    bool rewardBasedVideoAdGMSGHandlerDidReceiveStartVideoNotification(GADRewardBasedVideoAdGMSGHandler&) override {
        calls.push_back("start");
        return true;
    }
    bool rewardBasedVideoAdGMSGHandlerDidReceiveRewardNotificationWithRewardItem(
        GADRewardBasedVideoAdGMSGHandler&, const std::shared_ptr<GADAdReward>& reward) override {
        calls.push_back("grant " + reward->type() + " " + reward->amount());
        return true;
    }
};

class HandlerTest : public AdViewTest {
protected:
    void send(const std::shared_ptr<GADGMSGHandler>& handler, const std::string& url) {
        run([&] { handler->handleNotification(GADNotification::initWithNotificationURL(NSURL::URLWithString(url)), adView); });
    }
};

TEST_F(HandlerTest, OneFiniteGrantPerPageLoad) {
    auto rewards = std::make_shared<RecordingRewards>();
    std::shared_ptr<GADRewardBasedVideoAdGMSGHandler> handler;
    run([&] {
        adView->setRewardBasedVideoAdGMSGHandlerDelegate(rewards);
        handler = std::make_shared<GADRewardBasedVideoAdGMSGHandler>();
    });
    load("<html><body></body></html>");
    for (const char* amount : {"inf", "NaN", "1e999", "0x10", "", "abc"}) {
        send(handler, std::string("gmsg://x/reward?action=grant&type=coins&amount=") + amount);
    }
    send(handler, "gmsg://x/reward?action=video_start");
    send(handler, "gmsg://x/reward?action=grant&type=coins&amount=2.50");
    send(handler, "gmsg://x/reward?action=grant&type=coins&amount=2.50");
    send(handler, "gmsg://x/reward?action=other");
    EXPECT_EQ(rewards->calls, (std::vector<std::string>{"start", "grant coins 2.50"}));
    load("<html><body></body></html>");
    send(handler, "gmsg://x/reward?action=grant&type=coins&amount=-1");
    EXPECT_EQ(rewards->calls.back(), "grant coins -1");
}

TEST_F(HandlerTest, DefaultActions) {
    std::vector<std::string> touches;
    std::shared_ptr<GADDefaultGMSGHandler> handler;
    run([&] {
        handler = std::make_shared<GADDefaultGMSGHandler>();
        GADOpaqueSignals().recordTouch = [&](long x, long y, long d) {
            touches.push_back(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(d));
        };
    });
    load(kRecordingPage);
    // No person touching: a page's touch report is not believed.
    send(handler, "gmsg://x/touch?tx=5");
    idle();
    EXPECT_TRUE(touches.empty());
    run([&] { adView->touchMeasured(); });
    send(handler, "gmsg://x/touch?tx=5");
    send(handler, "gmsg://x/canOpenURLs?urls=http%3A%2F%2Fa.test%2F,nope%3A%2F%2Fx");
    idle();
    EXPECT_EQ(touches, (std::vector<std::string>{"5 -1 -1"}));
    auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].rfind("openableURLs {", 0), 0u);
    EXPECT_NE(got[0].find("\"http://a.test/\":true"), std::string::npos);
    EXPECT_NE(got[0].find("\"nope://x\":false"), std::string::npos);
}

TEST_F(HandlerTest, AppEventsWaitForAPlacementAndAdAppMessagesForAController) {
    struct Events : GADSlotDelegate {
        std::vector<std::string> got;
        bool slotDidReceiveAppEventWithInfo(const std::shared_ptr<GADSlot>&, const std::string& name,
                                            const std::optional<std::string>& info) override {
            got.push_back(name + " " + info.value_or("nil"));
            return true;
        }
    };
    auto events = std::make_shared<Events>();
    std::shared_ptr<RecordingSlot> slot;
    std::shared_ptr<GADBannerAdViewDelegate> banner;
    std::shared_ptr<NSObject> placement = std::make_shared<NSObject>();
    std::shared_ptr<GADAdAppViewController> controller;
    run([&] {
        slot = std::make_shared<RecordingSlot>();
        slot->setSlotDelegate(events);
        banner = GADBannerAdViewDelegate::initWithSlot(slot);
        adView->setDelegate(banner);
    });
    load("<html><body><script>['appEvent?name=a&info=1', 'appEvent?info=2', 'customClose?custom_close=1', 'appEvent?name=b']"
         ".forEach(function(q){ var f = document.createElement('iframe'); f.src = 'gmsg://x/' + q;"
         "document.body.appendChild(f); });</script></body></html>");
    EXPECT_TRUE(events->got.empty());
    run([&] {
        slot->setPlacement(placement);
        controller = std::make_shared<GADAdAppViewController>();
        adView->setViewController(controller);
        adView->didMoveToPlacement(placement);
    });
    idle();
    EXPECT_EQ(events->got, (std::vector<std::string>{"a 1", "b nil"}));
    EXPECT_TRUE(controller->useCustomClose());
    run([&] {
        adView->setDelegate(nullptr);
        banner.reset();
    });
}

TEST_F(HandlerTest, PrecacheCopiesWebResourcesOnlyIntoItsOwnFolderAndWithinItsCap) {
    LoopbackServer server(host.sim);
    LoopbackResponse file;
    file.body = "hello";
    file.headers = {{"Content-Disposition", "attachment; filename=\"../../escape.js\""}};
    server.route("/file", file);
    LoopbackResponse huge;
    huge.generatedLength = (100ull << 20) + 1;
    server.route("/huge", huge);

    std::shared_ptr<GADPrecacheGMSGHandler> handler;
    std::string temporary;
    run([&] {
        handler = std::make_shared<GADPrecacheGMSGHandler>();
        temporary = GADDevice::sharedInstance()->temporaryPathWithCreation(true);
    });
    load(kRecordingPage);
    auto waitFor = [&](const std::string& event) {
        return host.sim.runUntil([&] {
            for (auto& line : received()) if (line.find(event) != std::string::npos) return true;
            return false;
        }, 30);
    };

    // Local files are not copied: the source stays unset.
    send(handler, "gmsg://x/precache?src=file%3A%2F%2F%2Fetc%2Fpasswd");
    send(handler, "gmsg://x/precache?abort=1");
    idle();
    auto got = received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("\"bytesLoaded\":0"), std::string::npos);
    EXPECT_NE(got[0].find("\"event\":\"precacheCanceled\""), std::string::npos);
    EXPECT_NE(got[0].find("\"src\":\"\""), std::string::npos);

    send(handler, "gmsg://x/precache?src=" + server.url("/file"));
    ASSERT_TRUE(waitFor("precacheComplete"));
    std::string cached = handler->cachedURL()->path();
    EXPECT_EQ(cached.rfind(temporary + "/", 0), 0u);
    EXPECT_EQ(cached.substr(cached.size() - 10), "/escape.js");
    run([&] { EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(cached)); });
    EXPECT_NE(received().back().find("\"bytesLoaded\":5"), std::string::npos);

    // Over the cap: cancelled and removed.
    run([&] {
        handler->lastBytesAfterCleanUp();
        EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(cached));
    });
    send(handler, "gmsg://x/precache?src=" + server.url("/huge"));
    ASSERT_TRUE(waitFor("precacheCanceled\",\"src\":\"" + server.url("/huge")));
    run([&] {
        EXPECT_FALSE(handler->hasStartedPreloading());
        EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(handler->cachedURL()->path()));
    });
    run([&] { handler.reset(); });
}

TEST(WebViewCache, CapacityComesFromTheSettingAndOnlyBlankPagesAreKept) {
    for (const auto& c : std::vector<std::pair<Value, std::uint32_t>>{
             {Value(10), 0}, {Value(9), 9}, {Value(-1), 0}, {Value("3"), 3}, {Value(), 0}}) {
        // Plain names: a closure may not capture a structured binding with every compiler.
        const Value& stored = c.first;
        const std::uint32_t capacity = c.second;
        HostDevice host{DeviceFacts{}};
        host.device.run([&] {
            NSUserDefaults::standardUserDefaults()->setObject(stored, "/vozodo/ads/web_view_cache_max_capacity");
            EXPECT_EQ(GADAdView::webViewCache()->maxCapacity(), capacity) << stored.description();
        });
    }
    HostDevice host{DeviceFacts{}};
    std::shared_ptr<UIWebView> first;
    host.device.run([&] {
        NSUserDefaults::standardUserDefaults()->setObject(Value(2), "/vozodo/ads/web_view_cache_max_capacity");
        auto adView = GADAdView::create(CGRectMake(0, 0, 320, 50));
        adView->loadHTMLStringBaseURL("<html><body><p>old ad</p></body></html>", nullptr);
        first = adView->webView();
    });
    host.sim.runUntilIdle();
    host.device.run([&] { first.reset(); });  // the ad view goes; its web view is offered
    host.sim.runUntilIdle();
    host.device.run([&] {
        auto reused = GADAdView::cachedWebView();
        ASSERT_TRUE(reused);
        EXPECT_EQ(reused->stringByEvaluatingJavaScriptFromString("document.body.innerHTML"), "");
        EXPECT_EQ(reused->request()->URL()->absoluteString(), "about:blank");
    });
}

}  // namespace
