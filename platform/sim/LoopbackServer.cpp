#include "platform/sim/LoopbackServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sim/LoopbackNetwork.h"
#include "platform/sim/Simulator.h"

namespace {

bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int portOf(const sockaddr_storage& address) {
    if (address.ss_family != AF_INET) return -1;
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// httplib gives a handler no socket, so a reset before any answer finds the
// connection by its two ports and shuts it down under the library, which
// then fails to write and closes it. A remote port of 0 drops every
// connection of the server (kept-alive ones would hold its threads).
void dropConnection(int serverPort, int remotePort) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        if (fd <= 2) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) continue;
        if (portOf(local) != serverPort) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
        if (remotePort != 0 && portOf(peer) != remotePort) continue;
        linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        shutdown(fd, SHUT_RDWR);
    }
    closedir(dir);
}

// The server's connection threads, started as connections need them: a
// worker starts only when a connection finds none idle, up to `max`. A
// server of a test mostly serves one or two connections at a time, and
// starting all of a fixed pool's threads for each of them was much of the
// tests' time (more so under the sanitizers).
class GrowingThreadPool : public httplib::TaskQueue {
public:
    explicit GrowingThreadPool(std::size_t max) : max_(max) {}

    void enqueue(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(fn));
        if (idle_ < jobs_.size() && threads_.size() < max_) {
            threads_.emplace_back([this] { work(); });
        } else {
            ready_.notify_one();
        }
    }

    // Runs what is queued, then joins; the server enqueues nothing after.
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            shutdown_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_) t.join();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ++idle_;
                ready_.wait(lock, [this] { return shutdown_ || !jobs_.empty(); });
                --idle_;
                if (jobs_.empty()) return;
                fn = std::move(jobs_.front());
                jobs_.pop_front();
            }
            fn();
        }
    }

    const std::size_t max_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool shutdown_ = false;
};

}  // namespace

std::optional<std::string> LoopbackRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsNoCase(key, name)) return value;
    }
    return std::nullopt;
}

struct LoopbackServer::Impl {
    httplib::Server server;
    std::thread thread;
};

LoopbackServer::LoopbackServer(Simulator& sim, std::string host)
    : network_(sim.shared<LoopbackNetwork>()), host_(std::move(host)), impl_(std::make_unique<Impl>()) {
    auto& server = impl_->server;
    // Benchmarks send thousands of requests over one connection.
    server.set_keep_alive_max_count(1000000);
    // The library writes a response's head and body apart: without this the
    // body waits for the client's delayed ACK of the head (tens of ms a
    // response on loopback).
    server.set_tcp_nodelay(true);
    // A kept-alive connection holds a server thread: more threads than the
    // loader opens connections to one host (kMaxConnectionsPerHost), with
    // room for held requests.
    server.new_task_queue = [] { return new GrowingThreadPool(32); };
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        LoopbackRequest request;
        request.method = req.method;
        request.target = req.target;
        request.path = req.path;
        request.body = req.body;
        for (const auto& [name, value] : req.headers) {
            // The library adds the peer's address as pseudo-headers.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
            request.headers.emplace_back(name, value);
        }
        answer(request, req.remote_port, &res);
    };
    const char* any = "(.*)";
    server.Get(any, handler);
    server.Post(any, handler);
    server.Put(any, handler);
    server.Delete(any, handler);
    server.Patch(any, handler);
    server.Options(any, handler);
    int listening = -1;
    server.set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return;  // no port: its host stays out of the host table
    // The library listens with a backlog of 5, below the connections the
    // loader opens at once to one host: the kernel drops the surplus
    // handshakes and the client's retry comes a second later. Listening again
    // only widens the queue.
    if (listening >= 0) ::listen(listening, 128);
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // A stop before the accept loop runs would be missed, and the loop would
    // then never end: the server counts as up once it is accepting.
    while (!server.is_running()) std::this_thread::yield();
    network_->mapHost(host_, port_);
}

LoopbackServer::~LoopbackServer() {
    network_->unmapHost(host_);
    for (const auto& name : aliases_) network_->unmapHost(name);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    impl_->server.stop();
    dropConnection(port_, 0);
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string LoopbackServer::url(const std::string& path, const std::string& scheme) const {
    return scheme + "://" + host_ + path;
}

void LoopbackServer::alias(const std::string& host) {
    aliases_.push_back(host);
    network_->mapHost(host, port_);
}

void LoopbackServer::route(const std::string& path, LoopbackResponse response) {
    route(path, [response](const LoopbackRequest&) { return response; });
}

void LoopbackServer::route(const std::string& path, std::function<LoopbackResponse(const LoopbackRequest&)> answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(answer);
}

std::vector<LoopbackRequest> LoopbackServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::vector<LoopbackRequest> LoopbackServer::requestsTo(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LoopbackRequest> out;
    for (const auto& r : log_)
        if (r.path == path) out.push_back(r);
    return out;
}

std::size_t LoopbackServer::requestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_.size();
}

void LoopbackServer::clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

bool LoopbackServer::waitForRequests(std::size_t count, double realSeconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(realSeconds), [&] { return log_.size() >= count; });
}

std::size_t LoopbackServer::heldCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

bool LoopbackServer::waitForHeld(std::size_t count, double realSeconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(realSeconds), [&] { return held_ >= count; });
}

void LoopbackServer::releaseHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++releaseGeneration_;
    releasing_ = held_;
    cv_.notify_all();
    // A test that holds the next request right after this one reads heldCount():
    // the handlers let go must have left the count first, or the two overlap.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return stopping_ || releasing_ == 0; });
}

void LoopbackServer::answer(const LoopbackRequest& request, int remotePort, void* out) {
    auto& res = *static_cast<httplib::Response*>(out);
    std::function<LoopbackResponse(const LoopbackRequest&)> route;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(request);
        auto it = routes_.find(request.path);
        if (it != routes_.end()) route = it->second;
    }
    cv_.notify_all();
    LoopbackResponse response;
    if (route) {
        response = route(request);
    } else {
        response.status = 404;
    }

    // Waits that end early when the server stops; false then.
    auto pause = [this](double seconds) {
        std::unique_lock<std::mutex> lock(mutex_);
        return !cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return stopping_; });
    };
    if (response.delay > 0 && !pause(response.delay)) return;
    if (response.hold) {
        // Parked and unparked under the lock: whoever reads heldCount() sees
        // the transfers counted there already off (or back on) the clock.
        std::unique_lock<std::mutex> lock(mutex_);
        std::uint64_t generation = releaseGeneration_;
        network_->park(remotePort);
        ++held_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return stopping_ || releaseGeneration_ != generation; });
        network_->unpark(remotePort);
        --held_;
        if (releasing_ > 0) --releasing_;
        cv_.notify_all();
        if (stopping_) return;
    }
    if (response.reset == LoopbackResponse::Reset::BeforeResponse) {
        dropConnection(port_, remotePort);
        return;
    }

    res.status = response.status;
    std::string contentType;
    for (const auto& [name, value] : response.headers) {
        if (equalsNoCase(name, "Content-Type")) contentType = value;
        else res.headers.emplace(name, value);
    }

    bool streamed = response.generatedLength > 0 || response.chunkSize > 0 || response.chunked ||
                    response.reset == LoopbackResponse::Reset::DuringBody;
    if (!streamed) {
        if (!contentType.empty()) res.set_header("Content-Type", contentType);
        res.body = response.body;
        return;
    }
    std::uint64_t length = response.generatedLength > 0 ? response.generatedLength : response.body.size();
    std::uint64_t cutAt = response.reset == LoopbackResponse::Reset::DuringBody ? length / 2 : length;
    std::size_t chunk = response.chunkSize > 0 ? response.chunkSize : 64 * 1024;
    double interval = response.chunkInterval;
    std::string body = response.body;
    bool generated = response.generatedLength > 0;
    auto write = [pause, body, generated, cutAt, chunk, interval](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= cutAt) return false;  // the connection drops mid-body
        if (offset > 0 && interval > 0 && !pause(interval)) return false;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, cutAt - offset));
        if (generated) {
            std::string piece(n, '\0');
            for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<char>('a' + (offset + i) % 26);
            return sink.write(piece.data(), piece.size());
        }
        return sink.write(body.data() + offset, n);
    };
    const std::string type = contentType.empty() ? "application/octet-stream" : contentType;
    if (response.chunked) {
        res.set_chunked_content_provider(type, [write, length, cutAt](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= length) {
                sink.done();
                return true;
            }
            return offset < cutAt && write(offset, sink);
        });
        return;
    }
    res.set_content_provider(static_cast<std::size_t>(length), type,
                             [write](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return write(offset, sink);
                             });
}
