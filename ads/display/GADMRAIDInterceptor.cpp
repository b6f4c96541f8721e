#include "ads/display/GADMRAIDInterceptor.h"

#include "platform/sim/Device.h"

namespace {
struct InterceptorState {
    long enabled = 0;
    bool allowed = false;
    std::optional<std::string> bannerPath, interstitialPath, expandedBannerPath;
};
InterceptorState& state() { return *Device::require("GADMRAIDInterceptor").shared<InterceptorState>(); }
}  // namespace

void GADMRAIDInterceptor::enableCanInitWithRequest() { ++state().enabled; }

void GADMRAIDInterceptor::disableCanInitWithRequest() {
    if (state().enabled > 0) --state().enabled;
}

long GADMRAIDInterceptor::enabledCount() { return state().enabled; }

void GADMRAIDInterceptor::allow() { state().allowed = true; }
void GADMRAIDInterceptor::disallow() { state().allowed = false; }
bool GADMRAIDInterceptor::isAllowed() { return state().allowed; }

void GADMRAIDInterceptor::setBannerImplementationPath(std::optional<std::string> path) {
    state().bannerPath = std::move(path);
}
void GADMRAIDInterceptor::setInterstitialImplementationPath(std::optional<std::string> path) {
    state().interstitialPath = std::move(path);
}
void GADMRAIDInterceptor::setExpandedBannerImplementationPath(std::optional<std::string> path) {
    state().expandedBannerPath = std::move(path);
}
std::optional<std::string> GADMRAIDInterceptor::bannerImplementationPath() { return state().bannerPath; }
std::optional<std::string> GADMRAIDInterceptor::interstitialImplementationPath() { return state().interstitialPath; }
std::optional<std::string> GADMRAIDInterceptor::expandedBannerImplementationPath() {
    return state().expandedBannerPath;
}
