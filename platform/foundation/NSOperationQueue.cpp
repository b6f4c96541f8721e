#include "platform/foundation/NSOperationQueue.h"

#include "platform/sim/Device.h"

void NSOperation::start() {
    if (finished_ || executing_) return;
    auto keep = shared_from_this();
    if (!cancelled_) {
        executing_ = true;
        main();
        executing_ = false;
    }
    finished_ = true;
    if (completion_) {
        auto c = std::move(completion_);
        completion_ = nullptr;
        c();
    }
}

std::shared_ptr<NSBlockOperation> NSBlockOperation::blockOperationWithBlock(std::function<void()> block) {
    auto op = std::make_shared<NSBlockOperation>();
    op->addExecutionBlock(std::move(block));
    return op;
}

void NSBlockOperation::main() {
    for (auto& b : blocks_) {
        if (b) b();
    }
}

NSOperationQueue::NSOperationQueue(dispatch_queue_t target) : target_(std::move(target)) {
    if (!target_) {
        target_ = Device::require("NSOperationQueue").makeQueue("NSOperationQueue", DispatchQueue::Kind::Serial);
    }
}

const std::shared_ptr<NSOperationQueue>& NSOperationQueue::mainQueue() {
    return Device::require("NSOperationQueue::mainQueue").mainOperationQueue();
}

void NSOperationQueue::addOperation(std::shared_ptr<NSOperation> op) {
    if (!op || op->isFinished()) return;
    pending_.push_back(std::move(op));
    scheduleDrain();
}

void NSOperationQueue::addOperationWithBlock(std::function<void()> block) {
    addOperation(NSBlockOperation::blockOperationWithBlock(std::move(block)));
}

void NSOperationQueue::addOperationsWaitUntilFinished(const std::vector<std::shared_ptr<NSOperation>>& ops,
                                                      bool wait) {
    for (const auto& op : ops) addOperation(op);
    if (!wait || suspended_) return;
    auto keep = self<NSOperationQueue>();
    auto done = [&ops] {
        for (const auto& op : ops) {
            if (op && !op->isFinished()) return false;
        }
        return true;
    };
    // Running the target's earlier work runs the queued drains, one operation
    // each, until ours are through.
    target_->sync([this, &done] {
        while (!done() && !suspended_ && !pending_.empty()) {
            auto op = pending_.front();
            pending_.pop_front();
            ++running_;
            op->start();
            --running_;
        }
    });
}

void NSOperationQueue::cancelAllOperations() {
    for (auto& op : pending_) op->cancel();
}

std::vector<std::shared_ptr<NSOperation>> NSOperationQueue::operations() const {
    return {pending_.begin(), pending_.end()};
}

void NSOperationQueue::setSuspended(bool suspended) {
    suspended_ = suspended;
    if (!suspended_) scheduleDrain();
}

namespace {

// A queued drain. Pending work keeps the queue alive, as it does on the
// platform; a drain that goes unrun (its process ended and dropped its
// queued work) drops the waiting operations too, which would otherwise keep
// whatever they hold, the queue's owner among them, alive for ever.
struct Drain {
    explicit Drain(std::shared_ptr<NSOperationQueue> q) : queue(std::move(q)) {}
    ~Drain() {
        if (!ran) queue->dropPendingOperations();
    }
    std::shared_ptr<NSOperationQueue> queue;
    bool ran = false;
};

}  // namespace

void NSOperationQueue::scheduleDrain() {
    if (suspended_ || drainScheduled_ || pending_.empty()) return;
    drainScheduled_ = true;
    auto drain = std::make_shared<Drain>(self<NSOperationQueue>());
    target_->async([drain] {
        drain->ran = true;
        drain->queue->drainOne();
    });
}

void NSOperationQueue::dropPendingOperations() {
    drainScheduled_ = false;
    auto dropped = std::move(pending_);
    pending_.clear();
}

void NSOperationQueue::drainOne() {
    drainScheduled_ = false;
    if (suspended_ || pending_.empty()) return;
    auto op = pending_.front();
    pending_.pop_front();
    ++running_;
    op->start();
    --running_;
    // One operation per turn, so that other work of the queue interleaves.
    scheduleDrain();
}
