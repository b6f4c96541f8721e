#include "ads/display/GADMRAIDInterceptor.h"

#include "platform/sim/Device.h"

namespace {
struct InterceptorState {
    long enabled = 0;
};
InterceptorState& state() { return *Device::require("GADMRAIDInterceptor").shared<InterceptorState>(); }
}  // namespace

void GADMRAIDInterceptor::enableCanInitWithRequest() { ++state().enabled; }

void GADMRAIDInterceptor::disableCanInitWithRequest() {
    if (state().enabled > 0) --state().enabled;
}

long GADMRAIDInterceptor::enabledCount() { return state().enabled; }
