#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"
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
class SCNetworkReachability;
using SCNetworkReachabilityRef = std::shared_ptr<SCNetworkReachability>;
// Called on the target's dispatch queue with the flags and the context's info.
using SCNetworkReachabilityCallBack = void (*)(const SCNetworkReachabilityRef& target,
                                               SCNetworkReachabilityFlags flags, void* info);
struct SCNetworkReachabilityContext {
    long version = 0;
    void* info = nullptr;
};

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
    friend bool SCNetworkReachabilitySetCallback(const SCNetworkReachabilityRef&, SCNetworkReachabilityCallBack,
                                                 SCNetworkReachabilityContext*);
    friend bool SCNetworkReachabilitySetDispatchQueue(const SCNetworkReachabilityRef&, const dispatch_queue_t&);
    friend class SCNetworkReachabilityDriver;
    bool isScheduled() const { return callback_ && queue_; }
    void notify(SCNetworkReachabilityFlags flags);

    Device* device_;
    Kind kind_;
    std::string target_;
    SCNetworkReachabilityCallBack callback_ = nullptr;
    void* info_ = nullptr;
    dispatch_queue_t queue_;
};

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
// The callback (nullptr removes it) and the queue it runs on (nullptr
// unschedules). Once a target has both, its callback runs at every change of
// the device's flags; a name target also hears the current flags once, right
// after it is scheduled. False for a null target and when the device's
// driver makes scheduling fail.
bool SCNetworkReachabilitySetCallback(const SCNetworkReachabilityRef& target, SCNetworkReachabilityCallBack callback,
                                      SCNetworkReachabilityContext* context);
bool SCNetworkReachabilitySetDispatchQueue(const SCNetworkReachabilityRef& target, const dispatch_queue_t& queue);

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
    // Injected failures: no target can be made; callbacks or queues cannot be set.
    static void setCreationFails(Device& device, bool fails);
    static void setSchedulingFails(Device& device, bool fails);
    // Targets of the device that have a callback and a queue now.
    static std::size_t scheduledTargetCount(Device& device);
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

private:
    static void changeFlags(Device& device, std::optional<SCNetworkReachabilityFlags> flags);
};
