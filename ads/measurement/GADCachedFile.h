#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/Value.h"

class GADCachedFile;
class NSDateFormatter;
class NSURL;

// Told how each fetch of a cached file ends.
class GADCachedFileDelegate {
public:
    virtual ~GADCachedFileDelegate() = default;
    // An error stops the fetch at the redirect; nothing follows it.
    virtual std::optional<NSError> cachedFileShouldRedirectToURL(const std::shared_ptr<GADCachedFile>& file,
                                                                 const std::shared_ptr<NSURL>& url) = 0;
    virtual void cachedFileDownloadDidEnd(const std::shared_ptr<GADCachedFile>& file) = 0;
    virtual void cachedFileDownloadDidFail(const std::shared_ptr<GADCachedFile>& file,
                                           const std::optional<NSError>& error) = 0;
};

// Fetches one URL into a file under the caches folder, sending
// If-Modified-Since from the file's date and keeping the server's
// Last-Modified as that date. Runs on the main thread.
class GADCachedFile : public NSObject, public NSURLConnectionDataDelegate {
public:
    // A body larger than this is not kept: the fetch stops and fails.
    static constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;

    // initWithURL:. nullptr without a URL.
    static std::shared_ptr<GADCachedFile> create(std::shared_ptr<NSURL> url);
    explicit GADCachedFile(std::shared_ptr<NSURL> url);
    ~GADCachedFile() override;
    std::string className() const override { return "GADCachedFile"; }
    std::string description() const override;

    // "EEE, dd MMM yyyy HH:mm:ss", en_US_POSIX, GMT; one per process.
    static std::shared_ptr<NSDateFormatter> formatterForHTTPDate();
    static std::optional<Dictionary> headersForResponse(const std::shared_ptr<NSURLResponse>& response);

    std::shared_ptr<GADCachedFileDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADCachedFileDelegate>& delegate) { delegate_ = delegate; }
    const std::shared_ptr<NSURL>& sourceURL() const { return sourceURL_; }
    NSURLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(NSURLRequestCachePolicy policy) { cachePolicy_ = policy; }
    const std::shared_ptr<NSURL>& HTTPDestinationURL() const { return HTTPDestinationURL_; }
    long HTTPStatusCode() const { return HTTPStatusCode_; }
    const std::optional<Dictionary>& HTTPHeaders() const { return HTTPHeaders_; }
    const std::shared_ptr<NSURLConnection>& connection() const { return connection_; }

    // Caches folder / host ("@local" without one) / hexadecimal hash of the URL.
    std::string filePath();
    bool fileExists();
    // "Sun, 06 Nov 1994 08:49:37 GMT"; nothing without the file or its date.
    std::optional<std::string> fileModificationRFC1123DateString();
    std::optional<std::string> contentAsString();

    void validate();
    void validateWithCacheBuster();
    void cancel();
    void invalidate();

    // Connection events.
    std::optional<std::shared_ptr<NSURLRequest>> connectionWillSendRequest(
        const std::shared_ptr<NSURLConnection>& connection, const std::shared_ptr<NSURLRequest>& request,
        const std::shared_ptr<NSURLResponse>& redirectResponse) override;
    bool connectionDidReceiveResponse(const std::shared_ptr<NSURLConnection>& connection,
                                      const std::shared_ptr<NSURLResponse>& response) override;
    bool connectionDidReceiveData(const std::shared_ptr<NSURLConnection>& connection, const Data& data) override;
    bool connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>& connection) override;
    bool connectionDidFailWithError(const std::shared_ptr<NSURLConnection>& connection, const NSError& error) override;

private:
    void beginFetchWithCacheBuster(bool cacheBuster);
    void saveDataToFile();
    void cleanUpConnection();

    std::weak_ptr<GADCachedFileDelegate> delegate_;
    std::shared_ptr<NSURL> sourceURL_;
    NSURLRequestCachePolicy cachePolicy_ = NSURLRequestUseProtocolCachePolicy;
    std::string filePath_;
    std::shared_ptr<NSURL> HTTPDestinationURL_;
    long HTTPStatusCode_ = 0;
    std::optional<Dictionary> HTTPHeaders_;
    std::shared_ptr<NSURLConnection> connection_;
    std::optional<std::string> receivedModificationDate_;
    Data receivedData_;
};

// The folder name for a URL's host: the host itself when it is one safe path
// component, else an escaped form that is; "@local" without a host.
std::string GADCachedFileFolderNameForHost(const std::optional<std::string>& host);
