#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/Scheduler.h"
#include "platform/foundation/HTTPResponseHead.h"
#include "platform/foundation/Value.h"

class Simulator;
class DispatchQueue;
class LoopbackNetwork;

// Where one transfer's events go, on the device queue it was started from.
class URLTransferSink {
public:
    virtual ~URLTransferSink() = default;
    virtual void transferDidReceiveHead(int status, const std::string& version, const HeaderList& headers) = 0;
    virtual void transferDidReceiveData(Data data) = 0;
    // 0, or the NSURLErrorDomain code of the failure.
    virtual void transferDidEnd(long errorCode) = 0;
};

// One HTTP exchange on the wire: the URL already points at the loopback port.
struct URLTransferRequest {
    std::string url;
    std::string method = "GET";
    HeaderList headers;
    std::optional<Data> body;
};

// The simulator's HTTP engine: one worker thread running a curl multi loop.
// Events reach a device only through Scheduler::postFromAnyThread, and each
// transfer holds an ExternalWork token until its last event is posted, except
// while the loopback server says it is holding the request (then the virtual
// clock may move, so a time-out can be tested by advancing it) and while it
// waits for a connection to its host: what it waits for is a transfer ahead
// of it, which holds a token of its own unless it is held too. A transfer
// that frees a connection hands the next one its token before letting go of
// its own, and a cancel carries a token to the worker, so the clock cannot
// slip in between. A transfer whose events wait unconsumed on the device is
// paused, so a huge body never piles up in memory. The worker stops with the
// simulator.
class URLLoader {
public:
    explicit URLLoader(Simulator& sim);
    ~URLLoader();
    URLLoader(const URLLoader&) = delete;
    URLLoader& operator=(const URLLoader&) = delete;

    using TransferId = std::uint64_t;
    TransferId start(URLTransferRequest request, std::weak_ptr<DispatchQueue> queue,
                     std::weak_ptr<URLTransferSink> sink);
    // No event of the transfer arrives after this returns (events already
    // posted are dropped by the sink, which the caller forgets).
    void cancel(TransferId id);
    // The device has handed `bytes` of the transfer's body on.
    void consumed(TransferId id, std::size_t bytes);

    // Connections open at once to one loopback server.
    static constexpr int kMaxConnectionsPerHost = 8;
    // Bytes posted to devices and not yet handed on, across transfers.
    static constexpr std::size_t kMaxBytesInFlight = 1 << 20;

    // Appends `n` bytes unless the body would pass `limit` (then false and
    // nothing appended). Past kMaxBytesInFlight the buffer goes to the limit
    // at once: doubling would briefly hold the old buffer beside one twice its
    // size, and reserved pages not yet written take no memory.
    static bool appendWithin(Data& body, const std::uint8_t* bytes, std::size_t n, std::size_t limit);

    // One synchronous exchange on the calling thread, with a real-time bound
    // and a bound on the body (past it: -1103).
    struct SyncResult {
        long errorCode = 0;
        int status = 0;
        std::string version;
        HeaderList headers;
        Data body;
    };
    static SyncResult perform(const URLTransferRequest& request, double timeoutSeconds, std::size_t maxBodyLength);

private:
    struct Transfer;
    void run();
    // By value: the transfer leaves running_ on the way.
    void finish(std::shared_ptr<Transfer> transfer, long errorCode);
    void drop(std::shared_ptr<Transfer> transfer);
    void launch(const std::shared_ptr<Transfer>& transfer);
    void launchWaiting();
    static void releaseToken(Transfer& transfer);

    Scheduler& scheduler_;
    std::shared_ptr<LoopbackNetwork> network_;
    void* multi_ = nullptr;
    std::thread thread_;

    std::mutex mutex_;  // guards the command lists and stop_
    bool stop_ = false;
    std::vector<std::shared_ptr<Transfer>> toStart_;
    // Each with a token: the clock waits until the worker has let the
    // transfer go and given its connection to the next.
    std::vector<std::pair<TransferId, Scheduler::ExternalWork>> toCancel_;
    std::vector<TransferId> toResume_;
    TransferId nextId_ = 1;
    std::map<TransferId, std::weak_ptr<Transfer>> index_;

    // Worker thread only.
    std::map<TransferId, std::shared_ptr<Transfer>> running_;
    std::vector<void*> spareHandles_;
    // The per-host limit is kept here, not by curl: curl's own queue for it
    // can miss the moment a connection frees up, and its transfers then wait
    // for the worker's next time-out. Transfers past the limit wait here, in
    // order, without a curl handle.
    std::map<std::string, int> connectionsByHost_;
    std::map<std::string, std::deque<std::shared_ptr<Transfer>>> waitingByHost_;
};
