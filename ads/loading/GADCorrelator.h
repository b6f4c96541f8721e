#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"

// The number that ties the ad requests of one page or ad loader together.
// It lives on the correlator's serial queue: reset is queued, reads wait, so
// a read after a reset from the same thread sees the new number.
class GADCorrelator : public NSObject {
public:
    // A draw below the bound, as arc4random_uniform; tests script it.
    using RandomUniform = std::function<std::uint32_t(std::uint32_t bound)>;

    GADCorrelator();
    explicit GADCorrelator(RandomUniform random);
    std::string className() const override { return "GADCorrelator"; }

    // Always a number in 2...4294967294 different from the one before.
    void reset();
    std::uint32_t correlationID() const;

private:
    std::uint32_t draw(std::uint32_t bound) const;

    RandomUniform random_;
    dispatch_queue_t lockQueue_;
    std::uint32_t correlationID_ = 0;
};
