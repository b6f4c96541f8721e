/*
 * Keeps two tables under one mutex, lowercased host names to ports and local ports to connection
 * callbacks, so server threads can signal a transfer knowing only its port.
 */
#include "platform/sim/LoopbackNetwork.h"

#include "platform/foundation/ASCII.h"
#include "platform/foundation/HTTPResponseHead.h"

void LoopbackNetwork::mapHost(const std::string& name, int port) {
    std::lock_guard<std::mutex> lock(mutex_);
    hosts_[asciiLowercase(name)] = port;
}

void LoopbackNetwork::unmapHost(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    hosts_.erase(asciiLowercase(name));
}

std::optional<int> LoopbackNetwork::portForHost(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = hosts_.find(asciiLowercase(name));
    if (it == hosts_.end()) return std::nullopt;
    return it->second;
}

void LoopbackNetwork::registerConnection(int localPort, Connection connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    connections_[localPort] = std::move(connection);
}

void LoopbackNetwork::unregisterConnection(int localPort, std::uint64_t owner) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(localPort);
    // If transfer 7 and then 8 register port 50000, a late call for 7 finds owner 8 and leaves the
    // entry alone.
    if (it != connections_.end() && it->second.owner == owner) connections_.erase(it);
}

void LoopbackNetwork::park(int remotePort) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(remotePort);
    // The callback runs with mutex_ held, so unregisterConnection cannot return midway through it;
    // it must not call back into this object, since the mutex is not recursive.
    if (it != connections_.end() && it->second.parked) it->second.parked();
}

void LoopbackNetwork::unpark(int remotePort) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(remotePort);
    // A port whose transfer has already unregistered is ignored.
    if (it != connections_.end() && it->second.unparked) it->second.unparked();
}
