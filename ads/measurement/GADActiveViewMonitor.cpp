/*
 * Measures the visible part of a view on the main thread and publishes it through fields guarded
 * by a private queue. A scheduler or a single request leads to updateViewBounds(), which queues
 * the new values and then tells the delegate. Schedulers are created and taken away under the
 * queue but started and stopped outside it, since a sample itself waits on that queue.
 */
#include "ads/measurement/GADActiveViewMonitor.h"

#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/GADScheduler.h"
#include "ads/foundation/GADViewUtilities.h"
#include "ads/loading/GADSDKCoreController.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIView.h"

std::shared_ptr<GADActiveViewMonitor> GADActiveViewMonitor::initWithView(const std::shared_ptr<UIView>& view) {
    if (!view) return nullptr;
    return std::make_shared<GADActiveViewMonitor>(view);
}

GADActiveViewMonitor::GADActiveViewMonitor(const std::shared_ptr<UIView>& view)
    : lockQueue_(dispatch_queue_create("com.vozodo.rerid.active-view-monitor")), monitoredView_(view) {}

GADActiveViewMonitor::~GADActiveViewMonitor() {
    // Nothing else refers to the monitor any more, so its field is read
    // directly; a released scheduler would otherwise leave its timer running.
    auto scheduler = std::move(updateViewBoundsScheduler_);
    // The block captures the scheduler, not the monitor, which is being destroyed and can no
    // longer be shared.
    if (scheduler && Device::current()) GADRunOnMainThread([scheduler] { scheduler->stop(); });
}

void GADActiveViewMonitor::startMonitoring() {
    std::shared_ptr<GADScheduler> created;
    dispatch_sync(lockQueue_, [&] {
        // Testing and setting in one queued step means that concurrent starts create one
        // scheduler; the others leave `created` null and return.
        if (updateViewBoundsScheduler_) return;
        created = GADScheduler::create(GADSDKCoreController::sharedInstance()->activeViewSamplingInterval());
        updateViewBoundsScheduler_ = created;
    });
    if (!created) return;
    // A weak reference keeps the timer from holding the monitor alive, so releasing the monitor
    // can still reach the destructor that stops it.
    std::weak_ptr<GADActiveViewMonitor> weak = weakSelf<GADActiveViewMonitor>();
    GADRunOnMainThread([created, weak] {
        created->taskIDScheduledOnQueueBlock(dispatch_get_main_queue(), [weak] {
            if (auto monitor = weak.lock()) monitor->updateViewBounds();
        });
        created->start();
    });
}

void GADActiveViewMonitor::stopMonitoring() {
    std::shared_ptr<GADScheduler> taken;
    // The move empties the field, so a second stop does nothing and a later start creates a fresh
    // scheduler.
    dispatch_sync(lockQueue_, [&] { taken = std::move(updateViewBoundsScheduler_); });
    if (taken) GADRunOnMainThread([taken] { taken->stop(); });
}

void GADActiveViewMonitor::sample() {
    auto keep = self<GADActiveViewMonitor>();
    GADRunOnMainThread([keep] { keep->updateViewBounds(); });
}

void GADActiveViewMonitor::updateViewBounds() {
    auto view = monitoredView();
    // A view that has been released counts as the zero rectangle, and so as not visible.
    CGRect visibleBounds = view ? gad_visibleBounds(*view) : CGRectZero;
    bool visible = !(visibleBounds == CGRectZero);
    auto keep = self<GADActiveViewMonitor>();
    // Both values are written in one block, so no read on the queue falls between them.
    dispatch_async(lockQueue_, [keep, visibleBounds, visible] {
        keep->monitoredViewVisibleBounds_ = visibleBounds;
        keep->monitoredViewVisible_ = visible;
    });
    // The delegate's reads wait on the queue, so they see this sample.
    if (auto d = delegate()) d->activeViewMonitorDidRefresh(keep);
}

std::shared_ptr<GADActiveViewMonitorDelegate> GADActiveViewMonitor::delegate() {
    std::shared_ptr<GADActiveViewMonitorDelegate> d;
    // Locked on the queue but returned as a strong pointer, so the delegate outlives the caller's
    // use of it.
    dispatch_sync(lockQueue_, [&] { d = delegate_.lock(); });
    return d;
}

void GADActiveViewMonitor::setDelegate(const std::shared_ptr<GADActiveViewMonitorDelegate>& delegate) {
    auto keep = self<GADActiveViewMonitor>();
    // Made weak before queuing, so the waiting block does not prolong the delegate's life.
    std::weak_ptr<GADActiveViewMonitorDelegate> weak = delegate;
    dispatch_async(lockQueue_, [keep, weak] { keep->delegate_ = weak; });
}

CGRect GADActiveViewMonitor::monitoredViewVisibleBounds() {
    CGRect r = CGRectZero;
    dispatch_sync(lockQueue_, [&] { r = monitoredViewVisibleBounds_; });
    return r;
}

void GADActiveViewMonitor::setMonitoredViewVisibleBounds(CGRect bounds) {
    auto keep = self<GADActiveViewMonitor>();
    // Changes the rectangle only; the visible flag keeps its value until the next sample, which
    // overwrites both.
    dispatch_async(lockQueue_, [keep, bounds] { keep->monitoredViewVisibleBounds_ = bounds; });
}

bool GADActiveViewMonitor::monitoredViewVisible() {
    bool visible = false;
    dispatch_sync(lockQueue_, [&] { visible = monitoredViewVisible_; });
    return visible;
}
