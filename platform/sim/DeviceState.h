#pragma once

#include <map>

#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

// State of the device itself (what its owner set, what its hardware and
// carrier report) that outlives the app's process: kept by the simulator, one
// T per device, so it holds across Device::relaunch as the disk does.
template <class T>
T& deviceState(Device& device) {
    struct Holder {
        explicit Holder(Simulator&) {}
        std::map<const Device*, T> of;
    };
    return device.simulator().shared<Holder>()->of[&device];
}
