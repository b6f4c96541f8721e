#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// The library's one clock for durations and ordering: milliseconds since its
// first reading in the process, which reads 1. Never decreases.
std::uint64_t GADMonotonicTimeInMilliseconds();

class GADAbsoluteTime : public NSObject {
public:
    std::string className() const override { return "GADAbsoluteTime"; }
    // The same reading as an unsigned number.
    static Value absoluteTimeInMilliseconds();
};
