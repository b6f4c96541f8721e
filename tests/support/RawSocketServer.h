/*
 * Serves canned bytes from one background thread, which takes connections one at a time: it reads
 * a request, copies the current answer, sends it and closes. The constructor maps the host name
 * and starts the thread only once the socket is listening. The answer is shared under a mutex and
 * the stop flag is atomic, so answerWith may be called while the thread runs.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sim/LoopbackNetwork.h"
#include "platform/sim/Simulator.h"

namespace testsupport {

// A server on 127.0.0.1 that answers every request with the same bytes, as
// given, and closes: for answers no HTTP library would send (no head, a
// status line that is not one). Its host name goes into the host table like
// LoopbackServer's. Requests are read up to the end of their head only.
class RawSocketServer {
public:
    explicit RawSocketServer(Simulator& sim, std::string host = "raw.test")
        : network_(sim.shared<LoopbackNetwork>()), host_(std::move(host)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port is left at zero, so the system picks a free one and getsockname reads it back
        // for the host table. A failure here returns with no name mapped and no thread started.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        network_->mapHost(host_, ntohs(address.sin_port));
        thread_ = std::thread([this] { serve(); });
    }
    ~RawSocketServer() {
        network_->unmapHost(host_);
        stop_ = true;
        // Joined before the listener is closed, so the loop cannot poll a closed descriptor.
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    RawSocketServer(const RawSocketServer&) = delete;
    RawSocketServer& operator=(const RawSocketServer&) = delete;

    std::string url(const std::string& path = "/") const { return "http://" + host_ + path; }
    void answerWith(std::string bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(bytes);
    }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            // The 20 ms limit lets an idle loop notice stop_; waiting forever would hang the join.
            if (::poll(&waiting, 1, 20) <= 0) continue;
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) continue;
            std::string request;
            char buffer[4096];
            // Searching all the bytes so far finds a head's end split across two reads. A silent
            // or closed client ends the reading, but the answer is still sent.
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                pollfd readable{client, POLLIN, 0};
                if (::poll(&readable, 1, 2000) <= 0) break;
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            std::string answer;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Copied so that a slow send does not hold up answerWith.
                answer = answer_;
            }
            for (std::size_t sent = 0; sent < answer.size();) {
                // MSG_NOSIGNAL turns a client's early hang-up into an error return instead of a
                // SIGPIPE that would end the process.
                ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
        }
    }

    std::shared_ptr<LoopbackNetwork> network_;
    std::string host_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string answer_;
};

}  // namespace testsupport
