#include "ads/display/GADAdViewActiveViewReporter.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/sim/Device.h"

GADAdViewActiveViewReporter::~GADAdViewActiveViewReporter() {
    // An ad view that goes away while its creative measures ends that
    // measuring; the slot hears it on a later turn, never from a destructor.
    if (!reporting_ || !Device::current()) return;
    std::weak_ptr<GADAdViewActiveViewMonitoring> weak = observer_;
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto o = weak.lock()) o->activeViewMonitoringDidStop();
    });
}

void GADAdViewActiveViewReporter::start() {
    auto o = observer();
    reporting_ = o && o->activeViewMonitoringStarted();
}

void GADAdViewActiveViewReporter::stop() {
    if (!reporting_) return;
    if (auto o = observer()) o->activeViewMonitoringDidStop();
    reporting_ = false;
}
