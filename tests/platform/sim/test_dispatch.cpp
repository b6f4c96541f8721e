/*
 * Drives the simulator's scheduler through dispatch queues, timers, operation queues and
 * notifications, and checks what a device keeps over a relaunch. Code inside Device::run mostly
 * queues work; the test then lets it run with runUntilIdle, advance or runUntil and compares a log
 * or counter. Except in the real-time test, the clock is virtual and moves only when the simulator
 * is driven, so deadlines can be checked exactly. Queued blocks often capture test variables by
 * reference, so those variables must outlive the work.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Value.h"
#include "platform/sim/Simulator.h"

namespace {

// The simulator must stay declared before the device, whose initializer calls it.
class DispatchTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& device = sim.addDevice();
    std::vector<std::string> log;
};

TEST_F(DispatchTest, AsyncWorkRunsInOrderAcrossQueuesAndSyncSeesEarlierWrites) {
    device.run([&] {
        auto serial = dispatch_queue_create("com.kivvel.test");
        auto global = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT);
        int value = 0;
        dispatch_async(serial, [&] { log.push_back("serial-1"); });
        dispatch_async(dispatch_get_main_queue(), [&] { log.push_back("main"); });
        dispatch_async(global, [&] { log.push_back("global"); });
        // The block writes to a local of the enclosing run block, so it has to run before that
        // block returns. The sync below makes sure of it.
        dispatch_async(serial, [&] { value = 42; log.push_back("serial-2"); });
        // A read after a write: sync runs the queue's earlier work first.
        int seen = -1;
        dispatch_sync(serial, [&] { seen = value; });
        EXPECT_EQ(seen, 42);
        // Only the serial queue was drained by the sync; the main and global blocks are still
        // waiting, although both were submitted before "serial-2".
        EXPECT_EQ(log, (std::vector<std::string>{"serial-1", "serial-2"}));
        EXPECT_TRUE(isMainThread());
    });
    sim.runUntilIdle();
    // The rest runs in the order of submission, even across queues: "main" went in before
    // "global".
    EXPECT_EQ(log, (std::vector<std::string>{"serial-1", "serial-2", "main", "global"}));
}

TEST_F(DispatchTest, SyncFromAnotherQueueRunsInlineAsThatQueue) {
    device.run([&] {
        auto a = dispatch_queue_create("a");
        auto b = dispatch_queue_create("b");
        // The queue b is captured by value because this block runs in runUntilIdle, after the
        // locals of the run block are gone.
        dispatch_async(a, [&, b] {
            EXPECT_FALSE(isMainThread());
            // The inner block runs at once, before dispatch_sync returns, and for that time the
            // current queue is b rather than a.
            dispatch_sync(b, [&] {
                EXPECT_EQ(DispatchQueue::current()->label(), "b");
                log.push_back("in b");
            });
            // Syncing onto the main queue is allowed here because the running queue is a. The
            // block then counts as being on the main thread.
            dispatch_sync(dispatch_get_main_queue(), [&] {
                EXPECT_TRUE(isMainThread());
                log.push_back("on main");
            });
        });
    });
    sim.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"in b", "on main"}));
}

TEST(DispatchDeathTest, SyncOntoTheRunningQueueAborts) {
    // A death test runs its statement in a child process, so the abort does not end the test run.
    // The simulator is built inside the statement so that it belongs to that child. The expected
    // text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(
        {
            Simulator sim;
            Device& d = sim.addDevice();
            d.run([] {
                auto q = dispatch_queue_create("com.kivvel.self");
                // The inner sync waits for a queue that cannot go on until this very block
                // returns, so it could never finish. The queue is captured by value because the
                // block outlives the local.
                dispatch_async(q, [q] { dispatch_sync(q, [] {}); });
            });
            sim.runUntilIdle();
        },
        "dispatch_sync onto the queue that is running \\(\"com.kivvel.self\"\\)");
    // Code in Device::run already counts as running on the main queue, so a sync onto that queue
    // aborts without any async step, and the message names the main queue's label.
    EXPECT_DEATH(
        {
            Simulator sim;
            Device& d = sim.addDevice();
            d.run([] { dispatch_sync(dispatch_get_main_queue(), [] {}); });
        },
        "com.apple.main-thread");
}

TEST_F(DispatchTest, AfterAndTimersFireInTimeOrderUnderAdvance) {
    device.run([&] {
        dispatch_after(2.0, dispatch_get_main_queue(), [&] { log.push_back("after 2.0"); });
        NSTimer::scheduledTimerWithTimeInterval(1.0, false, [&](NSTimer&) { log.push_back("timer 1.0"); });
        // The repeating timer is due at 0.75, 1.5 and 2.25. It invalidates itself from inside its
        // own callback at 2.25, the first firing at or past 2.2.
        NSTimer::scheduledTimerWithTimeInterval(0.75, true, [&](NSTimer& t) {
            // std::to_string gives six decimals, so 0.75 becomes "0.750000" and the first four
            // characters are "0.75".
            log.push_back("repeat " + std::to_string(sim.now()).substr(0, 4));
            if (sim.now() >= 2.2) t.invalidate();
        });
    });
    // Stopping at 1.9 leaves the block due at 2.0 and the firing at 2.25 for the second advance.
    sim.advance(1.9);
    EXPECT_EQ(log, (std::vector<std::string>{"repeat 0.75", "timer 1.0", "repeat 1.50"}));
    sim.advance(10);
    EXPECT_EQ(log, (std::vector<std::string>{"repeat 0.75", "timer 1.0", "repeat 1.50", "after 2.0",
                                             "repeat 2.25"}));
    // The one-shot timer left the run loop after firing and the repeating one when it was
    // invalidated.
    EXPECT_EQ(device.mainRunLoop().timerCount(), 0u);
    // The clock moves by the full amounts, 1.9 plus 10, even though nothing is left to run after
    // 2.25.
    EXPECT_DOUBLE_EQ(sim.now(), 11.9);
}

TEST_F(DispatchTest, InvalidatedTimerNeverFiresAndReleasesItsTarget) {
    struct Target : NSObject {
        int fired = 0;
        void tick(NSTimer&) { ++fired; }
    };
    auto target = std::make_shared<Target>();
    std::weak_ptr<Target> weakTarget = target;
    std::shared_ptr<NSTimer> timer;
    device.run([&] { timer = NSTimer::scheduledTimerWithTarget(1.0, target, &Target::tick, Value(), true); });
    // From here on the timer holds the only strong reference to the target.
    target.reset();
    EXPECT_FALSE(weakTarget.expired()) << "a target timer holds its target";
    // A repeating one-second timer fires at 1.0 and 2.0 within 2.5 seconds, hence two ticks.
    sim.advance(2.5);
    EXPECT_EQ(weakTarget.lock()->fired, 2);
    // Invalidating lets go of the target at once, even though the test still holds the timer
    // itself.
    device.run([&] { timer->invalidate(); });
    EXPECT_TRUE(weakTarget.expired());
    sim.advance(5);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(DispatchTest, TimersAndPerformedBlocksWaitForTheirMode) {
    device.run([&] {
        auto defaultOnly = NSTimer::timerWithTimeInterval(1.0, false, [&](NSTimer&) { log.push_back("default"); });
        auto common = NSTimer::timerWithTimeInterval(1.0, false, [&](NSTimer&) { log.push_back("common"); });
        NSRunLoop::mainRunLoop().addTimer(defaultOnly, NSDefaultRunLoopMode);
        NSRunLoop::mainRunLoop().addTimer(common, NSRunLoopCommonModes);
        // In tracking mode only timers added for the common modes are served; the timer added for
        // the default mode has to wait.
        NSRunLoop::mainRunLoop().setCurrentMode(UITrackingRunLoopMode);
        CFRunLoopPerformBlock([&] { log.push_back("block"); });
    });
    // Both timers are due at 1.0, so by 2.0 the missing entries are held back by the mode and not
    // by the clock.
    sim.advance(2);
    EXPECT_EQ(log, (std::vector<std::string>{"common"}));
    // Back in the default mode, the overdue timer fires late instead of being lost, and the
    // performed block follows it.
    device.run([&] { NSRunLoop::mainRunLoop().setCurrentMode(NSDefaultRunLoopMode); });
    sim.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"common", "default", "block"}));
}

TEST_F(DispatchTest, OperationQueuesSuspendCancelAndCount) {
    device.run([&] {
        auto q = std::make_shared<NSOperationQueue>();
        // Suspended before anything is added, so that no operation can start ahead of the cancel
        // below.
        q->setSuspended(true);
        q->addOperationWithBlock([&] { log.push_back("one"); });
        auto two = NSBlockOperation::blockOperationWithBlock([&] { log.push_back("two"); });
        q->addOperation(two);
        q->addOperationWithBlock([&] { log.push_back("three"); });
        // Operations that have not started count too. The cancelled one still holds its place
        // here, since cancel is called afterwards.
        EXPECT_EQ(q->operationCount(), 3u);
        two->cancel();
        // Capturing q by value keeps the operation queue alive after the run block returns; the
        // other references are to members or go through the fixture.
        dispatch_async(dispatch_get_main_queue(), [&, q] {
            EXPECT_TRUE(log.empty()) << "suspended work waits";
            q->setSuspended(false);
        });
        NSOperationQueue::mainQueue()->addOperationWithBlock([&] { log.push_back("main op"); });
    });
    sim.runUntilIdle();
    // "main op" was queued before the other queue was resumed, so it comes first. "two" was
    // cancelled while waiting and its block never runs.
    EXPECT_EQ(log, (std::vector<std::string>{"main op", "one", "three"}));
}

TEST_F(DispatchTest, RunUntilStopsAtThePredicateOrTheBound) {
    bool flag = false;
    device.run([&] { dispatch_after(3.0, dispatch_get_main_queue(), [&] { flag = true; }); });
    // The block is due at 3.0, past the bound, so the call reports false and leaves the clock
    // exactly at the bound.
    EXPECT_FALSE(sim.runUntil([&] { return flag; }, 2.0));
    EXPECT_DOUBLE_EQ(sim.now(), 2.0);
    EXPECT_TRUE(sim.runUntil([&] { return flag; }, 5.0));
    // The clock stops at the moment the predicate turns true and does not run on to the bound.
    EXPECT_DOUBLE_EQ(sim.now(), 3.0);
}

TEST_F(DispatchTest, OtherThreadsHandResultsToTheMainQueue) {
    // While this token is outstanding, runUntilIdle treats the simulator as not yet idle and waits
    // for posts from other threads.
    auto work = sim.scheduler().beginExternalWork();
    std::weak_ptr<DispatchQueue> main = device.mainQueue();
    // The token is moved into the thread, and the lambda is mutable so that it can release it. The
    // main queue travels as a weak pointer, so the worker does not keep it alive.
    std::thread worker([&sim = sim, main, work = std::move(work)]() mutable {
        sim.scheduler().postFromAnyThread(main, [] { EXPECT_TRUE(isMainThread()); });
        sim.scheduler().postFromAnyThread(main, [&sim] { (void)sim; });
        // Released only after both posts. The other order would let the loop decide that it is
        // idle before the results are in.
        work.release();
    });
    int seen = 0;
    sim.scheduler().postFromAnyThread(main, [&] { ++seen; });
    sim.runUntilIdle();
    // Joining before the second run means that nothing can be posted after it.
    worker.join();
    sim.runUntilIdle();
    EXPECT_EQ(seen, 1);
    EXPECT_DOUBLE_EQ(sim.now(), 0.0) << "waiting for other threads does not move virtual time";
}

TEST_F(DispatchTest, ALastResultPostedAsItsTokenGoesIsSeenBeforeTheClockMoves) {
    // A worker may post its last result and let go of its token between the
    // loop's last look at its inbox and its look at the outstanding work. The
    // predicate is called exactly there, so it plays that worker here.
    std::weak_ptr<DispatchQueue> main = device.mainQueue();
    // Held through a shared pointer so that the predicate below and the test can both reach the
    // token.
    auto work = std::make_shared<Scheduler::ExternalWork>(sim.scheduler().beginExternalWork());
    bool arrived = false;
    int looks = 0;
    bool seen = sim.runUntil([&] {
        // Only the first look plays the worker, and it posts before it releases, as a real worker
        // would.
        if (++looks == 1) {
            sim.scheduler().postFromAnyThread(main, [&] { arrived = true; });
            work->release();
        }
        // Still false on the first look, because the posted block has not run yet. The loop has to
        // read its inbox again before it moves the clock towards the bound of 10.
        return arrived;
    }, 10);
    EXPECT_TRUE(seen);
    EXPECT_DOUBLE_EQ(sim.now(), 0.0) << "the clock moved past a result that had arrived";
}

TEST(DeviceTest, DevicesKeepTheirOwnDefaultsFilesAndNotifications) {
    Simulator sim;
    Device& a = sim.addDevice();
    Device& b = sim.addDevice();
    int aHeard = 0, bHeard = 0;
    // The same object observes on both devices, so only the device's own notification centre can
    // keep the two counts apart.
    auto observer = std::make_shared<NSObject>();
    a.run([&] {
        NSUserDefaults::standardUserDefaults()->setObject(Value("alice"), "owner");
        NSNotificationCenter::defaultCenter().addObserver(observer, [&](const NSNotification&) { ++aHeard; },
                                                          "gotDisconnected");
        // The stream is a temporary, so the file is written and closed by the end of this
        // statement.
        std::ofstream(Device::current()->documentsDirectory() / "note.txt") << "a";
    });
    b.run([&] {
        EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey("owner").isNull());
        NSNotificationCenter::defaultCenter().addObserver(observer, [&](const NSNotification&) { ++bHeard; },
                                                          "gotDisconnected");
        // Posted on b alone; a has an observer for the same name and must not hear it.
        NSNotificationCenter::defaultCenter().postNotificationName("gotDisconnected");
        EXPECT_FALSE(std::filesystem::exists(Device::current()->documentsDirectory() / "note.txt"));
    });
    EXPECT_EQ(aHeard, 0);
    EXPECT_EQ(bHeard, 1);
    EXPECT_NE(a.homeDirectory(), b.homeDirectory());
}

TEST(DeviceTest, RelaunchKeepsDefaultsAndFilesButDropsTheOldProcess) {
    Simulator sim;
    Device& d = sim.addDevice();
    bool lateWorkRan = false;
    struct Counter : NSObject {
        int n = 0;
    };
    d.run([&] {
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setInteger(7, "kRatingPromptLaunchCount");
        defaults->setObject(Value(Array{Value(1), Value("two")}), "list");
        // The shared instance is made on first use and belongs to the process, so the 5 stored
        // here must not be seen after the relaunch.
        Device::current()->shared<Counter>()->n = 5;
        // This block and the timer below are both due one second on, after the relaunch. If either
        // outlived its process, it would set the flag.
        dispatch_after(1.0, dispatch_get_main_queue(), [&] { lateWorkRan = true; });
        NSTimer::scheduledTimerWithTimeInterval(1.0, false, [&](NSTimer&) { lateWorkRan = true; });
    });
    d.relaunch();
    // Moves past the old deadlines, so the flag staying false means the work was dropped and is
    // not merely waiting.
    sim.advance(2);
    EXPECT_FALSE(lateWorkRan);
    d.run([&] {
        auto defaults = NSUserDefaults::standardUserDefaults();
        EXPECT_EQ(defaults->integerForKey("kRatingPromptLaunchCount"), 7);
        EXPECT_EQ(defaults->objectForKey("list"), Value(Array{Value(1), Value("two")}));
        EXPECT_EQ(Device::current()->shared<Counter>()->n, 0);
    });
}

// The preferences file names a value kept in many places once; read back, it
// is not held to the bound on what outside bytes may hand out, which would
// refuse it and leave the preferences empty to be written over.
TEST(DeviceTest, RelaunchKeepsDefaultsThatHoldOneLongTextInManyPlaces) {
    Simulator sim;
    Device& d = sim.addDevice();
    // A hundred entries hold the same text of 3000 characters, which would come to 300,000
    // characters if each were written out.
    const Value notes(Array(100, Value(std::string(3000, 'n'))));
    d.run([&] {
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setObject(notes, "notes");
        defaults->setInteger(7, "kRatingPromptLaunchCount");
        EXPECT_TRUE(defaults->synchronize());
    });
    std::filesystem::path file;
    // The directory is expected to hold a single file; with more, the loop would keep whichever is
    // listed last.
    for (const auto& entry : std::filesystem::directory_iterator(d.preferencesDirectory())) file = entry.path();
    std::ifstream in(file, std::ios::binary);
    const Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // This establishes the premise. If the general reader accepted these bytes, the reload below
    // would not show that preferences are read under a different bound.
    ASSERT_FALSE(NSPropertyListSerialization::propertyListWithData(bytes))
        << "as bytes from outside, the file names its text more often than its size allows";

    d.relaunch();
    d.run([&] {
        auto defaults = NSUserDefaults::standardUserDefaults();
        EXPECT_EQ(defaults->objectForKey("notes"), notes);
        EXPECT_EQ(defaults->integerForKey("kRatingPromptLaunchCount"), 7);
    });
}

TEST(DeviceTest, ObjectsThatGoWithTheProcessesWorkMayStillUseItsSharedInstances) {
    // Held only by queued work and a timer; going, it makes a shared instance
    // that reaches the process's notification centre when it goes in turn.
    struct Late {
        explicit Late(int* counter) : gone(counter) {}
        int* gone;
        ~Late() {
            // This runs while the process is being taken down, so both the current device and its
            // notification centre must still be usable.
            NSNotificationCenter::defaultCenter().postNotificationName("late");
            ++*gone;
        }
    };
    struct Maker {
        explicit Maker(int* counter) : gone(counter) {}
        int* gone;
        ~Maker() {
            // Copying the pointer to a local keeps the factory from capturing this, an object that
            // is already being destroyed.
            int* counter = gone;
            Device::current()->shared<Late>([counter] { return std::make_shared<Late>(counter); });
        }
    };
    // Declared outside the inner scope because destructors still write to it while the simulator
    // goes.
    int gone = 0;
    auto leaveWorkBehind = [&](Device& d) {
        d.run([&] {
            // Once the run block returns, only the queued block and the timer hold the maker, so
            // it goes when the last of them is dropped.
            auto maker = std::make_shared<Maker>(&gone);
            dispatch_async(dispatch_get_main_queue(), [maker] {});
            NSTimer::scheduledTimerWithTimeInterval(1.0, false, [maker](NSTimer&) {});
        });
    };
    {
        Simulator sim;
        Device& d = sim.addDevice();
        leaveWorkBehind(d);
        d.relaunch();
        EXPECT_EQ(gone, 1);
        // The second round ends by destroying the simulator instead of relaunching, so both ways
        // of ending a process are covered.
        leaveWorkBehind(d);
    }
    EXPECT_EQ(gone, 2);
}

TEST(DeviceTest, OperationsWaitingWhenTheProcessEndsGoUnrunAndLetGoOfWhatTheyHold) {
    Simulator sim;
    Device& d = sim.addDevice();
    struct Owner {
        std::shared_ptr<NSOperationQueue> queue = std::make_shared<NSOperationQueue>();
    };
    std::weak_ptr<Owner> gone;
    bool ran = false;
    d.run([&] {
        auto owner = std::make_shared<Owner>();
        gone = owner;
        // The block holds the owner, the owner holds the queue and the queue holds the block. This
        // cycle is broken only when the ending process drops its waiting operations.
        owner->queue->addOperationWithBlock([owner, &ran] { ran = true; });
    });
    d.relaunch();
    sim.runUntilIdle();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(gone.expired());
}

TEST(DeviceTest, NotificationObserversAreWeakAndBlockObserversStayUntilRemoved) {
    Simulator sim;
    Device& d = sim.addDevice();
    int weakHeard = 0, blockHeard = 0, queuedHeard = 0;
    d.run([&] {
        auto& center = NSNotificationCenter::defaultCenter();
        auto observer = std::make_shared<NSObject>();
        center.addObserver(observer, [&](const NSNotification&) { ++weakHeard; }, "n");
        // Without a queue, the block is called during the post itself. The centre keeps it until
        // it is removed through the returned token.
        auto token = center.addObserverForName("n", nullptr, nullptr,
                                               [&](const NSNotification& note) {
                                                   ++blockHeard;
                                                   EXPECT_EQ(note.userInfo.at("k"), Value(1));
                                               });
        // With a queue, each post only adds an operation, so nothing is heard until the run loop
        // turns.
        center.addObserverForName("n", nullptr, NSOperationQueue::mainQueue(),
                                  [&](const NSNotification&) { ++queuedHeard; });
        // Of the three posts of "n", the weak observer hears the first, the token's block the
        // first two, and the queued block all three.
        center.postNotificationName("n", nullptr, Dictionary{{"k", Value(1)}});
        observer.reset();
        center.postNotificationName("n", nullptr, Dictionary{{"k", Value(1)}});
        center.removeObserver(token);
        center.postNotificationName("n", nullptr, Dictionary{{"k", Value(1)}});
        center.postNotificationName("other");
        EXPECT_EQ(queuedHeard, 0) << "queued delivery waits for the queue";
    });
    sim.runUntilIdle();
    EXPECT_EQ(weakHeard, 1);
    EXPECT_EQ(blockHeard, 2);
    EXPECT_EQ(queuedHeard, 3);
}

// A process that keeps adding short-lived observers and posts nothing must not
// keep an entry (and the observer's memory) for each of them.
TEST(DeviceTest, GoneObserversAreForgottenWhenAnotherIsAddedWithoutAPost) {
    Simulator sim;
    Device& d = sim.addDevice();
    d.run([&] {
        auto& center = NSNotificationCenter::defaultCenter();
        auto token = center.addObserverForName("n", nullptr, nullptr, [](const NSNotification&) {});
        auto lasting = std::make_shared<NSObject>();
        center.addObserver(lasting, [](const NSNotification&) {}, "n");
        // Each passing observer dies at the end of its round, and the next registration clears its
        // entry. Only the hundredth is left uncleared after the loop.
        for (int i = 0; i < 100; ++i) {
            auto passing = std::make_shared<NSObject>();
            center.addObserver(passing, [](const NSNotification&) {}, "n");
        }
        // The block observer, the lasting one and the latest passing one,
        // which went after it was added.
        EXPECT_EQ(center.observerCount(), 3u);
        EXPECT_EQ(center.observationsBy(lasting, "n"), 1u);
        EXPECT_EQ(center.observationsBy(lasting, "m"), 0u);
        center.addObserverForName("m", nullptr, nullptr, [](const NSNotification&) {});
        // Registering for "m" cleared the last dead entry and added one, so the count stays at 3.
        EXPECT_EQ(center.observerCount(), 3u);
        center.removeObserver(token);
        EXPECT_EQ(center.observerCount(), 2u);
    });
}

}  // namespace

namespace {

TEST(RealTimeSchedulerTest, RunsTimedWorkOnTheSystemClock) {
    // Time passes by itself on this clock, so the checks use order and lower bounds instead of
    // exact times.
    Simulator sim(Scheduler::Clock::RealTime);
    Device& d = sim.addDevice();
    std::vector<std::string> order;
    d.run([&] {
        // The later work is scheduled first, so the order shows deadlines, not calls. The gap is
        // wide because on the real clock a loaded machine can pause between the two calls.
        dispatch_after(0.2, dispatch_get_main_queue(), [&] { order.push_back("later"); });
        NSTimer::scheduledTimerWithTimeInterval(0.01, false, [&](NSTimer&) { order.push_back("sooner"); });
    });
    // The ten seconds are only a ceiling; the call returns as soon as both entries are in.
    ASSERT_TRUE(sim.runUntil([&] { return order.size() == 2; }, 10.0));
    EXPECT_EQ(order, (std::vector<std::string>{"sooner", "later"}));
    EXPECT_GE(sim.now(), 0.2);
}

}  // namespace

namespace {

TEST(SchedulerTest, RunOneExceptLeavesTheBlockedQueuesWorkInPlace) {
    Simulator sim;
    Device& d = sim.addDevice();
    std::vector<std::string> log;
    d.run([&] {
        dispatch_async(dispatch_get_main_queue(), [&] { log.push_back("main 1"); });
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [&] { log.push_back("global"); });
        dispatch_async(dispatch_get_main_queue(), [&] { log.push_back("main 2"); });
        // The main thread waits: only the other queue's work runs.
        while (sim.scheduler().runOneExcept(dispatch_get_main_queue().get())) {
        }
        // The loop ends once only main queue work is left. Passing over that work neither runs nor
        // reorders it, as the final log shows.
        EXPECT_EQ(log, (std::vector<std::string>{"global"}));
    });
    sim.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"global", "main 1", "main 2"}));
}

}  // namespace
