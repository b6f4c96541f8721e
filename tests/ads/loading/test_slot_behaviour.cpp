/*
 * Drives a whole ad slot against a simulated device and a loopback ad server, and checks how it
 * loads, refreshes, resizes, counts and gives up. A test usually sets the server's answer, starts
 * a load, moves simulated time on, and then reads the owner's transcript, the slot's state and the
 * number of ad fetches. Slot calls go through the host's run, while the clock is advanced outside
 * it. Time is simulated, so intervals of 30 seconds can be checked to a fraction of a second.
 * Order matters within a test, because the slot, its statistics and its refresh timer carry over
 * from one load to the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/display/GADMRAIDEventHandling.h"
#include "ads/display/GADMRAIDInterceptor.h"
#include "ads/foundation/GADApplication.h"
#include "ads/loading/GADOpaqueSignals.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/NSValue.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "support/SlotHost.h"

namespace {

using Kind = AdServer::PageAnswer::Kind;
using Strings = std::vector<std::string>;

// Counts the lines that contain the text anywhere; a line holding it twice still counts once.
long count(const Strings& lines, const std::string& text) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// --- Refresh ---

TEST(SlotRefresh, AnOwnerThatNeverAnswersKeepsTheAdAndTheTimerGoing) {
    SlotHost host;
    host.serve(adWith({{"X-Zize-Refresh-Rate", "30"}}));
    ASSERT_TRUE(host.loadAndSettle());
    // 95 seconds cover three intervals of 30, so the refresh has come due more than once. With no
    // answer from the owner, nothing is fetched again, but the timer must still be running for a
    // later answer to matter.
    host.sim.advance(95);
    EXPECT_EQ(host.adFetches(), 1u);
    host.run([&] {
        ASSERT_TRUE(host.slot->reloadTimer());
        EXPECT_TRUE(host.slot->reloadTimer()->isValid());
    });
}

TEST(SlotRefresh, ARefreshThatMeetsARunningLoadTriesAgainLater) {
    SlotHost host;
    host.serve(adWith({{"X-Zize-Refresh-Rate", "30"}}));
    ASSERT_TRUE(host.loadAndSettle());
    // A load of the owner's own waits on a silent page when the refresh comes.
    host.answer(Kind::Silence);
    host.sim.advance(3601);  // a fresh page carries the new answer table
    host.owner->shouldReload = true;
    // Dropping the first load's entries leaves just the overlap between the owner's load and the
    // refresh to compare.
    host.owner->transcript.clear();
    host.load();
    // Thirty seconds span one refresh interval. The owner is asked once, but no second "will load"
    // follows, because the silent load still holds the slot in state 2.
    host.sim.advance(30);
    EXPECT_EQ(host.state(), 2);
    EXPECT_EQ(host.owner->transcript, (Strings{"will load", "should reload"}));
    host.run([&] {
        ASSERT_TRUE(host.slot->reloadTimer());
        EXPECT_TRUE(host.slot->reloadTimer()->isValid());
    });
    // The silent load gives up at its time limit, its pending actions (the
    // refresh too) cancelled: re-arming is then the owner's call.
    ASSERT_TRUE(host.settle(31));
    EXPECT_EQ(host.owner->transcript.back(), "failed 5");
    host.run([&] { EXPECT_FALSE(host.slot->reloadTimer()); });
}

// A full-screen presentation the slot is told of (by the object that shows
// it; a network's comes without one) holds the refresh until the last one
// goes, whoever asks for the timer meanwhile; the dismissal arms it.
TEST(SlotRefresh, NothingRefreshesUnderAFullScreenUntilTheLastOneGoes) {
    // The screens are owned by the test and live through all the steps of a case, so that a step
    // can let one go on purpose.
    struct Screens {
        std::shared_ptr<NSObject> first = std::make_shared<NSObject>();
        std::shared_ptr<NSObject> second = std::make_shared<NSObject>();
    };
    using Step = std::function<void(SlotHost&, Screens&)>;
    // A notification naming one of the screens, or none.
    const auto tell = [](std::string name, std::shared_ptr<NSObject> Screens::*which = nullptr) -> Step {
        return [name = std::move(name), which](SlotHost& host, Screens& s) {
            // The member pointer lets a row of the table name a screen before any exists; it is
            // looked up in the case's own pair when the step runs. Without one, the notification
            // carries no object.
            const std::shared_ptr<NSObject> screen = which ? s.*which : nullptr;
            host.run([&] { NSNotificationCenter::defaultCenter().postNotificationName(name, screen); });
        };
    };
    const std::string& present = kAdModalViewControllerWillPresentFullScreen;
    const std::string& dismiss = kAdModalViewControllerDidDismissFullScreen;
    // Leaving and coming back matter because returning to the foreground arms the timer by itself,
    // as the last row shows; under a live screen it must not.
    const Step leave = tell(UIApplicationWillResignActiveNotification);
    const Step comeBack = tell(UIApplicationDidBecomeActiveNotification);
    const Step ownersLoad = [](SlotHost& host, Screens&) { ASSERT_TRUE(host.loadAndSettle()); };
    struct Case {
        const char* name;
        std::vector<Step> up;    // then 90 s pass with no refresh
        std::vector<Step> down;  // then the refresh comes 30 s later
        std::size_t ownFetches;  // fetches of the owner's own loads meanwhile
    };
    // The rows show that screens are tracked by identity, not counted by notices: two different
    // screens need two dismissals, while one screen announced twice needs just one. In the last
    // row the screen object is destroyed without a dismissal, and returning to the application is
    // then enough to start the refresh again.
    const std::vector<Case> cases{
        {"a second screen outlasts the first",
         {tell(present, &Screens::first), tell(present, &Screens::second), tell(dismiss, &Screens::first)},
         {tell(dismiss, &Screens::second)},
         0},
        {"the application comes back under the screen",
         {tell(present, &Screens::first), leave, comeBack},
         {tell(dismiss, &Screens::first)},
         0},
        {"a load of the owner's ends under the screen",
         {tell(present, &Screens::first), ownersLoad},
         {tell(dismiss, &Screens::first)},
         1},
        {"a screen told without an object", {tell(present)}, {tell(dismiss)}, 0},
        {"one screen told twice goes with its one dismissal",
         {tell(present, &Screens::first), tell(present, &Screens::first)},
         {tell(dismiss, &Screens::first)},
         0},
        {"a screen gone without its dismissal holds nothing up",
         {tell(present, &Screens::first)},
         {[](SlotHost& host, Screens& s) { host.run([&] { s.first.reset(); }); }, leave, comeBack},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlotHost host;
        host.serve(adWith({{"X-Zize-Refresh-Rate", "30"}}));
        host.owner->shouldReload = true;
        ASSERT_TRUE(host.loadAndSettle());
        Screens screens;
        for (const auto& step : c.up) step(host, screens);
        // Three refresh intervals pass under the screen. With an owner that agrees to reload, a
        // timer that was still armed would show up as an extra fetch.
        host.sim.advance(90);
        EXPECT_EQ(host.adFetches(), 1 + c.ownFetches);
        host.run([&] { EXPECT_FALSE(host.slot->reloadTimer()); });
        for (const auto& step : c.down) step(host, screens);
        // Brackets the moment of the refresh: nothing at 29.9 seconds after the last step, and one
        // more fetch by 30.1. The interval therefore starts afresh at that step and doesn't make
        // up for the time spent waiting.
        host.sim.advance(29.9);
        EXPECT_EQ(host.adFetches(), 1 + c.ownFetches);
        ASSERT_TRUE(host.settle(0.2));
        EXPECT_EQ(host.adFetches(), 2 + c.ownFetches);
    }
}

TEST(SlotRefresh, TheRefreshIntervalFollowsTheLastAnswer) {
    SlotHost host;
    host.run([&] {
        // The interval is 60 seconds until something sets it. Values under one second turn into 0,
        // meaning no refresh, and exactly 1.0 is kept.
        EXPECT_EQ(host.slot->reloadInterval(), 60.0);
        host.slot->setReloadInterval(0.5);
        EXPECT_EQ(host.slot->reloadInterval(), 0.0);
        host.slot->setReloadInterval(1.0);
        EXPECT_EQ(host.slot->reloadInterval(), 1.0);
    });
    struct Step {
        LoopbackResponse response;
        double interval;
    };
    using Reset = LoopbackResponse::Reset;
    // Builds an answer with status 500 that still carries a refresh rate, so the only difference
    // between the failures is where the connection breaks.
    auto failing = [](Reset reset, const char* rate) {
        LoopbackResponse r = adWith({{"X-Zize-Refresh-Rate", rate}}, "cut");
        r.status = 500;
        r.reset = reset;
        return r;
    };
    // The steps share one slot, so each expected interval depends on those before it: 45 is set,
    // survives the refused response that offered 10, drops to 0 because 0.5 is under a second,
    // then becomes 20 and finally 12. Reordering the rows changes the answers.
    const std::vector<Step> steps = {
        {adWith({{"X-Zize-Refresh-Rate", "45"}}), 45},
        // A response the library refused before any arrived keeps the interval.
        {failing(Reset::BeforeResponse, "10"), 45},
        // Any other failure takes the failed ad's own, under a second being none.
        {failing(Reset::DuringBody, "0.5"), 0},
        {adWith({{"X-Zize-Refresh-Rate", "20"}}), 20},
        {failing(Reset::DuringBody, "12"), 12},
    };
    for (const auto& step : steps) {
        host.serve(step.response);
        ASSERT_TRUE(host.loadAndSettle());
        host.run([&] { EXPECT_EQ(host.slot->reloadInterval(), step.interval); });
    }
}

TEST(SlotRefresh, ACustomRenderedAdEndsRefreshForGoodEvenWhenItIsNotRendered) {
    SlotHost host;
    host.serve(adWith({{"X-Zize-Custom-Rendering-Allowed", "1"}, {"X-Zize-Refresh-Rate", "30"}}));
    host.owner->shouldReload = true;
    // No placement yet: the ad waits for one.
    host.load();
    // The load can't end while the ad waits for a placement, so the test watches the fetch count
    // here and not the end of the load.
    host.sim.runUntil([&] { return host.adFetches() == 1; }, 10);
    host.sim.runUntilIdle();
    EXPECT_EQ(host.owner->transcript, (Strings{"will load"}));
    // Setting the placement hands over the waiting ad at once. The owner is asked to render it and
    // doesn't, so the load fails with 12 and the slot goes to state 7.
    host.run([&] { host.slot->setPlacement(host.owner); });
    EXPECT_EQ(host.owner->transcript, (Strings{"will load", "render custom ad", "failed 12"}));
    EXPECT_EQ(host.state(), 7);
    host.run([&] {
        EXPECT_FALSE(host.slot->reloadable());
        EXPECT_FALSE(host.slot->ad());
    });
    // Four intervals of the 30 seconds the server asked for, with an owner willing to reload:
    // still the one fetch, since the slot is no longer reloadable.
    host.sim.advance(120);
    EXPECT_EQ(host.adFetches(), 1u);

    // An owner that renders it takes the ad; its own error is passed on when it cannot.
    SlotHost rendering;
    rendering.serve(adWith({{"X-Zize-Custom-Rendering-Allowed", "1"}}));
    rendering.run([&] { rendering.slot->setPlacement(rendering.owner); });
    // A refusal with an error of the owner's own: the code it hears back must be 77, not the 12
    // used when it gives none.
    rendering.owner->rendersCustomAd = false;
    rendering.owner->customRenderError = NSError::make("host", 77);
    ASSERT_TRUE(rendering.loadAndSettle());
    EXPECT_EQ(rendering.owner->lastError->code, 77);
    rendering.owner->rendersCustomAd = true;
    // A custom rendered ad clears the reloadable flag, as shown above, so it is set again before
    // the second load.
    rendering.run([&] { rendering.slot->setReloadable(true); });
    rendering.load();
    rendering.sim.runUntil([&] { return rendering.adFetches() == 2; }, 10);
    rendering.sim.runUntilIdle();
    rendering.run([&] { EXPECT_TRUE(rendering.slot->ad()); });
    // Still the one failure from the first load; the accepted ad adds none.
    EXPECT_EQ(rendering.owner->failed, 1);
}

// --- Sizes and types ---

TEST(SlotSizes, TheServersSizeAppliesOnlyWhenTheOwnerListsIt) {
    struct Case {
        const char* name;
        std::optional<Array> valid;
        Strings resize;  // what the owner hears after the view
    };
    // Sizes travel to the slot as boxed values, so the owner's list is built from boxes and not
    // from plain sizes.
    const Value medium(GADAdSizeBoxValue(kGADAdSizeMediumRectangle));
    const Value banner(GADAdSizeBoxValue(kGADAdSizeBanner));
    const std::vector<Case> cases = {
        {"listed", Array{banner, medium}, {"will resize 300x250", "set size 300x250"}},
        {"not listed", Array{banner}, {}},
        {"no list", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlotHost host;
        host.serve(adWith({{"X-Zize-Ad-Size", "300x250"}}));
        host.owner->validSizes = c.valid;
        // The bounds the owner answers with match the server's size, so the resize can go through
        // when the size is listed.
        host.owner->boundsAnswer = CGRectMake(0, 0, 300, 250);
        ASSERT_TRUE(host.loadAndSettle());
        auto& t = host.owner->transcript;
        auto view = std::find(t.begin(), t.end(), "view");
        ASSERT_NE(view, t.end());
        // Takes what lies between "view" and "finished", which is where a resize is announced:
        // first "will resize", then "set size". An owner that didn't list the size must hear
        // nothing there.
        Strings after(view + 1, std::find(view, t.end(), "finished"));
        EXPECT_EQ(after, c.resize);
        host.run([&] {
            // The pending size is back to zero after the load whether it was applied or ignored,
            // so it can't leak into the next ad.
            EXPECT_EQ(host.slot->newAdSize().width, 0);
            EXPECT_EQ(host.slot->adView()->frame().size.width, c.resize.empty() ? 320 : 300);
        });
    }
}

TEST(SlotSizes, ANewTypeReloadsOnlyWhenAskedAndOnlyWhenDifferent) {
    SlotHost host;
    host.serve(AdServer::standardAd());
    ASSERT_TRUE(host.loadAndSettle());
    host.run([&] {
        // The same type with a reload asked for changes nothing, and neither does the different
        // type without one just below. The shown ad stays visible and the state stays 6.
        host.slot->setAdTypeAndReloadRequest(GADAdType::initWithAdSize(kGADAdSizeBanner), true);
        EXPECT_FALSE(host.slot->adView()->isHidden());
        host.slot->setAdTypeAndReloadRequest(GADAdType::initWithAdSize(kGADAdSizeLargeBanner), false);
        EXPECT_EQ(host.slot->state(), 6);
    });
    host.sim.runUntilIdle();
    EXPECT_EQ(host.adFetches(), 1u);
    host.run([&] {
        // Different from the large banner set just before and with a reload asked for, so both
        // conditions hold: the old view is hidden at once, and the second fetch follows.
        host.slot->setAdTypeAndReloadRequest(GADAdType::initWithAdSize(kGADAdSizeMediumRectangle), true);
        EXPECT_TRUE(host.slot->adView()->isHidden());
    });
    ASSERT_TRUE(host.settle());
    EXPECT_EQ(host.adFetches(), 2u);
}

// --- Clicks and impressions ---

TEST(SlotClicks, TheClickURLGetsItsTicketAndSignalOnlyOnTheAdServersDomains) {
    SlotHost host;
    host.serve(AdServer::standardAd());
    ASSERT_TRUE(host.loadAndSettle());
    struct Case {
        const char* url;
        const char* result;
        const char* ticket;
    };
    // Just the third row gains a signal: ai=A1 makes the stub return sig-A1, which goes in right
    // after the ai parameter and before adurl. A different scheme, a foreign host, a missing query
    // or an empty ai leaves the URL as it was. In the last row the URL is unchanged, but the path
    // from TICKET to its end is recorded.
    const std::vector<Case> cases = {
        {"about:blank", "about:blank", nullptr},
        {"gmsg://mobileads.vozodo.com/click?ai=1", "gmsg://mobileads.vozodo.com/click?ai=1", nullptr},
        {"https://ad.vozodo.com/pagead/aclk?ai=A1&adurl=https://shop.test/",
         "https://ad.vozodo.com/pagead/aclk?ai=A1&sig-A1&adurl=https://shop.test/", nullptr},
        {"https://shop.test/pagead/aclk?ai=A1", "https://shop.test/pagead/aclk?ai=A1", nullptr},
        {"https://ad.vozodo.com/pagead/aclk", "https://ad.vozodo.com/pagead/aclk", nullptr},
        {"https://ad.vozodo.com/pagead/aclk?ai=", "https://ad.vozodo.com/pagead/aclk?ai=", nullptr},
        {"https://x.test/a/TICKET/more", "https://x.test/a/TICKET/more", "TICKET/more"},
    };
    host.run([&] {
        // The stub takes the place of the real signal source and echoes the ai value, so the
        // result shows both that it was asked and with what.
        GADOpaqueSignals().fillClickParameter = [](const std::string& ai, std::string& signal) {
            signal = "sig-" + ai;
            return 1L;
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.url);
            auto stats = host.slot->ad()->statistics();
            // All rows use the same ad, so the recorded ticket is emptied first; a value left by
            // another row would otherwise be read as this one's.
            stats->setObjectForKeyedSubscript(Value(), "pit");
            auto url = host.slot->gestureClickURLWithURL(NSURL::URLWithString(c.url));
            ASSERT_TRUE(url);
            EXPECT_EQ(url->absoluteString(), c.result);
            Value pit = stats->objectForKeyedSubscript("pit");
            EXPECT_EQ(pit.isNull() ? std::string("none") : pit.stringValue(), c.ticket ? c.ticket : "none");
        }
        // The server's own list replaces the built-in one.
        NSUserDefaults::standardUserDefaults()->setObject(Value(".shop.test"), "/vozodo/ads/as_domains");
        EXPECT_TRUE(host.slot->isVozodoAdURL(NSURL::URLWithString("https://www.shop.test/x")));
        EXPECT_FALSE(host.slot->isVozodoAdURL(NSURL::URLWithString("https://ad.vozodo.com/x")));
    });
}

TEST(SlotClicks, AClickIsCountedOnTheApplicationAndTheAd) {
    SlotHost host;
    host.serve(AdServer::standardAd());
    ASSERT_TRUE(host.loadAndSettle());
    host.run([&] {
        // Two clicks tell a counter from a flag: both the ad's pcc and the application's pclick
        // must reach 2.
        host.slot->adWasClicked();
        host.slot->adWasClicked();
        host.slot->willLeaveAppDueToClick();
        host.slot->adWillLeaveApplication();
        host.slot->adWillPresentScreen();
        host.slot->adWillDismissScreen();
        host.slot->adDidDismissScreen();
    });
    host.sim.runUntilIdle();
    host.run([&] {
        auto stats = host.slot->ad()->statistics();
        EXPECT_EQ(stats->objectForKeyedSubscript("pcc"), Value(2));
        EXPECT_EQ(stats->objectForKeyedSubscript("pclb"), Value(true));
        EXPECT_FALSE(stats->objectForKeyedSubscript("tclickcurr").isNull());
        EXPECT_EQ(GADApplication::sharedInstance()->statistics()->objectForKeyedSubscript("pclick"), Value(2));
    });
    // Compares just the last four entries, leaving out what the load itself wrote. The owner hears
    // the screen notices in the order the slot received them.
    EXPECT_EQ(Strings(host.owner->transcript.end() - 4, host.owner->transcript.end()),
              (Strings{"will leave", "will present", "will dismiss", "did dismiss"}));
}

// The page says how it found the request: offline answers are counted in the
// application statistics until an ad's content is fetched.
TEST(SlotStatistics, ThePagesRequestScenarioIsCountedUntilAnAdIsFetched) {
    struct Case {
        const char* scenario;
        const char* afterFailedFetch;  // "oar bas_on bas_off losn", "-" for absent
        const char* afterAd;
    };
    // In the offline_empty row the failed load leaves oar and losn at 1. The second load meets the
    // same scenario, so losn goes on to 2, while the fetched ad sets the first three to 0, even
    // those that were absent before. losn is not cleared by the fetch.
    const Case cases[] = {
        {"online_request", "- - - -", "0 0 0 -"},
        {"online_buffer", "- 1 - -", "0 0 0 -"},
        {"offline_empty", "1 - - 1", "0 0 0 2"},
        {"offline_buffer", "1 - 1 1", "0 0 0 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        SlotHost host;
        AdServer::PageAnswer answer;
        answer.requestScenario = c.scenario;
        host.server.setPageAnswer(host.adUnit(), answer);
        // Joins the four values in a fixed order, writing "-" for an absent key, so that a counter
        // never touched differs from one reset to 0.
        auto counts = [&] {
            std::string out;
            host.run([&] {
                auto stats = GADApplication::sharedInstance()->statistics();
                for (const char* key : {"oar", "bas_on", "bas_off", "losn"}) {
                    const Value v = stats->objectForKeyedSubscript(key);
                    out += (out.empty() ? "" : " ") + (v.isNull() ? std::string("-") : v.stringValue());
                }
            });
            return out;
        };
        LoopbackResponse dropped;
        // Cutting the connection before any response makes the load fail with no ad content, so
        // the counts from the page can be read before a fetch clears them.
        dropped.reset = LoopbackResponse::Reset::BeforeResponse;
        host.serve(dropped);
        ASSERT_TRUE(host.loadAndSettle());
        EXPECT_EQ(counts(), c.afterFailedFetch);
        host.serve(AdServer::standardAd());
        ASSERT_TRUE(host.loadAndSettle());
        EXPECT_EQ(host.state(), 6);
        EXPECT_EQ(counts(), c.afterAd);
    }
}

// --- States, gate and cancellation ---

TEST(SlotStates, InterceptionFollowsTheLoadAndTheLastStateIsNeverLeft) {
    SlotHost host;
    host.run([&] {
        auto& slot = *host.slot;
        // The count is shared by all slots, so the test measures changes from a starting value and
        // doesn't expect zero.
        long base = GADMRAIDInterceptor::enabledCount();
        slot.setState(7);
        slot.setState(2);  // not from 0: interception stays off
        EXPECT_EQ(GADMRAIDInterceptor::enabledCount(), base);
        // Only the step from 0 to 2 turns interception on; leaving 2 for 6 gives it back.
        slot.setState(0);
        slot.setState(2);
        EXPECT_EQ(GADMRAIDInterceptor::enabledCount(), base + 1);
        slot.setState(6);
        EXPECT_EQ(GADMRAIDInterceptor::enabledCount(), base);
        // The second call must change nothing: the owner's list below holds a single 8. Once
        // there, even setting 0 is ignored.
        slot.invalidateState();
        slot.invalidateState();
        slot.setState(0);
        EXPECT_EQ(slot.state(), 8);
    });
    EXPECT_EQ(host.owner->states, (std::vector<int>{0, 7, 2, 0, 2, 6, 8}));
}

// However one slot's load ends, it gives back exactly its own enable, so a
// second slot's load in flight keeps interception on.
TEST(SlotStates, EachLoadGivesBackItsOneInterceptionEnableHoweverItEnds) {
    struct Case {
        const char* name;
        // Takes the pointer by reference so that the "destroyed" row can drop the test's own hold
        // on the slot, not just a copy.
        std::function<void(std::shared_ptr<GADSlot>&)> end;
    };
    const std::vector<Case> cases{
        {"cancelled", [](std::shared_ptr<GADSlot>& s) { s->cancelLoad(); }},
        {"invalidated", [](std::shared_ptr<GADSlot>& s) { s->cancelPendingAndFutureActions(); }},
        {"destroyed", [](std::shared_ptr<GADSlot>& s) { s.reset(); }},
        {"failed twice", [](std::shared_ptr<GADSlot>& s) {
             // Two changes of state after one enable. If each gave an enable back, the count would
             // fall below the starting value and take away the other slot's.
             s->setState(7);
             s->setState(1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlotHost host;
        host.load();
        host.run([&] {
            // Read after the host's own load has started, so it already includes that slot's
            // enable, which must survive whatever happens to the second one.
            const long before = GADMRAIDInterceptor::enabledCount();
            auto other = GADSlot::create(CGRectMake(0, 0, 320, 50));
            // This call takes the enable without running a whole load, putting the second slot in
            // flight.
            other->willRequestAdURL();
            EXPECT_EQ(GADMRAIDInterceptor::enabledCount(), before + 1);
            c.end(other);
            EXPECT_EQ(GADMRAIDInterceptor::enabledCount(), before);
            EXPECT_TRUE(host.slot->holdsInterceptionEnable());
            EXPECT_NE(GADMRAIDInterceptor::enabledCount(), 0);
            // The "destroyed" row leaves the pointer empty, so the clean-up has to check it first.
            if (other) other->cancelPendingAndFutureActions();
        });
    }
}

TEST(SlotStates, TheGateLetsOneLoadAtATimeUnlessTheOwnerPreempts) {
    SlotHost host;
    // A page that never answers keeps the first load open, so the gate stays shut for as long as
    // the test needs.
    host.answer(Kind::Silence);
    host.load();
    host.sim.runUntilIdle();
    host.load();  // busy: nothing
    host.sim.runUntilIdle();
    EXPECT_EQ(host.owner->transcript, (Strings{"will load"}));
    host.owner->shouldPreempt = true;
    host.load();
    host.sim.runUntilIdle();
    EXPECT_EQ(host.owner->transcript, (Strings{"will load", "will load"}));
    // One pending delegate after two loads: preempting takes the old request out before the new
    // one goes in.
    host.run([&] { EXPECT_EQ(GADSDKCoreController::sharedInstance()->pendingBuildAdURLDelegateCount(), 1u); });

    // Given up by its owner: never again.
    host.run([&] { host.slot->cancelPendingAndFutureActions(); });
    EXPECT_EQ(host.state(), 8);
    // Giving up also withdraws the waiting request, so a late answer finds no one to call.
    host.run([&] { EXPECT_EQ(GADSDKCoreController::sharedInstance()->pendingBuildAdURLDelegateCount(), 0u); });
    host.load();
    // Long enough for a silent load to reach its time limit. With no new transcript entry and no
    // failure, the load after the cancel never started, and the cancelled one reports nothing.
    host.sim.advance(61);
    EXPECT_EQ(host.owner->transcript.size(), 2u);
    EXPECT_EQ(host.owner->failed, 0);
}

TEST(SlotStates, AnInactiveApplicationLoadsNothingAndStopsRefreshing) {
    SlotHost host;
    host.serve(adWith({{"X-Zize-Refresh-Rate", "30"}}));
    host.owner->shouldReload = true;
    ASSERT_TRUE(host.loadAndSettle());
    host.run([&] { NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationWillResignActiveNotification); });
    // Three intervals pass in the background with an owner that agrees to reload, and the count
    // stays at the first fetch.
    host.sim.advance(90);
    EXPECT_EQ(host.adFetches(), 1u);
    host.run([&] { NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification); });
    // One interval after coming back is enough for the refresh, so the timer is armed again on
    // return and needs no new load from the owner.
    ASSERT_TRUE(host.settle(31));
    EXPECT_EQ(host.adFetches(), 2u);
}

TEST(SlotStates, TheTestDeviceHintIsWrittenOncePerProcess) {
    SlotHost host;
    host.serve(AdServer::standardAd());
    ASSERT_TRUE(host.loadAndSettle());
    // Loading twice on one slot and once more on another separates once per process from once per
    // slot or once per load.
    ASSERT_TRUE(host.loadAndSettle());
    std::shared_ptr<GADSlot> second;
    host.run([&] {
        second = GADSlot::create();
        host.owner->own(second);
        second->setAdUnitID(std::string("unit"));
        second->loadRequest(nullptr);
    });
    host.settle();
    Strings lines;
    // The lines are copied out inside the run, so they can be searched after it has ended.
    host.run([&] { lines = NSLogConsole::current()->lines(); });
    EXPECT_EQ(count(lines, "To get test ads on this device"), 1);
    // The second slot is cancelled and released on the device, not left to the end of the test
    // outside it.
    host.run([&] {
        second->cancelPendingAndFutureActions();
        second.reset();
    });
}

TEST(SlotStates, ANewLoadUnloadsTheShownMRAIDAd) {
    // Records just the load and unload notices; the other callbacks are empty because the
    // interface requires them.
    struct Handler : GADMRAIDEventHandling {
        std::vector<std::string> heard;
        void MRAIDAdDidLoad() override { heard.push_back("load"); }
        void MRAIDAdDidUnload() override { heard.push_back("unload"); }
        void updateVisibility(bool) override {}
        void updatePositionFromView(const std::shared_ptr<UIView>&) override {}
        void handleErrorAction(const std::string&, const std::string&) override {}
    };
    SlotHost host;
    host.serve(AdServer::standardAd());
    ASSERT_TRUE(host.loadAndSettle());
    auto handler = std::make_shared<Handler>();
    host.run([&] {
        // The handler belongs to the ad now shown, not to the slot. It hears "unload" when the
        // next load replaces that ad, and the new ad comes without one, so the slot is no longer
        // MRAID enabled.
        host.slot->ad()->setMRAIDEventHandler(handler);
        EXPECT_TRUE(host.slot->isMRAIDEnabled());
    });
    ASSERT_TRUE(host.loadAndSettle());
    EXPECT_EQ(handler->heard, (Strings{"unload"}));
    host.run([&] { EXPECT_FALSE(host.slot->isMRAIDEnabled()); });
}

// --- Orientation notices ---

TEST(SlotOrientation, ListeningTwicePostsOnceAndARotationPostsAgain) {
    SlotHost host;
    int heard = 0;
    auto listener = std::make_shared<NSObject>();
    host.run([&] {
        host.slot->addCreativeOrientationChangeObserver(listener, [&](const NSNotification&) { ++heard; });
        // Starting to listen posts the present orientation once. The second call finds the slot
        // already listening and must not post again, or the count would be 2 before any rotation.
        host.slot->beginListeningToDeviceOrientationChangeEvent();
        host.slot->beginListeningToDeviceOrientationChangeEvent();
    });
    EXPECT_EQ(heard, 1);
    UIDeviceDriver::setStatusBarOrientation(host.device, UIInterfaceOrientation::LandscapeLeft);
    host.sim.runUntilIdle();
    EXPECT_EQ(heard, 2);
    // After the end of listening a further rotation goes unheard, so the count stays at 2.
    host.run([&] { host.slot->endListeningToDeviceOrientationChangeEvent(); });
    UIDeviceDriver::setStatusBarOrientation(host.device, UIInterfaceOrientation::Portrait);
    host.sim.runUntilIdle();
    EXPECT_EQ(heard, 2);
}

// --- Content size ---

TEST(SlotContentSize, OnlyAFluidAdPassesThePagesSizeOn) {
    struct Case {
        const char* name;
        HeaderList headers;
        const char* heard;
    };
    // The page reports 320 x 77 in each row. Only the fluid ad passes that on; a fixed ad answers
    // with the size the server sent, 300 x 250, even though this owner lists no valid sizes, or
    // with zero when there was none.
    const std::vector<Case> cases = {
        {"fluid", {{"X-Zize-Fluid", "height"}}, "content size 320x77"},
        {"fixed with a size", {{"X-Zize-Ad-Size", "300x250"}}, "content size 300x250"},
        {"fixed without one", {}, "content size 0x0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlotHost host;
        host.serve(adWith(c.headers));
        ASSERT_TRUE(host.loadAndSettle());
        // Clears the load's own entries, so the content size must be the one thing the owner hears
        // from the call.
        host.owner->transcript.clear();
        host.run([&] { host.slot->updateContentSize(CGSizeMake(320, 77)); });
        EXPECT_EQ(host.owner->transcript, (Strings{c.heard}));
    }
}

}  // namespace
