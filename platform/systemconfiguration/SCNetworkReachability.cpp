/*
 * Simulates the reachability API on top of one network state per device, held by the simulator.
 * Creating a target only ties it to its device; once it has both a callback and a queue it is
 * scheduled and entered in the device's list. A flag change from the driver walks that list, and
 * each scheduled target posts its callback to its own queue. Direct queries read the same state
 * and are logged.
 */
#include "platform/systemconfiguration/SCNetworkReachability.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <map>

#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

namespace {

// The network each device of a simulator is on, kept by the simulator so that
// it outlives the app processes.
class ReachabilityWorld {
public:
    explicit ReachabilityWorld(Simulator&) {}

    struct Entry {
        // nullopt means the system cannot tell, which differs from 0, a known answer with no flag
        // set.
        std::optional<SCNetworkReachabilityFlags> flags = kSCNetworkReachabilityFlagsReachable;
        std::vector<std::string> queries;
        bool creationFails = false;
        bool schedulingFails = false;
        // Weak, so being listed does not keep a target alive. Expired or unscheduled targets may
        // linger here until the next changeFlags, so readers must check each one.
        std::vector<std::weak_ptr<SCNetworkReachability>> targets;
    };

    // The first access creates the device's entry with the defaults above.
    static Entry& of(Device& device) { return device.simulator().shared<ReachabilityWorld>()->entries_[&device]; }

private:
    std::map<const Device*, Entry> entries_;
};

// Keeps each target listed once. One that was unscheduled and scheduled again may still be in the
// list, and a second entry would make it hear every change twice.
void remember(ReachabilityWorld::Entry& entry, const SCNetworkReachabilityRef& target) {
    for (const auto& weak : entry.targets) {
        if (weak.lock() == target) return;
    }
    entry.targets.push_back(target);
}

// Expects AF_INET or AF_INET6 in aligned storage: any family but AF_INET is read as an IPv6
// address. Returns an empty string when the conversion fails.
std::string addressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = address->sa_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    if (!inet_ntop(address->sa_family, raw, text, sizeof text)) return {};
    return text;
}

}  // namespace

SCNetworkReachability::SCNetworkReachability(Device* device, Kind kind, std::string target)
    : device_(device), kind_(kind), target_(std::move(target)) {}

std::string SCNetworkReachability::description() const {
    return (kind_ == Kind::Name ? "name:" : "address:") + target_;
}

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(const char* nodename) {
    if (!nodename || !*nodename) return nullptr;
    Device& device = Device::require("SCNetworkReachabilityCreateWithName");
    if (ReachabilityWorld::of(device).creationFails) return nullptr;
    return std::make_shared<SCNetworkReachability>(&device, SCNetworkReachability::Kind::Name, nodename);
}

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const sockaddr* address, socklen_t addressLength) {
    if (!address) return nullptr;
    // The exact size per family also bounds the memcpy below, as both structures fit in
    // sockaddr_storage.
    if (!(address->sa_family == AF_INET && addressLength == sizeof(sockaddr_in)) &&
        !(address->sa_family == AF_INET6 && addressLength == sizeof(sockaddr_in6))) {
        return nullptr;
    }
    // Copy into properly aligned storage before reading the family's fields.
    sockaddr_storage copy{};
    std::memcpy(&copy, address, addressLength);
    std::string text = addressText(reinterpret_cast<const sockaddr*>(&copy));
    if (text.empty()) return nullptr;
    Device& device = Device::require("SCNetworkReachabilityCreateWithAddress");
    if (ReachabilityWorld::of(device).creationFails) return nullptr;
    return std::make_shared<SCNetworkReachability>(&device, SCNetworkReachability::Kind::Address, std::move(text));
}

bool SCNetworkReachabilityGetFlags(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags* flags) {
    if (!target || !flags || !target->device()) return false;
    auto& entry = ReachabilityWorld::of(*target->device());
    entry.queries.push_back(target->description());
    if (!entry.flags) return false;
    *flags = *entry.flags;
    return true;
}

void SCNetworkReachability::notify(SCNetworkReachabilityFlags flags) {
    if (!isScheduled()) return;
    // The block holds the target weakly, so a pending notification does not prolong its life. The
    // flags are captured by value: two quick changes give two calls, each with its own flags.
    std::weak_ptr<SCNetworkReachability> weak = std::static_pointer_cast<SCNetworkReachability>(shared_from_this());
    queue_->async([weak, flags] {
        // Unscheduled or released since: the callback is not called.
        auto target = weak.lock();
        // Callback and info are read when the block runs, so a callback replaced in the meantime
        // receives the pending notification, though on the queue chosen when it was posted.
        if (target && target->isScheduled()) target->callback_(target, flags, target->info_);
    });
}

bool SCNetworkReachabilitySetCallback(const SCNetworkReachabilityRef& target, SCNetworkReachabilityCallBack callback,
                                      SCNetworkReachabilityContext* context) {
    if (!target || !target->device()) return false;
    auto& entry = ReachabilityWorld::of(*target->device());
    if (entry.schedulingFails) return false;
    // Taken before the assignment so that only the step from unscheduled to scheduled registers
    // the target and sends the first notification. Replacing the callback of a scheduled target
    // does neither.
    bool was = target->isScheduled();
    target->callback_ = callback;
    // Only the info pointer is kept, so the context itself need not outlive the call; removing the
    // callback clears it.
    target->info_ = callback && context ? context->info : nullptr;
    if (!was && target->isScheduled()) {
        remember(entry, target);
        if (target->kind() == SCNetworkReachability::Kind::Name && entry.flags) target->notify(*entry.flags);
    }
    return true;
}

bool SCNetworkReachabilitySetDispatchQueue(const SCNetworkReachabilityRef& target, const dispatch_queue_t& queue) {
    if (!target || !target->device()) return false;
    auto& entry = ReachabilityWorld::of(*target->device());
    if (entry.schedulingFails) return false;
    bool was = target->isScheduled();
    target->queue_ = queue;
    // Either setter can complete the pair. With the callback set first, this call turns scheduled
    // from false to true and does the registering; moving from one queue to another leaves it
    // true, so the current flags are not sent again. An address target waits for the next change.
    if (!was && target->isScheduled()) {
        remember(entry, target);
        if (target->kind() == SCNetworkReachability::Kind::Name && entry.flags) target->notify(*entry.flags);
    }
    return true;
}

void SCNetworkReachabilityDriver::changeFlags(Device& device, std::optional<SCNetworkReachabilityFlags> flags) {
    auto& entry = ReachabilityWorld::of(device);
    // Must be compared before the overwrite. Going from nullopt to 0 counts as a change, while
    // setting the same flags twice does not.
    bool changed = entry.flags != flags;
    entry.flags = flags;
    // Pruned ahead of the early return, so stale entries go even when the flags stay the same.
    std::erase_if(entry.targets, [](const std::weak_ptr<SCNetworkReachability>& w) {
        auto t = w.lock();
        return !t || !t->isScheduled();
    });
    // Becoming unavailable is silent, as there are no flags to pass on. Coming back notifies, even
    // with the flags that held before the gap.
    if (!changed || !flags) return;
    // Iterates over a copy, so the loop does not depend on the list staying unchanged while
    // targets are notified.
    auto targets = entry.targets;
    for (const auto& weak : targets) {
        if (auto t = weak.lock()) t->notify(*flags);
    }
}

void SCNetworkReachabilityDriver::setFlags(Device& device, SCNetworkReachabilityFlags flags) {
    changeFlags(device, flags);
}

void SCNetworkReachabilityDriver::setFlagsUnavailable(Device& device) { changeFlags(device, std::nullopt); }

void SCNetworkReachabilityDriver::setCreationFails(Device& device, bool fails) {
    // Checked only at creation; existing targets carry on.
    ReachabilityWorld::of(device).creationFails = fails;
}

void SCNetworkReachabilityDriver::setSchedulingFails(Device& device, bool fails) {
    // Both setters then return before touching the target, so a scheduled one stays scheduled and
    // cannot be unscheduled until this is lifted.
    ReachabilityWorld::of(device).schedulingFails = fails;
}

std::size_t SCNetworkReachabilityDriver::scheduledTargetCount(Device& device) {
    std::size_t n = 0;
    // Counts by checking each entry, since the list's size may include stale targets.
    for (const auto& weak : ReachabilityWorld::of(device).targets) {
        auto t = weak.lock();
        if (t && t->isScheduled()) ++n;
    }
    return n;
}

std::optional<SCNetworkReachabilityFlags> SCNetworkReachabilityDriver::flags(Device& device) {
    return ReachabilityWorld::of(device).flags;
}

std::vector<std::string> SCNetworkReachabilityDriver::queries(Device& device) {
    return ReachabilityWorld::of(device).queries;
}
