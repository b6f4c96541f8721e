/*
 * Keeps a table of who observes which key path on which object, and tells those observers when an
 * object reports a change. The table belongs to the current Device and is guarded by one mutex,
 * held while rows are read or edited. A change goes through three stages: copy the candidate rows
 * under the lock, walk dotted paths from other objects without it, then call the observers on the
 * changing thread.
 */
#include "platform/foundation/NSKeyValueObserving.h"

#include <mutex>
#include <vector>

#include "platform/sim/Device.h"

namespace {

struct Registration {
    // Rows are matched by the plain addresses; the weak pointers tell whether the object and the
    // observer still exist.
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
    // Duplicates are kept: an observer added twice is told twice and needs two removals.
    t.registrations.push_back(Registration{observed.get(), observed, observer, observer.get(), keyPath, context});
}

void NSRemoveObserverForKeyPath(const NSObject* observed, const NSKeyValueObserver* observer,
                                const std::string& keyPath, void* context) {
    auto& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto it = t.registrations.begin(); it != t.registrations.end(); ++it) {
        // Compares addresses, so a row can be removed even after its observer's weak pointer has
        // expired. Without a match nothing happens.
        if (it->observed == observed && it->observerAddress == observer && it->keyPath == keyPath &&
            it->context == context) {
            t.registrations.erase(it);
            return;
        }
    }
}

namespace {

// Whether the path, after `skip` components, goes on with the key.
bool pathContinuesWith(const std::string& path, std::size_t skip, const std::string& key) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < skip; ++i) {
        start = path.find('.', start);
        if (start == std::string::npos) return false;
        ++start;
    }
    // For "scrollView.contentSize", skip 1 and key "contentSize", start is 11 and the key ends at
    // 22, the path's length. Key "content" also compares equal, but "S" follows it, so the second
    // test refuses it.
    return path.compare(start, key.size(), key) == 0 &&
           (start + key.size() == path.size() || path[start + key.size()] == '.');
}

// Whether the object lies on the registration's path, at the key.
bool pathReaches(const std::shared_ptr<NSObject>& root, const std::string& path, const NSObject* object,
                 const std::string& key) {
    std::shared_ptr<NSObject> at = root;
    std::size_t start = 0;
    for (std::size_t depth = 1;; ++depth) {
        const std::size_t dot = path.find('.', start);
        // The last component is not read, since no object on the path lies beyond it. Depth starts
        // at 1 because the caller handles changes made by the root itself as direct.
        if (dot == std::string::npos) return false;
        auto coding = std::dynamic_pointer_cast<NSKeyValueCoding>(at);
        if (!coding) return false;
        at = coding->valueForKey(path.substr(start, dot - start)).object();
        if (!at) return false;
        if (at.get() == object && pathContinuesWith(path, depth, key)) return true;
        start = dot + 1;
    }
}

}  // namespace

void NSDidChangeValueForKey(const std::shared_ptr<NSObject>& observed, const std::string& key) {
    // Without a running process nothing can be registered.
    if (!observed || !Device::current()) return;
    struct Telling {
        std::shared_ptr<NSKeyValueObserver> observer;
        std::shared_ptr<NSObject> object;
        std::string keyPath;
        void* context;
        bool direct;  // else a dotted path from another object, still to walk
    };
    std::vector<Telling> candidates;
    {
        auto& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        // Registrations of objects that are gone can never be met again.
        std::erase_if(t.registrations, [](const Registration& r) { return r.observedAlive.expired(); });
        for (const auto& r : t.registrations) {
            auto o = r.observer.lock();
            if (!o) continue;
            // The address is enough here: rows of expired objects were just erased, so a new
            // object at a reused address cannot match an old row.
            if (r.observed == observed.get()) {
                if (pathContinuesWith(r.keyPath, 0, key)) candidates.push_back({std::move(o), observed, r.keyPath, r.context, true});
            } else if (r.keyPath.find('.') != std::string::npos) {
                if (auto root = r.observedAlive.lock()) candidates.push_back({std::move(o), root, r.keyPath, r.context, false});
            }
        }
    }
    // Outside the lock: objects answer their keys, and an observer may
    // register or remove observers.
    std::vector<Telling> toTell;
    // Every path is walked before the first observer is called, so what an observer changes does
    // not alter who hears this change. The strong pointers keep observers and objects alive until
    // then.
    for (auto& c : candidates) {
        if (c.direct || pathReaches(c.object, c.keyPath, observed.get(), key)) toTell.push_back(std::move(c));
    }
    // Carries no old or new value; an observer that needs one has to read it from the object.
    const Dictionary change{{"kind", Value(1)}};
    for (auto& tell : toTell) tell.observer->observeValueForKeyPath(tell.keyPath, tell.object, change, tell.context);
}

std::size_t NSObservationCount(const NSObject* observed) {
    auto& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    std::size_t n = 0;
    // Rows whose observer is gone count too, as long as they have not been removed.
    for (const auto& r : t.registrations) n += r.observed == observed ? 1 : 0;
    return n;
}
