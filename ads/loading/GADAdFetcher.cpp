/*
 * Loads one ad and reports the outcome to a delegate. The public fetch methods lead into one start
 * routine, which either starts the connection or, without a request, goes straight to completion
 * with what the ad already holds. Response headers pass through processHTTPHeaders(), which writes
 * them into the ad and into some app-wide settings; the body follows when the load finishes. Every
 * outcome ends in completedURLConnection() or resourceFailedToLoadWithErrorResponseCode(), and
 * `hasNotifiedDelegate_` lets only the first of them report. A fetcher serves a single fetch.
 */
#include "ads/loading/GADAdFetcher.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "ads/display/GADAutoClickProtection.h"
#include "ads/foundation/GADApplication.h"
#include "ads/foundation/GADGeometry.h"
#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/GADTokenDispenser.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/foundation/NSURLRequest+GADNSURLRequestUtilities.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADAdServer.h"
#include "ads/measurement/GADCSI.h"
#include "ads/measurement/GADTiming.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSHTTPURLResponse.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Device.h"

namespace {

// Names of entries in the user defaults, which outlive the process: with a changed name, values
// stored earlier are no longer found.
constexpr const char* kContentURLEnabledKey = "/vozodo/ads/content_url_enabled";
constexpr const char* kUseHTTPSKey = "/vozodo/ads/use_https";
constexpr const char* kWhitelistedDomainsKey = "/vozodo/ads/whitelisted_ad_request_domains";

// The look-up is by exact name, so callers must pass a dictionary whose names are already
// lowercase, and ask in lowercase. A value that is not a string counts as absent.
const std::string* stringHeader(const Dictionary& headers, const char* name) {
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : it->second.string();
}

std::optional<Value> decodedJSON(const std::string& text) { return gad_decodedJSONObjectError(text); }

}  // namespace

std::optional<std::vector<std::shared_ptr<NSURL>>> GADURLsFromWhitespaceSeparatedString(const std::string& s) {
    std::vector<std::shared_ptr<NSURL>> urls;
    std::size_t i = 0;
    // Each round skips whitespace and then takes one word. The casts to unsigned char matter
    // because isspace() is undefined for negative values, which bytes above 127 can be where char
    // is signed.
    while (i < s.size()) {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        std::size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
        // Reached with trailing whitespace: the text is used up and no word began.
        if (i == start) break;
        auto url = NSURL::URLWithString(std::string_view(s).substr(start, i - start));
        if (url && !url->absoluteString().empty()) urls.push_back(std::move(url));
    }
    // A returned list is never empty, so callers need only test the optional. Repeated URLs are
    // still in it; the ad's sets remove them.
    if (urls.empty()) return std::nullopt;
    return urls;
}

GADAdFetcher::GADAdFetcher() : adConnection_(std::make_shared<GADURLConnection>()) {
    // The object's address in the name tells the timings of fetchers that live at the same time
    // apart.
    char category[64];
    std::snprintf(category, sizeof category, "GADAdFetcher (%p)", static_cast<void*>(this));
    timer_ = GADTiming::create(category);
}

GADAdFetcher::~GADAdFetcher() {
    // The delegate is let go before the connection is cancelled, so nothing set off by the
    // cancelling can be reported to it.
    delegate_.reset();
    adConnection_->cancel();
}

std::set<std::string> GADAdFetcher::whitelistedDomains() {
    struct Holder {
        std::set<std::string> domains;
    };
    return Device::current()
        ->shared<Holder>([] {
            auto holder = std::make_shared<Holder>();
            auto stored = NSUserDefaults::standardUserDefaults()->arrayForKey(kWhitelistedDomainsKey);
            // A stored array replaces the default host altogether. If it is empty, or holds no
            // strings, no domain is listed and requestHeadersForURL() adds the token to no
            // request.
            if (const Array* list = stored.array()) {
                for (const auto& v : *list)
                    if (auto s = v.string()) holder->domains.insert(*s);
            } else {
                holder->domains.insert(kGADAdServerHost);
            }
            return holder;
        })
        ->domains;
}

// The sign-in token goes only to an https URL whose host is listed. These tests come before the
// token is asked for, and when one fails the result is nothing, so the request is made without the
// extra header.
std::optional<Dictionary> GADAdFetcher::requestHeadersForURL(const std::shared_ptr<NSURL>& url) {
    if (!url || asciiLowercase(url->scheme().value_or("")) != "https") return std::nullopt;
    auto host = url->host();
    if (!host || !whitelistedDomains().count(*host)) return std::nullopt;
    auto token = GADTokenDispenser::sharedInstance()->token();
    if (!token) return std::nullopt;
    // Remembered because the server may answer that this token is to be cleared;
    // processHTTPHeaders() must then name the very token that was sent.
    signedInAdsToken_ = token;
    return Dictionary{{"Authorization", "Bearer " + *token}};
}

bool GADAdFetcher::fetchRemainingContentForAdHeadersDelegateRequestError(const std::shared_ptr<GADAd>& ad,
                                                                         const std::optional<Dictionary>& headers,
                                                                         std::weak_ptr<GADAdFetcherDelegate> delegate,
                                                                         const std::shared_ptr<GADRequest>&,
                                                                         NSError* error) {
    std::shared_ptr<NSURLRequest> request;
    // An ad that already has a body needs no load, so the request stays null and only the headers
    // are processed. With neither a body nor an ad URL the request is null too, and the fetch then
    // ends as "no fill" unless the headers made it fail first.
    if (ad && (!ad->adHTML() || ad->adHTML()->empty())) {
        request = gad_requestForURL(ad->adURL(), std::nullopt, requestHeadersForURL(ad->adURL()), std::nullopt);
    }
    return fetchRequestURLDelegateResponseHeadersResponseAdError(request, std::move(delegate), headers,
                                                                 ad ? ad : std::make_shared<GADAd>(), error);
}

bool GADAdFetcher::fetchRequestURLDelegateError(const std::shared_ptr<NSURLRequest>& request,
                                                std::weak_ptr<GADAdFetcherDelegate> delegate, NSError* error) {
    return fetchRequestURLDelegateResponseHeadersResponseAdError(request, std::move(delegate), std::nullopt,
                                                                 std::make_shared<GADAd>(), error);
}

bool GADAdFetcher::fetchRequestURLDelegateResponseHeadersResponseAdError(const std::shared_ptr<NSURLRequest>& request,
                                                                         std::weak_ptr<GADAdFetcherDelegate> delegate,
                                                                         const std::optional<Dictionary>& headers,
                                                                         const std::shared_ptr<GADAd>& ad,
                                                                         NSError* error) {
    // The flag is never reset, so a second start fails whatever became of the first. The delegate
    // hears nothing of it; only `error` and the return value tell.
    if (hasStartedFetch_) {
        if (error) {
            *error = GADRequestError::errorWithCodeCustomMessage(
                GADRequestErrorCodeNetworkError, "Could not start fetch. This object has already been used to fetch.");
        }
        return false;
    }
    // Delegate calls made below may drop the last outside reference to this fetcher; the local one
    // keeps it alive until the method returns. The other methods that hold `keep` do so for the
    // same reason.
    auto keep = self<GADAdFetcher>();
    hasStartedFetch_ = true;
    timer_->start();
    delegate_ = std::move(delegate);
    ad_ = ad ? ad : std::make_shared<GADAd>();
    std::optional<NSError> startError;
    bool started = startFetchWithRequestURLResponseHeadersError(request, headers, startError);
    if (!started) {
        // A failed start is reported once, by one of two ways: through `error` when the caller
        // gave one, otherwise through the delegate.
        if (error) {
            *error = GADRequestError::errorWithCodeCustomMessage(GADRequestErrorCodeNetworkError,
                                                                 "Failed to start ad connection.");
            // The caller hears it; the delegate does not hear it a second time.
            hasNotifiedDelegate_ = true;
            cancel();
        } else {
            // `startError` holds a value here, since the start routine sets it on the one path
            // that returns false.
            resourceFailedToLoadWithErrorResponseCode(*startError, 0);
        }
        return false;
    }
    // With nothing left to load, completion is queued on the main queue rather than called
    // directly, so the delegate does not get the result from inside the call that started the
    // fetch. The weak reference lets the fetcher go away before then, and nothing is reported in
    // that case.
    if (adConnectionHasCompleted_) {
        std::weak_ptr<GADAdFetcher> weak = keep;
        NSOperationQueue::mainQueue()->addOperationWithBlock([weak] {
            if (auto fetcher = weak.lock()) fetcher->completedURLConnection();
        });
    }
    return true;
}

bool GADAdFetcher::startFetchWithRequestURLResponseHeadersError(const std::shared_ptr<NSURLRequest>& request,
                                                                const std::optional<Dictionary>& headers,
                                                                std::optional<NSError>& startError) {
    bool started = true;
    if (request) {
        NSError error;
        // The connection gets only a weak reference, because the fetcher owns the connection and a
        // strong one back could keep both alive.
        if (!adConnection_->startWithRequestURLDelegateError(request, weakSelf<GADAdFetcher>(), &error)) {
            startError = error;
            adConnectionHasCompleted_ = true;
            started = false;
        }
    } else {
        // No request means there is nothing to wait for; the caller sees this flag and queues the
        // completion.
        adConnectionHasCompleted_ = true;
    }
    if (!started) return false;
    // A new ad has the type None, which completedURLConnection() treats as a failure. Standard is
    // therefore set first, and headers, if given, then decide the real type.
    ad_->setResponseType(GADAd::Standard);
    if (headers) processHTTPHeaders(*headers);
    return true;
}

// The first match wins: mediation, then native, then custom rendering, otherwise standard. Names
// must already be lowercase.
std::uint32_t GADAdFetcher::adResponseTypeFromHeadersRequestError(const Dictionary& headers, NSError* error) {
    if (headers.count("x-zize-mediation") && headers.at("x-zize-mediation").boolValue()) {
        const std::string* type = stringHeader(headers, "content-type");
        // Only the beginning is compared, so "application/json; charset=utf-8" passes too. A
        // mediation answer of another type yields None together with a server error.
        if (type && type->rfind("application/json", 0) == 0) return GADAd::Mediation;
        if (error) *error = GADRequestError::errorWithCodeRequest(GADRequestErrorCodeServerError, request_);
        return GADAd::None;
    }
    if (const std::string* format = stringHeader(headers, "x-zize-ad-format"); format && asciiLowercase(*format) == "native")
        return GADAd::Native;
    if (headers.count("x-zize-custom-rendering-allowed") && headers.at("x-zize-custom-rendering-allowed").boolValue())
        return GADAd::CustomRendering;
    return GADAd::Standard;
}

// May run several times in one fetch, for given headers, redirects and responses. Tracking URLs
// add up, and orientation, refresh rate, fluid, swipe and click protection settings stay unless a
// later response gives new ones. Active view, debug dialog, size text and scrolling are set anew
// each time, so a response without those headers puts them back to nothing, or to enabled for
// scrolling.
void GADAdFetcher::processHTTPHeaders(const Dictionary& headers) {
    auto keep = self<GADAdFetcher>();
    Dictionary lower;
    for (const auto& [name, value] : headers) lower[asciiLowercase(name)] = value;
    // Later responses win name by name: {a:1, b:2} followed by {b:3} gives {a:1, b:3}. The
    // decisions below read `lower`, the headers of this response alone, not the merged set.
    Dictionary merged = ad_->responseHeaders().value_or(Dictionary{});
    for (const auto& [name, value] : lower) merged[name] = value;
    ad_->setResponseHeaders(std::move(merged));

    NSError typeError;
    auto type = adResponseTypeFromHeadersRequestError(lower, &typeError);
    ad_->setResponseType(type);
    // This ends the fetch and tells the delegate at once. The remaining headers are still applied
    // to the ad afterwards.
    if (type == GADAd::None) resourceFailedToLoadWithErrorResponseCode(typeError, 0);

    if (auto s = stringHeader(lower, "x-zize-click-tracking-urls"))
        if (auto urls = GADURLsFromWhitespaceSeparatedString(*s)) ad_->addClickURLsFromArray(*urls);
    if (auto s = stringHeader(lower, "x-zize-tracking-urls"))
        if (auto urls = GADURLsFromWhitespaceSeparatedString(*s)) ad_->addImpressionURLsFromArray(*urls);
    if (auto s = stringHeader(lower, "x-zize-manual-tracking-urls"))
        if (auto urls = GADURLsFromWhitespaceSeparatedString(*s)) ad_->addManualImpressionURLsFromArray(*urls);

    auto defaults = NSUserDefaults::standardUserDefaults();
    const std::string* optedOut = stringHeader(lower, "x-zize-content-url-opted-out");
    // The header speaks of opting out, so only the exact text "false" turns content hashing on.
    // Any other text, or no header, turns it off and removes the stored setting.
    if (optedOut && *optedOut == "false") {
        GADApplication::sharedInstance()->startContentHashing();
        defaults->setBool(true, kContentURLEnabledKey);
    } else {
        GADApplication::sharedInstance()->stopContentHashing();
        defaults->removeObjectForKey(kContentURLEnabledKey);
    }

    // Stays empty when the header is missing, is no JSON or holds something other than a
    // dictionary; the setter below then clears an earlier configuration.
    std::optional<Dictionary> activeView;
    if (auto s = stringHeader(lower, "x-zize-activeview"))
        if (auto v = decodedJSON(*s); v && v->dictionary()) activeView = *v->dictionary();
    ad_->setActiveViewConfigurations(std::move(activeView));

    if (auto s = stringHeader(lower, "x-zize-orientation"))
        if (unsigned mask = GADOrientationMaskFromString(*s)) ad_->setSupportedOrientations(mask);

    if (auto s = stringHeader(lower, "x-zize-refresh-rate"); s && !s->empty()) {
        double rate = Value(*s).doubleValue();
        // Server text: a rate that is not a finite number is no rate.
        if (std::isfinite(rate) && rate >= 0) ad_->setReloadInterval(rate);
    }

    // Unlike stringHeader() this also takes values that are not strings, in their text form; only
    // a missing or null value gives nothing.
    auto optionalString = [&](const char* name) -> std::optional<std::string> {
        auto it = lower.find(name);
        if (it == lower.end() || it->second.isNull()) return std::nullopt;
        return it->second.stringValue();
    };
    ad_->setDebugDialog(optionalString("x-zize-debug-dialog"));
    ad_->setCustomAdSizeString(optionalString("x-zize-ad-size"));
    {
        auto it = lower.find("x-zize-disable-activation-and-scroll");
        // The header names what to disable, hence the negation; without it scrolling is enabled.
        ad_->setScrollEnabled(it == lower.end() ? true : !it->second.boolValue());
    }
    if (auto it = lower.find("x-zize-use-https"); it != lower.end()) {
        // The header's value is stored for later use. Without the header an earlier stored choice
        // stays, and false is written only when there was none, so the key has a value after any
        // response.
        defaults->setBool(it->second.boolValue(), kUseHTTPSKey);
    } else if (defaults->objectForKey(kUseHTTPSKey).isNull()) {
        defaults->setBool(false, kUseHTTPSKey);
    }
    if (auto s = stringHeader(lower, "x-zize-oauth-token-status"); s && asciiLowercase(*s) == "clear") {
        // The token is forgotten after the refresh, so another "clear" later in the same fetch
        // does not ask for a second one. If no token was sent, there is nothing to refresh.
        if (signedInAdsToken_) GADTokenDispenser::sharedInstance()->refreshToken(*signedInAdsToken_);
        signedInAdsToken_.reset();
    }
    if (auto s = stringHeader(lower, "x-zize-fluid"); s && asciiLowercase(*s) == "height") ad_->setFluid(true);
    if (auto q = optionalString("x-zize-gws-query-id")) GADCSI::sharedInstance()->setGWSQueryID(q);
    if (auto s = stringHeader(lower, "x-zize-swipe-to-view-controller")) {
        // An empty dictionary is ignored and leaves earlier settings alone.
        if (auto v = decodedJSON(*s); v && v->dictionary() && !v->dictionary()->empty()) {
            ad_->setSwipeToViewControllerConfigurations(
                GADSwipeToViewControllerConfigurations::initWithSwipeConfigurations(*v->dictionary()));
        }
    }
    if (auto s = stringHeader(lower, "x-zize-auto-protection-configuration")) {
        if (auto v = decodedJSON(*s)) ad_->setAutoClickProtection(GADAutoClickProtection::initWithDictionary(*v));
    }
}

// Called when the body has arrived and from the operation queued at the start. The first test
// makes it do nothing before the load is over or after an outcome was reported.
void GADAdFetcher::completedURLConnection() {
    if (!adConnectionHasCompleted_ || hasNotifiedDelegate_) return;
    auto keep = self<GADAdFetcher>();
    timer_->end();
    // Set before the delegate is called, so that a call back into the fetcher cannot cause a
    // second report.
    hasNotifiedDelegate_ = true;
    auto d = delegate();
    // Success takes both a known response type and a body. A load that ends well with an empty
    // body is reported as "no fill".
    if (ad_->responseType() != GADAd::None && ad_->adHTML() && !ad_->adHTML()->empty()) {
        if (d) d->adFetcherDidFetchAd(keep, ad_);
        return;
    }
    long code = ad_->responseType() == GADAd::None ? GADRequestErrorCodeInternalError : GADRequestErrorCodeNoFill;
    if (d) d->adFetcherDidFailToFetchAdWithErrorResponseCode(keep, ad_, GADRequestError::errorWithCodeRequest(code, request_), 0);
}

void GADAdFetcher::resourceFailedToLoadWithErrorResponseCode(const NSError& error, long responseCode) {
    auto keep = self<GADAdFetcher>();
    if (hasNotifiedDelegate_) return;
    hasNotifiedDelegate_ = true;
    // The delegate must be fetched before cancel(), which clears `delegate_`; in the other order
    // the failure would reach nobody.
    auto d = delegate();
    cancel();
    // A load that ended without an HTTP response reports no status.
    if (d) d->adFetcherDidFailToFetchAdWithErrorResponseCode(keep, ad_, error,
                                                             responseCode < 0 ? 0ul : static_cast<unsigned long>(responseCode));
}

// After this the delegate hears nothing more. A completion that is still queued may run, but finds
// no delegate to tell.
void GADAdFetcher::cancel() {
    delegate_.reset();
    adConnection_->cancel();
    adConnectionHasCompleted_ = true;
}

void GADAdFetcher::processHeadersOfResponse(const std::shared_ptr<NSURLResponse>& response) {
    // Only HTTP responses carry headers; for any other kind the ad is left as it is.
    if (auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response)) processHTTPHeaders(http->allHeaderFields());
}

void GADAdFetcher::connectionLoadDidReceiveRedirectResponse(const std::shared_ptr<GADURLConnection>&,
                                                            const std::shared_ptr<NSURLResponse>& response) {
    auto keep = self<GADAdFetcher>();
    // Headers of a redirect count as well: tracking URLs they name are added to those of the final
    // response.
    processHeadersOfResponse(response);
}

bool GADAdFetcher::connectionLoadShouldUseCachedResponse(const std::shared_ptr<GADURLConnection>&,
                                                         const std::shared_ptr<NSURLResponse>& response) {
    auto keep = self<GADAdFetcher>();
    // Must come before the return, since the answer depends on the type these headers give the ad.
    // Only a mediation response is used from the cache.
    processHeadersOfResponse(response);
    return ad_->responseType() == GADAd::Mediation;
}

void GADAdFetcher::connectionLoadDidReceiveCachedResponse(const std::shared_ptr<GADURLConnection>&,
                                                          const std::shared_ptr<NSURLResponse>& response) {
    auto keep = self<GADAdFetcher>();
    processHeadersOfResponse(response);
}

void GADAdFetcher::connectionLoadDidFinishBaseURL(const std::shared_ptr<GADURLConnection>&, const std::string& body,
                                                  const std::shared_ptr<NSURL>& baseURL) {
    auto keep = self<GADAdFetcher>();
    // Body and base URL have to be in the ad before completedURLConnection() runs, because it
    // judges success by the body and hands the ad to the delegate in the same call.
    ad_->setAdHTML(body);
    ad_->setAdBaseURL(baseURL);
    adConnectionHasCompleted_ = true;
    completedURLConnection();
}

void GADAdFetcher::connectionLoadDidFailHttpStatusCode(const std::shared_ptr<GADURLConnection>&, const NSError&,
                                                       long status) {
    auto keep = self<GADAdFetcher>();
    // The delegate receives the ad on failure too, so whatever body it had is removed first.
    ad_->setAdHTML(std::nullopt);
    ad_->setAdBaseURL(nullptr);
    NSError error;
    if (status == 400) {
        GADLogger::sharedInstance()->logPublicMessage(
            "Server rejected ad parameters. Typically this is because the ad unit ID is incorrect.");
        error = GADRequestError::errorWithCodeRequest(GADRequestErrorCodeInvalidRequest, request_);
    } else {
        // For example 503 gives a server error, -1 an invalid response, and 0 or 302 a network
        // error. 400 was dealt with above as an invalid request.
        long code = status > 400 ? GADRequestErrorCodeServerError
                    : status == -1 ? GADRequestErrorCodeInvalidResponse
                                   : GADRequestErrorCodeNetworkError;
        error = GADRequestError::errorWithCodeRequestHTTPStatusCode(code, request_, status);
    }
    resourceFailedToLoadWithErrorResponseCode(error, status);
}
