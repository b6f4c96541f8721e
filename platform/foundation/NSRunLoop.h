#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/Scheduler.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class Device;
class NSRunLoop;

inline const std::string NSDefaultRunLoopMode = "kCFRunLoopDefaultMode";
inline const std::string NSRunLoopCommonModes = "kCFRunLoopCommonModes";
inline const std::string UITrackingRunLoopMode = "UITrackingRunLoopMode";

// A timer of a device's main run loop. The run loop keeps a scheduled timer
// alive until it is invalidated; a timer made with a target keeps the target
// alive as long, while a block timer keeps only what its block captures (a
// block that must not keep its owner alive captures it weakly).
class NSTimer : public NSObject {
public:
    using Block = std::function<void(NSTimer&)>;

    NSTimer(double interval, bool repeats, Block block, Value userInfo = {});
    std::string className() const override { return "NSTimer"; }

    static std::shared_ptr<NSTimer> timerWithTimeInterval(double interval, bool repeats, Block block);
    // Made and added to the current run loop in the default mode.
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double interval, bool repeats, Block block);

    template <class T>
    static std::shared_ptr<NSTimer> timerWithTarget(double interval, std::shared_ptr<T> target,
                                                    void (T::*selector)(NSTimer&), Value userInfo, bool repeats) {
        return std::make_shared<NSTimer>(
            interval, repeats, [target, selector](NSTimer& t) { ((*target).*selector)(t); }, std::move(userInfo));
    }
    template <class T>
    static std::shared_ptr<NSTimer> scheduledTimerWithTarget(double interval, std::shared_ptr<T> target,
                                                             void (T::*selector)(NSTimer&), Value userInfo,
                                                             bool repeats) {
        auto t = timerWithTarget(interval, std::move(target), selector, std::move(userInfo), repeats);
        scheduleInCurrentRunLoop(t);
        return t;
    }

    // Fires now; a one-shot timer is then invalidated, a repeating one keeps
    // its schedule.
    void fire();
    void invalidate();
    bool isValid() const { return valid_; }
    double timeInterval() const { return repeats_ ? interval_ : 0.0; }
    bool repeats() const { return repeats_; }
    Date fireDate() const;
    void setFireDate(Date date);
    double tolerance() const { return tolerance_; }
    void setTolerance(double t) { tolerance_ = t < 0 ? 0 : t; }
    const Value& userInfo() const { return userInfo_; }

private:
    friend class NSRunLoop;
    static void scheduleInCurrentRunLoop(const std::shared_ptr<NSTimer>& t);

    double interval_;
    bool repeats_;
    Block block_;
    Value userInfo_;
    bool valid_ = true;
    double tolerance_ = 0;
    double fireAt_ = 0;  // monotonic seconds
    std::set<std::string> modes_;
    NSRunLoop* runLoop_ = nullptr;
    Scheduler::TimedId timedId_ = 0;
};

// The main run loop of one device process. Work that it performs (timers,
// performed blocks) runs as the device's main thread and only while the run
// loop runs in one of the work's modes; a test switches modes to model, for
// example, a scroll in progress.
class NSRunLoop {
public:
    NSRunLoop(Device& device);
    ~NSRunLoop();
    NSRunLoop(const NSRunLoop&) = delete;
    NSRunLoop& operator=(const NSRunLoop&) = delete;

    static NSRunLoop& mainRunLoop();
    static NSRunLoop& currentRunLoop() { return mainRunLoop(); }

    void addTimer(const std::shared_ptr<NSTimer>& timer, const std::string& mode);
    // Runs the block on the next pass of the run loop in one of the modes.
    void performBlock(std::function<void()> block, std::vector<std::string> modes = {NSDefaultRunLoopMode});

    const std::string& currentMode() const { return mode_; }
    void setCurrentMode(const std::string& mode);
    std::size_t timerCount() const { return timers_.size(); }

    // Drops everything (the process is going away).
    void shutdown();

private:
    friend class NSTimer;
    bool modeMatches(const std::set<std::string>& modes) const;
    void arm(const std::shared_ptr<NSTimer>& timer);
    void timerDue(const std::shared_ptr<NSTimer>& timer);
    void fireTimer(const std::shared_ptr<NSTimer>& timer);
    void remove(NSTimer* timer);

    struct Performed {
        std::set<std::string> modes;
        std::function<void()> block;
    };

    Device& device_;
    std::string mode_ = NSDefaultRunLoopMode;
    std::vector<std::shared_ptr<NSTimer>> timers_;
    std::vector<std::shared_ptr<NSTimer>> dueWaitingForMode_;
    std::vector<Performed> blocksWaitingForMode_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// CFRunLoopPerformBlock on the current device's main run loop.
void CFRunLoopPerformBlock(std::function<void()> block, std::vector<std::string> modes = {NSDefaultRunLoopMode});
