#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSURLProtocol.h"

class NSURL;
class NSURLRequest;

// Answers an ad page's request for "mraid.js" with the library's MRAID
// implementation script, fetched from the ad server. It joins the process's
// URL protocols on its first use (any class operation), so it is asked about
// every request of the process on the URL loading queue: the enabled test
// (allowed, the load counter, a non-empty URL stash) comes first and is
// cheap. Class state is per process under its own lock, never held together
// with the stash's.
class GADMRAIDInterceptor : public NSURLProtocol {
public:
    // Script paths on the ad server's host (kGADAdServerHost).
    static constexpr const char* kBannerImplementationPath = "/mads/static/mad/sdk/native/mraid/v2/mraid_app_banner.js";
    static constexpr const char* kExpandedBannerImplementationPath =
        "/mads/static/mad/sdk/native/mraid/v2/mraid_app_expanded_banner.js";
    static constexpr const char* kInterstitialImplementationPath =
        "/mads/static/mad/sdk/native/mraid/v2/mraid_app_interstitial.js";
    // The name a page asks for.
    static constexpr const char* kScriptName = "mraid.js";

    // What the URL loading system makes for a request it was told to leave
    // to this class; picks the script for the page's view.
    GADMRAIDInterceptor(std::shared_ptr<NSURLRequest> request, std::shared_ptr<NSCachedURLResponse> cachedResponse,
                        std::shared_ptr<NSURLProtocolClient> client);
    std::string className() const override { return "GADMRAIDInterceptor"; }
    const std::optional<std::string>& mraidLocationToLoad() const { return mraidLocationToLoad_; }
    // Downloads the script synchronously on the loading queue.
    void startLoading() override;
    void stopLoading() override {}

    // Resets the paths to the defaults, joins the URL protocols and allows;
    // runs once per process, before whichever class operation comes first.
    static void initialize();

    static void allow();
    static void disallow();
    static bool isAllowed();

    // Raised and lowered around ad loads, without bounds: any value but 0
    // (negative too) counts as enabled.
    static void enableCanInitWithRequest();
    static void disableCanInitWithRequest();
    static void resetCanInitWithRequestCounter();
    static long enabledCount();
    // Allowed, the counter other than 0 and at least one stashed page.
    static bool canInitWithRequestIsEnabled();

    // Full script URLs (nullopt: none, and pages that would use it fail).
    // A new value rebuilds the set of implementation URLs once all three are
    // present; otherwise the previous set stays.
    static void setBannerImplementationPath(std::optional<std::string> path);
    static void setInterstitialImplementationPath(std::optional<std::string> path);
    static void setExpandedBannerImplementationPath(std::optional<std::string> path);
    static std::optional<std::string> bannerImplementationPath();
    static std::optional<std::string> interstitialImplementationPath();
    static std::optional<std::string> expandedBannerImplementationPath();
    static void resetToDefaultPaths();
    // Keeps the library's own script request from being intercepted.
    static bool urlIsAnImplementationPath(const std::shared_ptr<NSURL>& url);

    // The "referer" header as a URL; nullptr when missing or empty.
    static std::shared_ptr<NSURL> refererURLFromRequest(const std::shared_ptr<NSURLRequest>& request);
    // Not an implementation URL, and the last path component is exactly "mraid.js".
    static bool shouldRedirectForMRAID(const std::shared_ptr<NSURLRequest>& request);
    static bool canInitWithRequest(const std::shared_ptr<NSURLRequest>& request);
    static std::shared_ptr<NSURLRequest> canonicalRequestForRequest(const std::shared_ptr<NSURLRequest>& request) {
        return request;
    }

private:
    std::optional<std::string> mraidLocationToLoad_;
};
