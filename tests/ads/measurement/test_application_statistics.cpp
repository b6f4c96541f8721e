/*
 * Checks the statistics an application gathers about its ad requests, from request counters to the
 * times of a click and the return from it. The shared application object hands out a snapshot per
 * request and collects the ad statistics waiting to be sent, which stay pending until taken and
 * can be handed back. The state belongs to one process, so relaunching the device starts it
 * afresh. Calls run on the simulated device, and results are carried out through captured
 * variables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/foundation/GADApplication.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADSession.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"

namespace {

class ApplicationStatisticsTest : public ::testing::Test {
protected:
    template <class F>
    void onDevice(F&& f) {
        device.run(f);
    }
    // Asking counts as a request: each call moves the sequence number on, so a test must not call
    // it just to look.
    Dictionary request(const std::shared_ptr<GADSlot>& slot) {
        Dictionary d;
        onDevice([&] { d = GADApplication::sharedInstance()->nextRequestStatisticsDictionaryForSlot(slot); });
        return d;
    }
    Simulator sim;
    Device& device = sim.addDevice();
};

TEST_F(ApplicationStatisticsTest, RequestSnapshotsOfAFreshProcessAndOfAMediatingSlot) {
    std::shared_ptr<GADSlot> slot;
    onDevice([&] {
        auto app = GADApplication::sharedInstance();
        // The count starts at -1, so that the first request brings it to 0.
        EXPECT_EQ(app->statistics()->objectForKeyedSubscript("preqs"), Value(-1));
        EXPECT_EQ(app->timeSinceFirstAdRequestInMilliseconds(), 0u);
        slot = std::make_shared<GADSlot>();
    });
    // Puts the first request well after the start of the process. The equal "basets" and "currts"
    // below then show that the base time is that of the first request.
    sim.advance(1.5);
    Dictionary first = request(slot);
    std::string session;
    onDevice([&] { session = GADApplication::sharedInstance()->currentSession()->uniqueID(); });
    EXPECT_EQ(first.size(), 5u);
    EXPECT_EQ(first["session_id"], Value(session));
    EXPECT_EQ(first["preqs"], Value(0));
    EXPECT_EQ(first["seq_num"], Value(1));
    EXPECT_EQ(first["basets"], first["currts"]);
    EXPECT_EQ(first["currts"].type(), Value::Type::UInt);

    // The slot now shows a mediation ad: each request lowers the count.
    onDevice([&] { slot->setAd(std::make_shared<GADAd>(GADAd::Mediation)); });
    // A quarter of a second is the 250 milliseconds expected between the two requests, while the
    // base time stays put.
    sim.advance(0.25);
    Dictionary second = request(slot);
    EXPECT_EQ(second["preqs"], Value(-1));
    EXPECT_EQ(second["seq_num"], Value(2));
    EXPECT_EQ(second["basets"], first["basets"]);
    EXPECT_EQ(second["currts"].unsignedIntegerValue() - first["currts"].unsignedIntegerValue(), 250u);
    onDevice([&] {
        auto app = GADApplication::sharedInstance();
        // The two snapshots used 1 and 2, and this call draws from the same sequence.
        EXPECT_EQ(app->nextSequenceNumberAsString(), "3");
        EXPECT_EQ(app->timeSinceFirstAdRequestInMilliseconds(), 250u);
    });

    // A new process starts again, with a new session.
    device.relaunch();
    // A request without a slot is counted too.
    Dictionary fresh = request(nullptr);
    EXPECT_EQ(fresh["preqs"], Value(0));
    EXPECT_EQ(fresh["seq_num"], Value(1));
    EXPECT_NE(fresh["session_id"], Value(session));
}

TEST_F(ApplicationStatisticsTest, NotifyingAdChangesBecomePendingOnceAndUnsentOnesComeBack) {
    std::shared_ptr<GADAd> a, b;
    onDevice([&] {
        a = std::make_shared<GADAd>(GADAd::Standard);
        b = std::make_shared<GADAd>(GADAd::Standard);
        // The earlier "tfetch" change did not notify, so it put nothing in the list. B notified
        // first and A second; B's further change adds no second entry. The expected order is
        // therefore B, A.
        a->statistics()->setObjectForKeyShouldNotifyDelegate(Value(std::uint64_t{5}), "tfetch", false);
        b->statistics()->incrementNumberForKeyShouldNotifyDelegate("pcc", true);
        a->statistics()->incrementNumberForKeyShouldNotifyDelegate("pcc", true);
        b->statistics()->setObjectForKeyShouldNotifyDelegate(Value(true), "pcbo", true);
    });
    sim.runUntilIdle();
    std::vector<std::shared_ptr<GADStatisticDictionary>> taken;
    onDevice([&] {
        auto app = GADApplication::sharedInstance();
        // Taking the list empties it, so a caller that could not send it has to give it back or
        // the entries are lost to the next request.
        taken = app->pendingAdStatistics();
        EXPECT_TRUE(app->pendingAdStatistics().empty());
        // An invalid ad hands them back for the next request.
        app->didNotSendAdStatistics(taken);
        EXPECT_EQ(app->pendingAdStatistics(), taken);
    });
    // Pointers are compared: the list holds the ads' own dictionaries, not copies.
    EXPECT_EQ(taken, (std::vector<std::shared_ptr<GADStatisticDictionary>>{b->statistics(), a->statistics()}));
}

TEST_F(ApplicationStatisticsTest, ReturningAfterAClickRecordsTheClickToReturnPair) {
    std::shared_ptr<GADAd> clicked, unclicked;
    std::uint64_t clickTime = 0;
    onDevice([&] {
        GADApplication::sharedInstance();
        clicked = std::make_shared<GADAd>(GADAd::Standard);
        unclicked = std::make_shared<GADAd>(GADAd::Standard);
        clickTime = GADMonotonicTimeInMilliseconds();
        // The click time is stored under "tclickcurr" before leaving; the return pairs it with its
        // own time under "tclick".
        clicked->statistics()->setObjectForKeyShouldNotifyDelegate(Value(clickTime), "tclickcurr", false);
        GADApplication::sharedInstance()->willLeaveApplicationDueToClickOnAd(clicked);
    });
    sim.advance(3.0);
    // The first return comes through the system notification, the later ones by calling
    // didBecomeActive directly.
    onDevice([] { NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidBecomeActiveNotification); });
    sim.runUntilIdle();
    Value pair;
    onDevice([&] {
        pair = clicked->statistics()->objectForKeyedSubscript("tclick");
        EXPECT_EQ(GADApplication::sharedInstance()->pendingAdStatistics(),
                  std::vector<std::shared_ptr<GADStatisticDictionary>>{clicked->statistics()});
        // A second return, and a return from an ad without a click, add nothing.
        GADApplication::sharedInstance()->didBecomeActive();
        GADApplication::sharedInstance()->willLeaveApplicationDueToClickOnAd(unclicked);
        GADApplication::sharedInstance()->didBecomeActive();
        GADApplication::sharedInstance()->didBecomeActive();
        EXPECT_EQ(unclicked->statistics()->dictionary(), Dictionary{});
        EXPECT_EQ(clicked->statistics()->objectForKeyedSubscript("tclick").count(), 1u);
    });
    // Stops here when no pair was recorded, so the next line can read entry 0. Three seconds away
    // make the pair click time and click time + 3000.
    ASSERT_EQ(pair.count(), 1u);
    EXPECT_EQ(pair.at(0), Value(Array{Value(clickTime), Value(clickTime + 3000)}));
}

TEST_F(ApplicationStatisticsTest, TheApplicationStatisticsFreezeWhenTheProcessEnds) {
    std::shared_ptr<GADStatisticDictionary> stats;
    onDevice([&] {
        stats = GADApplication::sharedInstance()->statistics();
        GADApplication::sharedInstance()->incrementTotalAdClickCount();
    });
    // The test's pointer keeps the old dictionary alive past its process, so a late change can be
    // tried on it.
    device.relaunch();
    onDevice([&] {
        stats->incrementNumberForKeyShouldNotifyDelegate("pclick", false);
        // Still 1 from the click counted before the relaunch; an unfrozen dictionary would say 2.
        EXPECT_EQ(stats->dictionary()["pclick"], Value(1));
        EXPECT_NE(GADApplication::sharedInstance()->statistics(), stats);
    });
}

}  // namespace
