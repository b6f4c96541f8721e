#pragma once

#include <memory>
#include <string>

#include "ads/measurement/GADActiveViewMonitorDelegate.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"

class GADScheduler;
class UIView;

// Samples how much of one view is visible in its window: once on request, or
// periodically at the SDK-core controller's sampling interval while
// monitoring. Its fields live on its own queue (reads wait, writes are
// queued), so any thread may read the last sample; sampling itself runs on
// the main thread. startMonitoring and stopMonitoring wait on that queue and
// must not be called from work running on it.
class GADActiveViewMonitor : public NSObject {
public:
    // initWithView: nullptr without a view.
    static std::shared_ptr<GADActiveViewMonitor> initWithView(const std::shared_ptr<UIView>& view);
    explicit GADActiveViewMonitor(const std::shared_ptr<UIView>& view);
    ~GADActiveViewMonitor() override;
    std::string className() const override { return "GADActiveViewMonitor"; }

    void startMonitoring();
    void stopMonitoring();
    // One sample now: at once on the main thread, otherwise queued there.
    void sample();
    // The sampling step; main thread only.
    void updateViewBounds();

    std::shared_ptr<GADActiveViewMonitorDelegate> delegate();
    void setDelegate(const std::shared_ptr<GADActiveViewMonitorDelegate>& delegate);
    // In window coordinates; the zero rectangle until a sample shows the view.
    CGRect monitoredViewVisibleBounds();
    void setMonitoredViewVisibleBounds(CGRect bounds);
    bool monitoredViewVisible();
    std::shared_ptr<UIView> monitoredView() const { return monitoredView_.lock(); }

private:
    dispatch_queue_t lockQueue_;
    std::shared_ptr<GADScheduler> updateViewBoundsScheduler_;
    std::weak_ptr<GADActiveViewMonitorDelegate> delegate_;
    CGRect monitoredViewVisibleBounds_ = CGRectZero;
    bool monitoredViewVisible_ = false;
    std::weak_ptr<UIView> monitoredView_;
};
