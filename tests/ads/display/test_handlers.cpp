#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ads/display/GADAdViewActiveViewReporter.h"
#include "ads/display/GADAdAppViewController.h"
#include "ads/display/GADGMSGHandlers.h"
#include "ads/loading/GADOpaqueSignals.h"
#include "ads/measurement/GADCSI.h"
#include "ads/foundation/GADDevice.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/LoopbackServer.h"
#include "tests/ads/display/AdViewFixture.h"

using namespace adstest;

namespace {

// Turns each delegate call into one line of text, so a test can compare both the calls and their
// order with a plain list. Both methods answer true.
class RecordingRewards : public GADRewardBasedVideoAdGMSGHandlerDelegate {
public:
    std::vector<std::string> calls;
    bool rewardBasedVideoAdGMSGHandlerDidReceiveStartVideoNotification(GADRewardBasedVideoAdGMSGHandler&) override {
        calls.push_back("start");
        return true;
    }
    bool rewardBasedVideoAdGMSGHandlerDidReceiveRewardNotificationWithRewardItem(
        GADRewardBasedVideoAdGMSGHandler&, const std::shared_ptr<GADAdReward>& reward) override {
        // The amount is written through stringValue(), so the message's "2.50" is logged as "grant
        // coins 2.5", without the trailing zero.
        calls.push_back("grant " + reward->type() + " " + reward->amount()->stringValue());
        return true;
    }
};

// Adds a way to hand a message straight to a handler. No page has to send it, so a test controls
// the exact URL and the moment it arrives.
class HandlerTest : public AdViewTest {
protected:
    // Wraps the URL in a notification and calls the handler inside run(), with the fixture's ad
    // view as the sender. The call itself is done when send() returns, but work the handler puts
    // off still needs idle() or a longer run.
    void send(const std::shared_ptr<GADGMSGHandler>& handler, const std::string& url) {
        run([&] { handler->handleNotification(GADNotification::initWithNotificationURL(NSURL::URLWithString(url)), adView); });
    }
};

// Sends amounts that must be refused, then one good grant twice, and expects a single grant until
// another page is loaded. The refused messages come first, which also shows that a refusal does
// not use up the page's grant.
TEST_F(HandlerTest, OneFiniteGrantPerPageLoad) {
    auto rewards = std::make_shared<RecordingRewards>();
    std::shared_ptr<GADRewardBasedVideoAdGMSGHandler> handler;
    run([&] {
        // The delegate is set on the ad view and not on the handler, so the handler has to find it
        // through the ad view passed along with each message.
        adView->setRewardBasedVideoAdGMSGHandlerDelegate(rewards);
        handler = std::make_shared<GADRewardBasedVideoAdGMSGHandler>();
    });
    load("<html><body></body></html>");
    // Past an exact decimal's range or digits, though finite as a double.
    for (const char* amount : {"inf", "NaN", "1e999", "1e200", "1234567890123456789012345678901234567890", "0x10", "",
                               "abc"}) {
        send(handler, std::string("gmsg://x/reward?action=grant&type=coins&amount=") + amount);
    }
    // A grant needs its type as much as its amount.
    send(handler, "gmsg://x/reward?action=grant&amount=3");
    // Five messages follow the bad amounts, counting the one without a type, and two leave a
    // trace: the start and the first complete grant. The repeated grant and the unknown action add
    // nothing to the list.
    send(handler, "gmsg://x/reward?action=video_start");
    send(handler, "gmsg://x/reward?action=grant&type=coins&amount=2.50");
    send(handler, "gmsg://x/reward?action=grant&type=coins&amount=2.50");
    send(handler, "gmsg://x/reward?action=other");
    EXPECT_EQ(rewards->calls, (std::vector<std::string>{"start", "grant coins 2.5"}));
    // A new page load allows one more grant, to the same handler. The amount -1 is finite and
    // exact, so it passes: the checks above are about form and range, not sign.
    load("<html><body></body></html>");
    send(handler, "gmsg://x/reward?action=grant&type=coins&amount=-1");
    EXPECT_EQ(rewards->calls.back(), "grant coins -1");
}

// Covers two actions of the default handler: a touch report, which counts only after a measured
// touch, and a query about which URLs can be opened, answered by a message to the page.
TEST_F(HandlerTest, DefaultActions) {
    std::vector<std::string> touches;
    std::shared_ptr<GADDefaultGMSGHandler> handler;
    run([&] {
        handler = std::make_shared<GADDefaultGMSGHandler>();
        // Replaces the hook that receives touches with one that writes "x y d" into a local list,
        // so the defaults used for absent parameters become visible.
        GADOpaqueSignals().recordTouch = [&](long x, long y, long d) {
            touches.push_back(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(d));
        };
    });
    load(kRecordingPage);
    // No person touching: a page's touch report is not believed.
    send(handler, "gmsg://x/touch?tx=5");
    idle();
    EXPECT_TRUE(touches.empty());
    // Marks a touch as measured on the ad view. The same message that was ignored above is then
    // accepted, so this call is the only difference between the two sends.
    run([&] { adView->touchMeasured(); });
    send(handler, "gmsg://x/touch?tx=5");
    send(handler, "gmsg://x/canOpenURLs?urls=http%3A%2F%2Fa.test%2F,nope%3A%2F%2Fx");
    idle();
    // Only tx was given; the other two values arrive as -1. A list of one entry also proves that
    // the earlier, refused report was not kept and delivered later.
    EXPECT_EQ(touches, (std::vector<std::string>{"5 -1 -1"}));
    auto got = received();
    ASSERT_EQ(got.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest is
    // searched by parts, which leaves the order of the JSON keys open.
    EXPECT_EQ(got[0].rfind("openableURLs {", 0), 0u);
    EXPECT_NE(got[0].find("\"http://a.test/\":true"), std::string::npos);
    EXPECT_NE(got[0].find("\"nope://x\":false"), std::string::npos);
}

// Messages sent by a page before its slot has a placement, or its ad view a controller, must be
// held and delivered later, not lost.
TEST_F(HandlerTest, AppEventsWaitForAPlacementAndAdAppMessagesForAController) {
    struct Events : GADSlotDelegate {
        std::vector<std::string> got;
        bool slotDidReceiveAppEventWithInfo(const std::shared_ptr<GADSlot>&, const std::string& name,
                                            const std::optional<std::string>& info) override {
            // Writes an absent info as "nil", so it can be told apart from an empty one.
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
    // Here the page itself sends the messages, one iframe per URL, while neither placement nor
    // controller is set. The second event has no name, and the customClose message sits between
    // events to show that both kinds are held.
    load("<html><body><script>['appEvent?name=a&info=1', 'appEvent?info=2', 'customClose?custom_close=1', 'appEvent?name=b']"
         ".forEach(function(q){ var f = document.createElement('iframe'); f.src = 'gmsg://x/' + q;"
         "document.body.appendChild(f); });</script></body></html>");
    EXPECT_TRUE(events->got.empty());
    run([&] {
        // Slot and ad view are told of the same placement object, and the controller is in place
        // before didMoveToPlacement(). The held messages are looked for only after the idle() that
        // follows.
        slot->setPlacement(placement);
        controller = std::make_shared<GADAdAppViewController>();
        adView->setViewController(controller);
        adView->didMoveToPlacement(placement);
    });
    idle();
    // The page's order is kept, the event without a name is gone, and "b", sent without info,
    // arrives with none.
    EXPECT_EQ(events->got, (std::vector<std::string>{"a 1", "b nil"}));
    EXPECT_TRUE(controller->useCustomClose());
    run([&] {
        adView->setDelegate(nullptr);
        banner.reset();
    });
}

// Follows a precache through its three outcomes: refused source, finished copy, and a copy
// cancelled for its size. One handler is used throughout, so each stage starts from what the last
// one left.
TEST_F(HandlerTest, PrecacheCopiesWebResourcesOnlyIntoItsOwnFolderAndWithinItsCap) {
    LoopbackServer server(host.sim);
    LoopbackResponse file;
    // Five bytes, the figure expected in the completion report. The file name offered by the
    // server climbs two folders up, to check that only its last part is used.
    file.body = "hello";
    file.headers = {{"Content-Disposition", "attachment; filename=\"../../escape.js\""}};
    server.route("/file", file);
    LoopbackResponse huge;
    // 100 << 20 is 104857600 bytes, or 100 MiB; adding one makes 104857601, the smallest body over
    // that size.
    huge.generatedLength = (100ull << 20) + 1;
    server.route("/huge", huge);

    std::shared_ptr<GADPrecacheGMSGHandler> handler;
    std::string temporary;
    run([&] {
        handler = std::make_shared<GADPrecacheGMSGHandler>();
        temporary = GADDevice::sharedInstance()->temporaryPathWithCreation(true);
    });
    load(kRecordingPage);
    // Runs the simulator until some message received by the page contains the text, giving up at
    // the limit of 30. It searches all messages so far, so the text must not match one left from
    // an earlier stage.
    auto waitFor = [&](const std::string& event) {
        return host.sim.runUntil([&] {
            for (auto& line : received()) if (line.find(event) != std::string::npos) return true;
            return false;
        }, 30);
    };

    // Local files are not copied: the source stays unset.
    send(handler, "gmsg://x/precache?src=file%3A%2F%2F%2Fetc%2Fpasswd");
    // Aborting with no source set still reports a cancellation, with no bytes and an empty src.
    // That empty src is the proof that the file URL was not taken.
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
    // The added "/" matters: without it, a neighbouring folder whose name merely begins with the
    // temporary folder's name would pass as well.
    EXPECT_EQ(cached.rfind(temporary + "/", 0), 0u);
    // "/escape.js" is ten characters long. Including the slash shows that the whole last path
    // component is the bare file name, with no "../" folded into it.
    EXPECT_EQ(cached.substr(cached.size() - 10), "/escape.js");
    run([&] { EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath(cached)); });
    EXPECT_NE(received().back().find("\"bytesLoaded\":5"), std::string::npos);

    // Over the cap: cancelled and removed.
    run([&] {
        // Cleaning up deletes the finished copy. Doing so before the next download means the file
        // check at the end cannot be confused by the first file.
        handler->lastBytesAfterCleanUp();
        EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(cached));
    });
    send(handler, "gmsg://x/precache?src=" + server.url("/huge"));
    // The source is part of the text because the abort above already produced a precacheCanceled
    // message, with an empty src. The event name alone would match that one at once.
    ASSERT_TRUE(waitFor("precacheCanceled\",\"src\":\"" + server.url("/huge")));
    run([&] {
        EXPECT_FALSE(handler->hasStartedPreloading());
        EXPECT_FALSE(NSFileManager::defaultManager()->fileExistsAtPath(handler->cachedURL()->path()));
    });
    run([&] { handler.reset(); });
}

// The slot side of active view and the SDK-core page's side, both writing into one log.
class ActiveViewEars : public GADAdViewActiveViewMonitoring, public GADActiveViewGMSGHandlerDelegate {
public:
    // Shared by both interfaces, so the order between the two sides can be checked too. The test
    // clears it before each message.
    std::vector<std::string> log;
    // The answer given when monitoring starts; false refuses the creative.
    bool allowCreative = true;
    bool activeViewMonitoringStarted() override {
        log.push_back("started");
        return allowCreative;
    }
    void activeViewMonitoringDidStop() override { log.push_back("stopped"); }
    // Not logged, so the expected lists hold only starts, stops and messages that name a unit.
    void activeViewVisibilityChanged(bool) override {}
    void activeViewGMSGHandlerDidReceiveVisibilityNotificationForActiveViewID(GADActiveViewGMSGHandler&, bool visible,
                                                                              std::uint32_t id) override {
        log.push_back((visible ? "visible " : "hidden ") + std::to_string(id));
    }
    void activeViewGMSGHandlerDidReceiveUntrackNotificationForActiveViewID(GADActiveViewGMSGHandler&,
                                                                           std::uint32_t id) override {
        log.push_back("untrack " + std::to_string(id));
    }
};

// An untrack message has two possible receivers. While the creative measures, it stops the
// creative; otherwise it goes to the unit whose number it carries, and without a number it does
// nothing.
TEST_F(HandlerTest, ActiveViewMessagesReachTheReporterOrTheUnitsByID) {
    auto ears = std::make_shared<ActiveViewEars>();
    std::shared_ptr<GADActiveViewGMSGHandler> handler;
    run([&] {
        handler = std::make_shared<GADActiveViewGMSGHandler>();
        handler->setDelegate(ears);
        adView->activeViewReporter()->setObserver(ears);
    });
    struct Case {
        const char* message;
        std::vector<std::string> heard;
    };
    // The cases share one ad view and must run in this order: the second starts the creative's
    // measuring and the third ends it, which is why the same message is heard differently in the
    // first and third. Further down, only "1" reads as visible, the key's case matters, and
    // numbers must fit 32 bits: 4294967295 passes, while 4294967297 is 2^32 + 1 and is dropped.
    const Case cases[] = {
        {"untrackActiveViewUnit?hashCode=3", {"untrack 3"}},  // the creative does not measure: the unit's
        {"trackActiveViewUnit", {"started"}},
        {"untrackActiveViewUnit?hashCode=3", {"stopped"}},  // the creative's own, whatever it names
        {"untrackActiveViewUnit", {}},
        {"visibilityChanged?hashCode=7&isVisible=1", {"visible 7"}},
        {"visibilityChanged?hashCode=7&isVisible=true", {"hidden 7"}},
        {"visibilityChanged?hashCode=7", {}},
        {"visibilityChanged?isVisible=1", {}},
        {"visibilityChanged?HashCode=7&isVisible=1", {}},
        {"visibilityChanged?hashCode=4294967295&isVisible=1", {"visible 4294967295"}},
        {"visibilityChanged?hashCode=4294967297&isVisible=1", {}},  // would wrap onto unit 1
        {"untrackActiveViewUnit?hashCode=-1", {}},
    };
    for (const Case& c : cases) {
        ears->log.clear();
        send(handler, std::string("gmsg://x/") + c.message);
        EXPECT_EQ(ears->log, c.heard) << c.message;
    }

    // A creative refused stays off, so its untrack names a unit again.
    ears->allowCreative = false;
    ears->log.clear();
    send(handler, "gmsg://x/trackActiveViewUnit");
    send(handler, "gmsg://x/untrackActiveViewUnit?hashCode=3");
    // "started" is logged although the creative was refused, because the delegate writes its line
    // before answering false.
    EXPECT_EQ(ears->log, (std::vector<std::string>{"started", "untrack 3"}));

    // An ad view that goes while its creative measures ends that measuring, on a later turn.
    ears->allowCreative = true;
    send(handler, "gmsg://x/trackActiveViewUnit");
    ears->log.clear();
    run([&] {
        adView->removeFromSuperview();
        // Leaving the superview and resetting the fixture's pointer must drop the last owners. The
        // weak pointer proves that the ad view is really gone before the log is read, so the stop
        // cannot come from a living view.
        std::weak_ptr<GADAdView> gone = adView;
        adView.reset();
        ASSERT_TRUE(gone.expired());
    });
    EXPECT_TRUE(ears->log.empty());
    idle();
    EXPECT_EQ(ears->log, (std::vector<std::string>{"stopped"}));
}

// Sends page timings, experiments and extras to the instrument handler, then reads back both the
// raw timestamps and the intervals made from them.
TEST_F(HandlerTest, InstrumentTicksExperimentsAndExtrasOfAPage) {
    std::shared_ptr<GADCSIGMSGHandler> handler;
    run([&] {
        // The reporting setting is stored before the shared recorder is first used in this test,
        // and the assertion stops the test here if reporting is still off.
        NSUserDefaults::standardUserDefaults()->setObject(Value(1), "/vozodo/ads/csi_reporting_probability");
        ASSERT_TRUE(GADCSI::sharedInstance()->configuration()->reportingEnabled());
        // The starting point for ticks that name no start_label: label "a" at 1500 is timed as
        // 1500 - 1000 = 500.
        GADCSI::sharedInstance()->setTimestampForLabel(1000, "native:view_load");
        handler = std::make_shared<GADCSIGMSGHandler>();
    });
    for (const char* query : {
             "action=tick&label=a&timestamp=1500",                   // from the page's view load
             "action=tick&label=early&timestamp=900",                // before it: stored, not timed
             "action=tick&label=c&start_label=a&timestamp=2000",     // from another label
             "action=tick&label=d&start_label=none&timestamp=3000",  // from a label never stored
             "action=tick&timestamp=4000", "action=tick&label=zero&timestamp=0", "action=tick&label=text&timestamp=abc",
             "action=tick&label=low&timestamp=-9000000000000000000",
             "action=tick&label=high&start_label=low&timestamp=9000000000000000000",  // apart by more than 63 bits
             "action=experiment&value=e1", "action=experiment", "action=extra&name=k&value=v", "action=extra&name=lone",
             "action=other&label=x&timestamp=5", "label=y&timestamp=5"}) {
        send(handler, std::string("gmsg://x/instrument?") + query);
    }
    idle();
    run([&] {
        auto csi = GADCSI::sharedInstance();
        EXPECT_EQ(csi->timestampForLabel("early"), 900);
        EXPECT_EQ(csi->timestampForLabel("d"), 3000);
        // 0 is what a label without a timestamp reads as. The labels sent with 0, with text, with
        // another action or with no action all end up there.
        for (const char* none : {"zero", "text", "x", "y"}) EXPECT_EQ(csi->timestampForLabel(none), 0) << none;
        auto recorder = csi->timeRecorderForAction("make_wv");
        std::map<std::string, std::pair<double, double>> timed;
        for (const auto& [name, v] : recorder->completedVariables()) timed[name] = {v->start(), v->length()};
        // Each entry is {start, length}. "c" starts at a's 1500 and lasts 2000 - 1500 = 500.
        // "high" runs from -9e18 to 9e18, a length of 1.8e19 that a signed 64-bit integer cannot
        // hold (its limit is about 9.2e18), so the subtraction has to be done in doubles. "early",
        // "low" and "d" are stored but make no interval.
        EXPECT_EQ(timed, (std::map<std::string, std::pair<double, double>>{
                             {"a", {1000, 500}}, {"c", {1500, 500}}, {"high", {-9e18, 1.8e19}}}));
        auto experiments = recorder->experimentIDs();
        // Counts one value and leaves the rest of the list open, since it may hold experiments
        // that did not come from this page.
        EXPECT_EQ(std::count(experiments.begin(), experiments.end(), "e1"), 1);
        auto extras = recorder->customizedParameters();
        EXPECT_EQ(extras["k"], Value("v"));
        EXPECT_EQ(extras.count("lone"), 0u);
    });
}

// First checks how a stored setting becomes a capacity, then that a reused web view comes back
// blank. The capacity is not clamped: 9 stays 9, but 10 gives 0, as do -1 and an unset value,
// while the text "3" is read as 3.
TEST(WebViewCache, CapacityComesFromTheSettingAndOnlyBlankPagesAreKept) {
    for (const auto& entry : std::vector<std::pair<Value, std::uint32_t>>{
             {Value(10), 0}, {Value(9), 9}, {Value(-1), 0}, {Value("3"), 3}, {Value(), 0}}) {
        const Value& stored = entry.first;
        std::uint32_t capacity = entry.second;
        // A new host for each value, so neither the setting nor a cache made from it carries over
        // to the next.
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
        // Holds the web view after the local ad view goes at the end of this block, so the page
        // can finish loading before the view is released below.
        first = adView->webView();
    });
    host.sim.runUntilIdle();
    host.device.run([&] { first.reset(); });  // the ad view goes; its web view is offered
    host.sim.runUntilIdle();
    host.device.run([&] {
        auto reused = GADAdView::cachedWebView();
        ASSERT_TRUE(reused);
        // The old ad's paragraph must be gone from the document, and the request must have changed
        // as well: an emptied page still at its old address would fail the next check.
        EXPECT_EQ(reused->stringByEvaluatingJavaScriptFromString("document.body.innerHTML"), "");
        EXPECT_EQ(reused->request()->URL()->absoluteString(), "about:blank");
    });
}

}  // namespace
