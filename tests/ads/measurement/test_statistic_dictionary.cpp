/*
 * Checks a dictionary of statistics whose changes go through a serial queue and whose delegate is
 * told of them on a queue of its own. RecordingDelegate logs the notifications it receives, and
 * draining the simulator lets both queues finish before the log is counted. Reads made on the
 * device see the changes queued before them, so values can be compared without draining. The last
 * test covers the form of session identifiers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/measurement/GADSession.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/sim/Simulator.h"

namespace {

// A delegate that counts its calls on its own serial queue; a null queue
// stands for a delegate that does not take notifications.
class RecordingDelegate : public GADStatisticDictionaryDelegate {
public:
    explicit RecordingDelegate(bool withQueue) {
        if (withQueue) queue = dispatch_queue_create("test.notifications");
    }
    dispatch_queue_t notificationQueue() override { return queue; }
    // Runs on the notification queue, which the dictionary may be waiting on:
    // it must not wait on the dictionary in turn.
    void didUpdateStatisticDictionary(const std::shared_ptr<GADStatisticDictionary>& d) override {
        seen.push_back(d.get());
    }
    dispatch_queue_t queue;
    // Plain pointers, compared for identity only; they do not keep a dictionary alive.
    std::vector<const GADStatisticDictionary*> seen;
};

class StatisticDictionaryTest : public ::testing::Test {
protected:
    template <class F>
    void onDevice(F&& f) {
        device.run(f);
    }
    Simulator sim;
    Device& device = sim.addDevice();
};

TEST_F(StatisticDictionaryTest, NotifyingChangesQueuedTogetherCoalesceIntoOneCall) {
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<GADStatisticDictionary> stats;
    onDevice([&] {
        delegate = std::make_shared<RecordingDelegate>(true);
        stats = GADStatisticDictionary::create(GADStatisticDictionary::kDefaultQueueLabel, delegate);
        // All ten changes are queued within one device call, before the notification has had a
        // chance to run.
        for (int i = 0; i < 10; ++i) stats->incrementNumberForKeyShouldNotifyDelegate("n", true);
    });
    sim.runUntilIdle();
    EXPECT_EQ(delegate->seen, std::vector<const GADStatisticDictionary*>{stats.get()});

    // A change queued once the notification closure has started is covered by
    // a second call.
    onDevice([&] {
        stats->incrementNumberForKeyShouldNotifyDelegate("n", true);
        dispatch_async(stats->serialQueue(), [&] { stats->incrementNumberForKeyShouldNotifyDelegate("n", true); });
        stats->setObjectForKeyShouldNotifyDelegate(Value("quiet"), "q", false);
    });
    sim.runUntilIdle();
    // One call came from the first block and two from this one; the change made with false adds
    // none.
    EXPECT_EQ(delegate->seen.size(), 3u);

    // Changes without notification, or to a delegate with no queue, notify nobody.
    auto silent = std::make_shared<RecordingDelegate>(false);
    onDevice([&] {
        stats->incrementNumberForKeyShouldNotifyDelegate("n", false);
        // From here on the first delegate must hear nothing more, although it still exists.
        stats->setDelegate(silent);
        stats->incrementNumberForKeyShouldNotifyDelegate("n", true);
        // Changes count whether or not anybody is told: 10 from the first block, 2 from the second
        // and these last 2 make 14.
        EXPECT_EQ(stats->objectForKeyedSubscript("n"), Value(14));
    });
    sim.runUntilIdle();
    EXPECT_EQ(delegate->seen.size(), 3u);
    EXPECT_TRUE(silent->seen.empty());
}

TEST_F(StatisticDictionaryTest, ChangesKeepTheirTypesAndLeaveOtherTypesAlone) {
    onDevice([&] {
        auto stats = GADStatisticDictionary::create();
        stats->setObjectForKeyedSubscript(Value("text"), "t");
        // An array set as a whole is not extended by a later add, whereas "grown", which the add
        // call itself creates, is.
        stats->setObjectForKeyedSubscript(Value(Array{Value(1)}), "fixed");
        stats->incrementNumberForKeyShouldNotifyDelegate("t", false);
        stats->addObjectToArrayWithKeyShouldNotifyDelegate(Value(2), "fixed", false);
        // A missing key counts as 0, so the first decrement leaves -1.
        stats->decrementNumberForKeyShouldNotifyDelegate("preqs", false);
        stats->addDecimalNumberToNumberForKeyShouldNotifyDelegate(5, "sum", false);
        stats->addObjectToArrayWithKeyShouldNotifyDelegate(Value(1), "grown", false);
        stats->addObjectToArrayWithKeyShouldNotifyDelegate(Value(2), "grown", false);
        // Incrementing the largest 64-bit value leaves it as it is instead of wrapping round.
        stats->setObjectForKeyedSubscript(Value(INT64_MAX), "full");
        stats->incrementNumberForKeyShouldNotifyDelegate("full", false);
        stats->setObjectForKeyedSubscript(Value(1), "gone");
        // Setting a null value removes the key, so "gone" is absent from the snapshot below.
        stats->setObjectForKeyedSubscript(Value(), "gone");

        // Taken before the next two changes, so the comparison also shows that the snapshot does
        // not follow the live dictionary: "sum" stays 5 here and becomes 6 there.
        Dictionary snapshot = stats->dictionary();
        stats->incrementNumberForKeyShouldNotifyDelegate("sum", false);
        stats->addObjectToArrayWithKeyShouldNotifyDelegate(Value(3), "grown", false);
        EXPECT_EQ(snapshot, (Dictionary{{"t", Value("text")},
                                        {"fixed", Value(Array{Value(1)})},
                                        {"preqs", Value(-1)},
                                        {"sum", Value(5)},
                                        {"grown", Value(Array{Value(1), Value(2)})},
                                        {"full", Value(INT64_MAX)}}));
        EXPECT_EQ(stats->objectForKeyedSubscript("grown"), Value(Array{Value(1), Value(2), Value(3)}));
        EXPECT_EQ(stats->objectForKeyedSubscript("sum"), Value(6));
        EXPECT_NE(stats->description().find("\"sum\" : 6"), std::string::npos) << stats->description();
    });
}

TEST_F(StatisticDictionaryTest, FreezingDeliversWhatWasQueuedThenDropsChangesAndTheDelegate) {
    std::shared_ptr<RecordingDelegate> delegate;
    onDevice([&] {
        delegate = std::make_shared<RecordingDelegate>(true);
        auto stats = GADStatisticDictionary::create("test.stats", delegate);
        stats->incrementNumberForKeyShouldNotifyDelegate("n", true);
        // Returns only after the pending notification has been delivered, so a delegate that
        // waited on the dictionary at this point would deadlock.
        stats->didFinishModifying();
        // The notification already handed over was delivered before freezing ended.
        EXPECT_EQ(delegate->seen.size(), 1u);
        EXPECT_FALSE(stats->delegate());
        EXPECT_FALSE(stats->allowDictionaryModification());
        stats->incrementNumberForKeyShouldNotifyDelegate("n", true);
        stats->setObjectForKeyedSubscript(Value("late"), "late");
        // The increment and the new key were both dropped without an error, so "n" is still 1.
        EXPECT_EQ(stats->dictionary(), (Dictionary{{"n", Value(1)}}));
    });
    sim.runUntilIdle();
    // Counted again after draining, since a notification for the dropped changes could otherwise
    // still arrive.
    EXPECT_EQ(delegate->seen.size(), 1u);
}

TEST_F(StatisticDictionaryTest, SessionIdentifiersAreDecimalAndDiffer) {
    onDevice([&] {
        GADSession a, b;
        EXPECT_NE(a.uniqueID(), b.uniqueID());
        for (const std::string& id : {a.uniqueID(), b.uniqueID()}) {
            ASSERT_FALSE(id.empty());
            // The largest unsigned 64-bit number, 18446744073709551615, has 20 digits.
            EXPECT_LE(id.size(), 20u);
            EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
            // No leading zeros are allowed, except that zero itself is written as "0".
            EXPECT_TRUE(id == "0" || id[0] != '0');
        }
    });
}

}  // namespace
