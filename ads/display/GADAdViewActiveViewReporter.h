#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

// What the owner of an ad view (its slot) hears about active-view
// measuring: from the creative through the ad view's reporter, and from the
// SDK-core page for the unit the slot registered there.
class GADAdViewActiveViewMonitoring {
public:
    virtual ~GADAdViewActiveViewMonitoring() = default;
    // The creative wants the measurements in its own page: whether it may.
    virtual bool activeViewMonitoringStarted() = 0;
    virtual void activeViewMonitoringDidStop() = 0;
    virtual void activeViewVisibilityChanged(bool visible) = 0;
};

// Whether the creative of one ad view measures its own visibility, and the
// slot that hears when that starts and stops. Main thread only.
class GADAdViewActiveViewReporter : public NSObject {
public:
    ~GADAdViewActiveViewReporter() override;
    std::string className() const override { return "GADAdViewActiveViewReporter"; }

    void start();
    void stop();
    bool reporting() const { return reporting_; }
    std::shared_ptr<GADAdViewActiveViewMonitoring> observer() const { return observer_.lock(); }
    void setObserver(const std::shared_ptr<GADAdViewActiveViewMonitoring>& observer) { observer_ = observer; }

private:
    bool reporting_ = false;
    std::weak_ptr<GADAdViewActiveViewMonitoring> observer_;
};
