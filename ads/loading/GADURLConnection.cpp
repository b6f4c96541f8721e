/*
 * Carries an ad request to one closing call on its delegate, a finish with the body text or a
 * failure with a status, unless it is stopped first. A start looks in the process-wide memory
 * cache and, on a miss, lets the platform connection's callbacks gather response and body, storing
 * a permitted answer at the end. Each ending copies what it needs, calls stop() to wipe the load
 * state, and only then tells the delegate, which therefore finds the connection idle. Callbacks
 * that change the load ignore a connection that is no longer the current one.
 */
#include "ads/loading/GADURLConnection.h"

#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/NSHTTPURLResponse+GADHeaderParser.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/Device.h"

namespace {

// The body as text; bytes that are not UTF-8 give no text, as the platform's decoding does.
std::string bodyText(const Data& data) {
    std::string text(data.begin(), data.end());
    return isValidUTF8(text) ? text : std::string();
}

}  // namespace

std::shared_ptr<GADCachedURLResponse> GADCachedURLResponse::create(std::shared_ptr<NSURLResponse> response, Data data,
                                                                   std::optional<Date> expirationDate,
                                                                   std::shared_ptr<NSURL> destinationURL) {
    // The date must be checked here because it is dereferenced below. A null result is harmless to
    // the cache, whose setter ignores it.
    if (!response || !expirationDate) return nullptr;
    return std::make_shared<GADCachedURLResponse>(std::move(response), std::move(data), *expirationDate,
                                                  std::move(destinationURL));
}

std::shared_ptr<GADCachedURLResponse> GADURLResponseCache::objectForKey(const Data& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

void GADURLResponseCache::setObjectForKey(std::shared_ptr<GADCachedURLResponse> response, const Data& key) {
    if (!response) return;
    // The map and the list hold the same keys, once each. Storing a known key again moves it to
    // the back, so it counts as newest; a lookup does not change the order.
    if (entries_.count(key)) order_.remove(key);
    entries_[key] = std::move(response);
    order_.push_back(key);
    // With 25 entries kept, storing a new key makes 26, and the front of the list leaves both
    // containers.
    while (entries_.size() > kCountLimit) {
        entries_.erase(order_.front());
        order_.pop_front();
    }
}

void GADURLResponseCache::removeObjectForKey(const Data& key) {
    if (entries_.erase(key)) order_.remove(key);
}

GADURLConnection::~GADURLConnection() { stop(); }

GADURLResponseCache& GADURLConnection::memoryCache() {
    // The cache belongs to the process, so a relaunch starts without one.
    struct Holder {
        GADURLResponseCache cache;
    };
    return Device::current()->shared<Holder>()->cache;
}

Data GADURLConnection::cacheKeyForURL(const NSURL& url) {
    std::string text;
    if (auto slot = gad_parameterValueForKey(url, "slotname")) {
        // Host "h", path "/p" and slotname "7" give "h/p7", so URLs that differ only in their
        // other parameters share one entry.
        text = url.host().value_or("") + url.path() + *slot;
    } else {
        text = url.absoluteString();
    }
    // Without a digest, the raw bytes of the text serve as the key.
    return gad_MD5Data(text).value_or(Data(text.begin(), text.end()));
}

std::shared_ptr<GADCachedURLResponse> GADURLConnection::cachedResponseForURL(const NSURL& url) {
    auto key = cacheKeyForURL(url);
    auto& cache = memoryCache();
    auto cached = cache.objectForKey(key);
    if (!cached) return nullptr;
    // An entry expiring exactly now already counts as expired, and the lookup that finds it
    // removes it.
    if (cached->expirationDate() > dateNow()) return cached;
    cache.removeObjectForKey(key);
    return nullptr;
}

// Must run before stop(), which clears the response, body and URLs used here. The key comes from
// the source URL, not the redirected one, because a later start looks up the URL it was given.
void GADURLConnection::tryToStoreResponseAndData() {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response_);
    if (!http || !sourceURL_) return;
    auto expiration = gad_expirationDate(*http);
    if (!expiration || *expiration < dateNow()) return;
    memoryCache().setObjectForKey(GADCachedURLResponse::create(response_, receivedData_, expiration, destinationURL_),
                                  cacheKeyForURL(*sourceURL_));
}

// False means only that a load is already running; that load and its delegate stay untouched.
// Other failures return true and reach the delegate, possibly before this method returns.
bool GADURLConnection::startWithRequestURLDelegateError(const std::shared_ptr<NSURLRequest>& request,
                                                        std::weak_ptr<GADURLConnectionDelegate> delegate,
                                                        NSError* error) {
    if (inProgress_) {
        if (error) {
            *error = GADRequestError::errorWithCodeCustomMessage(
                GADRequestErrorCodeNetworkError,
                "Ignoring -- Currently loading " + (sourceURL_ ? sourceURL_->absoluteString() : std::string()));
        }
        return false;
    }
    auto keep = self<GADURLConnection>();
    delegate_ = std::move(delegate);
    sourceURL_ = request ? request->URL() : nullptr;
    destinationURL_ = sourceURL_;
    // A kept answer is served before the network is asked: only answers the
    // owner let into the cache are ever there.
    if (sourceURL_) {
        if (auto cached = cachedResponseForURL(*sourceURL_)) {
            // On the next turn, as a network answer would come: the owner
            // finishes starting first.
            inProgress_ = true;
            // The block owns the connection until it runs. No platform connection exists on this
            // path, so inProgress_ alone marks the load, and a stop() before the next turn makes
            // the block do nothing.
            NSOperationQueue::mainQueue()->addOperationWithBlock([keep, cached] {
                if (!keep->inProgress_) return;
                keep->deliverCached(cached);
            });
            return true;
        }
    }
    // The last argument holds back the start, so that the connection can be put on the main run
    // loop in the common modes first.
    connection_ = NSURLConnection::create(request, std::static_pointer_cast<NSURLConnectionDataDelegate>(keep), false);
    if (!connection_) {
        failWithStatus(URLError(NSURLErrorUnsupportedURL, sourceURL_), -1);
        return true;
    }
    receivedData_.clear();
    connection_->scheduleInRunLoopForMode(NSRunLoop::mainRunLoop(), NSRunLoopCommonModes);
    // Set before start(), so a callback arriving during that call finds the load marked as
    // running.
    inProgress_ = true;
    connection_->start();
    return true;
}

void GADURLConnection::deliverCached(const std::shared_ptr<GADCachedURLResponse>& cached) {
    auto keep = self<GADURLConnection>();
    if (auto d = delegate()) d->connectionLoadDidReceiveCachedResponse(keep, cached->response());
    if (!inProgress_) return;  // the owner gave up meanwhile
    // Fetched again because the owner may have cleared the delegate in the callback above.
    auto d = delegate();
    stop();
    if (d) d->connectionLoadDidFinishBaseURL(keep, bodyText(cached->data()), cached->destinationURL());
}

// The delegate is called after stop(), so it can start another load from inside the callback;
// `keep` holds this object alive until the callback returns.
void GADURLConnection::failWithStatus(const NSError& error, long status) {
    auto keep = self<GADURLConnection>();
    auto d = delegate();
    stop();
    if (d) d->connectionLoadDidFailHttpStatusCode(keep, error, status);
}

void GADURLConnection::stop() {
    if (connection_) {
        // Moving the pointer out empties connection_ before the cancel, so any callback the cancel
        // causes fails the isCurrent test.
        auto c = std::move(connection_);
        c->cancel();
    }
    sourceURL_.reset();
    destinationURL_.reset();
    response_.reset();
    receivedData_.clear();
    // clear() alone keeps the capacity, which may be megabytes after a large body.
    receivedData_.shrink_to_fit();
    inProgress_ = false;
}

void GADURLConnection::cancel() {
    // stop() leaves the delegate set, so it is dropped here. A cached delivery already under way
    // also sees this, since it fetches the delegate again.
    delegate_.reset();
    stop();
}

std::optional<std::shared_ptr<NSURLRequest>> GADURLConnection::connectionWillSendRequest(
    const std::shared_ptr<NSURLConnection>& c, const std::shared_ptr<NSURLRequest>& request,
    const std::shared_ptr<NSURLResponse>& redirectResponse) {
    // This is a filled optional holding a null request, which refuses to go on, unlike nullopt.
    if (!isCurrent(c)) return std::shared_ptr<NSURLRequest>();
    // Without a redirect response this is not a redirect, so the request passes unchanged and the
    // delegate is not asked.
    if (!redirectResponse) return request;
    auto keep = self<GADURLConnection>();
    auto url = request ? request->URL() : nullptr;
    if (auto d = delegate()) {
        // The returned URL is only tested for null. A non-null one ends the load as cancelled with
        // status -1.
        if (d->connectionShouldRedirectToURL(keep, url)) {
            failWithStatus(URLError(NSURLErrorCancelled, url), -1);
            return std::shared_ptr<NSURLRequest>();
        }
    }
    // Updated before the delegate hears of the redirect; after the last redirect it is the base
    // URL handed over at the finish.
    destinationURL_ = url;
    if (auto d = delegate()) d->connectionLoadDidReceiveRedirectResponse(keep, redirectResponse);
    // The owner may have stopped the load in the callback, and then the redirect must not be
    // followed.
    if (!isCurrent(c)) return std::shared_ptr<NSURLRequest>();
    return request;
}

bool GADURLConnection::connectionDidReceiveResponse(const std::shared_ptr<NSURLConnection>& c,
                                                    const std::shared_ptr<NSURLResponse>& response) {
    if (!isCurrent(c)) return true;
    auto keep = self<GADURLConnection>();
    response_ = response;
    // A connection can deliver more than one response; only the body following the latest is kept.
    receivedData_.clear();
    // The network's answer stands: a cache hit would only have been taken
    // before the load started.
    if (auto d = delegate()) allowCache_ = d->connectionLoadShouldUseCachedResponse(keep, response) || allowCache_;
    return true;
}

bool GADURLConnection::connectionDidReceiveData(const std::shared_ptr<NSURLConnection>& c, const Data& data) {
    if (!isCurrent(c)) return true;
    // Tested before appending, so the buffer never exceeds 8,388,608 bytes. A body of exactly that
    // size passes; one byte more fails the load.
    if (receivedData_.size() + data.size() > kMaxBodyBytes) {
        // Built before failing the load, because stop() clears sourceURL_.
        NSError error = URLError(NSURLErrorBadServerResponse, sourceURL_);
        error.userInfo[NSLocalizedDescriptionKey] = "The ad response is too large.";
        failWithStatus(error, -1);
        return true;
    }
    receivedData_.insert(receivedData_.end(), data.begin(), data.end());
    return true;
}

std::optional<std::shared_ptr<NSCachedURLResponse>> GADURLConnection::connectionWillCacheResponse(
    const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSCachedURLResponse>& cached) {
    // The same permission governs the platform's cache and the memory cache; null keeps the answer
    // out of the former.
    return allowCache_ ? cached : std::shared_ptr<NSCachedURLResponse>();
}

bool GADURLConnection::connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>& c) {
    if (!isCurrent(c)) return true;
    auto keep = self<GADURLConnection>();
    // Storing, then copying body, base URL and delegate, must all precede stop(), which empties
    // the fields.
    if (allowCache_) tryToStoreResponseAndData();
    auto body = bodyText(receivedData_);
    auto base = destinationURL_;
    auto d = delegate();
    stop();
    if (d) d->connectionLoadDidFinishBaseURL(keep, body, base);
    return true;
}

bool GADURLConnection::connectionDidFailWithError(const std::shared_ptr<NSURLConnection>& c, const NSError& error) {
    if (!isCurrent(c)) return true;
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response_);
    // The status is read before stop() drops the response. A load that breaks off after a 200 head
    // reports 200 with the error; one that had no response reports -1.
    failWithStatus(error, http ? http->statusCode() : -1);
    return true;
}
