/*
 * Forwards each signals call to the matching hook of the module shared by the current device's
 * process, looked up afresh every time; with an empty hook, start and touch calls do nothing and
 * fill calls return 0 with their string unchanged.
 */
#include "ads/loading/GADOpaqueSignals.h"

#include "platform/sim/Device.h"

GADOpaqueSignalsModule& GADOpaqueSignals() {
    return *Device::require("GADOpaqueSignals").shared<GADOpaqueSignalsModule>();
}

void GADOpaqueSignalsStart(const std::string& sdkVersion) {
    if (auto& start = GADOpaqueSignals().start) start(sdkVersion);
}

long GADOpaqueSignalsFillRequestParameter(std::string& parameter) {
    auto& fill = GADOpaqueSignals().fillRequestParameter;
    return fill ? fill(parameter) : 0;
}

long GADOpaqueSignalsFillClickParameter(const std::string& ai, std::string& signal) {
    auto& fill = GADOpaqueSignals().fillClickParameter;
    return fill ? fill(ai, signal) : 0;
}

void GADOpaqueSignalsRecordTouch(long x, long y, long durationMilliseconds) {
    if (auto& record = GADOpaqueSignals().recordTouch) record(x, y, durationMilliseconds);
}
