/*
 * Builds a world in its own temporary folder and tears it down in dependency order.
 */
#include "platform/sim/Simulator.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

Simulator::Simulator(Scheduler::Clock clock) : scheduler_(clock) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kivvel-sim-XXXXXX").string();
    // mkdtemp fills in the X's inside tmpl itself, so root_ is taken only afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("cannot create the simulator's temporary folder");
    root_ = tmpl;
}

Simulator::~Simulator() {
    // Devices first (their processes save into the sandbox), then the disk.
    while (!devices_.empty()) devices_.pop_back();
    shared_.clear();
    // With an error code, a failed removal doesn't throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

Device& Simulator::addDevice(DeviceFacts facts) {
    int index = static_cast<int>(devices_.size());
    devices_.push_back(std::make_unique<Device>(*this, index, std::move(facts), root_));
    return *devices_.back();
}
