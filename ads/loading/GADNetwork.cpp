/*
 * Follows the reachability of one host and turns its flags into a network type, a count of changes
 * and the last usable type. enableNetworkChecking() registers a callback that goes through
 * setNetworkTypeFromFlags() to setNetworkType(), which queues the update on lockQueue_, where the
 * getters also read. While watching, the object holds a reference to itself, so
 * disableNetworkChecking() must be called before it can be destroyed.
 */
#include "ads/loading/GADNetwork.h"

namespace {

std::optional<std::string> stringForType(std::uint32_t type) {
    switch (type) {
        case GADNetworkTypeWiFi: return std::string("wi");
        case GADNetworkTypeCellular: return std::string("ed");
        default: return std::nullopt;
    }
}

}  // namespace

GADNetwork::GADNetwork()
    : lockQueue_(dispatch_queue_create("com.vozodo.rerid.network")),
      enableCheckingQueue_(dispatch_queue_create("com.vozodo.rerid.network-enable")) {}

GADNetwork::~GADNetwork() { stopWatching(); }

void GADNetwork::enableNetworkChecking() {
    dispatch_sync(lockQueue_, [this] {
        // A second call while watching changes nothing.
        if (networkReachabilityRef_) return;
        networkType_ = GADNetworkTypeNotWatching;
        auto reachability = SCNetworkReachabilityCreateWithName(kGADNetworkReachabilityHost);
        if (!reachability) return;
        SCNetworkReachabilityContext context{0, this};
        if (!SCNetworkReachabilitySetDispatchQueue(reachability, enableCheckingQueue_)) return;
        if (!SCNetworkReachabilitySetCallback(reachability, &GADNetwork::reachabilityChanged, &context)) {
            // Takes the target off the queue again, so a failed start leaves nothing scheduled and
            // a later call can try afresh.
            SCNetworkReachabilitySetDispatchQueue(reachability, nullptr);
            return;
        }
        networkReachabilityRef_ = reachability;
        // Set together with networkReachabilityRef_, because the callback's context holds only a
        // raw pointer to this object.
        selfReference_ = self<GADNetwork>();
    });
}

void GADNetwork::disableNetworkChecking() {
    // Dropped outside the queue's work: it may be the last reference.
    std::shared_ptr<GADNetwork> keep;
    dispatch_sync(lockQueue_, [&] {
        stopWatching();
        keep = std::move(selfReference_);
    });
}

void GADNetwork::stopWatching() {
    if (networkReachabilityRef_) {
        SCNetworkReachabilitySetDispatchQueue(networkReachabilityRef_, nullptr);
        SCNetworkReachabilitySetCallback(networkReachabilityRef_, nullptr, nullptr);
        networkReachabilityRef_.reset();
    }
    networkType_ = GADNetworkTypeNotWatching;
}

void GADNetwork::reachabilityChanged(const SCNetworkReachabilityRef&, SCNetworkReachabilityFlags flags, void* info) {
    if (info) static_cast<GADNetwork*>(info)->setNetworkTypeFromFlags(flags);
}

void GADNetwork::setNetworkTypeFromFlags(SCNetworkReachabilityFlags flags) {
    // Tested first because a cellular link normally carries the reachable flag as well and would
    // otherwise be taken for Wi-Fi.
    if (flags & kSCNetworkReachabilityFlagsIsWWAN) {
        setNetworkType(GADNetworkTypeCellular);
    } else if (flags & kSCNetworkReachabilityFlagsReachable) {
        setNetworkType(GADNetworkTypeWiFi);
    } else {
        setNetworkType(GADNetworkTypeNone);
    }
}

void GADNetwork::setNetworkType(std::uint32_t type) {
    std::weak_ptr<GADNetwork> weak = weakSelf<GADNetwork>();
    dispatch_async(lockQueue_, [weak, type] {
        auto self = weak.lock();
        // A repeated type is not a change. Going from Wi-Fi to none and back to Wi-Fi adds 2 to
        // the count.
        if (!self || type == self->networkType_) return;
        if (type != GADNetworkTypeNotWatching) ++self->changeCount_;
        // Only Wi-Fi and cellular pass this test, so the last usable type outlasts a loss of
        // connection.
        if (type > GADNetworkTypeNone) self->lastKnownNetworkType_ = type;
        self->networkType_ = type;
    });
}

std::uint32_t GADNetwork::networkType() const {
    std::uint32_t value = 0;
    dispatch_sync(lockQueue_, [&] { value = networkType_; });
    return value;
}

std::uint32_t GADNetwork::changeCount() const {
    std::uint32_t value = 0;
    dispatch_sync(lockQueue_, [&] { value = changeCount_; });
    return value;
}

std::uint32_t GADNetwork::lastKnownNetworkType() const {
    std::uint32_t value = 0;
    dispatch_sync(lockQueue_, [&] { value = lastKnownNetworkType_; });
    return value;
}

std::optional<std::string> GADNetwork::networkTypeString() const { return stringForType(networkType()); }

std::optional<std::string> GADNetwork::lastKnownNetworkTypeString() const {
    return stringForType(lastKnownNetworkType());
}
