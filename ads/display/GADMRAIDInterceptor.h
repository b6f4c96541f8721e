#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"

// Switches the interception of MRAID script requests on and off and keeps
// the server's script paths and redirect switch. So far it only counts the
// switches and keeps the settings per process; the interception itself comes
// with the MRAID support.
class GADMRAIDInterceptor : public NSObject {
public:
    std::string className() const override { return "GADMRAIDInterceptor"; }
    static void enableCanInitWithRequest();
    static void disableCanInitWithRequest();
    // Enables not yet matched by a disable.
    static long enabledCount();

    // Whether a script request may be answered by a redirect.
    static void allow();
    static void disallow();
    static bool isAllowed();
    static void setBannerImplementationPath(std::optional<std::string> path);
    static void setInterstitialImplementationPath(std::optional<std::string> path);
    static void setExpandedBannerImplementationPath(std::optional<std::string> path);
    static std::optional<std::string> bannerImplementationPath();
    static std::optional<std::string> interstitialImplementationPath();
    static std::optional<std::string> expandedBannerImplementationPath();
};
