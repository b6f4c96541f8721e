/*
 * Runs timers and mode-bound blocks on a device's scheduler and main queue. A timer added to the
 * loop gets a scheduler entry; when that comes due, the loop queues the fire on the main queue, or
 * parks the timer if the current mode does not suit it. Changing the mode goes through the parked
 * timers and blocks again. The loop holds its timers by strong reference and they point back by
 * raw pointer, so invalidating one must undo both ends.
 */
#include "platform/foundation/NSRunLoop.h"

#include <algorithm>
#include <cmath>

#include "platform/sim/Device.h"

NSTimer::NSTimer(double interval, bool repeats, Block block, Value userInfo)
    // The platform treats a non-positive interval as 0.1 ms.
    : interval_(interval > 0 ? interval : 0.0001), repeats_(repeats), block_(std::move(block)),
      userInfo_(std::move(userInfo)) {}

std::shared_ptr<NSTimer> NSTimer::timerWithTimeInterval(double interval, bool repeats, Block block) {
    return std::make_shared<NSTimer>(interval, repeats, std::move(block));
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(double interval, bool repeats, Block block) {
    auto t = timerWithTimeInterval(interval, repeats, std::move(block));
    scheduleInCurrentRunLoop(t);
    return t;
}

void NSTimer::scheduleInCurrentRunLoop(const std::shared_ptr<NSTimer>& t) {
    NSRunLoop::currentRunLoop().addTimer(t, NSDefaultRunLoopMode);
}

void NSTimer::fire() {
    if (!valid_) return;
    // invalidate() can make the run loop drop the last other reference, so this one keeps the
    // timer alive to the end of the call.
    auto keep = self<NSTimer>();
    if (block_) {
        Block b = block_;  // the block may invalidate (and so clear) the timer
        b(*this);
    }
    if (!repeats_) invalidate();
}

void NSTimer::invalidate() {
    if (!valid_) return;
    valid_ = false;
    NSRunLoop* loop = runLoop_;
    runLoop_ = nullptr;
    // Releases the target (or the block's captures) as the platform does.
    Block dropped = std::move(block_);
    block_ = nullptr;
    // Comes after the member writes, since the loop may release the last reference to this timer.
    // The dropped block is destroyed later still, once the timer is off the loop.
    if (loop) loop->remove(this);
}

Date NSTimer::fireDate() const {
    Device* d = Device::current();
    if (!d) return {};
    Scheduler& s = d->scheduler();
    // fireAt_ is on the scheduler's clock, so the gap between the two clocks is added: wall clock
    // 1000, now 40 and fireAt_ 45 give 1005.
    return Date::fromUnix(s.wallClock() - s.now() + fireAt_);
}

void NSTimer::setFireDate(Date date) {
    Device* d = Device::current();
    if (!d) return;
    Scheduler& s = d->scheduler();
    fireAt_ = date.unixTime() - s.wallClock() + s.now();
    if (runLoop_ && valid_) runLoop_->arm(self<NSTimer>());
}

NSRunLoop::NSRunLoop(Device& device) : device_(device) {}

NSRunLoop::~NSRunLoop() { shutdown(); }

NSRunLoop& NSRunLoop::mainRunLoop() { return Device::require("NSRunLoop").mainRunLoop(); }

void NSRunLoop::shutdown() {
    *alive_ = false;
    auto timers = std::move(timers_);
    for (auto& t : timers) {
        // With the back pointer cleared, invalidate() does not call remove(), so the scheduler
        // entry is cancelled here instead.
        t->runLoop_ = nullptr;
        t->invalidate();
        device_.scheduler().cancel(t->timedId_);
    }
    dueWaitingForMode_.clear();
    blocksWaitingForMode_.clear();
}

bool NSRunLoop::modeMatches(const std::set<std::string>& modes) const {
    if (modes.count(mode_)) return true;
    // The common modes stand for default and tracking together: a timer in them also fires during
    // tracking, while one added only for the default mode waits.
    return modes.count(NSRunLoopCommonModes) && (mode_ == NSDefaultRunLoopMode || mode_ == UITrackingRunLoopMode);
}

void NSRunLoop::addTimer(const std::shared_ptr<NSTimer>& timer, const std::string& mode) {
    if (!timer || !timer->valid_) return;
    if (timer->runLoop_ && timer->runLoop_ != this) return;  // a timer belongs to one run loop
    bool fresh = timer->runLoop_ == nullptr;
    timer->modes_.insert(mode);
    // Adding a timer again only widens its set of modes; the schedule stays as it is.
    if (!fresh) return;
    timer->runLoop_ = this;
    timers_.push_back(timer);
    timer->fireAt_ = device_.scheduler().now() + timer->interval_;
    arm(timer);
}

void NSRunLoop::arm(const std::shared_ptr<NSTimer>& timer) {
    Scheduler& s = device_.scheduler();
    s.cancel(timer->timedId_);
    std::weak_ptr<NSTimer> weak = timer;
    // The entry keeps nothing alive, and checks this flag before it touches the loop, which may be
    // gone by then.
    std::weak_ptr<bool> alive = alive_;
    timer->timedId_ = s.schedule(timer->fireAt_, [this, weak, alive] {
        auto t = weak.lock();
        if (t && !alive.expired() && *alive.lock()) timerDue(t);
    });
}

void NSRunLoop::timerDue(const std::shared_ptr<NSTimer>& timer) {
    timer->timedId_ = 0;
    if (!timer->valid_) return;
    if (!modeMatches(timer->modes_)) {
        dueWaitingForMode_.push_back(timer);
        return;
    }
    fireTimer(timer);
}

void NSRunLoop::fireTimer(const std::shared_ptr<NSTimer>& timer) {
    std::weak_ptr<NSTimer> weak = timer;
    device_.mainQueue()->async([this, weak] {
        auto t = weak.lock();
        if (!t || !t->valid_ || t->runLoop_ != this) return;
        if (t->repeats_) {
            // The next fire keeps to the original schedule, skipping any
            // intervals that were missed.
            double now = device_.scheduler().now();
            double next = t->fireAt_ + t->interval_;
            // Lands strictly after now: with fireAt_ 10, interval 2 and now 15, next goes from 12
            // to 16; with now 16, the small addend takes it to 18.
            if (next <= now) next += std::ceil((now - next) / t->interval_ + 1e-9) * t->interval_;
            if (next <= now) next = now + t->interval_;
            t->fireAt_ = next;
            // Armed before the block runs, so that the block can still cancel or move the next
            // fire.
            arm(t);
        }
        t->fire();
    });
}

void NSRunLoop::remove(NSTimer* timer) {
    device_.scheduler().cancel(timer->timedId_);
    timer->timedId_ = 0;
    auto same = [timer](const std::shared_ptr<NSTimer>& t) { return t.get() == timer; };
    dueWaitingForMode_.erase(std::remove_if(dueWaitingForMode_.begin(), dueWaitingForMode_.end(), same),
                             dueWaitingForMode_.end());
    // Last: this may release the final reference to the timer.
    auto it = std::find_if(timers_.begin(), timers_.end(), same);
    if (it != timers_.end()) {
        // The copy delays the timer's destructor until the erase is complete.
        auto keep = *it;
        timers_.erase(it);
    }
}

void NSRunLoop::performBlock(std::function<void()> block, std::vector<std::string> modes) {
    if (!block) return;
    Performed p{std::set<std::string>(modes.begin(), modes.end()), std::move(block)};
    // An empty mode list matches nothing, so such a block waits until shutdown() drops it.
    if (!modeMatches(p.modes)) {
        blocksWaitingForMode_.push_back(std::move(p));
        return;
    }
    device_.mainQueue()->async(std::move(p.block));
}

void NSRunLoop::setCurrentMode(const std::string& mode) {
    mode_ = mode;
    // Moved out first, because timers that still do not match go back on the same list during the
    // loop; invalidated ones are dropped.
    auto timers = std::move(dueWaitingForMode_);
    dueWaitingForMode_.clear();
    for (auto& t : timers) {
        if (t->valid_ && modeMatches(t->modes_)) {
            fireTimer(t);
        } else if (t->valid_) {
            dueWaitingForMode_.push_back(t);
        }
    }
    auto blocks = std::move(blocksWaitingForMode_);
    blocksWaitingForMode_.clear();
    for (auto& b : blocks) {
        if (modeMatches(b.modes)) {
            device_.mainQueue()->async(std::move(b.block));
        } else {
            blocksWaitingForMode_.push_back(std::move(b));
        }
    }
}

void CFRunLoopPerformBlock(std::function<void()> block, std::vector<std::string> modes) {
    NSRunLoop::mainRunLoop().performBlock(std::move(block), std::move(modes));
}
