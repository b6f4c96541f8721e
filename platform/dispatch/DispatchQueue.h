#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/Scheduler.h"

class Device;

// A dispatch queue of one simulated device. Serial queues run their tasks in
// order; concurrent (global) queues are run as queued work by the same
// single-threaded scheduler, so their tasks also run one at a time.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Kind { Main, Serial, Concurrent };

    DispatchQueue(Device* device, std::string label, Kind kind);
    ~DispatchQueue();

    const std::string& label() const { return label_; }
    Kind kind() const { return kind_; }
    bool isMain() const { return kind_ == Kind::Main; }
    bool isSerial() const { return kind_ != Kind::Concurrent; }
    Device* device() const { return device_; }
    std::size_t pendingCount() const { return tasks_.size(); }

    void async(Task task);
    // Runs this queue's earlier work, then the task inline. A sync onto a
    // serial queue that is already running (up the current call stack) is a
    // deadlock on the platform; here it aborts with a message.
    void sync(const Task& task);
    void after(double seconds, Task task);

    // Runs the task now, as if this queue were running it.
    void runInline(const Task& task);

    // Drops pending work; used when the device's process goes away.
    void detach();

    // The queue whose task is running now on this thread (nullptr outside).
    static DispatchQueue* current();

private:
    friend class Scheduler;
    bool runFront(std::uint64_t seq);

    Device* device_;
    std::string label_;
    Kind kind_;
    std::deque<std::pair<std::uint64_t, Task>> tasks_;
};

using dispatch_queue_t = std::shared_ptr<DispatchQueue>;

enum : long {
    DISPATCH_QUEUE_PRIORITY_HIGH = 2,
    DISPATCH_QUEUE_PRIORITY_DEFAULT = 0,
    DISPATCH_QUEUE_PRIORITY_LOW = -2,
    DISPATCH_QUEUE_PRIORITY_BACKGROUND = -32768,
};

enum class DispatchQueueAttr { Serial, Concurrent };

// The familiar free functions, resolved against the current device.
dispatch_queue_t dispatch_get_main_queue();
dispatch_queue_t dispatch_get_global_queue(long priority, unsigned long flags = 0);
dispatch_queue_t dispatch_queue_create(const std::string& label, DispatchQueueAttr attr = DispatchQueueAttr::Serial);
void dispatch_async(const dispatch_queue_t& queue, Task task);
void dispatch_sync(const dispatch_queue_t& queue, const Task& task);
void dispatch_after(double seconds, const dispatch_queue_t& queue, Task task);

// A once-token lives in the object that owns the once-only work (a device's
// shared instance, a class's per-device state), never in a function static.
struct dispatch_once_t {
    bool done = false;
};
void dispatch_once(dispatch_once_t& token, const Task& task);

// True when running on the current device's main queue (its main thread).
bool isMainThread();
