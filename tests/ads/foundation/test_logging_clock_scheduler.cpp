/*
 * Exercises logging, main-thread dispatch, the millisecond clock, the scheduler and block timers
 * against simulated time. Work is started inside device.run, then the simulator is run until idle
 * or advanced by a number of seconds, and finally the collected strings or timer counts are
 * compared. Callbacks append to the fixture's log, so its contents show both that they ran and in
 * what order. Nothing queued can be expected in the log until the simulator has been driven.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/foundation/GADAbsoluteTime.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/GADScheduler.h"
#include "ads/foundation/NSTimer+GADWeakTargetAdditions.h"
#include "platform/foundation/NSLog.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/sim/Simulator.h"

namespace {

class FoundationServicesTest : public ::testing::Test {
protected:
    // Reads the lines inside device.run because the current console is looked up for the running
    // device, and copies them out so that they can be compared afterwards.
    std::vector<std::string> console() {
        std::vector<std::string> lines;
        device.run([&] { lines = NSLogConsole::current()->lines(); });
        return lines;
    }

    Simulator sim;
    Device& device = sim.addDevice();
    std::vector<std::string> log;
};

TEST_F(FoundationServicesTest, LoggingWritesLaterOnItsQueueInOrderAndLiterally) {
    device.run([] {
        // Only the first message is a format, where %% shrinks to a single percent sign. The
        // public message is written as given, so its %s survives, with a prefix in front. The
        // console is still empty at the end of this block because writing is deferred to a queue.
        GADLogToConsole("%@ is at %d%%", std::string("load"), 50);
        GADLogger::sharedInstance()->logPublicMessage("Missing ad unit %s ID");
        auto background = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT);
        dispatch_async(background, [] { GADLogToConsole("from %@", std::string("elsewhere")); });
        EXPECT_TRUE(NSLogConsole::current()->lines().empty());
    });
    sim.runUntilIdle();
    EXPECT_EQ(console(),
              (std::vector<std::string>{"load is at 50%", "<Vozodo> Missing ad unit %s ID", "from elsewhere"}));
}

TEST_F(FoundationServicesTest, RunOnMainThreadRunsAtOnceOnlyOnTheMainThread) {
    device.run([&] {
        GADRunOnMainThread([&] { log.push_back("main"); });
        EXPECT_EQ(log, std::vector<std::string>{"main"});
        // Off the main thread the call only queues its block and returns, so "returned" is logged
        // before "hopped".
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [&] {
            GADRunOnMainThread([&] {
                EXPECT_TRUE(isMainThread());
                log.push_back("hopped");
            });
            log.push_back("returned");
        });
    });
    sim.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"main", "returned", "hopped"}));
}

TEST_F(FoundationServicesTest, ClockStartsAtOneAtItsFirstReadingAndCountsMilliseconds) {
    sim.advance(100);  // boot time does not count
    std::uint64_t first = 0, second = 0, third = 0;
    device.run([&] { first = GADMonotonicTimeInMilliseconds(); });
    // A quarter of a second is 250 ms, added to a first reading of 1, which gives 251. The third
    // reading follows in the same block with no simulated time passing, so it equals the second. A
    // relaunch makes the count begin at 1 again.
    sim.advance(0.25);
    device.run([&] {
        second = GADMonotonicTimeInMilliseconds();
        third = GADAbsoluteTime::absoluteTimeInMilliseconds().unsignedIntegerValue();
        EXPECT_EQ(GADAbsoluteTime::absoluteTimeInMilliseconds().type(), Value::Type::UInt);
    });
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 251u);
    EXPECT_EQ(third, second);
    device.relaunch();
    device.run([&] { EXPECT_EQ(GADMonotonicTimeInMilliseconds(), 1u); });
}

TEST_F(FoundationServicesTest, SchedulerHandsEachTaskToItsQueueEveryInterval) {
    std::shared_ptr<GADScheduler> scheduler;
    device.run([&] {
        scheduler = GADScheduler::create(10);
        auto serial = dispatch_queue_create("com.vozodo.rerid.test");
        // A null queue or a null block is refused with -1 and uses up no number: the first
        // accepted task still gets 1.
        EXPECT_EQ(scheduler->taskIDScheduledOnQueueBlock(nullptr, [] {}), -1);
        EXPECT_EQ(scheduler->taskIDScheduledOnQueueBlock(dispatch_get_main_queue(), nullptr), -1);
        EXPECT_EQ(scheduler->taskIDScheduledOnQueueBlock(dispatch_get_main_queue(), [&] {
            EXPECT_TRUE(isMainThread());
            log.push_back("main");
        }), 1);
        EXPECT_EQ(scheduler->taskIDScheduledOnQueueBlock(serial, [&] {
            EXPECT_FALSE(isMainThread());
            log.push_back("serial");
        }), 2);
        int dropped = scheduler->taskIDScheduledOnQueueBlock(serial, [&] { log.push_back("dropped"); });
        EXPECT_EQ(dropped, 3);
        // Removing a task does not free its number, so the next one gets 4 and not 3. An unknown
        // number such as 99 is ignored.
        scheduler->unscheduleTaskWithID(dropped);
        scheduler->unscheduleTaskWithID(99);
        EXPECT_EQ(scheduler->taskIDScheduledOnQueueBlock(serial, [] {}), 4);
        scheduler->start();
        // A second start adds no second timer. Three blocks remain, those numbered 1, 2 and 4, but
        // the last one is empty, so each interval adds two entries to the log.
        scheduler->start();
        EXPECT_EQ(NSRunLoop::mainRunLoop().timerCount(), 1u);
        EXPECT_NE(scheduler->description().find(": 3 blocks, 10.000000 interval"), std::string::npos);
    });
    sim.advance(9.9);
    EXPECT_TRUE(log.empty());
    sim.advance(0.1);
    EXPECT_EQ(log, (std::vector<std::string>{"main", "serial"}));
    sim.advance(10);
    EXPECT_EQ(log.size(), 4u);

    // Stopped, it keeps its tasks; started again, a new timer resumes them.
    device.run([&] {
        scheduler->stop();
        EXPECT_EQ(NSRunLoop::mainRunLoop().timerCount(), 0u);
    });
    // Three whole intervals pass without a new entry, so stopping holds back the tasks and does
    // not store up missed rounds: the restart adds just two entries after 10 seconds.
    sim.advance(30);
    EXPECT_EQ(log.size(), 4u);
    device.run([&] { scheduler->start(); });
    sim.advance(10);
    EXPECT_EQ(log.size(), 6u);

    // Released while started: the timer goes on firing and finds nothing.
    device.run([&] { scheduler.reset(); });
    sim.advance(30);
    EXPECT_EQ(log.size(), 6u);
    device.run([] { EXPECT_EQ(NSRunLoop::mainRunLoop().timerCount(), 1u); });
}

TEST_F(FoundationServicesTest, BlockTimersFireOnTheMainThreadInCommonModes) {
    std::shared_ptr<NSTimer> once, repeating;
    device.run([&] {
        // With the run loop in tracking mode, a timer registered for the default mode alone would
        // not fire.
        NSRunLoop::mainRunLoop().setCurrentMode(UITrackingRunLoopMode);
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [&] {
            once = gad_scheduledTimerWithTimeInterval(1, false, 0, [&](NSTimer&) {
                EXPECT_TRUE(isMainThread());
                log.push_back("once");
            });
        });
        repeating = gad_scheduledTimerWithTimeInterval(2, true, 0.5, [&](NSTimer&) { log.push_back("tick"); });
    });
    // The one-shot timer is created by a queued background block, so the queue has to be drained
    // before once is dereferenced.
    sim.runUntilIdle();
    EXPECT_EQ(once->tolerance(), 0);
    EXPECT_EQ(repeating->tolerance(), 0.5);
    // Within 4 seconds the one-shot fires at 1 and the repeating timer at 2 and 4. The one-shot is
    // then invalid without having been told to stop, while the other needs an explicit invalidate.
    sim.advance(4);
    EXPECT_EQ(log, (std::vector<std::string>{"once", "tick", "tick"}));
    EXPECT_FALSE(once->isValid());
    device.run([&] { repeating->invalidate(); });
    sim.advance(4);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(FoundationServicesTest, BlockTimerKeepsOnlyWhatItsBlockCaptures) {
    auto owner = std::make_shared<NSObject>();
    std::weak_ptr<NSObject> weakOwner = owner;
    int fired = 0;
    device.run([&] {
        // The block holds the owner weakly, so resetting the last strong pointer destroys it even
        // though the timer is still scheduled. The firing at 1 second counts; the one at 2 seconds
        // finds the owner gone and invalidates the timer, which takes it off the run loop.
        gad_scheduledTimerWithTimeInterval(1, true, 0, [weakOwner, &fired](NSTimer& timer) {
            if (weakOwner.lock()) ++fired;
            else timer.invalidate();
        });
    });
    sim.advance(1);
    owner.reset();
    EXPECT_TRUE(weakOwner.expired());
    sim.advance(1);
    EXPECT_EQ(fired, 1);
    device.run([] { EXPECT_EQ(NSRunLoop::mainRunLoop().timerCount(), 0u); });
}

}  // namespace
