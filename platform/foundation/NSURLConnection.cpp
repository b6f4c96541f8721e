/*
 * Runs URL loads for an app process, either through a delegate, through a completion handler or
 * blocking the caller. A delegate load starts in the registry, asks the delegate about the
 * request, then takes its answer from a registered protocol, the cache or a loopback transfer.
 * What comes back turns into events in one queue per connection, run one at a time on the delegate
 * queue or in the chosen run loop modes, until finishLoad() or fail() ends the load and tells the
 * delegate. Redirects loop back to beginLoad(). The blocking form has its own redirect loop and
 * hands over to a connection only when a protocol claims the request.
 */
#include "platform/foundation/NSURLConnection.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLProtocol.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/Device.h"
#include "platform/sim/LoopbackNetwork.h"

#include "platform/foundation/HTTPResponseHead.h"
#include "platform/sim/Simulator.h"
#include "platform/systemconfiguration/SCNetworkReachability.h"

namespace {

// Both the delegate loads and the blocking form follow 16 redirects and fail on the 17th.
constexpr int kMaxRedirects = 16;
// Bounds the redirect body held back in case the redirect answer itself has to be delivered.
constexpr std::size_t kMaxRedirectBody = 64 * 1024;


bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where a request goes on the wire: the loopback port of its host, or the
// failure that stops it first.
struct WirePlan {
    // 0 means that transfer is filled in and ready to send.
    long errorCode = 0;
    URLTransferRequest transfer;
};

// The checks run in a fixed order, and the first that fails decides the error: scheme,
// reachability, host, then the host's loopback port. When no reachability flags are set, the
// network counts as reachable.
WirePlan planFor(Device& device, const NSURLRequest& request) {
    WirePlan plan;
    const auto& url = request.URL();
    auto scheme = url ? url->scheme() : std::nullopt;
    std::string s = scheme ? asciiLowercase(*scheme) : std::string();
    if (s != "http" && s != "https") {
        plan.errorCode = NSURLErrorUnsupportedURL;
        return plan;
    }
    auto flags = SCNetworkReachabilityDriver::flags(device);
    if (flags && !(*flags & kSCNetworkReachabilityFlagsReachable)) {
        plan.errorCode = NSURLErrorNotConnectedToInternet;
        return plan;
    }
    auto host = url->host();
    if (!host || host->empty()) {
        plan.errorCode = NSURLErrorUnsupportedURL;
        return plan;
    }
    auto port = device.simulator().shared<LoopbackNetwork>()->portForHost(*host);
    if (!port) {
        plan.errorCode = NSURLErrorCannotFindHost;
        return plan;
    }
    // The target as written: path and query, still percent-encoded.
    std::string text = url->absoluteString();
    auto authorityStart = text.find("//");
    // A URL that ends after its host asks for "/". A host followed directly by "?q=1#top" gives
    // "?q=1#top" here, loses the fragment below and is sent as "/?q=1".
    std::string target = "/";
    if (authorityStart != std::string::npos) {
        auto pathStart = text.find_first_of("/?#", authorityStart + 2);
        if (pathStart != std::string::npos) target = text.substr(pathStart);
    }
    if (auto hash = target.find('#'); hash != std::string::npos) target.erase(hash);
    if (target.empty() || target[0] == '?') target = "/" + target;
    plan.transfer.url = "http://127.0.0.1:" + std::to_string(*port) + target;
    plan.transfer.method = request.HTTPMethod();
    plan.transfer.body = request.HTTPBody();
    plan.transfer.headers = request.headerList();
    // The wire URL names the loopback address, so the server learns the requested host only from
    // this header. A Host the caller set is kept; otherwise an explicit port is added, as in
    // "name:8080".
    if (!findHeader(plan.transfer.headers, "Host")) {
        std::string hostField = *host;
        if (auto p = url->port()) hostField += ":" + std::to_string(*p);
        plan.transfer.headers.emplace_back("Host", hostField);
    }
    return plan;
}

const char* urlErrorText(long code) {
    switch (code) {
        case NSURLErrorCancelled: return "cancelled";
        case NSURLErrorTimedOut: return "The request timed out.";
        case NSURLErrorUnsupportedURL: return "unsupported URL";
        case NSURLErrorCannotFindHost: return "A server with the specified hostname could not be found.";
        case NSURLErrorCannotConnectToHost: return "Could not connect to the server.";
        case NSURLErrorNetworkConnectionLost: return "The network connection was lost.";
        case NSURLErrorHTTPTooManyRedirects: return "too many HTTP redirects";
        case NSURLErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
        case NSURLErrorBadServerResponse: return "The operation couldn't be completed.";
        case NSURLErrorDataLengthExceedsMaximum: return "resource exceeds maximum size";
        default: return "unknown error";
    }
}

// The request a redirect proposes.
std::shared_ptr<NSURLRequest> redirectedRequest(const NSURLRequest& from, const std::shared_ptr<NSURL>& to,
                                                int status) {
    // Works on a copy, so the request that was redirected keeps its own URL and method. 307 and
    // 308 resend the method and body unchanged, as do 301 and 302 for anything but POST.
    auto next = from.mutableCopy();
    next->setURL(to);
    if (status == 303 || ((status == 301 || status == 302) && from.HTTPMethod() == "POST")) {
        next->setHTTPMethod("GET");
        next->setHTTPBody(std::nullopt);
        next->setValueForHTTPHeaderField(std::nullopt, "Content-Type");
        next->setValueForHTTPHeaderField(std::nullopt, "Content-Length");
    }
    return next;
}

}  // namespace

NSError URLError(long code, const std::shared_ptr<NSURL>& url) {
    NSError error = NSError::make(NSURLErrorDomain, code, urlErrorText(code));
    // Without a URL the error simply has no failing-URL entry.
    if (url) error.userInfo[NSURLErrorFailingURLStringErrorKey] = Value(url->absoluteString());
    return error;
}

// The loads of one app process: kept alive while they run, abandoned when the
// process ends. One timer, at the earliest time-out of them all, watches
// them: a timer per load would sit in the scheduler long after its load.
struct ConnectionRegistry {
    std::set<std::shared_ptr<NSURLConnection>> active;
    // The time the current timer was set for; INFINITY when none is pending.
    double timerAt = INFINITY;

    ~ConnectionRegistry() {
        // The set is moved out first, and abandon() is used rather than cancel(), because cancel()
        // would come back to this registry through end() while it is being destroyed.
        auto all = std::move(active);
        for (const auto& c : all) c->abandon();
    }
    static ConnectionRegistry& of(Device& device) { return *device.shared<ConnectionRegistry>(); }

    // Sets a timer only if none is pending at or before the earliest deadline. Activity does not
    // move the timer: a load armed for second 60 that gets data at second 50 has its deadline at
    // 110, so the timer at 60 finds nothing due and arms again for 110.
    void arm(Device& device) {
        double earliest = INFINITY;
        for (const auto& c : active) earliest = std::min(earliest, c->deadline());
        if (earliest == INFINITY || timerAt <= earliest) return;
        timerAt = earliest;
        Device* d = &device;
        device.mainQueue()->after(std::max(0.0, earliest - device.scheduler().now()), [d, earliest] {
            // The registry may be gone by the time the timer fires.
            if (!d->hasShared<ConnectionRegistry>()) return;
            auto& registry = of(*d);
            // A timer replaced by an earlier one is not taken back; it still fires, sees another
            // time here and does nothing.
            if (registry.timerAt != earliest) return;
            registry.timerAt = INFINITY;
            double now = d->scheduler().now();
            // A copy, because a load that ends erases itself from active, which would break the
            // iteration.
            auto all = registry.active;
            for (const auto& c : all) {
                if (c->deadline() <= now) c->timedOut();
            }
            registry.arm(*d);
        });
    }
};

// Receives the transfer's callbacks for one hop of a load. It holds the connection weakly, since
// the connection owns it, and drops each callback once the connection has moved on to another sink
// or to none.
struct NSURLConnection::Sink : URLTransferSink {
    std::weak_ptr<NSURLConnection> connection;
    // Filled in after the loader has returned it; handleData() uses it to report consumed bytes.
    URLLoader::TransferId id = 0;

    void transferDidReceiveHead(int status, const std::string& version, const HeaderList& headers) override {
        auto c = connection.lock();
        if (!c || c->sink_.get() != this) return;
        c->touch();
        c->deliverFromMainQueue([c, status, version, headers] { c->handleHead(status, version, headers); });
    }
    void transferDidReceiveData(Data data) override {
        auto c = connection.lock();
        if (!c || c->sink_.get() != this) return;
        c->touch();
        c->deliverFromMainQueue([c, data = std::move(data)]() mutable { c->handleData(std::move(data), true); });
    }
    void transferDidEnd(long errorCode) override {
        auto c = connection.lock();
        if (!c || c->sink_.get() != this) return;
        // The transfer is over, so stopWire() must not cancel it any more. The sink stays until
        // handleEnd() runs, as data events still queued need its id.
        c->transfer_ = 0;
        c->deliverFromMainQueue([c, errorCode] { c->handleEnd(errorCode); });
    }
};

// Passes a protocol's callbacks on to the connection as queued events. They go through deliver()
// rather than deliverFromMainQueue(), because a protocol is started on the loading queue and not
// on the main one.
class NSURLConnection::ProtocolClient : public NSURLProtocolClient {
public:
    explicit ProtocolClient(std::weak_ptr<NSURLConnection> c) : connection_(std::move(c)) {}

    void URLProtocolWasRedirectedToRequest(NSURLProtocol& p, std::shared_ptr<NSURLRequest> request,
                                           std::shared_ptr<NSURLResponse> redirectResponse) override {
        if (auto c = current(p)) {
            c->deliver([c, request, redirectResponse] {
                // Detaches the protocol before the redirect is followed, so nothing more is
                // accepted from it and beginLoad() can choose afresh for the new URL.
                c->stopWire();
                c->handleRedirect(request, redirectResponse, {});
            });
        }
    }
    void URLProtocolDidReceiveResponse(NSURLProtocol& p, std::shared_ptr<NSURLResponse> response,
                                       NSURLCacheStoragePolicy policy) override {
        if (auto c = current(p)) {
            c->deliver([c, response, policy] {
                // Both must agree: the protocol's own policy and the rule for method, status and
                // headers.
                c->handleResponse(response, policy != NSURLCacheStoragePolicy::NotAllowed &&
                                                NSURLCache::isStorable(*c->current_, *response));
            });
        }
    }
    void URLProtocolDidLoadData(NSURLProtocol& p, const Data& data) override {
        if (auto c = current(p)) c->deliver([c, data] { c->handleData(data, false); });
    }
    void URLProtocolDidFinishLoading(NSURLProtocol& p) override {
        if (auto c = current(p)) c->deliver([c] { c->finishLoad(); });
    }
    void URLProtocolDidFailWithError(NSURLProtocol& p, const NSError& error) override {
        if (auto c = current(p)) c->deliver([c, error] { c->fail(error); });
    }

private:
    std::shared_ptr<NSURLConnection> current(NSURLProtocol& p) {
        auto c = connection_.lock();
        // Only the protocol now attached to a running load is heard; a call from one already
        // replaced or stopped gives nullptr and is dropped.
        if (!c || c->protocol_.get() != &p || c->state_ != State::Running) return nullptr;
        c->touch();
        return c;
    }
    std::weak_ptr<NSURLConnection> connection_;
};

NSURLConnection::NSURLConnection(Device& device, std::shared_ptr<NSURLRequest> request,
                                 std::shared_ptr<NSURLConnectionDataDelegate> delegate)
    : device_(device), original_(request), current_(std::move(request)), delegate_(std::move(delegate)) {}

NSURLConnection::~NSURLConnection() {
    if (transfer_ && loader_) loader_->cancel(transfer_);
}

std::shared_ptr<NSURLConnection> NSURLConnection::connectionWithRequest(
    const std::shared_ptr<NSURLRequest>& request, std::shared_ptr<NSURLConnectionDataDelegate> delegate) {
    return create(request, std::move(delegate), true);
}

std::shared_ptr<NSURLConnection> NSURLConnection::create(const std::shared_ptr<NSURLRequest>& request,
                                                         std::shared_ptr<NSURLConnectionDataDelegate> delegate,
                                                         bool startImmediately) {
    // No request or no URL gives nullptr, so callers have to check the result unless they have
    // tested both already.
    if (!request || !request->URL()) return nullptr;
    auto c = std::make_shared<NSURLConnection>(Device::require("NSURLConnection"), request, std::move(delegate));
    if (startImmediately) {
        // A connection that is not started here gets no mode yet, which leaves the caller free to
        // pick modes or a delegate queue before start().
        c->modes_ = {NSDefaultRunLoopMode};
        c->start();
    }
    return c;
}

// The loop passed in is not used: events run on the device's main run loop. A mode already listed
// is not added again.
void NSURLConnection::scheduleInRunLoopForMode(NSRunLoop&, const std::string& mode) {
    if (std::find(modes_.begin(), modes_.end(), mode) == modes_.end()) modes_.push_back(mode);
    if (!events_.empty()) pump();
}

void NSURLConnection::setDelegateQueue(std::shared_ptr<NSOperationQueue> queue) {
    // Ignored once the load has started, so a load never changes between queue and run loop
    // halfway.
    if (state_ == State::Idle) delegateQueue_ = std::move(queue);
}

void NSURLConnection::start() {
    if (state_ != State::Idle) return;
    state_ = State::Running;
    // Without a mode or a queue, pump() would have nowhere to run the events.
    if (modes_.empty() && !delegateQueue_) modes_ = {NSDefaultRunLoopMode};
    auto self = this->self<NSURLConnection>();
    // From here the registry owns the load, so the caller may drop its pointer; end() gives that
    // up again.
    ConnectionRegistry::of(device_).active.insert(self);
    loader_ = device_.simulator().shared<URLLoader>();
    // Must come before arm(), which reads the deadline counted from this moment.
    touch();
    ConnectionRegistry::of(device_).arm(device_);
    deliver([self] {
        auto request = self->current_;
        if (self->delegate_) {
            // The delegate's answer has three meanings: nullopt keeps the request, a request
            // replaces it, and a null request stops the load without any further message.
            if (auto chosen = self->delegate_->connectionWillSendRequest(self, request, nullptr)) request = *chosen;
        }
        // The delegate may have cancelled from inside the call, and end() has then already run.
        if (self->cancelled_) return;
        if (!request || !request->URL()) {
            // Nothing to send: the load ends quietly.
            self->end();
            return;
        }
        self->current_ = request;
        self->beginLoad(request);
    });
}

void NSURLConnection::cancel() {
    // A finished load stays as it is. Otherwise the delegate hears nothing more, since end()
    // empties the queue and lets go of the delegate.
    if (state_ == State::Done) return;
    cancelled_ = true;
    stopWire();
    end();
}

// Like cancel() but without touching the registry, whose destructor is the caller.
void NSURLConnection::abandon() {
    cancelled_ = true;
    stopWire();
    state_ = State::Done;
    events_.clear();
    delegate_.reset();
}

// Cuts the load off from its source without ending it; redirects, time-outs and failures all pass
// through here. Clearing sink_ and protocol_ is what makes late callbacks fail their identity
// checks.
void NSURLConnection::stopWire() {
    if (transfer_ && loader_) loader_->cancel(transfer_);
    transfer_ = 0;
    sink_.reset();
    if (auto p = std::move(protocol_)) {
        protocol_.reset();
        // Stopping goes to the same queue as startLoading(), and the captured pointer keeps the
        // protocol alive until it has run.
        NSURLProtocol::loadingQueue()->async([p] { p->stopLoading(); });
    }
}

void NSURLConnection::end() {
    // Set first, so that deliver() refuses anything that arrives while the rest is taken down.
    state_ = State::Done;
    events_.clear();
    // The delegate may be what keeps this object's last owner alive.
    auto keep = this->self<NSURLConnection>();
    delegate_.reset();
    if (device_.hasShared<ConnectionRegistry>()) ConnectionRegistry::of(device_).active.erase(keep);
}

// Events hold the connection and the connection holds its events; running them, or end() clearing
// them, is what breaks that cycle.
void NSURLConnection::deliver(std::function<void()> event) {
    if (state_ == State::Done) return;
    events_.push_back(std::move(event));
    pump();
}

void NSURLConnection::deliverFromMainQueue(std::function<void()> event) {
    // Already on the main thread in one of our modes with nothing queued
    // ahead: the event runs now instead of taking another turn of the loop.
    if (state_ == State::Running && events_.empty() && !pumpScheduled_ && !delegateQueue_ && modeMatches()) {
        // The event may end the load and drop the registry's reference, yet pump() still needs the
        // object afterwards.
        auto keep = this->self<NSURLConnection>();
        event();
        pump();
        return;
    }
    deliver(std::move(event));
}

bool NSURLConnection::modeMatches() const {
    const std::string& mode = device_.mainRunLoop().currentMode();
    for (const auto& m : modes_) {
        if (m == mode) return true;
        // The common modes stand for the default mode and the tracking mode.
        if (m == NSRunLoopCommonModes && (mode == NSDefaultRunLoopMode || mode == UITrackingRunLoopMode)) return true;
    }
    return false;
}

// Schedules at most one run at a time, and each run takes one event and then calls pump() again.
// This keeps the events in order and lets other work in between them. The weak pointer means a
// scheduled run does not keep the connection alive.
void NSURLConnection::pump() {
    if (pumpScheduled_ || events_.empty()) return;
    std::weak_ptr<NSURLConnection> weak = weakSelf<NSURLConnection>();
    auto run = [weak] {
        if (auto c = weak.lock()) {
            c->pumpScheduled_ = false;
            c->drainOne();
        }
    };
    if (delegateQueue_) {
        pumpScheduled_ = true;
        delegateQueue_->addOperationWithBlock(run);
    } else if (!modes_.empty()) {
        pumpScheduled_ = true;
        device_.mainRunLoop().performBlock(run, modes_);
    }
}

void NSURLConnection::drainOne() {
    if (events_.empty()) return;
    if (!delegateQueue_ && !modeMatches()) {
        // The mode changed since: wait for one of ours again.
        pump();
        return;
    }
    // Taken out of the queue before it runs, because the event may call end(), which clears the
    // queue.
    auto event = std::move(events_.front());
    events_.pop_front();
    auto keep = this->self<NSURLConnection>();
    event();
    pump();
}

// Each sign of life moves the deadline, so the time-out measures silence and not the length of the
// whole load.
void NSURLConnection::touch() { lastActivity_ = device_.scheduler().now(); }

double NSURLConnection::deadline() const {
    if (state_ != State::Running) return INFINITY;
    // An interval of 0 or less means 60 seconds: last active at 100, the load is due at 160.
    double interval = current_ && current_->timeoutInterval() > 0 ? current_->timeoutInterval() : 60.0;
    return lastActivity_ + interval;
}

void NSURLConnection::timedOut() {
    if (state_ != State::Running) return;
    stopWire();
    auto url = current_ ? current_->URL() : nullptr;
    // Ahead of anything still queued: the load is over.
    events_.clear();
    // Goes through the queue so that the delegate hears of it in its own mode or on its own queue.
    // The state stays Running until then, as fail() requires.
    deliver([self = this->self<NSURLConnection>(), url] { self->fail(URLError(NSURLErrorTimedOut, url)); });
}

// Starts one hop, first clearing what the previous hop left. The sources are tried in order: a
// registered protocol, then the cache, then the wire. planFor() comes before the cache, so an
// unreachable network or unknown host fails the load even when a fresh answer is stored.
void NSURLConnection::beginLoad(std::shared_ptr<NSURLRequest> request) {
    pendingRedirect_.reset();
    redirectBody_.clear();
    response_.reset();
    cacheCandidate_ = false;
    cacheBody_.clear();
    touch();
    if (auto protocolClass = NSURLProtocol::classForRequest(request)) {
        auto canonical = protocolClass->canonicalRequestForRequest ? protocolClass->canonicalRequestForRequest(request)
                                                                   : request;
        // A protocol without a canonical form, or with a null one, gets the request as it is.
        if (!canonical) canonical = request;
        auto client = std::make_shared<ProtocolClient>(weakSelf<NSURLConnection>());
        // The protocol is given the stored answer whatever its age. If no protocol object comes
        // back, the load goes on below as an ordinary one.
        protocol_ = protocolClass->make(canonical, NSURLCache::sharedURLCache()->cachedResponseForRequest(*canonical),
                                        client);
        if (protocol_) {
            auto p = protocol_;
            NSURLProtocol::loadingQueue()->async([p] { p->startLoading(); });
            return;
        }
    }
    WirePlan plan = planFor(device_, *request);
    if (plan.errorCode) {
        deliver([self = this->self<NSURLConnection>(), code = plan.errorCode, url = request->URL()] {
            self->fail(URLError(code, url));
        });
        return;
    }
    auto cache = NSURLCache::sharedURLCache();
    if (auto cached = cache->freshResponseForRequest(*request, device_.scheduler().wallClock())) {
        auto self = this->self<NSURLConnection>();
        deliver([self, cached] {
            // Not storable: saving it again would renew its storedAt and stretch its freshness.
            // The state is tested after each step because the delegate may cancel in any of them.
            self->handleResponse(cached->response(), false);
            if (self->state_ != State::Running) return;
            if (!cached->data().empty()) self->handleData(cached->data(), false);
            if (self->state_ != State::Running) return;
            self->finishLoad();
        });
        return;
    }
    // The sink must be in sink_ before the transfer starts, since its callbacks compare themselves
    // with that member.
    sink_ = std::make_shared<Sink>();
    sink_->connection = weakSelf<NSURLConnection>();
    transfer_ = loader_->start(std::move(plan.transfer), device_.mainQueue(), sink_);
    sink_->id = transfer_;
}

void NSURLConnection::handleHead(int status, const std::string& version, const HeaderList& headers) {
    auto response = std::make_shared<NSHTTPURLResponse>(current_->URL(), status, version, headers);
    // A redirect is held back and its body collected until the transfer ends; the delegate has not
    // seen it yet. A redirect status without a Location is an ordinary answer.
    if (isRedirectStatus(status) && response->valueForHTTPHeaderField("Location")) {
        pendingRedirect_ = response;
        redirectBody_.clear();
        return;
    }
    handleResponse(response, NSURLCache::isStorable(*current_, *response));
}

void NSURLConnection::handleResponse(std::shared_ptr<NSURLResponse> response, bool storable) {
    response_ = response;
    cacheCandidate_ = storable;
    // A later response starts the body over, so bytes of an earlier one never reach the cache.
    cacheBody_.clear();
    // Held here: a delegate that cancels may be its own last owner.
    if (auto delegate = delegate_) delegate->connectionDidReceiveResponse(self<NSURLConnection>(), response);
}

void NSURLConnection::handleData(Data data, bool fromNetwork) {
    std::size_t n = data.size();
    if (pendingRedirect_) {
        if (redirectBody_.size() + n <= kMaxRedirectBody) redirectBody_.insert(redirectBody_.end(), data.begin(), data.end());
    } else {
        if (cacheCandidate_) {
            auto cache = NSURLCache::sharedURLCache();
            // The same bound as in storeCachedResponse(), applied early so that a large body is
            // not gathered in vain. At the default 4 MiB the bound is 209715 bytes: with 200000
            // gathered, a chunk of 16384 ends the caching but not the load.
            if (cacheBody_.size() + n > cache->memoryCapacity() / 20) {
                cacheCandidate_ = false;
                // Swapping gives the memory back; clear() would keep it reserved.
                Data().swap(cacheBody_);
            } else {
                cacheBody_.insert(cacheBody_.end(), data.begin(), data.end());
            }
        }
        if (auto delegate = delegate_) delegate->connectionDidReceiveData(self<NSURLConnection>(), data);
    }
    // Reported after the delegate has had the bytes, and for redirect bodies too. The delegate may
    // have cancelled meanwhile, which leaves no sink to report for.
    if (fromNetwork && sink_ && loader_) loader_->consumed(sink_->id, n);
}

void NSURLConnection::handleEnd(long errorCode) {
    sink_.reset();
    if (errorCode) {
        fail(URLError(errorCode, current_->URL()));
        return;
    }
    if (pendingRedirect_) {
        auto response = std::move(pendingRedirect_);
        // Cleared before the answer is passed on, or handleData() would take the body for a
        // redirect's again.
        pendingRedirect_.reset();
        auto location = response->valueForHTTPHeaderField("Location");
        auto target = location ? NSURL::URLWithStringRelativeToURL(*location, current_->URL()) : nullptr;
        if (!target) {
            // A Location that makes no URL: the redirect answer is the answer.
            handleResponse(response, false);
            if (state_ == State::Running && !redirectBody_.empty()) handleData(std::move(redirectBody_), false);
            if (state_ == State::Running) finishLoad();
            return;
        }
        // Parsed again from the absolute text, so the new request's URL carries no base.
        auto absolute = NSURL::URLWithString(target->absoluteString());
        handleRedirect(redirectedRequest(*current_, absolute ? absolute : target, static_cast<int>(response->statusCode())),
                       response, std::move(redirectBody_));
        return;
    }
    finishLoad();
}

void NSURLConnection::handleRedirect(std::shared_ptr<NSURLRequest> proposed,
                                     std::shared_ptr<NSURLResponse> redirectResponse, Data body) {
    // Counts over the whole load, redirects reported by protocols included.
    if (++redirects_ > kMaxRedirects) {
        fail(URLError(NSURLErrorHTTPTooManyRedirects, current_->URL()));
        return;
    }
    auto request = proposed;
    if (delegate_) {
        if (auto chosen = delegate_->connectionWillSendRequest(self<NSURLConnection>(), proposed, redirectResponse)) {
            request = *chosen;
        }
    }
    if (state_ != State::Running) return;
    // The delegate refused the redirect, so the redirect answer, with the body collected for it,
    // becomes the result.
    if (!request) {
        handleResponse(redirectResponse, false);
        if (state_ == State::Running && !body.empty()) handleData(std::move(body), false);
        if (state_ == State::Running) finishLoad();
        return;
    }
    current_ = request;
    beginLoad(request);
}

void NSURLConnection::finishLoad() {
    if (state_ != State::Running) return;
    auto self = this->self<NSURLConnection>();
    if (response_ && cacheCandidate_) {
        auto cached = std::make_shared<NSCachedURLResponse>(response_, std::move(cacheBody_));
        std::shared_ptr<NSCachedURLResponse> toStore = cached;
        if (delegate_) {
            // The delegate may pass a different answer to store, or a null one to keep it out of
            // the cache.
            if (auto chosen = delegate_->connectionWillCacheResponse(self, cached)) toStore = *chosen;
        }
        if (state_ != State::Running) return;
        // Stored under the URL of the last hop, not the one first asked for.
        if (toStore) NSURLCache::sharedURLCache()->storeCachedResponse(toStore, *current_);
    }
    stopWire();
    // end() lets go of the delegate, so it is held here for the last message. By then the load is
    // Done and out of the registry, and a cancel() from inside the callback does nothing.
    auto delegate = delegate_;
    end();
    if (delegate) delegate->connectionDidFinishLoading(self);
}

void NSURLConnection::fail(const NSError& error) {
    // A load reports one outcome at most: after finishing, failing or being cancelled, later
    // errors stop here.
    if (state_ != State::Running) return;
    auto self = this->self<NSURLConnection>();
    stopWire();
    auto delegate = delegate_;
    end();
    if (delegate) delegate->connectionDidFailWithError(self, error);
}

namespace {

// Gathers a load for the block-based forms, up to a bound: the body is the
// server's to choose, and is never gathered past it.
class Collector : public NSURLConnectionDataDelegate {
public:
    std::function<void(std::shared_ptr<NSURLResponse>, std::optional<Data>, std::optional<NSError>)> done;
    std::shared_ptr<NSURLResponse> response;
    Data data;
    // Callers can lower this bound but not raise it.
    std::size_t limit = NSURLConnection::kMaxCollectedBodyLength;

    bool connectionDidReceiveResponse(const std::shared_ptr<NSURLConnection>& c,
                                      const std::shared_ptr<NSURLResponse>& r) override {
        response = r;
        Data().swap(data);
        long long declared = r ? r->expectedContentLength() : -1;
        // A declared length over the limit ends the load before any of the body is gathered; an
        // unknown one is caught as the bytes arrive.
        if (declared > 0 && static_cast<unsigned long long>(declared) > limit) tooLong(c);
        return true;
    }
    bool connectionDidReceiveData(const std::shared_ptr<NSURLConnection>& c, const Data& d) override {
        if (!URLLoader::appendWithin(data, d.data(), d.size(), limit)) tooLong(c);
        return true;
    }
    // Frees what was gathered, then cancels, which silences the connection, so done is called only
    // this once. The URL is read while the load is still whole.
    void tooLong(const std::shared_ptr<NSURLConnection>& c) {
        Data().swap(data);
        auto url = c->currentRequest() ? c->currentRequest()->URL() : nullptr;
        c->cancel();
        if (done) done(response, std::nullopt, URLError(NSURLErrorDataLengthExceedsMaximum, url));
    }
    bool connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override {
        if (done) done(response, std::move(data), std::nullopt);
        return true;
    }
    bool connectionDidFailWithError(const std::shared_ptr<NSURLConnection>&, const NSError& error) override {
        if (done) done(response, std::nullopt, error);
        return true;
    }
};

}  // namespace

void NSURLConnection::sendAsynchronousRequest(const std::shared_ptr<NSURLRequest>& request,
                                              std::shared_ptr<NSOperationQueue> queue, CompletionHandler handler) {
    sendAsynchronousRequest(request, std::move(queue), std::move(handler), kMaxCollectedBodyLength);
}

void NSURLConnection::sendAsynchronousRequest(const std::shared_ptr<NSURLRequest>& request,
                                              std::shared_ptr<NSOperationQueue> queue, CompletionHandler handler,
                                              std::size_t maxBodyLength) {
    if (!queue || !handler) return;
    auto collector = std::make_shared<Collector>();
    collector->limit = std::min(maxBodyLength, kMaxCollectedBodyLength);
    collector->done = [queue, handler](std::shared_ptr<NSURLResponse> response, std::optional<Data> data,
                                       std::optional<NSError> error) {
        // Moved on, not copied: a body near the bound must not be held twice.
        queue->addOperationWithBlock([handler, response, data = std::move(data), error]() mutable {
            handler(response, std::move(data), error);
        });
    };
    auto c = create(request, collector, false);
    if (!c) {
        handler(nullptr, std::nullopt, URLError(NSURLErrorUnsupportedURL, nullptr));
        return;
    }
    // Not tied to the caller's run loop: it answers in every mode.
    c->modes_ = {NSRunLoopCommonModes};
    c->start();
}

std::optional<Data> NSURLConnection::sendSynchronousRequest(const std::shared_ptr<NSURLRequest>& request,
                                                            std::shared_ptr<NSURLResponse>* response, NSError* error) {
    // Each pass of the loop is one hop. A protocol's request runs as a full connection that
    // follows its own redirects; any other is performed directly, without a look at the cache.
    Device& device = Device::require("NSURLConnection::sendSynchronousRequest");
    if (!request || !request->URL()) {
        setError(error, URLError(NSURLErrorUnsupportedURL, nullptr));
        return std::nullopt;
    }
    auto current = request;
    for (int redirects = 0;; ++redirects) {
        if (NSURLProtocol::classForRequest(current)) {
            // A protocol answers on the loading queue: run the rest of the
            // device while this queue waits.
            struct Outcome {
                bool done = false;
                std::shared_ptr<NSURLResponse> response;
                std::optional<Data> data;
                std::optional<NSError> error;
            };
            // Shared with the callback, so it stays valid even if that runs after this call has
            // returned.
            auto outcome = std::make_shared<Outcome>();
            auto collector = std::make_shared<Collector>();
            collector->done = [outcome](std::shared_ptr<NSURLResponse> r, std::optional<Data> d, std::optional<NSError> e) {
                *outcome = Outcome{true, std::move(r), std::move(d), std::move(e)};
            };
            // Cannot be nullptr: the first request was checked above, and a redirected one has a
            // URL.
            auto c = create(current, collector, false);
            c->setDelegateQueue(std::make_shared<NSOperationQueue>(
                device.makeQueue("com.apple.NSURLConnection.synchronous", DispatchQueue::Kind::Serial)));
            c->start();
            auto* blocked = DispatchQueue::current();
            // Runs everything but the queue this call is blocking, whose next work has to wait
            // behind it. The loop ends when the answer is in or nothing is left to run; the second
            // case is reported as a time-out.
            while (!outcome->done && device.scheduler().runOneExcept(blocked)) {
            }
            if (!outcome->done) {
                c->cancel();
                setError(error, URLError(NSURLErrorTimedOut, current->URL()));
                return std::nullopt;
            }
            if (response) *response = outcome->response;
            if (outcome->error) setError(error, *outcome->error);
            return outcome->data;
        }
        WirePlan plan = planFor(device, *current);
        if (plan.errorCode) {
            setError(error, URLError(plan.errorCode, current->URL()));
            return std::nullopt;
        }
        auto result = URLLoader::perform(plan.transfer, current->timeoutInterval() > 0 ? current->timeoutInterval() : 60,
                                         kMaxCollectedBodyLength);
        if (result.errorCode) {
            setError(error, URLError(result.errorCode, current->URL()));
            return std::nullopt;
        }
        auto http = std::make_shared<NSHTTPURLResponse>(current->URL(), result.status, result.version, result.headers);
        auto location = http->valueForHTTPHeaderField("Location");
        if (isRedirectStatus(result.status) && location) {
            auto target = NSURL::URLWithStringRelativeToURL(*location, current->URL());
            auto absolute = target ? NSURL::URLWithString(target->absoluteString()) : nullptr;
            // A Location that makes no URL leaves the redirect as the final answer, as in the
            // delegate form.
            if (absolute) {
                if (redirects >= kMaxRedirects) {
                    setError(error, URLError(NSURLErrorHTTPTooManyRedirects, current->URL()));
                    return std::nullopt;
                }
                current = redirectedRequest(*current, absolute, result.status);
                continue;
            }
        }
        // The status is not judged here: a 404 returns its body like a 200, and the caller tells
        // them apart through response.
        if (response) *response = http;
        return std::move(result.body);
    }
}

std::optional<Data> dataWithContentsOfURL(const std::shared_ptr<NSURL>& url, NSError* error) {
    if (!url) {
        setError(error, URLError(NSURLErrorUnsupportedURL, nullptr));
        return std::nullopt;
    }
    // A file URL is read from disk by its decoded path and never reaches the loader.
    if (url->isFileURL()) return dataWithContentsOfFile(url->path(), error);
    return NSURLConnection::sendSynchronousRequest(NSURLRequest::requestWithURL(url), nullptr, error);
}

void URLLoadingDriver::cutLoads(Device& device) {
    if (!device.hasShared<ConnectionRegistry>()) return;
    // A copy, since a load that fails takes itself out of the registry.
    auto active = ConnectionRegistry::of(device).active;
    for (const auto& c : active) {
        // Loads with nothing open any more, such as a cached answer or a transfer that has ended
        // but still has events queued, are left to finish.
        if (c->state_ != NSURLConnection::State::Running || (!c->transfer_ && !c->protocol_)) continue;
        c->stopWire();
        // Queued events go too, so a cut load cannot still finish on data that came before the
        // cut.
        c->events_.clear();
        auto url = c->current_ ? c->current_->URL() : nullptr;
        c->deliver([c, url] { c->fail(URLError(NSURLErrorNetworkConnectionLost, url)); });
    }
}

std::size_t URLLoadingDriver::activeLoadCount(Device& device) {
    // Without a registry there are no loads to count.
    return device.hasShared<ConnectionRegistry>() ? ConnectionRegistry::of(device).active.size() : 0;
}
