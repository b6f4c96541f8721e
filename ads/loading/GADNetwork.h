#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/systemconfiguration/SCNetworkReachability.h"

// The host whose reachability stands for "the network": the ad server's side.
inline constexpr const char* kGADNetworkReachabilityHost = "ads.vozodo.com";

enum GADNetworkType : std::uint32_t {
    GADNetworkTypeNotWatching = 0,
    GADNetworkTypeNone = 1,
    GADNetworkTypeWiFi = 2,
    GADNetworkTypeCellular = 3,
};

// Watches the device's reachability and keeps the current and the last known
// network type that every ad request reports. Its numbers live on its lock
// queue (reads wait, type changes are queued); reachability callbacks arrive
// on a second queue and only queue a type change.
class GADNetwork : public NSObject {
public:
    GADNetwork();
    ~GADNetwork() override;
    std::string className() const override { return "GADNetwork"; }

    void enableNetworkChecking();
    void disableNetworkChecking();

    std::uint32_t networkType() const;
    void setNetworkType(std::uint32_t type);
    void setNetworkTypeFromFlags(SCNetworkReachabilityFlags flags);
    std::uint32_t changeCount() const;
    std::uint32_t lastKnownNetworkType() const;
    // "wi" for Wi-Fi, "ed" for cellular, nothing otherwise.
    std::optional<std::string> networkTypeString() const;
    std::optional<std::string> lastKnownNetworkTypeString() const;

private:
    static void reachabilityChanged(const SCNetworkReachabilityRef& target, SCNetworkReachabilityFlags flags,
                                    void* info);
    void stopWatching();

    // Keeps the object alive while the reachability callback holds its raw pointer.
    std::shared_ptr<GADNetwork> selfReference_;
    std::uint32_t changeCount_ = 0;
    std::uint32_t networkType_ = GADNetworkTypeNotWatching;
    std::uint32_t lastKnownNetworkType_ = GADNetworkTypeNotWatching;
    dispatch_queue_t lockQueue_;
    dispatch_queue_t enableCheckingQueue_;
    SCNetworkReachabilityRef networkReachabilityRef_;
};
