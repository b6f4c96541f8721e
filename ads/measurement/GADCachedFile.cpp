/*
 * Keeps a local copy of one URL and refreshes it with conditional requests. A validate call builds
 * the request and starts a connection, whose events record status and headers, collect the body in
 * receivedData_ and write it to disk when loading finishes. A non-null connection_ marks a fetch
 * in progress: it blocks a second one until cleanUpConnection clears it along with the body and
 * the received date. The file's modification time carries the server's date from one fetch to the
 * next. Event handlers that call the delegate hold a strong reference to the object, as the
 * delegate may drop the last one.
 */
#include "ads/measurement/GADCachedFile.h"

#include <cstdio>

#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADMurmurHash3.h"
#include "ads/foundation/NSError+GADInternalErrorAdditions.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/Device.h"

namespace {

// The process's one HTTP-date formatter.
struct HTTPDateFormatterSlot {
    std::shared_ptr<NSDateFormatter> formatter;
};

// Gives one to eight digits, since the hash has 32 bits and %x adds no leading zeros. File names
// depend on the seed 0, so another seed would orphan the files already stored.
std::string hexHash(const std::string& text) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", GADMurmurHash3(text.data(), text.size(), 0));
    return buffer;
}

// '%' is left out, so a literal percent sign is escaped too and cannot be mistaken for the start
// of an escape.
bool isSafeHostByte(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c == '.' || c == '-' || c == '_' || c == '~' || c == ':' || c == '[' || c == ']';
}

}  // namespace

// '@' is not a safe byte, so a real host called "@local" becomes "%40local" and stays apart from
// the folder for URLs without a host.
std::string GADCachedFileFolderNameForHost(const std::optional<std::string>& host) {
    if (!host || host->empty()) return "@local";
    // The host decodes from the URL: "..", "/" or NUL in it would name a
    // folder outside the caches folder.
    std::string escaped;
    // The unsigned type matters: byte 0xE9 prints as "%E9", which with its NUL exactly fills hex,
    // while a negative char would be widened to eight digits.
    for (unsigned char c : *host) {
        if (isSafeHostByte(c)) {
            escaped += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            escaped += hex;
        }
    }
    // Dots pass the byte test, so these two names need their own step: ".." becomes "%2E%2E".
    if (escaped == "." || escaped == "..") {
        std::string dots;
        for (std::size_t i = 0; i < escaped.size(); ++i) dots += "%2E";
        escaped = dots;
    }
    // 255 bytes is the usual limit for one path component, and escaping can triple a host's
    // length. The shortened name has at most 200 + 1 + 8 = 209 characters; hashing the whole host
    // tells apart hosts that share their first 200, bar a hash collision.
    if (escaped.size() > 255) escaped = escaped.substr(0, 200) + "-" + hexHash(*host);
    return escaped;
}

std::shared_ptr<GADCachedFile> GADCachedFile::create(std::shared_ptr<NSURL> url) {
    if (!url) return nullptr;
    return std::make_shared<GADCachedFile>(std::move(url));
}

// sourceURL_ is declared before HTTPDestinationURL_, so the copy is made before url is moved from;
// keep that order in the class.
GADCachedFile::GADCachedFile(std::shared_ptr<NSURL> url) : sourceURL_(url), HTTPDestinationURL_(std::move(url)) {}

GADCachedFile::~GADCachedFile() {
    if (connection_) connection_->cancel();
}

// Prints filePath_ as stored, so the file part is empty until filePath() has worked out the path.
std::string GADCachedFile::description() const {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "<%s: %p> HTTP code: %ld\n\turl: ", className().c_str(),
                  static_cast<const void*>(this), HTTPStatusCode_);
    return prefix + (sourceURL_ ? sourceURL_->absoluteString() : std::string("(null)")) + "\n\tfile: " + filePath_;
}

// The pattern has no zone: " GMT" is added after formatting and cut off before parsing. The POSIX
// locale keeps day and month names English whatever the user's language.
std::shared_ptr<NSDateFormatter> GADCachedFile::formatterForHTTPDate() {
    auto slot = Device::require("GADCachedFile::formatterForHTTPDate").shared<HTTPDateFormatterSlot>();
    if (!slot->formatter) {
        auto f = std::make_shared<NSDateFormatter>();
        f->setDateFormat("EEE, dd MMM yyyy HH:mm:ss");
        f->setLocale("en_US_POSIX");
        f->setTimeZone("GMT");
        slot->formatter = f;
    }
    return slot->formatter;
}

std::optional<Dictionary> GADCachedFile::headersForResponse(const std::shared_ptr<NSURLResponse>& response) {
    auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
    if (!http) return std::nullopt;
    return http->allHeaderFields();
}

// The path is kept once found; without a caches folder the result is empty and the next call looks
// again. It derives from sourceURL_, not from a redirect target or cache-busted URL, so those
// fetches share one file.
std::string GADCachedFile::filePath() {
    if (!filePath_.empty()) return filePath_;
    auto caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true);
    if (caches.empty()) return {};
    filePath_ = caches.front() + "/" + GADCachedFileFolderNameForHost(sourceURL_->host()) + "/" +
                hexHash(sourceURL_->absoluteString());
    return filePath_;
}

bool GADCachedFile::fileExists() {
    std::string path = filePath();
    return !path.empty() && NSFileManager::defaultManager()->fileExistsAtPath(path);
}

std::optional<std::string> GADCachedFile::fileModificationRFC1123DateString() {
    std::string path = filePath();
    if (path.empty()) return std::nullopt;
    auto attributes = NSFileManager::defaultManager()->attributesOfItemAtPath(path);
    if (!attributes) return std::nullopt;
    auto date = fileModificationDate(*attributes);
    if (!date) return std::nullopt;
    return formatterForHTTPDate()->stringFromDate(*date) + " GMT";
}

std::optional<std::string> GADCachedFile::contentAsString() {
    std::string path = filePath();
    if (path.empty()) return std::nullopt;
    auto data = NSFileManager::defaultManager()->contentsAtPath(path);
    if (!data) return std::nullopt;
    std::string text(data->begin(), data->end());
    if (!isValidUTF8(text)) return std::nullopt;
    return text;
}

void GADCachedFile::validate() {
    if (!connection_) beginFetchWithCacheBuster(false);
}

void GADCachedFile::validateWithCacheBuster() {
    if (!connection_) beginFetchWithCacheBuster(true);
}

void GADCachedFile::cancel() { cleanUpConnection(); }

// Cancels first, so that a running fetch does not write the file again after its removal.
void GADCachedFile::invalidate() {
    cancel();
    std::string path = filePath();
    if (!path.empty()) NSFileManager::defaultManager()->removeItemAtPath(path);
}

void GADCachedFile::beginFetchWithCacheBuster(bool cacheBuster) {
    auto url = sourceURL_;
    if (cacheBuster) {
        char unique[64];
        std::snprintf(unique, sizeof unique, "unique=%.0f", dateNow().sinceReferenceDate);
        std::string text = url->absoluteString();
        std::string fragment;
        // The parameter must go before the fragment, which is not sent to the server: "/p#x"
        // becomes "/p?unique=N#x", and "/p?a=1" becomes "/p?a=1&unique=N", with N in whole
        // seconds.
        if (auto hash = text.find('#'); hash != std::string::npos) {
            fragment = text.substr(hash);
            text.erase(hash);
        }
        text += (url->query() ? "&" : "?") + std::string(unique) + fragment;
        if (auto busted = NSURL::URLWithString(text)) url = busted;
        // The policy stays in force after this fetch, so later validate() calls bypass the local
        // cache as well.
        cachePolicy_ = NSURLRequestReloadIgnoringLocalCacheData;
    }
    auto request = std::make_shared<NSMutableURLRequest>(url, cachePolicy_, 60.0);
    request->setHTTPShouldHandleCookies(true);
    auto userAgent = GADDevice::sharedInstance()->userAgentString();
    if (userAgent && !userAgent->empty()) request->setValueForHTTPHeaderField(*userAgent, "User-Agent");
    // Without a stored file there is no date and the request is unconditional; with one, the
    // server can answer 304 and send no body.
    if (auto date = fileModificationRFC1123DateString()) request->setValueForHTTPHeaderField(*date, "If-Modified-Since");

    // The false argument holds back the start: connection_ has to be set before data arrives,
    // because connectionDidReceiveData drops data while it is null, and the run loop modes are
    // chosen before start().
    auto connection = NSURLConnection::create(request, self<GADCachedFile>(), false);
    if (!connection) {
        if (auto d = delegate()) d->cachedFileDownloadDidFail(self<GADCachedFile>(), std::nullopt);
        return;
    }
    connection_ = connection;
    receivedData_.clear();
    connection->scheduleInRunLoopForMode(NSRunLoop::mainRunLoop(), NSRunLoopCommonModes);
    connection->start();
}

std::optional<std::shared_ptr<NSURLRequest>> GADCachedFile::connectionWillSendRequest(
    const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLRequest>& request,
    const std::shared_ptr<NSURLResponse>& redirectResponse) {
    // Set before the delegate is asked, so that a delegate ending the fetch here can already read
    // the redirect target from HTTPDestinationURL().
    HTTPDestinationURL_ = request ? request->URL() : nullptr;
    if (redirectResponse) {
        auto keep = self<GADCachedFile>();
        HTTPHeaders_ = headersForResponse(redirectResponse);
        if (auto d = delegate()) {
            if (auto error = d->cachedFileShouldRedirectToURL(keep, HTTPDestinationURL_)) {
                // Cleaning up first lets the delegate start a new fetch from the failure call. The
                // delegate is looked up again because the redirect call may have cleared it.
                cleanUpConnection();
                if (auto again = delegate()) again->cachedFileDownloadDidFail(keep, error);
            }
        }
    }
    return request;
}

bool GADCachedFile::connectionDidReceiveResponse(const std::shared_ptr<NSURLConnection>&,
                                                 const std::shared_ptr<NSURLResponse>& response) {
    auto keep = self<GADCachedFile>();
    if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response)) {
        HTTPStatusCode_ = http->statusCode();
        HTTPHeaders_ = http->allHeaderFields();
        // 304 means the stored file is still current, so the fetch ends well without a write. Here
        // and in the next branch the delegate is told while connection_ is still set, so a
        // validate() from inside the call does nothing.
        if (HTTPStatusCode_ == 304) {
            if (auto d = delegate()) d->cachedFileDownloadDidEnd(keep);
            cleanUpConnection();
        } else if (HTTPStatusCode_ != 200) {
            if (auto d = delegate()) d->cachedFileDownloadDidFail(keep, std::nullopt);
            cleanUpConnection();
        } else if (auto lastModified = http->valueForHTTPHeaderField("Last-Modified")) {
            // "Sun, 06 Nov 1994 08:49:37 GMT" is kept up to the zone, including the space before
            // it, which saveDataToFile trims.
            auto gmt = lastModified->find("GMT");
            receivedModificationDate_ = gmt == std::string::npos ? *lastModified : lastModified->substr(0, gmt);
        } else {
            receivedModificationDate_.reset();
        }
    }
    receivedData_.clear();
    return true;
}

bool GADCachedFile::connectionDidReceiveData(const std::shared_ptr<NSURLConnection>&, const Data& data) {
    if (!connection_) return true;
    // Tested before the append, so the buffer never exceeds the cap: a body of exactly 4194304
    // bytes passes and one more byte fails.
    if (receivedData_.size() + data.size() > kMaxBodyBytes) {
        // A server may send any amount: past the cap nothing is kept.
        auto keep = self<GADCachedFile>();
        cleanUpConnection();
        if (auto d = delegate()) {
            d->cachedFileDownloadDidFail(
                keep, gad_errorWithDomain(kGADInternalErrorDomain, GADInternalErrorCodeInvalidResponse,
                                          "The response body is larger than " + std::to_string(kMaxBodyBytes) +
                                              " bytes."));
        }
        return true;
    }
    receivedData_.insert(receivedData_.end(), data.begin(), data.end());
    return true;
}

bool GADCachedFile::connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) {
    auto keep = self<GADCachedFile>();
    // Saving comes first because the cleanup frees the body and the received date.
    saveDataToFile();
    cleanUpConnection();
    return true;
}

bool GADCachedFile::connectionDidFailWithError(const std::shared_ptr<NSURLConnection>&, const NSError& error) {
    auto keep = self<GADCachedFile>();
    cleanUpConnection();
    if (auto d = delegate()) d->cachedFileDownloadDidFail(keep, error);
    return true;
}

void GADCachedFile::saveDataToFile() {
    auto keep = self<GADCachedFile>();
    std::string path = filePath();
    auto fileManager = NSFileManager::defaultManager();
    NSError error;
    std::string folder = path.empty() ? std::string() : path.substr(0, path.rfind('/'));
    if (!folder.empty() && !fileManager->fileExistsAtPath(folder)) {
        fileManager->createDirectoryAtPath(folder, true);
    }
    if (path.empty() || !writeToFile(receivedData_, path, true, &error)) {
        if (path.empty()) error = gad_errorWithCode(GADInternalErrorCodeFileReadFailure, "No caches folder.");
        if (auto d = delegate()) d->cachedFileDownloadDidFail(keep, error);
        return;
    }
    // The delegate is told before the date is applied. If it cancels or invalidates from this
    // call, receivedModificationDate_ is already reset and the step below is skipped.
    if (auto d = delegate()) d->cachedFileDownloadDidEnd(keep);
    if (receivedModificationDate_ && !receivedModificationDate_->empty()) {
        std::string text = *receivedModificationDate_;
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
        // The next fetch sends this time back as If-Modified-Since. A date that does not parse
        // leaves the time of the write in place.
        if (auto date = formatterForHTTPDate()->dateFromString(text)) {
            fileManager->setAttributesOfItemAtPath({{NSFileModificationDate, Value(*date)}}, path);
        }
    }
    receivedModificationDate_.reset();
}

void GADCachedFile::cleanUpConnection() {
    // Moving the pointer out empties connection_ before cancel() runs, so anything that re-enters
    // finds no fetch in progress.
    if (auto c = std::move(connection_)) c->cancel();
    connection_.reset();
    // Swapping with an empty buffer releases the memory, up to 4 MiB, which clear() would keep
    // reserved.
    Data().swap(receivedData_);
    receivedModificationDate_.reset();
}
