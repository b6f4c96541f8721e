#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

#include "platform/dispatch/Scheduler.h"
#include "platform/sim/Device.h"

// The simulated world: one clock, one scheduler, any number of devices. A
// test makes a fresh Simulator; its devices' sandboxes live under a temporary
// root that goes away with it.
class Simulator {
public:
    explicit Simulator(Scheduler::Clock clock = Scheduler::Clock::Virtual);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    Device& addDevice(DeviceFacts facts = {});
    const std::vector<std::unique_ptr<Device>>& devices() const { return devices_; }
    Scheduler& scheduler() { return scheduler_; }
    const std::filesystem::path& root() const { return root_; }

    // Test controls, forwarded to the scheduler.
    void runUntilIdle() { scheduler_.runUntilIdle(); }
    void advance(double seconds) { scheduler_.advance(seconds); }
    bool runUntil(const std::function<bool()>& predicate, double bound) {
        return scheduler_.runUntil(predicate, bound);
    }
    double now() const { return scheduler_.now(); }

    // What the devices share: the air between them (the nearby medium), the
    // network, servers. Made once per simulator on first use.
    template <class T, class Make>
    std::shared_ptr<T> shared(Make&& make) {
        auto& slot = shared_[std::type_index(typeid(T))];
        if (!slot) slot = std::shared_ptr<T>(make());
        return std::static_pointer_cast<T>(slot);
    }
    template <class T>
    std::shared_ptr<T> shared() {
        return shared<T>([this] { return std::make_shared<T>(*this); });
    }

private:
    Scheduler scheduler_;
    std::filesystem::path root_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::map<std::type_index, std::shared_ptr<void>> shared_;
};
