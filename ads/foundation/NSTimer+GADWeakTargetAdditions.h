#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/NSRunLoop.h"

// The target of a block timer: the timer keeps it, and through it the block,
// never the block's owner (owners capture themselves weakly).
class GADBlockTimerTarget : public NSObject {
public:
    using Block = std::function<void(NSTimer&)>;
    std::string className() const override { return "GADBlockTimerTarget"; }

    const Block& block() const { return block_; }
    void setBlock(Block block) { block_ = std::move(block); }
    void timerFired(NSTimer& timer);

private:
    Block block_;
};

// A timer on the main run loop in the common modes, from whichever thread:
// it fires on the main thread, also while the user scrolls. A tolerance of 0
// or less sets none.
std::shared_ptr<NSTimer> gad_scheduledTimerWithTimeInterval(double interval, bool repeats, double tolerance,
                                                            GADBlockTimerTarget::Block block);
