#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/URLLoader.h"
#include "platform/foundation/Value.h"

class Device;
class NSURL;
class NSURLRequest;
class NSURLResponse;
class NSHTTPURLResponse;
class NSURLConnection;
class NSRunLoop;
class NSOperationQueue;
class NSURLProtocol;

// NSURLErrorDomain codes of failed loads.
enum : long {
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorNotConnectedToInternet = -1009,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorFileDoesNotExist = -1100,
    NSURLErrorDataLengthExceedsMaximum = -1103,
};
inline constexpr const char* NSURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";
// The error of a failed load of `url`, with the platform's description.
NSError URLError(long code, const std::shared_ptr<NSURL>& url);

// Every operation optional (probed). Calls arrive on the main thread in the
// run-loop modes the connection is scheduled in, or on its delegate queue.
class NSURLConnectionDataDelegate {
public:
    virtual ~NSURLConnectionDataDelegate() = default;
    // First for the request itself (no redirect response), then once per
    // redirect. The request to send, or nullptr: none (for a redirect, the
    // redirect response becomes the answer).
    virtual std::optional<std::shared_ptr<NSURLRequest>> connectionWillSendRequest(
        const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLRequest>&,
        const std::shared_ptr<NSURLResponse>& /*redirectResponse*/) {
        return std::nullopt;
    }
    virtual bool connectionDidReceiveResponse(const std::shared_ptr<NSURLConnection>&,
                                              const std::shared_ptr<NSURLResponse>&) {
        return false;
    }
    virtual bool connectionDidReceiveData(const std::shared_ptr<NSURLConnection>&, const Data&) { return false; }
    // What to store in the URL cache; nullptr stores nothing.
    virtual std::optional<std::shared_ptr<NSCachedURLResponse>> connectionWillCacheResponse(
        const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSCachedURLResponse>&) {
        return std::nullopt;
    }
    virtual bool connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) { return false; }
    virtual bool connectionDidFailWithError(const std::shared_ptr<NSURLConnection>&, const NSError&) { return false; }
};

// One URL load of the current device's process, on the simulator's loader
// (http and https to hosts of the host table; https travels as plain HTTP on
// loopback, the system sees https), through the process's URL protocols and
// URL cache. It keeps its delegate, and the process keeps it, until it ends;
// after cancel nothing more reaches the delegate. An HTTP error status is an
// answer, not a failure.
class NSURLConnection : public NSObject {
public:
    // Started at once, scheduled on the main run loop in the default mode.
    static std::shared_ptr<NSURLConnection> connectionWithRequest(
        const std::shared_ptr<NSURLRequest>& request, std::shared_ptr<NSURLConnectionDataDelegate> delegate);
    // nullptr without a request or URL. Started at once: scheduled in the
    // default mode; otherwise in the modes given before start (default when none).
    static std::shared_ptr<NSURLConnection> create(const std::shared_ptr<NSURLRequest>& request,
                                                   std::shared_ptr<NSURLConnectionDataDelegate> delegate,
                                                   bool startImmediately);
    ~NSURLConnection() override;
    std::string className() const override { return "NSURLConnection"; }

    void scheduleInRunLoopForMode(NSRunLoop& runLoop, const std::string& mode);
    void setDelegateQueue(std::shared_ptr<NSOperationQueue> queue);
    void start();
    void cancel();
    const std::shared_ptr<NSURLRequest>& originalRequest() const { return original_; }
    const std::shared_ptr<NSURLRequest>& currentRequest() const { return current_; }

    // The most of a body that the block-based and synchronous forms gather
    // in memory: a longer one fails the load with
    // NSURLErrorDataLengthExceedsMaximum as soon as it is known to be longer
    // (by its declared length or by the bytes so far), and the transfer stops.
    static constexpr std::size_t kMaxCollectedBodyLength = 16 << 20;

    using CompletionHandler =
        std::function<void(std::shared_ptr<NSURLResponse>, std::optional<Data>, std::optional<NSError>)>;
    // The handler runs on the queue once the load ends (nothing without a queue).
    static void sendAsynchronousRequest(const std::shared_ptr<NSURLRequest>& request,
                                        std::shared_ptr<NSOperationQueue> queue, CompletionHandler handler);
    // Internal, for the platform's own subresources: the same with a lower
    // bound of the caller's on the body.
    static void sendAsynchronousRequest(const std::shared_ptr<NSURLRequest>& request,
                                        std::shared_ptr<NSOperationQueue> queue, CompletionHandler handler,
                                        std::size_t maxBodyLength);
    // Blocks the calling queue (bounded by the request's time-out, in real
    // time) while the rest of the device runs.
    static std::optional<Data> sendSynchronousRequest(const std::shared_ptr<NSURLRequest>& request,
                                                      std::shared_ptr<NSURLResponse>* response = nullptr,
                                                      NSError* error = nullptr);

    // Internal: the loader's and protocols' events.
    struct Sink;
    class ProtocolClient;
    NSURLConnection(Device& device, std::shared_ptr<NSURLRequest> request,
                    std::shared_ptr<NSURLConnectionDataDelegate> delegate);

private:
    friend class URLLoadingDriver;
    friend struct ConnectionRegistry;
    enum class State { Idle, Running, Done };

    void deliver(std::function<void()> event);
    void pump();
    void drainOne();
    bool modeMatches() const;

    void beginLoad(std::shared_ptr<NSURLRequest> request);
    void handleHead(int status, const std::string& version, const HeaderList& headers);
    void handleResponse(std::shared_ptr<NSURLResponse> response, bool storable);
    void handleData(Data data, bool fromNetwork);
    void handleEnd(long errorCode);
    void handleRedirect(std::shared_ptr<NSURLRequest> proposed, std::shared_ptr<NSURLResponse> redirectResponse,
                        Data body);
    void finishLoad();
    void fail(const NSError& error);
    void stopWire();
    void end();
    void deliverFromMainQueue(std::function<void()> event);
    void touch();
    // When the load times out without traffic; infinity once it has ended.
    double deadline() const;
    void timedOut();
    // Ends the load without telling anyone (process end).
    void abandon();

    Device& device_;
    std::shared_ptr<NSURLRequest> original_;
    std::shared_ptr<NSURLRequest> current_;
    std::shared_ptr<NSURLConnectionDataDelegate> delegate_;
    std::vector<std::string> modes_;
    std::shared_ptr<NSOperationQueue> delegateQueue_;
    State state_ = State::Idle;
    bool cancelled_ = false;

    std::shared_ptr<URLLoader> loader_;
    std::shared_ptr<Sink> sink_;
    URLLoader::TransferId transfer_ = 0;
    std::shared_ptr<NSURLProtocol> protocol_;

    std::shared_ptr<NSHTTPURLResponse> pendingRedirect_;
    Data redirectBody_;
    int redirects_ = 0;
    std::shared_ptr<NSURLResponse> response_;
    bool cacheCandidate_ = false;
    Data cacheBody_;

    double lastActivity_ = 0;

    std::deque<std::function<void()>> events_;
    bool pumpScheduled_ = false;
};

// The contents of a URL, loaded synchronously (file URLs read from disk;
// others through the URL protocols and the network). nullopt on failure.
std::optional<Data> dataWithContentsOfURL(const std::shared_ptr<NSURL>& url, NSError* error = nullptr);

// Drivers of the URL loading system.
class URLLoadingDriver {
public:
    // The device's loads in flight fail with NSURLErrorNetworkConnectionLost.
    static void cutLoads(Device& device);
    // Loads of the device's process that have not ended.
    static std::size_t activeLoadCount(Device& device);
};
