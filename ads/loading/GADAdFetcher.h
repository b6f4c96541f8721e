#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/loading/GADURLConnection.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADAd;
class GADAdFetcher;
class GADRequest;
class GADTiming;
class NSURL;
class NSURLRequest;

// Hears exactly one report per fetch, on the main thread.
class GADAdFetcherDelegate {
public:
    virtual ~GADAdFetcherDelegate() = default;
    virtual void adFetcherDidFetchAd(const std::shared_ptr<GADAdFetcher>& fetcher, const std::shared_ptr<GADAd>& ad) = 0;
    // `responseCode`: the HTTP status of the failed load, 0 when there was none.
    virtual void adFetcherDidFailToFetchAdWithErrorResponseCode(const std::shared_ptr<GADAdFetcher>& fetcher,
                                                                const std::shared_ptr<GADAd>& ad, const NSError& error,
                                                                unsigned long responseCode) = 0;
};

// The URLs of a white-space separated list that have an absolute text;
// nothing when none has.
std::optional<std::vector<std::shared_ptr<NSURL>>> GADURLsFromWhitespaceSeparatedString(const std::string& s);

// Loads one ad: the ad URL's body and its "x-zize-" headers into a GADAd,
// with the response type they name. Single use.
class GADAdFetcher : public NSObject, public GADURLConnectionDelegate {
public:
    GADAdFetcher();
    ~GADAdFetcher() override;
    std::string className() const override { return "GADAdFetcher"; }

    // The ad's URL when it has no HTML yet; otherwise completes from the headers.
    bool fetchRemainingContentForAdHeadersDelegateRequestError(const std::shared_ptr<GADAd>& ad,
                                                               const std::optional<Dictionary>& headers,
                                                               std::weak_ptr<GADAdFetcherDelegate> delegate,
                                                               const std::shared_ptr<GADRequest>& request,
                                                               NSError* error = nullptr);
    // Into a new empty ad.
    bool fetchRequestURLDelegateError(const std::shared_ptr<NSURLRequest>& request,
                                      std::weak_ptr<GADAdFetcherDelegate> delegate, NSError* error = nullptr);
    // A fetch that cannot start is told once: through `error` when the caller
    // passes one, else to the delegate.
    bool fetchRequestURLDelegateResponseHeadersResponseAdError(const std::shared_ptr<NSURLRequest>& request,
                                                               std::weak_ptr<GADAdFetcherDelegate> delegate,
                                                               const std::optional<Dictionary>& headers,
                                                               const std::shared_ptr<GADAd>& ad,
                                                               NSError* error = nullptr);

    // The hosts an ad request's token may go to; read once per process.
    static std::set<std::string> whitelistedDomains();
    std::optional<Dictionary> requestHeadersForURL(const std::shared_ptr<NSURL>& url);
    void processHTTPHeaders(const Dictionary& headers);
    std::uint32_t adResponseTypeFromHeadersRequestError(const Dictionary& lowerCasedHeaders, NSError* error = nullptr);
    void completedURLConnection();
    void resourceFailedToLoadWithErrorResponseCode(const NSError& error, long responseCode);
    void cancel();

    const std::shared_ptr<GADAd>& ad() const { return ad_; }
    std::shared_ptr<GADAdFetcherDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<GADURLConnection>& adConnection() const { return adConnection_; }
    const std::shared_ptr<GADTiming>& timer() const { return timer_; }
    bool adConnectionHasCompleted() const { return adConnectionHasCompleted_; }

    // GADURLConnectionDelegate
    std::shared_ptr<NSURL> connectionShouldRedirectToURL(const std::shared_ptr<GADURLConnection>&,
                                                         const std::shared_ptr<NSURL>&) override {
        return nullptr;
    }
    void connectionLoadDidReceiveRedirectResponse(const std::shared_ptr<GADURLConnection>&,
                                                  const std::shared_ptr<NSURLResponse>& response) override;
    bool connectionLoadShouldUseCachedResponse(const std::shared_ptr<GADURLConnection>&,
                                               const std::shared_ptr<NSURLResponse>& response) override;
    void connectionLoadDidReceiveCachedResponse(const std::shared_ptr<GADURLConnection>&,
                                                const std::shared_ptr<NSURLResponse>& response) override;
    void connectionLoadDidFinishBaseURL(const std::shared_ptr<GADURLConnection>&, const std::string& body,
                                        const std::shared_ptr<NSURL>& baseURL) override;
    void connectionLoadDidFailHttpStatusCode(const std::shared_ptr<GADURLConnection>&, const NSError& error,
                                             long status) override;

private:
    bool startFetchWithRequestURLResponseHeadersError(const std::shared_ptr<NSURLRequest>& request,
                                                      const std::optional<Dictionary>& headers,
                                                      std::optional<NSError>& startError);
    void processHeadersOfResponse(const std::shared_ptr<NSURLResponse>& response);

    bool hasStartedFetch_ = false;
    bool hasNotifiedDelegate_ = false;
    std::optional<std::string> signedInAdsToken_;
    bool adConnectionHasCompleted_ = false;
    std::shared_ptr<GADAd> ad_;
    std::shared_ptr<GADRequest> request_;
    std::weak_ptr<GADAdFetcherDelegate> delegate_;
    std::shared_ptr<GADTiming> timer_;
    std::shared_ptr<GADURLConnection> adConnection_;
};
