#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"

class Device;
class Simulator;

// What the system knows about reaching a node from this device right now.
using SCNetworkReachabilityFlags = std::uint32_t;

inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsTransientConnection = 1u << 0;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsReachable = 1u << 1;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionRequired = 1u << 2;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionOnTraffic = 1u << 3;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsInterventionRequired = 1u << 4;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionOnDemand = 1u << 5;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsLocalAddress = 1u << 16;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsDirect = 1u << 17;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsIsWWAN = 1u << 18;
inline constexpr SCNetworkReachabilityFlags kSCNetworkReachabilityFlagsConnectionAutomatic =
    kSCNetworkReachabilityFlagsConnectionOnTraffic;

// A reachability target: a host name or a socket address, asked about on the
// device that made it.
class SCNetworkReachability : public NSObject {
public:
    enum class Kind { Name, Address };

    SCNetworkReachability(Device* device, Kind kind, std::string target);
    std::string className() const override { return "SCNetworkReachability"; }
    std::string description() const override;

    Kind kind() const { return kind_; }
    // The host name, or the address as text ("0.0.0.0", "::1").
    const std::string& target() const { return target_; }
    Device* device() const { return device_; }

private:
    Device* device_;
    Kind kind_;
    std::string target_;
};

using SCNetworkReachabilityRef = std::shared_ptr<SCNetworkReachability>;

// nullptr for a missing or empty name.
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithName(const char* nodename);
// An IPv4 or IPv6 socket address. Linux socket addresses carry no length
// byte, so the length the platform reads from the address comes as an
// argument; nullptr unless it is the exact size of the address family's
// structure (16 for AF_INET, 28 for AF_INET6).
SCNetworkReachabilityRef SCNetworkReachabilityCreateWithAddress(const sockaddr* address, socklen_t addressLength);
// False (flags untouched) for a null target or out-parameter, and while the
// device cannot tell (SCNetworkReachabilityDriver::setFlagsUnavailable).
bool SCNetworkReachabilityGetFlags(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags* flags);

// --- Driver ---
// The network as each device sees it. It belongs to the device, not to the
// app's process, so it holds across Device::relaunch. Every target of a
// device answers the device's current flags. A new device is on Wi-Fi:
// kSCNetworkReachabilityFlagsReachable alone.
class SCNetworkReachabilityDriver {
public:
    static void setFlags(Device& device, SCNetworkReachabilityFlags flags);
    // The system has no answer: SCNetworkReachabilityGetFlags fails.
    static void setFlagsUnavailable(Device& device);
    // nullopt while unavailable.
    static std::optional<SCNetworkReachabilityFlags> flags(Device& device);

    // Convenience states.
    static void setWiFi(Device& device) { setFlags(device, kSCNetworkReachabilityFlagsReachable); }
    static void setCellular(Device& device) {
        setFlags(device, kSCNetworkReachabilityFlagsReachable | kSCNetworkReachabilityFlagsIsWWAN);
    }
    static void setOffline(Device& device) { setFlags(device, 0); }

    // Every target asked about on the device (SCNetworkReachabilityGetFlags
    // calls, answered or not), oldest first: "name:<host>" or
    // "address:<address text>".
    static std::vector<std::string> queries(Device& device);
};
