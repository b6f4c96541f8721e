/*
 * Covers stopwatch-like timings, the manager that stores them by category, and the ad slot
 * statistics that record adapter attempts. State belongs to an identifier: setting one loads what
 * user defaults hold under it, and later changes are saved there. The tests start and end timings
 * on the device, advance simulated time between the calls, and relaunch to see what survives.
 * SlotStatisticsTest reuses the timing fixture and reads the results as comma-separated
 * parameters, one value per attempt.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/measurement/GADSlotStatistics.h"
#include "ads/measurement/GADTiming.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Simulator.h"

namespace {

class TimingTest : public ::testing::Test {
protected:
    template <class F>
    void onDevice(F&& f) {
        device.run(f);
    }
    Simulator sim;
    Device& device = sim.addDevice();
};

TEST_F(TimingTest, StatesAndElapsedTime) {
    struct Case {
        const char* name;
        std::vector<const char*> steps;  // "start", "end", "reset", "wait" (2 s)
        // With this set, a timing that is still running reads 0 instead of the time so far.
        bool explicitEnd;
        std::uint32_t elapsed;  // read 3 s after the steps
        bool active;
    };
    // A running timing adds the final 3 s, so 2 s of waiting reads 5000. Ending again moves the
    // end from 2 s to 4 s and gives 4000. A new start after 2 s discards the old end, which leaves
    // just the final 3 s, or 3000.
    const Case cases[] = {
        {"never started", {}, false, 0, false},
        {"end without start", {"end"}, false, 0, false},
        {"running counts up to now", {"start", "wait"}, false, 5000, true},
        {"running with explicit end reads 0", {"start", "wait"}, true, 0, true},
        {"ended", {"start", "wait", "end"}, false, 2000, false},
        {"ended twice moves the end", {"start", "wait", "end", "wait", "end"}, true, 4000, false},
        {"restart clears the end", {"start", "wait", "end", "start"}, false, 3000, true},
        {"reset", {"start", "wait", "end", "reset"}, false, 0, false},
    };
    for (const Case& c : cases) {
        std::shared_ptr<GADTiming> timing;
        onDevice([&] {
            timing = GADTiming::create("adapter");
            timing->setExplicitEnd(c.explicitEnd);
        });
        for (const char* step : c.steps) {
            std::string s = step;
            // Waiting is handled here, outside onDevice, because it advances the simulator and
            // does not call the timing.
            if (s == "wait") {
                sim.advance(2.0);
                continue;
            }
            onDevice([&] {
                if (s == "start") timing->start();
                if (s == "end") timing->end();
                if (s == "reset") timing->reset();
            });
        }
        // Applied to all cases, so that an ended or reset timing is also shown not to grow
        // afterwards.
        sim.advance(3.0);
        onDevice([&] {
            EXPECT_EQ(timing->elapsedMilliseconds(), c.elapsed) << c.name;
            EXPECT_EQ(timing->elapsedMillisecondsString(), std::to_string(c.elapsed)) << c.name;
            EXPECT_EQ(timing->isActive(), c.active) << c.name;
        });
    }
}

TEST_F(TimingTest, CopiesAndDefaultCategories) {
    onDevice([&] {
        auto timing = GADTiming::create("fetch");
        timing->setExplicitEnd(true);
        timing->start();
        auto copy = timing->copy();
        // The flag is not copied, yet the two stored forms below are equal, so the stored form
        // does not contain it either.
        EXPECT_FALSE(copy->explicitEnd());
        EXPECT_EQ(copy->category(), "fetch");
        EXPECT_EQ(copy->dictionaryRepresentation(), timing->dictionaryRepresentation());
        EXPECT_NE(timing->startTimestamp(), 0u);

        auto unnamed = GADTiming::create();
        EXPECT_EQ(unnamed->category().rfind("GADTiming (0x", 0), 0u) << unnamed->category();
        // A stored form without a category, or with damaged timestamps, still loads.
        auto restored = GADTiming::createWithDictionaryRepresentation(
            Value(Dictionary{{"start", Value("soon")}, {"end", Value(std::uint64_t{7})}}));
        EXPECT_EQ(restored->category().rfind("GADTiming (", 0), 0u);
        // Text in place of a timestamp reads as 0, and the intact end value is still taken over.
        EXPECT_EQ(restored->startTimestamp(), 0u);
        EXPECT_EQ(restored->endTimestamp(), 7u);
    });
}

TEST_F(TimingTest, ManagerKeepsOneTimingPerCategoryAndRestoresThemAfterARelaunch) {
    std::uint64_t start = 0;
    onDevice([&] {
        auto manager = GADTimingManager::create();
        // Started before the manager has an identifier; adding the same category again below
        // replaces this timing with a new one.
        manager->addTimingWithCategory("adapter")->start();
        manager->setIdentifier("unit-1");
        EXPECT_EQ(manager->userDefaultsKey(), "vozodo_timing_unit-1");
        auto replaced = manager->addTimingWithCategory("adapter");
        replaced->start();
        // Kept outside the device call so that the timing restored after the relaunch can be
        // recognised by its start.
        start = replaced->startTimestamp();
        manager->addTimingWithCategory("other");
        EXPECT_EQ(manager->timingForCategory("adapter"), replaced);
        EXPECT_EQ(manager->categories(), (std::vector<std::string>{"adapter", "other"}));
        // Empties the manager in memory only: the second process still finds "adapter" and "other"
        // in user defaults.
        manager->removeAllTimings();
        EXPECT_TRUE(manager->timings().empty());
    });
    sim.runUntilIdle();
    device.relaunch();
    onDevice([&] {
        auto manager = GADTimingManager::create();
        // Added before the identifier is set, so loading has to merge the stored timings with it
        // and not replace it.
        manager->addTimingWithCategory("kept");
        manager->setIdentifier("unit-1");
        // "kept" was added first but is listed in the middle: the categories come back in
        // alphabetical order.
        EXPECT_EQ(manager->categories(), (std::vector<std::string>{"adapter", "kept", "other"}));
        EXPECT_EQ(manager->timingForCategory("adapter")->startTimestamp(), start);
        // A manager with no identifier neither loads nor saves.
        auto anonymous = GADTimingManager::create();
        anonymous->addTimingWithCategory("adapter");
        EXPECT_TRUE(anonymous->userDefaultsKey().empty());
    });
}

// Each helper enters the device on its own, so a test can let time pass between any two of them.
class SlotStatisticsTest : public TimingTest {
protected:
    // One adapter attempt of `seconds` with the exit code.
    void attempt(const std::shared_ptr<GADSlotStatistics>& stats, double seconds, int code) {
        onDevice([&] { stats->startTimingAdapter(); });
        sim.advance(seconds);
        onDevice([&] { stats->endTimingAdapterWithExitCode(code); });
    }
    // An empty optional means that no attempts are recorded, as before the first one or after a
    // reset.
    std::optional<std::string> exits(const std::shared_ptr<GADSlotStatistics>& s) {
        std::optional<std::string> v;
        onDevice([&] { v = s->adapterExitCodesParameter(); });
        return v;
    }
    std::optional<std::string> durations(const std::shared_ptr<GADSlotStatistics>& s) {
        std::optional<std::string> v;
        onDevice([&] { v = s->adapterDurationsParameter(); });
        return v;
    }
    // Setting the identifier loads what earlier objects or processes stored for that unit, so the
    // result may already hold attempts.
    std::shared_ptr<GADSlotStatistics> make(const std::string& unit) {
        std::shared_ptr<GADSlotStatistics> s;
        onDevice([&] {
            s = GADSlotStatistics::create();
            s->setIdentifier(unit);
        });
        return s;
    }
};

TEST_F(SlotStatisticsTest, AttemptsAreRecordedInOrderAndSurviveARelaunch) {
    auto stats = make("unit-A");
    EXPECT_EQ(exits(stats), std::nullopt);
    attempt(stats, 0.5, 0);
    attempt(stats, 1.0, 4);
    attempt(stats, 0.25, 2);
    EXPECT_EQ(exits(stats), "0,4,2");
    EXPECT_EQ(durations(stats), "500,1000,250");
    // An attempt ended twice counts twice.
    onDevice([&] { stats->endTimingAdapterWithExitCode(3); });
    EXPECT_EQ(exits(stats), "0,4,2,3");

    sim.runUntilIdle();
    device.relaunch();
    auto again = make("unit-A");
    EXPECT_EQ(exits(again), "0,4,2,3");
    // The extra end repeats 250 because no time passed between it and the end before; codes and
    // durations therefore stay equal in number.
    EXPECT_EQ(durations(again), "500,1000,250,250");
    onDevice([&] { again->resetTimingAdapters(); });
    EXPECT_EQ(exits(again), std::nullopt);
    EXPECT_EQ(durations(again), std::nullopt);
    // Nothing is drained before this relaunch, unlike the first one, so the reset must have
    // reached user defaults without that.
    device.relaunch();
    EXPECT_EQ(exits(make("unit-A")), std::nullopt);
}

TEST_F(SlotStatisticsTest, AnEmptyIdentifierKeepsStatisticsInMemoryOnly) {
    auto stats = make("");
    attempt(stats, 0.5, 1);
    EXPECT_EQ(exits(stats), "1");
    sim.runUntilIdle();
    onDevice([&] {
        // Looks through all stored keys by prefix, because without an identifier there is no exact
        // key to ask for.
        for (const auto& [key, value] : NSUserDefaults::standardUserDefaults()->dictionaryRepresentation())
            EXPECT_NE(key.rfind("vozodo_stats_", 0), 0u) << key;
    });
}

TEST_F(SlotStatisticsTest, SwitchingAdUnitsReplacesWhatIsHeldWithTheNewUnitsState) {
    auto b = make("unit-B");
    attempt(b, 0.5, 9);
    sim.runUntilIdle();
    // A stored entry of the wrong type reads as absent.
    onDevice([&] {
        auto defaults = NSUserDefaults::standardUserDefaults();
        Value stored = defaults->dictionaryForKey("vozodo_stats_unit-B");
        ASSERT_TRUE(stored.isDictionary());
        Dictionary entries = *stored.dictionary();
        // Damages only the durations and leaves the exit codes intact, so the two lists can be
        // seen to load independently.
        entries["adapter_duration"] = Value(42);
        defaults->setObject(Value(entries), "vozodo_stats_unit-B");
    });

    // Held before any identifier, then merged into the first one.
    std::shared_ptr<GADSlotStatistics> slot;
    onDevice([&] { slot = GADSlotStatistics::create(); });
    attempt(slot, 0.5, 7);
    onDevice([&] { slot->setIdentifier("unit-A"); });
    attempt(slot, 0.5, 0);
    // The 7 was recorded before any identifier was set and comes ahead of the attempt made under
    // unit-A.
    EXPECT_EQ(exits(slot), "7,0");

    onDevice([&] { slot->setIdentifier("unit-B"); });
    // Here nothing is merged: the attempts of unit-A are gone from memory and only the stored code
    // of unit-B shows.
    EXPECT_EQ(exits(slot), "9");
    EXPECT_EQ(durations(slot), std::nullopt);
    attempt(slot, 0.5, 1);
    EXPECT_EQ(exits(slot), "9,1");
    // One value against two exit codes: the damaged list was treated as empty and began again with
    // this attempt.
    EXPECT_EQ(durations(slot), "500");
    // The attempts made after the switch went to unit-B, so the state stored for unit-A is
    // unchanged.
    EXPECT_EQ(exits(make("unit-A")), "7,0");
    EXPECT_EQ(exits(make("unit-B")), "9,1");
}

TEST_F(SlotStatisticsTest, TheSameIdentifierObjectLoadsOnceAnEqualOneLoadsAgain) {
    onDevice([&] {
        auto stats = GADSlotStatistics::create();
        // Held as a shared pointer because the object's identity, not its text, decides whether
        // setIdentifier loads again.
        auto id = std::make_shared<const std::string>("unit-D");
        stats->setIdentifier(id);
        // Written behind the object's back between the calls; "late" can appear in it only if a
        // call really reads user defaults again.
        NSUserDefaults::standardUserDefaults()->setObject(
            Value(Dictionary{{"late", Value(Dictionary{{"category", Value("late")}})}}), "vozodo_timing_unit-D");
        stats->setIdentifier(id);
        EXPECT_FALSE(stats->timingNamed("late"));
        // The text is the same but the object is new, which is enough to trigger another load.
        stats->setIdentifier(std::make_shared<const std::string>("unit-D"));
        EXPECT_TRUE(stats->timingNamed("late"));
    });
}

}  // namespace
