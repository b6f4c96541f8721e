#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

class Simulator;

// The network the devices of one simulator see: a host table that maps host
// names to loopback servers (nothing else resolves, so no test reaches the
// outside world), and a registry of the loopback connections the URL loading
// system has open, by local port, through which a server that holds a request
// tells the loader that the transfer is waiting on the server, not on the
// wire, so it no longer pins the virtual clock. Thread-safe: servers and
// loader workers call it from their own threads.
class LoopbackNetwork {
public:
    explicit LoopbackNetwork(Simulator&) {}

    // Names compare without case, as host names do.
    void mapHost(const std::string& name, int port);
    void unmapHost(const std::string& name);
    std::optional<int> portForHost(const std::string& name) const;

    // The loader side: a connection about to send a request from `localPort`.
    struct Connection {
        std::uint64_t owner = 0;         // the transfer, as the loader numbers them
        std::function<void()> parked;    // the server holds the request
        std::function<void()> unparked;  // the server answers after all
    };
    void registerConnection(int localPort, Connection connection);
    // Only while the port still belongs to that transfer (a kept-alive
    // connection carries the next transfer on the same port).
    void unregisterConnection(int localPort, std::uint64_t owner);

    // The server side, for the client at `remotePort`.
    void park(int remotePort);
    void unpark(int remotePort);

private:
    mutable std::mutex mutex_;
    std::map<std::string, int> hosts_;
    std::map<int, Connection> connections_;
};
