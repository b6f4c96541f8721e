#pragma once

#include <functional>
#include <string>

#include "platform/foundation/NSObject.h"

// Helpers of the ad network adapter.
class GADIAdMacros : public NSObject {
public:
    std::string className() const override { return "GADIAdMacros"; }
    // Runs the block at once on the main thread; from anywhere else it is
    // queued on the main queue and the caller waits for it.
    static void runSynchronouslyOnMainThreadWithBlock(const std::function<void()>& block);
};
