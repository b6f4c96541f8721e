#pragma once

#include <functional>
#include <string>

// The signals module: a black box that adds one opaque parameter to every
// request and a signal to every click. The built-in module does nothing and
// reports failure (any result but 1), so requests carry no opaque parameter
// and clicks no signal. A process may install another (tests script it).
struct GADOpaqueSignalsModule {
    std::function<void(const std::string& sdkVersion)> start;
    std::function<long(std::string& parameter)> fillRequestParameter;
    std::function<long(const std::string& ai, std::string& signal)> fillClickParameter;
    std::function<void(long x, long y, long durationMilliseconds)> recordTouch;
};

// The module of the current device's process (empty members: the built-in one).
GADOpaqueSignalsModule& GADOpaqueSignals();

void GADOpaqueSignalsStart(const std::string& sdkVersion);
long GADOpaqueSignalsFillRequestParameter(std::string& parameter);
long GADOpaqueSignalsFillClickParameter(const std::string& ai, std::string& signal);
void GADOpaqueSignalsRecordTouch(long x, long y, long durationMilliseconds);
