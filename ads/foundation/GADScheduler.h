#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"

class NSTimer;

class GADSchedulerTask : public NSObject {
public:
    std::string className() const override { return "GADSchedulerTask"; }
    const std::function<void()>& block() const { return block_; }
    void setBlock(std::function<void()> block) { block_ = std::move(block); }
    const dispatch_queue_t& queue() const { return queue_; }
    void setQueue(dispatch_queue_t queue) { queue_ = std::move(queue); }

private:
    std::function<void()> block_;
    dispatch_queue_t queue_;
};

// Drives all periodic work of its owner from one repeating timer: each pass
// hands every registered block to its own queue, without waiting for the
// last pass. Used on the main thread only; it has no lock. Releasing a
// started scheduler leaves its timer running empty: owners call stop().
class GADScheduler : public NSObject {
public:
    // initWithInterval: (seconds).
    static std::shared_ptr<GADScheduler> create(double interval);
    explicit GADScheduler(double interval) : interval_(interval) {}
    std::string className() const override { return "GADScheduler"; }
    // "GADScheduler 0x...: N blocks, interval".
    std::string description() const override;

    // 1, 2, 3... per scheduler, never reused; -1 (using no number) for a
    // missing queue or block.
    int taskIDScheduledOnQueueBlock(const dispatch_queue_t& queue, std::function<void()> block);
    void unscheduleTaskWithID(int taskID);
    void start();
    void stop();
    void executeBlocks();

private:
    int taskID_ = 0;
    std::map<int, std::shared_ptr<GADSchedulerTask>> blocks_;
    double interval_;
    std::shared_ptr<NSTimer> timer_;
};
