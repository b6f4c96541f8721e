#pragma once

#include "platform/sim/Simulator.h"

// One simulated phone for the whole run of a fuzz target, made on first use
// and left to the end of the process (the fuzzer never returns from its loop).
inline Device& fuzzDevice() {
    static Device* device = &(new Simulator())->addDevice();
    return *device;
}
