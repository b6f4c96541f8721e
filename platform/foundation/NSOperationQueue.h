#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"

// One unit of work of an operation queue. Subclasses override main(); a block
// operation runs its blocks in order.
class NSOperation : public NSObject {
public:
    std::string className() const override { return "NSOperation"; }
    virtual void main() {}

    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    bool isExecuting() const { return executing_; }
    bool isFinished() const { return finished_; }
    void setCompletionBlock(std::function<void()> block) { completion_ = std::move(block); }

    // Runs the operation on the calling thread (what a queue does with it).
    void start();

private:
    bool cancelled_ = false;
    bool executing_ = false;
    bool finished_ = false;
    std::function<void()> completion_;
};

class NSBlockOperation : public NSOperation {
public:
    static std::shared_ptr<NSBlockOperation> blockOperationWithBlock(std::function<void()> block);
    std::string className() const override { return "NSBlockOperation"; }
    void addExecutionBlock(std::function<void()> block) { blocks_.push_back(std::move(block)); }
    void main() override;

private:
    std::vector<std::function<void()>> blocks_;
};

// An operation queue over a dispatch queue of the device: the main operation
// queue runs on the main queue; a private one on a queue of its own. Pending
// operations wait while the queue is suspended.
class NSOperationQueue : public NSObject {
public:
    explicit NSOperationQueue(dispatch_queue_t target = nullptr);
    std::string className() const override { return "NSOperationQueue"; }

    static const std::shared_ptr<NSOperationQueue>& mainQueue();

    void addOperation(std::shared_ptr<NSOperation> op);
    void addOperationWithBlock(std::function<void()> block);
    // Adds the operations and blocks the caller until they have run: the
    // queue's earlier operations run first, on the calling thread, as the
    // queue would run them. A suspended queue runs nothing and the call
    // returns at once (where the platform would wait for ever).
    void addOperationsWaitUntilFinished(const std::vector<std::shared_ptr<NSOperation>>& ops, bool wait);
    void cancelAllOperations();
    std::size_t operationCount() const { return pending_.size() + running_; }
    std::vector<std::shared_ptr<NSOperation>> operations() const;

    bool isSuspended() const { return suspended_; }
    void setSuspended(bool suspended);
    long maxConcurrentOperationCount() const { return maxConcurrent_; }
    void setMaxConcurrentOperationCount(long n) { maxConcurrent_ = n; }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    // The process ended: waiting operations go unrun.
    void dropPendingOperations();

private:
    void scheduleDrain();
    void drainOne();

    dispatch_queue_t target_;
    std::deque<std::shared_ptr<NSOperation>> pending_;
    std::size_t running_ = 0;
    bool suspended_ = false;
    bool drainScheduled_ = false;
    long maxConcurrent_ = -1;  // the platform's "default"
    std::string name_;
};
