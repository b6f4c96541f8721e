/*
 * Decides which requests for the MRAID script to take over and answers them with a script
 * downloaded from elsewhere. A request passes the enabled test, the name test and a lookup of its
 * referer among the stashed pages; the constructor then picks one of three script URLs from the
 * view found, and startLoading fetches it and reports to the client. The switch, the counter and
 * the URLs are shared by the process and reached through one lock. The first use of that state
 * also sets the defaults and registers the class.
 */
#include "ads/display/GADMRAIDInterceptor.h"

#include <cstdint>
#include <mutex>
#include <set>

#include "ads/display/GADAdURLStash.h"
#include "ads/display/GADAdView.h"
#include "ads/display/GADAdViewDelegate.h"
#include "ads/loading/GADAdServer.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/foundation/NSURLResponse.h"
#include "platform/sim/Device.h"

namespace {

// The class side of one process. The lock is never held while the stash's
// is taken.
struct InterceptorClass {
    bool initialized = false;
    std::mutex lock;
    bool allowed = false;
    std::int32_t counter = 0;
    std::optional<std::string> bannerURL, expandedBannerURL, interstitialURL;
    std::set<std::string, std::less<>> implementationURLs;
};

InterceptorClass& interceptorClass() {
    auto c = Device::require("GADMRAIDInterceptor").shared<InterceptorClass>();
    if (!c->initialized) {
        // Set before the call because initialize() goes through setters that come back here: with
        // the flag still false they would start it again without end.
        c->initialized = true;
        GADMRAIDInterceptor::initialize();
    }
    return *c;
}

template <class F>
auto withClassLock(F&& f) {
    // Fetched before the lock is taken: the first call runs initialize(), which takes the same
    // non-recursive mutex and would deadlock under it.
    auto& c = interceptorClass();
    std::lock_guard guard(c.lock);
    // The plain auto return type hands the result back by value, so callers get a copy made under
    // the lock, not a reference into the shared state.
    return f(c);
}

// Under the lock.
void updateImplementationsPaths(InterceptorClass& c) {
    // While the defaults are set for the first time, the first two setters stop here and the third
    // fills the set.
    if (!c.bannerURL || !c.expandedBannerURL || !c.interstitialURL) return;
    // The set is replaced, not extended: once one script URL changes, its former value no longer
    // counts as an implementation URL.
    c.implementationURLs = {*c.bannerURL, *c.expandedBannerURL, *c.interstitialURL};
}

// One setter serves all three URLs: the member pointer says which field to compare and replace,
// and the set is rebuilt under the same lock, so no reader sees a new URL with the old set.
void setScriptURL(std::optional<std::string> InterceptorClass::*field, std::optional<std::string> value) {
    withClassLock([&](InterceptorClass& c) {
        if (c.*field == value) return;
        c.*field = std::move(value);
        updateImplementationsPaths(c);
    });
}

std::optional<std::string> scriptURL(std::optional<std::string> InterceptorClass::*field) {
    return withClassLock([&](InterceptorClass& c) { return c.*field; });
}

std::string defaultScriptURL(const char* path) { return std::string("https://") + kGADAdServerHost + path; }

}  // namespace

void GADMRAIDInterceptor::initialize() {
    // The paths come before the registration, so the set of implementation URLs is filled by the
    // time the loading system can ask about a request.
    resetToDefaultPaths();
    NSURLProtocol::registerClass<GADMRAIDInterceptor>();
    allow();
}

void GADMRAIDInterceptor::allow() {
    withClassLock([](InterceptorClass& c) { c.allowed = true; });
}
void GADMRAIDInterceptor::disallow() {
    withClassLock([](InterceptorClass& c) { c.allowed = false; });
}
bool GADMRAIDInterceptor::isAllowed() {
    return withClassLock([](InterceptorClass& c) { return c.allowed; });
}
void GADMRAIDInterceptor::enableCanInitWithRequest() {
    withClassLock([](InterceptorClass& c) { ++c.counter; });
}
void GADMRAIDInterceptor::disableCanInitWithRequest() {
    withClassLock([](InterceptorClass& c) { --c.counter; });
}
void GADMRAIDInterceptor::resetCanInitWithRequestCounter() {
    withClassLock([](InterceptorClass& c) { c.counter = 0; });
}
long GADMRAIDInterceptor::enabledCount() {
    return withClassLock([](InterceptorClass& c) { return static_cast<long>(c.counter); });
}

bool GADMRAIDInterceptor::canInitWithRequestIsEnabled() {
    // The stash is asked after the class lock is given back: the two are never held together.
    if (!withClassLock([](InterceptorClass& c) { return c.allowed && c.counter != 0; })) return false;
    return GADAdURLStash::hasStashedURLs();
}

void GADMRAIDInterceptor::setBannerImplementationPath(std::optional<std::string> p) {
    setScriptURL(&InterceptorClass::bannerURL, std::move(p));
}
void GADMRAIDInterceptor::setInterstitialImplementationPath(std::optional<std::string> p) {
    setScriptURL(&InterceptorClass::interstitialURL, std::move(p));
}
void GADMRAIDInterceptor::setExpandedBannerImplementationPath(std::optional<std::string> p) {
    setScriptURL(&InterceptorClass::expandedBannerURL, std::move(p));
}
std::optional<std::string> GADMRAIDInterceptor::bannerImplementationPath() { return scriptURL(&InterceptorClass::bannerURL); }
std::optional<std::string> GADMRAIDInterceptor::interstitialImplementationPath() {
    return scriptURL(&InterceptorClass::interstitialURL);
}
std::optional<std::string> GADMRAIDInterceptor::expandedBannerImplementationPath() {
    return scriptURL(&InterceptorClass::expandedBannerURL);
}

void GADMRAIDInterceptor::resetToDefaultPaths() {
    setBannerImplementationPath(defaultScriptURL(kBannerImplementationPath));
    setExpandedBannerImplementationPath(defaultScriptURL(kExpandedBannerImplementationPath));
    setInterstitialImplementationPath(defaultScriptURL(kInterstitialImplementationPath));
}

bool GADMRAIDInterceptor::urlIsAnImplementationPath(const std::shared_ptr<NSURL>& url) {
    if (!url) return false;
    const std::string text = url->absoluteString();
    // The whole text must match: the same address with "?v=1" added is not in the set.
    return withClassLock([&](InterceptorClass& c) { return c.implementationURLs.count(text) > 0; });
}

std::shared_ptr<NSURL> GADMRAIDInterceptor::refererURLFromRequest(const std::shared_ptr<NSURLRequest>& request) {
    auto referer = request ? request->valueForHTTPHeaderField("referer") : std::nullopt;
    if (!referer || referer->empty()) return nullptr;
    return NSURL::URLWithString(*referer);
}

bool GADMRAIDInterceptor::shouldRedirectForMRAID(const std::shared_ptr<NSURLRequest>& request) {
    const auto& url = request ? request->URL() : nullptr;
    // The name first: it turns nearly every request away without a lock.
    return url && url->lastPathComponent() == kScriptName && !urlIsAnImplementationPath(url);
}

bool GADMRAIDInterceptor::canInitWithRequest(const std::shared_ptr<NSURLRequest>& request) {
    if (!canInitWithRequestIsEnabled()) return false;
    if (!shouldRedirectForMRAID(request)) return false;
    // The referer ties the request to its page: a script request whose referer leads to no stashed
    // view is left to normal loading.
    return GADAdURLStash::viewForURL(refererURLFromRequest(request)) != nullptr;
}

GADMRAIDInterceptor::GADMRAIDInterceptor(std::shared_ptr<NSURLRequest> request,
                                         std::shared_ptr<NSCachedURLResponse> cachedResponse,
                                         std::shared_ptr<NSURLProtocolClient> client)
    : NSURLProtocol(std::move(request), std::move(cachedResponse), std::move(client)) {
    // The view is looked up again, as it may have gone since canInitWithRequest found it. Without
    // one the location stays empty, and startLoading then reports a failure.
    auto view = GADAdURLStash::viewForURL(refererURLFromRequest(this->request()));
    if (!view) return;
    auto adView = std::dynamic_pointer_cast<GADAdView>(view);
    auto banner = std::dynamic_pointer_cast<GADBannerAdViewDelegate>(adView ? adView->delegate() : nullptr);
    // A view that is not a GADAdView, or whose delegate is not a banner delegate, gets the
    // expanded banner's script.
    if (!banner) {
        mraidLocationToLoad_ = expandedBannerImplementationPath();
        return;
    }
    auto slot = banner->slot();
    // A missing slot or ad type counts as not interstitial, so the banner script is the fallback.
    const bool interstitial = slot && slot->adType() && slot->adType()->isInterstitial();
    mraidLocationToLoad_ = interstitial ? interstitialImplementationPath() : bannerImplementationPath();
}

void GADMRAIDInterceptor::startLoading() {
    auto client = this->client();
    if (!client) return;
    auto url = mraidLocationToLoad_ ? NSURL::URLWithString(*mraidLocationToLoad_) : nullptr;
    // The paths come from the server: anything but a web URL (a "file:" one
    // would hand a local file to the page) counts as no path at all.
    const std::string scheme = url && url->scheme() ? asciiLowercase(*url->scheme()) : std::string();
    // An absent location, an unparsable one and a URL without a scheme all arrive here as an empty
    // scheme, so this one test turns them away too. "HTTPS" passes, being lowercased first.
    if (scheme != "http" && scheme != "https") {
        client->URLProtocolDidFailWithError(*this, NSError{NSCocoaErrorDomain, -1000, {}});
        return;
    }
    NSError error;
    // Blocks this thread until the whole script is in or the download fails; no class lock is held
    // meanwhile.
    auto data = dataWithContentsOfURL(url, &error);
    if (!data) {
        // A page told of the failure can fall back; an empty script would
        // leave it waiting for events that never come.
        client->URLProtocolDidFailWithError(*this, error);
        // A failure ends the exchange: the client must hear nothing more about this request.
        return;
    }
    auto response = std::make_shared<NSURLResponse>(url, std::string("application/javascript"),
                                                    static_cast<long long>(data->size()), std::nullopt);
    // The client expects this order: the response, then the data, then the finish. The response
    // carries the URL the script came from, not the one the page asked for, and the script's size
    // in bytes as its length.
    client->URLProtocolDidReceiveResponse(*this, response, NSURLCacheStoragePolicy::Allowed);
    client->URLProtocolDidLoadData(*this, *data);
    client->URLProtocolDidFinishLoading(*this);
}
