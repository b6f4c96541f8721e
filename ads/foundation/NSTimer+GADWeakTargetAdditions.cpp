/*
 * Runs a block from a main run loop timer, through a small target object that holds the block and
 * is called on each firing.
 */
#include "ads/foundation/NSTimer+GADWeakTargetAdditions.h"

void GADBlockTimerTarget::timerFired(NSTimer& timer) {
    if (block_) block_(timer);
}

std::shared_ptr<NSTimer> gad_scheduledTimerWithTimeInterval(double interval, bool repeats, double tolerance,
                                                            GADBlockTimerTarget::Block block) {
    auto target = std::make_shared<GADBlockTimerTarget>();
    target->setBlock(std::move(block));
    auto timer = NSTimer::timerWithTarget(interval, target, &GADBlockTimerTarget::timerFired, Value(), repeats);
    if (tolerance > 0) timer->setTolerance(tolerance);
    // In the common modes the timer also fires during event tracking such as scrolling.
    NSRunLoop::mainRunLoop().addTimer(timer, NSRunLoopCommonModes);
    return timer;
}
