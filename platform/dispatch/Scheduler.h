#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <unordered_set>
#include <vector>

class DispatchQueue;
class Device;

using Task = std::function<void()>;

// The one deterministic, single-threaded engine that runs every queue of every
// simulated device. In virtual mode time moves only when a test advances it;
// in real-time mode the same engine waits on the system clock. Other threads
// (network I/O) hand work in through postFromAnyThread(), the only
// thread-safe entry.
class Scheduler {
public:
    enum class Clock { Virtual, RealTime };

    explicit Scheduler(Clock clock = Clock::Virtual);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    Clock clockKind() const { return clock_; }
    // Monotonic seconds since the scheduler started.
    double now() const;
    // Wall-clock seconds since 1970. Virtual time starts at a fixed date so
    // that runs repeat exactly.
    double wallClock() const;
    static constexpr double kVirtualEpoch = 1796515200.0;  // 2026-12-06 00:00:00 UTC

    // Queues a task at the back of a queue (called by DispatchQueue).
    void enqueue(DispatchQueue& queue, Task task);

    // Runs `fire` on this thread once the clock reaches `at` (monotonic
    // seconds). The returned id cancels it.
    using TimedId = std::uint64_t;
    TimedId schedule(double at, Task fire);
    void cancel(TimedId id);

    // Thread-safe: runs the task on the queue's device at the next pump.
    void postFromAnyThread(std::weak_ptr<DispatchQueue> queue, Task task);

    // While an ExternalWork token lives, runUntilIdle() waits (in real time)
    // for other threads to post their results instead of declaring idleness.
    class ExternalWork {
    public:
        ExternalWork() = default;
        explicit ExternalWork(Scheduler* s);
        ExternalWork(ExternalWork&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
        ExternalWork& operator=(ExternalWork&& o) noexcept;
        ~ExternalWork() { release(); }
        void release();
        bool held() const { return s_ != nullptr; }

    private:
        Scheduler* s_ = nullptr;
    };
    ExternalWork beginExternalWork() { return ExternalWork(this); }
    // Tokens alive now: while any is, the virtual clock waits for other threads.
    int outstandingExternalWork() const { return externalWork_.load(); }

    // Driving. runOne() runs one ready task. runUntilIdle() runs every ready
    // task (and waits for outstanding external work) without moving the clock.
    bool runOne();
    // Runs one ready task of any queue but `blocked`, whose tasks keep their
    // place: what the rest of the device does while one thread (usually the
    // main one) waits for an answer from another.
    bool runOneExcept(const DispatchQueue* blocked);
    void runUntilIdle();
    // Virtual: moves the clock forward, firing due timed work in order and
    // draining the queues between them. Real-time: runs for that long.
    void advance(double seconds);
    // Pumps until the predicate holds; false when `bound` seconds (virtual or
    // real by mode) pass first.
    bool runUntil(const std::function<bool()>& predicate, double bound);

    // Longest real time runUntilIdle() waits for external work before giving up.
    void setExternalWaitLimit(double seconds) { externalWaitLimit_ = seconds; }

private:
    struct Ready {
        // Pending work keeps its queue alive, as on the platform.
        std::shared_ptr<DispatchQueue> queue;
        std::uint64_t seq;
    };
    struct Timed {
        double at;
        std::uint64_t seq;
        TimedId id;
        Task fire;
    };
    struct Later {
        bool operator()(const Timed& a, const Timed& b) const {
            return a.at != b.at ? a.at > b.at : a.seq > b.seq;
        }
    };

    bool drainInbox();
    bool fireOneDue(double upTo);
    double nextTimedAt();
    void waitForInbox(double realSeconds);

    Clock clock_;
    double virtualNow_ = 0;
    std::uint64_t startNanos_ = 0;
    std::uint64_t seq_ = 0;
    std::deque<Ready> ready_;
    std::priority_queue<Timed, std::vector<Timed>, Later> timed_;
    std::unordered_set<TimedId> cancelled_;
    TimedId nextTimedId_ = 1;
    double externalWaitLimit_ = 30.0;

    std::mutex inboxMutex_;
    std::condition_variable inboxCv_;
    std::vector<std::pair<std::weak_ptr<DispatchQueue>, Task>> inbox_;
    // Set with the inbox lock held whenever the inbox is not empty, so that
    // the pump skips the lock on the (usual) turns when no thread posted.
    std::atomic<bool> inboxPending_{false};
    std::atomic<int> externalWork_{0};

    friend class DispatchQueue;
};
