#include "platform/dispatch/Scheduler.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/DispatchQueue.h"

namespace {
std::uint64_t steadyNanos() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
double systemSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}
}  // namespace

Scheduler::Scheduler(Clock clock) : clock_(clock), startNanos_(steadyNanos()) {}

Scheduler::~Scheduler() = default;

double Scheduler::now() const {
    if (clock_ == Clock::Virtual) return virtualNow_;
    return static_cast<double>(steadyNanos() - startNanos_) / 1e9;
}

double Scheduler::wallClock() const {
    if (clock_ == Clock::Virtual) return kVirtualEpoch + virtualNow_;
    return systemSeconds();
}

void Scheduler::enqueue(DispatchQueue& queue, Task task) {
    std::uint64_t seq = ++seq_;
    queue.tasks_.emplace_back(seq, std::move(task));
    ready_.push_back({queue.shared_from_this(), seq});
}

Scheduler::TimedId Scheduler::schedule(double at, Task fire) {
    TimedId id = nextTimedId_++;
    timed_.push({at, ++seq_, id, std::move(fire)});
    return id;
}

void Scheduler::cancel(TimedId id) {
    if (id) cancelled_.insert(id);
}

void Scheduler::postFromAnyThread(std::weak_ptr<DispatchQueue> queue, Task task) {
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(inboxMutex_);
        wasEmpty = inbox_.empty();
        inbox_.emplace_back(std::move(queue), std::move(task));
        inboxPending_.store(true, std::memory_order_release);
    }
    // Waiters wait for the inbox to fill: a post into a non-empty inbox
    // follows one that has woken them already.
    if (wasEmpty) inboxCv_.notify_all();
}

Scheduler::ExternalWork::ExternalWork(Scheduler* s) : s_(s) {
    if (s_) s_->externalWork_.fetch_add(1);
}

Scheduler::ExternalWork& Scheduler::ExternalWork::operator=(ExternalWork&& o) noexcept {
    if (this != &o) {
        release();
        s_ = o.s_;
        o.s_ = nullptr;
    }
    return *this;
}

void Scheduler::ExternalWork::release() {
    if (!s_) return;
    bool last = false;
    {
        // Under the inbox lock so that a waiter cannot miss the last release.
        std::lock_guard<std::mutex> lock(s_->inboxMutex_);
        last = s_->externalWork_.fetch_sub(1) == 1;
    }
    // A waiter waits for the inbox or for no work left: other releases
    // change nothing it looks at.
    if (last) s_->inboxCv_.notify_all();
    s_ = nullptr;
}

bool Scheduler::drainInbox() {
    if (!inboxPending_.load(std::memory_order_acquire)) return false;
    std::vector<std::pair<std::weak_ptr<DispatchQueue>, Task>> items;
    {
        std::lock_guard<std::mutex> lock(inboxMutex_);
        items.swap(inbox_);
        inboxPending_.store(false, std::memory_order_relaxed);
    }
    for (auto& [weakQueue, task] : items) {
        if (auto q = weakQueue.lock()) enqueue(*q, std::move(task));
    }
    return !items.empty();
}

bool Scheduler::runOne() {
    drainInbox();
    while (!ready_.empty()) {
        Ready r = std::move(ready_.front());
        ready_.pop_front();
        // A sync may already have run this task inline; its entry is stale.
        if (r.queue->runFront(r.seq)) return true;
    }
    return false;
}

bool Scheduler::runOneExcept(const DispatchQueue* blocked) {
    drainInbox();
    for (auto it = ready_.begin(); it != ready_.end();) {
        if (it->queue.get() == blocked) {
            ++it;
            continue;
        }
        Ready r = std::move(*it);
        it = ready_.erase(it);
        if (r.queue->runFront(r.seq)) return true;
    }
    return false;
}

void Scheduler::waitForInbox(double realSeconds) {
    std::unique_lock<std::mutex> lock(inboxMutex_);
    inboxCv_.wait_for(lock, std::chrono::duration<double>(realSeconds),
                      [&] { return !inbox_.empty() || externalWork_.load() == 0; });
}

void Scheduler::runUntilIdle() {
    auto waitStart = std::chrono::steady_clock::now();
    for (;;) {
        while (runOne()) waitStart = std::chrono::steady_clock::now();
        if (clock_ == Clock::RealTime) {
            // Timed work that has come due in real time is ready work too.
            if (fireOneDue(now())) continue;
        }
        if (externalWork_.load() == 0) {
            // A worker posts its last result before it lets go of its token,
            // and may have done both since the inbox was last looked at.
            if (runOne()) continue;
            return;
        }
        double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - waitStart).count();
        if (waited >= externalWaitLimit_) return;
        waitForInbox(std::min(0.05, externalWaitLimit_ - waited));
    }
}

double Scheduler::nextTimedAt() {
    while (!timed_.empty()) {
        if (!cancelled_.erase(timed_.top().id)) return timed_.top().at;
        timed_.pop();
    }
    return INFINITY;
}

bool Scheduler::fireOneDue(double upTo) {
    double at = nextTimedAt();
    if (at > upTo) return false;
    Timed t = timed_.top();
    timed_.pop();
    if (clock_ == Clock::Virtual && t.at > virtualNow_) virtualNow_ = t.at;
    t.fire();
    return true;
}

void Scheduler::advance(double seconds) {
    if (clock_ == Clock::RealTime) {
        double end = now() + seconds;
        runUntil([&] { return now() >= end; }, seconds + 1);
        return;
    }
    double target = virtualNow_ + std::max(0.0, seconds);
    runUntilIdle();
    while (fireOneDue(target)) runUntilIdle();
    virtualNow_ = std::max(virtualNow_, target);
    runUntilIdle();
}

bool Scheduler::runUntil(const std::function<bool()>& predicate, double bound) {
    double deadline = now() + bound;
    for (;;) {
        while (runOne()) {
            if (predicate()) return true;
        }
        if (predicate()) return true;
        if (clock_ == Clock::Virtual) {
            // Results that real threads are still working on come before any
            // move of the virtual clock, so a time-out cannot overtake them.
            if (externalWork_.load() > 0) {
                runUntilIdle();
                if (predicate()) return true;
            }
            // As in runUntilIdle: a last result posted just before its token
            // went comes before any move of the clock.
            if (runOne()) continue;
            double at = nextTimedAt();
            if (at > deadline) {
                virtualNow_ = std::max(virtualNow_, deadline);
                return predicate();
            }
            fireOneDue(at);
        } else {
            double t = now();
            if (t >= deadline) return predicate();
            if (fireOneDue(t)) continue;
            double wait = std::min(nextTimedAt(), deadline) - t;
            std::unique_lock<std::mutex> lock(inboxMutex_);
            inboxCv_.wait_for(lock, std::chrono::duration<double>(std::clamp(wait, 0.0, 0.05)),
                              [&] { return !inbox_.empty(); });
        }
    }
}
