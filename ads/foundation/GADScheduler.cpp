/*
 * Keeps numbered blocks and, while its timer is running, queues them at each tick. Tasks may be
 * added or removed before or after the start, since each pass reads the map afresh.
 */
#include "ads/foundation/GADScheduler.h"

#include "ads/foundation/NSTimer+GADWeakTargetAdditions.h"
#include "platform/foundation/NSStringFormat.h"

std::shared_ptr<GADScheduler> GADScheduler::create(double interval) { return std::make_shared<GADScheduler>(interval); }

std::string GADScheduler::description() const {
    return stringWithFormat("%@ %p: %tu blocks, %f interval", className(), static_cast<const void*>(this),
                            blocks_.size(), interval_);
}

int GADScheduler::taskIDScheduledOnQueueBlock(const dispatch_queue_t& queue, std::function<void()> block) {
    if (!queue || !block) return -1;
    auto task = std::make_shared<GADSchedulerTask>();
    task->setQueue(queue);
    task->setBlock(std::move(block));
    blocks_[++taskID_] = std::move(task);
    return taskID_;
}

void GADScheduler::unscheduleTaskWithID(int taskID) { blocks_.erase(taskID); }

void GADScheduler::start() {
    if (timer_) return;
    // A weak reference keeps the timer's block from holding the scheduler alive.
    std::weak_ptr<GADScheduler> weak = weakSelf<GADScheduler>();
    timer_ = gad_scheduledTimerWithTimeInterval(interval_, true, interval_ / 10, [weak](NSTimer&) {
        if (auto strong = weak.lock()) strong->executeBlocks();
    });
}

void GADScheduler::stop() {
    if (!timer_) return;
    timer_->invalidate();
    // Cleared so that a later start makes a new timer.
    timer_.reset();
}

void GADScheduler::executeBlocks() {
    // Queued, not called, so a block that unschedules a task on the main queue runs after this
    // loop and cannot upset the iteration.
    for (const auto& [id, task] : blocks_) dispatch_async(task->queue(), task->block());
}
