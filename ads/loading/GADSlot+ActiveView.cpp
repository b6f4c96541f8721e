#include "ads/loading/GADSlot.h"

void GADSlot::setViewHasMadeImpression(bool) {}
void GADSlot::startActiveViewReportingIfEnabled() {}
void GADSlot::finishActiveViewReporting() {}
bool GADSlot::canEnableActiveViewMonitoring() { return false; }
void GADSlot::createActiveViewMonitor() {}
bool GADSlot::monitoredViewIsSubviewOfDeviceScreen() { return false; }
void GADSlot::activeViewMonitorWillUnload() {}
Dictionary GADSlot::activeViewParametersActiveViewUnloaded(const std::shared_ptr<GADActiveViewMonitor>&, bool) {
    return {};
}
std::optional<std::string> GADSlot::activeViewJSCommandWithParams(const Dictionary&) { return std::nullopt; }
Dictionary GADSlot::dictionaryForBounds(CGRect) { return {}; }
std::string GADSlot::adFormat() { return {}; }
void GADSlot::sampleActiveView() {}
void GADSlot::startActiveViewMonitoring() {}
void GADSlot::stopActiveViewMonitoring() {}
void GADSlot::activeViewMonitorDidRefresh(const std::shared_ptr<GADActiveViewMonitor>&) {}
bool GADSlot::activeViewMonitoringStarted() { return false; }
void GADSlot::activeViewMonitoringDidStop() {}
void GADSlot::activeViewVisibilityChanged(bool) {}
