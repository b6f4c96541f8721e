#include "ads/loading/GADCorrelator.h"

#include "platform/foundation/SecRandom.h"

namespace {
// Numbers run from 2 to 4294967294: this many of them.
constexpr std::uint32_t kCorrelationRange = 4294967293u;
}  // namespace

GADCorrelator::GADCorrelator() : GADCorrelator(RandomUniform{}) {}

GADCorrelator::GADCorrelator(RandomUniform random)
    : random_(std::move(random)), lockQueue_(dispatch_queue_create("com.vozodo.rerid.correlator")) {
    correlationID_ = 2 + draw(kCorrelationRange);
}

std::uint32_t GADCorrelator::draw(std::uint32_t bound) const {
    const std::uint32_t r = random_ ? random_(bound) : arc4random_uniform(bound);
    // A scripted draw out of range must not leave the number range either.
    return r < bound ? r : r % bound;
}

void GADCorrelator::reset() {
    dispatch_async(lockQueue_, [self = self<GADCorrelator>()] {
        // A draw over the range less the current number, so a reset always
        // changes it and every other number stays equally likely.
        std::uint32_t next = 2 + self->draw(kCorrelationRange - 1);
        if (next >= self->correlationID_) ++next;
        self->correlationID_ = next;
    });
}

std::uint32_t GADCorrelator::correlationID() const {
    std::uint32_t id = 0;
    dispatch_sync(lockQueue_, [&] { id = correlationID_; });
    return id;
}
