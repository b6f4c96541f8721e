#include "platform/foundation/NSKeyValueObserving.h"

#include <mutex>
#include <vector>

#include "platform/sim/Device.h"

namespace {

struct Registration {
    const NSObject* observed;
    std::weak_ptr<NSObject> observedAlive;
    std::weak_ptr<NSKeyValueObserver> observer;
    const NSKeyValueObserver* observerAddress;
    std::string keyPath;
    void* context;
};

// The process's registrations; changes may come from any thread.
struct ObservationTable {
    std::mutex lock;
    std::vector<Registration> registrations;
};

ObservationTable& table() { return *Device::require("key-value observing").shared<ObservationTable>(); }

}  // namespace

void NSAddObserverForKeyPath(const std::shared_ptr<NSObject>& observed,
                             const std::shared_ptr<NSKeyValueObserver>& observer, const std::string& keyPath,
                             NSKeyValueObservingOptions, void* context) {
    if (!observed || !observer) return;
    auto& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.registrations.push_back(Registration{observed.get(), observed, observer, observer.get(), keyPath, context});
}

void NSRemoveObserverForKeyPath(const NSObject* observed, const NSKeyValueObserver* observer,
                                const std::string& keyPath, void* context) {
    auto& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto it = t.registrations.begin(); it != t.registrations.end(); ++it) {
        if (it->observed == observed && it->observerAddress == observer && it->keyPath == keyPath &&
            it->context == context) {
            t.registrations.erase(it);
            return;
        }
    }
}

void NSDidChangeValueForKey(const std::shared_ptr<NSObject>& observed, const std::string& key) {
    if (!observed) return;
    std::vector<std::pair<std::shared_ptr<NSKeyValueObserver>, void*>> toTell;
    {
        auto& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        // Registrations of objects that are gone can never be met again.
        std::erase_if(t.registrations, [](const Registration& r) { return r.observedAlive.expired(); });
        for (const auto& r : t.registrations) {
            if (r.observed != observed.get() || r.keyPath != key) continue;
            if (auto o = r.observer.lock()) toTell.emplace_back(std::move(o), r.context);
        }
    }
    // Outside the lock: an observer may register or remove observers.
    const Dictionary change{{"kind", Value(1)}};
    for (auto& [observer, context] : toTell) observer->observeValueForKeyPath(key, observed, change, context);
}

std::size_t NSObservationCount(const NSObject* observed) {
    auto& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    std::size_t n = 0;
    for (const auto& r : t.registrations) n += r.observed == observed ? 1 : 0;
    return n;
}
