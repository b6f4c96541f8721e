#include "platform/dispatch/DispatchQueue.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/sim/Device.h"

namespace {
// The queues whose work is on this thread's stack, as a chain of stack
// frames, innermost first. A plain pointer needs no destruction, so work that
// runs while the process exits (a shared instance going away after the
// thread's own storage) still finds it.
struct RunningScope;
thread_local RunningScope* tlsRunning = nullptr;

struct RunningScope {
    explicit RunningScope(DispatchQueue* q) : queue(q), outer(tlsRunning) { tlsRunning = this; }
    ~RunningScope() { tlsRunning = outer; }
    DispatchQueue* queue;
    RunningScope* outer;
};
}  // namespace

DispatchQueue::DispatchQueue(Device* device, std::string label, Kind kind)
    : device_(device), label_(std::move(label)), kind_(kind) {}

DispatchQueue::~DispatchQueue() = default;

DispatchQueue* DispatchQueue::current() { return tlsRunning ? tlsRunning->queue : nullptr; }

void DispatchQueue::detach() {
    device_ = nullptr;
    tasks_.clear();
}

void DispatchQueue::async(Task task) {
    if (!device_ || !task) return;
    device_->scheduler().enqueue(*this, std::move(task));
}

void DispatchQueue::runInline(const Task& task) {
    // Keep the queue alive while its own task runs, even if the task drops
    // the last outside reference to it.
    auto keep = shared_from_this();
    Device::Scope deviceScope(device_);
    RunningScope running(this);
    task();
}

bool DispatchQueue::runFront(std::uint64_t seq) {
    if (tasks_.empty() || tasks_.front().first != seq) return false;
    Task task = std::move(tasks_.front().second);
    tasks_.pop_front();
    runInline(task);
    return true;
}

void DispatchQueue::sync(const Task& task) {
    if (!task) return;
    if (isSerial()) {
        for (const RunningScope* r = tlsRunning; r; r = r->outer) {
            if (r->queue == this) {
                std::fprintf(stderr, "dispatch_sync onto the queue that is running (\"%s\"): deadlock\n",
                             label_.c_str());
                std::abort();
            }
        }
        // Earlier work first, so that a read after a write sees the write.
        while (!tasks_.empty()) {
            Task earlier = std::move(tasks_.front().second);
            tasks_.pop_front();
            runInline(earlier);
        }
    }
    runInline(task);
}

void DispatchQueue::after(double seconds, Task task) {
    if (!device_ || !task) return;
    Scheduler& s = device_->scheduler();
    std::weak_ptr<DispatchQueue> weak = weak_from_this();
    s.schedule(s.now() + std::max(0.0, seconds), [weak, task = std::move(task)]() mutable {
        if (auto q = weak.lock()) q->async(std::move(task));
    });
}

dispatch_queue_t dispatch_get_main_queue() { return Device::require("dispatch_get_main_queue").mainQueue(); }

dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long) {
    return Device::require("dispatch_get_global_queue").globalQueue(priority);
}

dispatch_queue_t dispatch_queue_create(const std::string& label, DispatchQueueAttr attr) {
    Device& d = Device::require("dispatch_queue_create");
    return d.makeQueue(label, attr == DispatchQueueAttr::Serial ? DispatchQueue::Kind::Serial
                                                                : DispatchQueue::Kind::Concurrent);
}

void dispatch_async(const dispatch_queue_t& queue, Task task) {
    if (queue) queue->async(std::move(task));
}

void dispatch_sync(const dispatch_queue_t& queue, const Task& task) {
    if (queue) queue->sync(task);
}

void dispatch_after(double seconds, const dispatch_queue_t& queue, Task task) {
    if (queue) queue->after(seconds, std::move(task));
}

void dispatch_once(dispatch_once_t& token, const Task& task) {
    if (token.done) return;
    token.done = true;
    task();
}

bool isMainThread() {
    DispatchQueue* q = DispatchQueue::current();
    return q && q->isMain();
}
