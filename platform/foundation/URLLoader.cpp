/*
 * Runs http transfers on one loader thread around a curl multi handle, and offers a blocking
 * one-off request beside it. start(), cancel() and consumed() only queue work under mutex_ and
 * wake the thread; run() takes those queues and launches, resumes, drops and finishes transfers.
 * Curl's callbacks turn an answer into tasks posted to the caller's queue, where the sink hears of
 * the head, the data and then the end. Each transfer carries a scheduler token that is let go
 * while it waits for a connection or the server parks it, and for good once it is over.
 */
#include "platform/foundation/URLLoader.h"

#include <curl/curl.h>

#include <atomic>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/sim/LoopbackNetwork.h"
#include "platform/sim/Simulator.h"

namespace {

// curl's global set-up is counted (and thread-safe in this version): each
// user holds one reference for its lifetime.
struct CurlUse {
    CurlUse() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlUse() { curl_global_cleanup(); }
    // A copy would run the clean-up twice for one set-up.
    CurlUse(const CurlUse&) = delete;
    CurlUse& operator=(const CurlUse&) = delete;
};

// Translates curl's result into the loader's error numbers, with 0 for success. finish() and
// perform() may still replace the number, since curl cannot know that a head was malformed or
// absent.
long errorCodeFor(CURLcode code) {
    switch (code) {
        case CURLE_OK: return 0;
        case CURLE_COULDNT_RESOLVE_HOST: return -1003;
        case CURLE_COULDNT_CONNECT: return -1004;
        case CURLE_OPERATION_TIMEDOUT: return -1001;
        // Every transfer is plain http to loopback (other schemes stop before
        // the wire): this is curl refusing an answer without an HTTP status
        // line, which it takes for HTTP/0.9.
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING: return -1011;
        default: return -1005;  // reset, empty reply, short body, broken pipe
    }
}

// Builds the header list for one request. The caller owns it and must free it only after the
// handle has stopped using it, because curl keeps the pointer rather than a copy.
curl_slist* headerList(const URLTransferRequest& request) {
    curl_slist* list = nullptr;
    bool hasAccept = false;
    for (const auto& [name, value] : request.headers) {
        // A header value is the caller's text: no line breaks may reach the wire.
        if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
            // The offending field is left out whole; the rest of the request still goes.
            continue;
        }
        if (headerNameEquals(name, "Accept")) hasAccept = true;
        // Curl reads "Name:" as an order to remove a header and "Name;" as one to send with an
        // empty value, so an empty value needs the semicolon.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    if (!hasAccept) list = curl_slist_append(list, "Accept: */*");
    // No 100-continue round trip for bodies.
    list = curl_slist_append(list, "Expect:");
    return list;
}

// Sets what start() and perform() requests have in common. Curl does not copy the body, so the
// request must stay alive and unchanged until the transfer is over; Transfer keeps its own for
// that reason.
void configure(CURL* easy, const URLTransferRequest& request, curl_slist* headers) {
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    // Redirects are handed back as ordinary answers.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals, which would affect the whole process while several threads
    // run.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    if (request.method == "HEAD") {
        // A HEAD answer may announce a length but has no body; without this curl would wait for
        // one.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (request.method != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
        // The explicit size lets a body contain zero bytes; otherwise curl would measure it as a C
        // string.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.body->data()));
    }
}

// "host:port" of an absolute URL: the key the per-host limit counts by.
std::string authorityOf(const std::string& url) {
    std::size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    std::size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

// One request from start() to its end. The strong reference sits in toStart_, then in running_,
// while curl's callbacks get a raw pointer, so the handle must leave the multi handle before the
// last reference goes. The curl fields are used on the loader thread; the atomics and the token
// have other users and their own protection.
struct URLLoader::Transfer {
    TransferId id = 0;
    URLLoader* loader = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    URLTransferRequest request;
    std::string host;
    // Weak references, so a running transfer does not keep its listener or its queue alive.
    std::weak_ptr<DispatchQueue> queue;
    std::weak_ptr<URLTransferSink> sink;
    HTTPResponseHead head;
    bool headPosted = false;
    bool malformed = false;
    // -1 until a connection is up; drop() uses this to know whether there is anything to
    // unregister.
    int localPort = -1;

    // Body bytes posted to the sink but not yet reported through consumed().
    std::atomic<std::size_t> unconsumed{0};
    std::atomic<bool> paused{false};

    // Guards token and parked, which the network's callbacks change as well as the loader.
    std::mutex tokenMutex;
    Scheduler::ExternalWork token;
    bool parked = false;

    void post(Task task) { loader->scheduler_.postFromAnyThread(queue, std::move(task)); }

    // Curl calls this once per header line. Returning anything other than n makes curl abort,
    // which is how a malformed head ends the transfer.
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::size_t n = size * count;
        if (t->headPosted) return n;  // trailers
        if (t->head.addLine(std::string_view(data, n)) == HTTPResponseHead::State::Malformed) {
            t->malformed = true;
            return 0;  // aborts the transfer
        }
        if (t->head.state() == HTTPResponseHead::State::Complete) {
            t->headPosted = true;
            // The task takes copies of the head and the sink, because it runs later and the
            // transfer may be gone by then.
            t->post([sink = t->sink, status = t->head.statusCode(), version = t->head.version(),
                     headers = t->head.headers()] {
                if (auto s = sink.lock()) s->transferDidReceiveHead(status, version, headers);
            });
        }
        return n;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        std::size_t n = size * count;
        if (!t->headPosted) {
            // Body bytes before a complete head cannot be passed on in order, so the answer counts
            // as malformed.
            t->malformed = true;
            return 0;
        }
        // For an empty chunk 0 equals n, so this is not an abort.
        if (n == 0) return 0;
        // The test comes before the chunk is added, so the count may pass the limit by up to one
        // chunk.
        if (t->unconsumed.load() >= kMaxBytesInFlight) {
            // Flag first, then look again: the device reads the flag after
            // each hand-on, so one of the two sides always sees the other.
            t->paused = true;
            // If the consumer has brought the count below half meanwhile, it may have looked
            // before the flag was set and queued no resume; the chunk is then taken at once
            // instead of pausing.
            if (t->unconsumed.load() >= kMaxBytesInFlight / 2) {
                return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes again on resume
            }
            t->paused = false;
        }
        // Counted before posting, so consumed() cannot run for bytes that are not in the count
        // yet.
        t->unconsumed += n;
        Data chunk(reinterpret_cast<const std::uint8_t*>(data), reinterpret_cast<const std::uint8_t*>(data) + n);
        t->post([sink = t->sink, chunk = std::move(chunk)]() mutable {
            if (auto s = sink.lock()) s->transferDidReceiveData(std::move(chunk));
        });
        return n;
    }

    // Called once the connection is up, before the request goes out: from
    // here on the server can tell it is holding this transfer.
    static int onConnected(void* user, char*, char*, int, int localPort) {
        auto* t = static_cast<Transfer*>(user);
        // The network keeps the callbacks below; a weak reference stops them from prolonging the
        // transfer's life.
        std::weak_ptr<Transfer> weak = t->self.lock();
        // Curl may connect again for the same transfer, and the earlier port must not stay
        // registered to it.
        if (t->localPort >= 0) t->loader->network_->unregisterConnection(t->localPort, t->id);
        t->localPort = localPort;
        LoopbackNetwork::Connection connection;
        connection.owner = t->id;
        connection.parked = [weak] {
            if (auto t = weak.lock()) {
                std::lock_guard<std::mutex> lock(t->tokenMutex);
                // The flag makes repeated calls harmless: only a change of state releases or takes
                // a token.
                if (!t->parked) {
                    t->parked = true;
                    t->token.release();
                }
            }
        };
        connection.unparked = [weak] {
            if (auto t = weak.lock()) {
                std::lock_guard<std::mutex> lock(t->tokenMutex);
                if (t->parked) {
                    t->parked = false;
                    t->token = t->loader->scheduler_.beginExternalWork();
                }
            }
        };
        t->loader->network_->registerConnection(localPort, std::move(connection));
        return CURL_PREREQFUNC_OK;
    }

    std::weak_ptr<Transfer> self;
};

URLLoader::URLLoader(Simulator& sim) : scheduler_(sim.scheduler()), network_(sim.shared<LoopbackNetwork>()) {
    // Global set-up must come before the multi handle, and the thread starts last because run()
    // uses multi_ at once.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { run(); });
}

URLLoader::~URLLoader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    // Cuts short the poll in run(), which could otherwise sleep up to a second before seeing
    // stop_.
    curl_multi_wakeup(multi_);
    thread_.join();
    // By now run() has detached and freed its easy handles, which has to happen before the multi
    // handle goes.
    curl_multi_cleanup(multi_);
    curl_global_cleanup();
}

URLLoader::TransferId URLLoader::start(URLTransferRequest request, std::weak_ptr<DispatchQueue> queue,
                                       std::weak_ptr<URLTransferSink> sink) {
    auto t = std::make_shared<Transfer>();
    t->self = t;
    t->loader = this;
    t->request = std::move(request);
    t->queue = std::move(queue);
    t->sink = std::move(sink);
    // Taken on the caller's thread, before the loader knows of the transfer, so there is no gap in
    // which the work goes unnoticed by the scheduler.
    t->token = scheduler_.beginExternalWork();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        t->id = nextId_++;
        // index_ does not own the transfer; it lets consumed() find it from another thread without
        // touching running_.
        index_[t->id] = t;
        toStart_.push_back(t);
    }
    curl_multi_wakeup(multi_);
    return t->id;
}

// Only asks for the cancel; the loader thread carries it out. An id that has already ended is
// ignored. No transferDidEnd is posted for a cancelled transfer, though tasks posted earlier may
// still run.
void URLLoader::cancel(TransferId id) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request brings its own token, which run() holds until the cancel has been dealt
        // with.
        toCancel_.emplace_back(id, scheduler_.beginExternalWork());
    }
    curl_multi_wakeup(multi_);
}

void URLLoader::consumed(TransferId id, std::size_t bytes) {
    std::shared_ptr<Transfer> t;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = index_.find(id);
        if (it != index_.end()) t = it->second.lock();
    }
    if (!t) return;
    std::size_t before = t->unconsumed.load(), take = 0;
    do {
        // Taking at most what is there keeps the unsigned count from wrapping: reporting 10 with 4
        // outstanding takes 4 and leaves 0.
        take = std::min(bytes, before);
    } while (!t->unconsumed.compare_exchange_weak(before, before - take));
    std::size_t left = before - take;
    // Resuming only below half the limit avoids stopping and starting on every chunk.
    if (t->paused.load() && left < kMaxBytesInFlight / 2) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            toResume_.push_back(id);
        }
        curl_multi_wakeup(multi_);
    }
}

// Takes a transfer out of all the loader's books, whether it was waiting or connected. The pointer
// is passed by value because erasing the entry in running_ could otherwise destroy the transfer
// under way. The token is left to the caller, who must choose the moment to release it.
void URLLoader::drop(std::shared_ptr<Transfer> t) {
    running_.erase(t->id);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        index_.erase(t->id);
    }
    if (!t->easy) {  // still waiting for a connection to its host
        auto& waiting = waitingByHost_[t->host];
        // A cancelled transfer may stand anywhere in the line, not only at the front.
        std::erase(waiting, t);
        if (waiting.empty()) waitingByHost_.erase(t->host);
        return;
    }
    if (--connectionsByHost_[t->host] <= 0) connectionsByHost_.erase(t->host);
    // Must come before the handle is reset or destroyed and before the header list is freed, since
    // curl may use them until then.
    curl_multi_remove_handle(multi_, t->easy);
    // Handles are kept for the next transfers: making one costs as much as a
    // small exchange on loopback.
    if (spareHandles_.size() < kMaxConnectionsPerHost) {
        // Clears the options, and with them the pointers to this transfer, but keeps the handle's
        // memory for reuse.
        curl_easy_reset(t->easy);
        spareHandles_.push_back(t->easy);
    } else {
        curl_easy_cleanup(t->easy);
    }
    curl_slist_free_all(t->headers);
    t->easy = nullptr;
    t->headers = nullptr;
    if (t->localPort >= 0) network_->unregisterConnection(t->localPort, t->id);
}

void URLLoader::releaseToken(Transfer& t) {
    std::lock_guard<std::mutex> lock(t.tokenMutex);
    t.token.release();
}

// Gives a transfer a handle and hands it to curl; nothing is sent until curl_multi_perform() runs.
// The caller has already checked the limit for the host.
void URLLoader::launch(const std::shared_ptr<Transfer>& t) {
    {
        // A transfer that waited for its host let go of its token meanwhile.
        std::lock_guard<std::mutex> lock(t->tokenMutex);
        if (!t->token.held()) t->token = scheduler_.beginExternalWork();
    }
    if (spareHandles_.empty()) {
        t->easy = curl_easy_init();
    } else {
        t->easy = spareHandles_.back();
        spareHandles_.pop_back();
    }
    t->headers = headerList(t->request);
    configure(t->easy, t->request, t->headers);
    curl_easy_setopt(t->easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(t->easy, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(t->easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(t->easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(t->easy, CURLOPT_PREREQFUNCTION, &Transfer::onConnected);
    curl_easy_setopt(t->easy, CURLOPT_PREREQDATA, t.get());
    // Lets run() get from a finished handle back to its transfer.
    curl_easy_setopt(t->easy, CURLOPT_PRIVATE, t.get());
    ++connectionsByHost_[t->host];
    curl_multi_add_handle(multi_, t->easy);
}

// Starts waiting transfers host by host, oldest first, while the host has connections to spare.
// launch() raises the host's count, which is what ends the inner loop.
void URLLoader::launchWaiting() {
    for (auto it = waitingByHost_.begin(); it != waitingByHost_.end();) {
        auto& waiting = it->second;
        while (!waiting.empty() && connectionsByHost_[it->first] < kMaxConnectionsPerHost) {
            auto t = std::move(waiting.front());
            waiting.pop_front();
            launch(t);
        }
        // erase() returns the next entry, so the walk survives removing a host whose line is
        // empty.
        it = waiting.empty() ? waitingByHost_.erase(it) : std::next(it);
    }
}

// Ends a transfer that curl has reported done. The order matters: post the end, free the
// connection, start successors, and only then let the token go.
void URLLoader::finish(std::shared_ptr<Transfer> t, long errorCode) {
    // A callback that aborts shows up in curl as a write error, which maps to -1005; the flag
    // restores the real cause.
    if (t->malformed) errorCode = -1011;
    // Curl can report success although no complete head was ever parsed.
    if (errorCode == 0 && !t->headPosted) errorCode = -1005;
    t->post([sink = t->sink, errorCode] {
        if (auto s = sink.lock()) s->transferDidEnd(errorCode);
    });
    drop(t);
    // The freed connection's next transfer takes its token first.
    launchWaiting();
    // After the last post: the device sees the event before it sees idleness.
    releaseToken(*t);
}

// The loader thread's loop. Each round takes the queued requests in one go, applies them without
// holding mutex_, lets curl work, collects finished transfers and then sleeps in curl's poll.
void URLLoader::run() {
    for (;;) {
        std::vector<std::shared_ptr<Transfer>> starting;
        std::vector<std::pair<TransferId, Scheduler::ExternalWork>> cancelling;
        std::vector<TransferId> resuming;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) break;
            // Swapping keeps the lock short and lets the calls below take mutex_ again, as drop()
            // does.
            starting.swap(toStart_);
            cancelling.swap(toCancel_);
            resuming.swap(toResume_);
        }
        // Starts are entered before cancels are looked up, so a transfer started and cancelled
        // within one round is found and dropped.
        for (auto& t : starting) {
            t->host = authorityOf(t->request.url);
            running_[t->id] = t;
            waitingByHost_[t->host].push_back(t);
        }
        std::vector<std::shared_ptr<Transfer>> dropped;
        for (const auto& [id, token] : cancelling) {
            auto it = running_.find(id);
            if (it == running_.end()) continue;
            // Keeps the transfer alive after drop(), so that its token can be released further
            // down.
            dropped.push_back(it->second);
            drop(it->second);
        }
        for (TransferId id : resuming) {
            auto it = running_.find(id);
            // The id may have ended, or been resumed already, since consumed() queued it.
            if (it == running_.end() || !it->second->easy || !it->second->paused.load()) continue;
            // Cleared first, because curl may deliver the held bytes from inside
            // curl_easy_pause(), and onBody may then set the flag again.
            it->second->paused = false;
            curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
        }
        launchWaiting();
        // Still waiting: every connection to the host is busy, and the
        // transfers on them hold the clock unless the server holds them.
        for (const auto& t : starting) {
            if (!t->easy) releaseToken(*t);
        }
        // Released only after launchWaiting(), so a successor on the freed connection already
        // holds its own token.
        for (const auto& t : dropped) releaseToken(*t);
        // Lets go of the tokens that cancel() took, including those for ids that were not found.
        cancelling.clear();
        int active = 0;
        curl_multi_perform(multi_, &active);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* raw = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
            auto it = raw ? running_.find(raw->id) : running_.end();
            if (it == running_.end()) continue;
            // A copy: finishing erases the map's entry, which must not take the transfer with it.
            auto transfer = it->second;
            finish(transfer, errorCodeFor(message->data.result));
        }
        // A freed connection goes to the next transfer at once; a handle just
        // added makes curl's poll return without waiting.
        launchWaiting();
        // Sleeps for at most 1000 ms. A wake-up sent since the queues were swapped also ends this
        // call, so work queued in between is not left lying.
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    // The simulator is going away: its devices hear nothing more.
    auto all = running_;
    // Walks a copy, because drop() erases from running_. The copy also keeps each transfer alive
    // until its token is released.
    for (auto& [id, t] : all) {
        drop(t);
        releaseToken(*t);
    }
    for (CURL* easy : spareHandles_) curl_easy_cleanup(easy);
    spareHandles_.clear();
}

// Appends a chunk unless the body would pass the limit, in which case the body stays untouched.
// Comparing with the remaining room avoids an overflowing sum: with 90 bytes held and a limit of
// 100, a chunk of 20 exceeds the 10 left and is refused.
bool URLLoader::appendWithin(Data& body, const std::uint8_t* bytes, std::size_t n, std::size_t limit) {
    if (body.size() > limit || n > limit - body.size()) return false;
    // A body that outgrows its buffer and passes kMaxBytesInFlight gets room for the full limit at
    // once, which spares repeated copying as it grows.
    if (body.size() + n > body.capacity() && body.size() + n > kMaxBytesInFlight) body.reserve(limit);
    body.insert(body.end(), bytes, bytes + n);
    return true;
}

// Performs one request on the calling thread and returns when it ends or times out. It uses none
// of the loader's queues, per-host limits or tokens. After a failure the result still carries
// whatever head was parsed.
URLLoader::SyncResult URLLoader::perform(const URLTransferRequest& request, double timeoutSeconds,
                                         std::size_t maxBodyLength) {
    CurlUse use;
    SyncResult result;
    CURL* easy = curl_easy_init();
    curl_slist* headers = headerList(request);
    configure(easy, request, headers);
    struct State {
        HTTPResponseHead head;
        bool malformed = false;
        bool tooLong = false;
        std::size_t limit;
        SyncResult* result;
    } state{{}, false, false, maxBodyLength, &result};
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds * 1000));
    // The plus sign turns the lambda into a plain function pointer, which a variadic call such as
    // curl_easy_setopt needs.
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* s = static_cast<State*>(user);
        // Lines after the complete head are trailers; they are accepted and ignored.
        if (s->head.state() == HTTPResponseHead::State::Complete) return size * count;
        if (s->head.addLine(std::string_view(data, size * count)) == HTTPResponseHead::State::Malformed) {
            s->malformed = true;
            return 0;
        }
        return size * count;
    });
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
        auto* s = static_cast<State*>(user);
        if (!appendWithin(s->result->body, reinterpret_cast<const std::uint8_t*>(data), size * count, s->limit)) {
            s->tooLong = true;
            // Swapping with an empty buffer frees the memory at once, which clear() would not do,
            // and no partial body is returned.
            Data().swap(s->result->body);
            return 0;  // aborts the transfer
        }
        return size * count;
    });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    // The flags come first, because curl reports both kinds of abort only as a write error.
    result.errorCode = state.malformed ? -1011 : state.tooLong ? -1103 : errorCodeFor(code);
    if (result.errorCode == 0 && state.head.state() != HTTPResponseHead::State::Complete) result.errorCode = -1005;
    result.status = state.head.statusCode();
    result.version = state.head.version();
    result.headers = state.head.headers();
    return result;
}
