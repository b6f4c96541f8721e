#pragma once

#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURLCache.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/Value.h"

class GADURLConnection;
class NSURL;
class NSURLRequest;
class NSURLResponse;

// One kept answer: the response and its body, until its expiration date, and
// the URL the load ended at.
class GADCachedURLResponse : public NSObject {
public:
    // nullptr without a response or an expiration date.
    static std::shared_ptr<GADCachedURLResponse> create(std::shared_ptr<NSURLResponse> response, Data data,
                                                        std::optional<Date> expirationDate,
                                                        std::shared_ptr<NSURL> destinationURL);
    GADCachedURLResponse(std::shared_ptr<NSURLResponse> response, Data data, Date expirationDate,
                         std::shared_ptr<NSURL> destinationURL)
        : cached_(std::make_shared<NSCachedURLResponse>(std::move(response), std::move(data))),
          expirationDate_(expirationDate), destinationURL_(std::move(destinationURL)) {}
    std::string className() const override { return "GADCachedURLResponse"; }

    const std::shared_ptr<NSURLResponse>& response() const { return cached_->response(); }
    const Data& data() const { return cached_->data(); }
    Date expirationDate() const { return expirationDate_; }
    const std::shared_ptr<NSURL>& destinationURL() const { return destinationURL_; }

private:
    std::shared_ptr<NSCachedURLResponse> cached_;
    Date expirationDate_;
    std::shared_ptr<NSURL> destinationURL_;
};

// What a connection tells its owner, on the main thread.
class GADURLConnectionDelegate {
public:
    virtual ~GADURLConnectionDelegate() = default;
    // A redirect to `url` is about to be followed; a URL stops the load.
    virtual std::shared_ptr<NSURL> connectionShouldRedirectToURL(const std::shared_ptr<GADURLConnection>&,
                                                                 const std::shared_ptr<NSURL>& url) = 0;
    virtual void connectionLoadDidReceiveRedirectResponse(const std::shared_ptr<GADURLConnection>&,
                                                          const std::shared_ptr<NSURLResponse>&) = 0;
    // The final response's head arrived: may it go into (and come from) the cache?
    virtual bool connectionLoadShouldUseCachedResponse(const std::shared_ptr<GADURLConnection>&,
                                                       const std::shared_ptr<NSURLResponse>&) = 0;
    virtual void connectionLoadDidReceiveCachedResponse(const std::shared_ptr<GADURLConnection>&,
                                                        const std::shared_ptr<NSURLResponse>&) = 0;
    virtual void connectionLoadDidFinishBaseURL(const std::shared_ptr<GADURLConnection>&, const std::string& body,
                                                const std::shared_ptr<NSURL>& baseURL) = 0;
    // Status -1: no HTTP response arrived (or the body was refused).
    virtual void connectionLoadDidFailHttpStatusCode(const std::shared_ptr<GADURLConnection>&, const NSError& error,
                                                     long status) = 0;
};

// The process's cache of ad responses: at most 25, in memory, each until its
// expiration date; the oldest stored goes first.
class GADURLResponseCache {
public:
    static constexpr std::size_t kCountLimit = 25;
    std::shared_ptr<GADCachedURLResponse> objectForKey(const Data& key) const;
    void setObjectForKey(std::shared_ptr<GADCachedURLResponse> response, const Data& key);
    void removeObjectForKey(const Data& key);
    std::size_t count() const { return entries_.size(); }

private:
    // By length, then by bytes. With the vector's own ordering GCC 12 at -O3
    // cannot bound the length it compares and stops an optimised build
    // (-Wstringop-overread) over a read that never happens.
    struct KeyOrder {
        bool operator()(const Data& a, const Data& b) const {
            if (a.size() != b.size()) return a.size() < b.size();
            return !a.empty() && std::memcmp(a.data(), b.data(), a.size()) < 0;
        }
    };
    std::map<Data, std::shared_ptr<GADCachedURLResponse>, KeyOrder> entries_;
    std::list<Data> order_;
};

// One ad load over the platform's URL connection, on the main run loop.
// Used once per fetcher.
class GADURLConnection : public NSObject, public NSURLConnectionDataDelegate {
public:
    // A body larger than this ends the load as a failure without a status.
    static constexpr std::size_t kMaxBodyBytes = 8u << 20;

    GADURLConnection() = default;
    ~GADURLConnection() override;
    std::string className() const override { return "GADURLConnection"; }

    bool startWithRequestURLDelegateError(const std::shared_ptr<NSURLRequest>& request,
                                          std::weak_ptr<GADURLConnectionDelegate> delegate,
                                          NSError* error = nullptr);
    void stop();
    // Nothing more reaches the delegate.
    void cancel();

    static GADURLResponseCache& memoryCache();
    // MD5 of host, path and "slotname" when the URL has one, else of its absolute text.
    static Data cacheKeyForURL(const NSURL& url);
    static std::shared_ptr<GADCachedURLResponse> cachedResponseForURL(const NSURL& url);
    void tryToStoreResponseAndData();

    bool isInProgress() const { return inProgress_; }
    bool allowCache() const { return allowCache_; }
    const std::shared_ptr<NSURL>& sourceURL() const { return sourceURL_; }
    const std::shared_ptr<NSURL>& destinationURL() const { return destinationURL_; }
    std::shared_ptr<GADURLConnectionDelegate> delegate() const { return delegate_.lock(); }

    // NSURLConnectionDataDelegate
    std::optional<std::shared_ptr<NSURLRequest>> connectionWillSendRequest(
        const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLRequest>& request,
        const std::shared_ptr<NSURLResponse>& redirectResponse) override;
    bool connectionDidReceiveResponse(const std::shared_ptr<NSURLConnection>&,
                                      const std::shared_ptr<NSURLResponse>& response) override;
    bool connectionDidReceiveData(const std::shared_ptr<NSURLConnection>&, const Data& data) override;
    std::optional<std::shared_ptr<NSCachedURLResponse>> connectionWillCacheResponse(
        const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSCachedURLResponse>& cached) override;
    bool connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override;
    bool connectionDidFailWithError(const std::shared_ptr<NSURLConnection>&, const NSError& error) override;

private:
    bool isCurrent(const std::shared_ptr<NSURLConnection>& c) const { return c && c == connection_; }
    void deliverCached(const std::shared_ptr<GADCachedURLResponse>& cached);
    void failWithStatus(const NSError& error, long status);

    bool inProgress_ = false;
    bool allowCache_ = false;
    std::shared_ptr<NSURL> sourceURL_;
    std::shared_ptr<NSURL> destinationURL_;
    std::weak_ptr<GADURLConnectionDelegate> delegate_;
    std::shared_ptr<NSURLConnection> connection_;
    std::shared_ptr<NSURLResponse> response_;
    Data receivedData_;
};
