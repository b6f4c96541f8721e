/*
 * Starts a click tracker per URL and holds it in trackers_ while it runs. A tracker that ends
 * reports back through a delegate call or the abandoned handler, and both lead to
 * scheduleCleanup(), which queues cleanupTrackers() on the main queue. That pass drops the
 * trackers that are no longer tracking. Trackers still held when the collection dies are reset.
 */
#include "ads/loading/GADClickTrackerCollection.h"

#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Device.h"

GADClickTrackerCollection::~GADClickTrackerCollection() {
    for (const auto& tracker : trackers_) tracker->reset();
}

std::shared_ptr<GADClickTrackerCollection> GADClickTrackerCollection::sharedInstance() {
    return Device::require("GADClickTrackerCollection").shared<GADClickTrackerCollection>();
}

void GADClickTrackerCollection::trackURLs(const Array& urls, bool cacheEnabled) {
    for (const auto& element : urls) {
        std::shared_ptr<NSURL> url = element.objectAs<NSURL>();
        // A string element that makes no URL is passed over, and the rest of the list still goes
        // out.
        if (!url && element.isString()) url = NSURL::URLWithString(*element.string());
        if (url) trackURL(url, cacheEnabled);
    }
}

void GADClickTrackerCollection::trackURL(const std::shared_ptr<NSURL>& url, bool cacheEnabled) {
    auto tracker = std::make_shared<GADClickTracker>();
    tracker->setDelegate(self<GADClickTrackerCollection>());
    tracker->setCacheEnabled(cacheEnabled);
    std::weak_ptr<GADClickTrackerCollection> weak = weakSelf<GADClickTrackerCollection>();
    // Endings that reach no delegate must free the tracker too.
    tracker->setAbandonedHandler([weak] {
        if (auto collection = weak.lock()) collection->scheduleCleanup();
    });
    // The delegate and the handler are in place before this call, so an ending during it is
    // reported too.
    tracker->trackURL(url);
    // A tracker that has already ended is not stored; it goes away with the local pointer.
    if (tracker->isTracking()) trackers_.insert(tracker);
}

void GADClickTrackerCollection::cleanupTrackers() {
    for (auto it = trackers_.begin(); it != trackers_.end();) {
        if ((*it)->isTracking()) {
            ++it;
            continue;
        }
        (*it)->setDelegate(nullptr);
        it = trackers_.erase(it);
    }
}

void GADClickTrackerCollection::scheduleCleanup() {
    std::weak_ptr<GADClickTrackerCollection> weak = weakSelf<GADClickTrackerCollection>();
    // Queued rather than run at once, because the caller is often the tracker itself, and erasing
    // it here could destroy it in the middle of its own call.
    dispatch_async(dispatch_get_main_queue(), [weak] {
        if (auto collection = weak.lock()) collection->cleanupTrackers();
    });
}

bool GADClickTrackerCollection::trackerDidRedirect(const std::shared_ptr<GADClickTracker>&,
                                                   const std::shared_ptr<NSURL>&) {
    scheduleCleanup();
    return true;
}

bool GADClickTrackerCollection::trackerDidFailWithError(const std::shared_ptr<GADClickTracker>&,
                                                        const std::optional<NSError>&) {
    scheduleCleanup();
    return true;
}
