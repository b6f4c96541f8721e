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
        std::optional<SCNetworkReachabilityFlags> flags = kSCNetworkReachabilityFlagsReachable;
        std::vector<std::string> queries;
    };

    static Entry& of(Device& device) { return device.simulator().shared<ReachabilityWorld>()->entries_[&device]; }

private:
    std::map<const Device*, Entry> entries_;
};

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
    return std::make_shared<SCNetworkReachability>(&Device::require("SCNetworkReachabilityCreateWithName"),
                                                   SCNetworkReachability::Kind::Name, nodename);
}

SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const sockaddr* address, socklen_t addressLength) {
    if (!address) return nullptr;
    if (!(address->sa_family == AF_INET && addressLength == sizeof(sockaddr_in)) &&
        !(address->sa_family == AF_INET6 && addressLength == sizeof(sockaddr_in6))) {
        return nullptr;
    }
    // Copy into properly aligned storage before reading the family's fields.
    sockaddr_storage copy{};
    std::memcpy(&copy, address, addressLength);
    std::string text = addressText(reinterpret_cast<const sockaddr*>(&copy));
    if (text.empty()) return nullptr;
    return std::make_shared<SCNetworkReachability>(&Device::require("SCNetworkReachabilityCreateWithAddress"),
                                                   SCNetworkReachability::Kind::Address, std::move(text));
}

bool SCNetworkReachabilityGetFlags(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags* flags) {
    if (!target || !flags || !target->device()) return false;
    auto& entry = ReachabilityWorld::of(*target->device());
    entry.queries.push_back(target->description());
    if (!entry.flags) return false;
    *flags = *entry.flags;
    return true;
}

void SCNetworkReachabilityDriver::setFlags(Device& device, SCNetworkReachabilityFlags flags) {
    ReachabilityWorld::of(device).flags = flags;
}

void SCNetworkReachabilityDriver::setFlagsUnavailable(Device& device) {
    ReachabilityWorld::of(device).flags.reset();
}

std::optional<SCNetworkReachabilityFlags> SCNetworkReachabilityDriver::flags(Device& device) {
    return ReachabilityWorld::of(device).flags;
}

std::vector<std::string> SCNetworkReachabilityDriver::queries(Device& device) {
    return ReachabilityWorld::of(device).queries;
}
