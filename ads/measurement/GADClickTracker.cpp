/*
 * Follows a click URL to its end by fetching it through a cached file and listening as its
 * delegate. trackURL clears earlier work, opens a background task and starts the fetch; a
 * redirect, a finish or a failure then comes back through the delegate methods. hasTracked_ lets
 * only the first outcome of a tracking be reported.
 */
#include "ads/measurement/GADClickTracker.h"

#include "ads/foundation/GADRequestError.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSURL.h"
#include "platform/sim/Device.h"

GADClickTracker::~GADClickTracker() {
    // Only a device's own work can reach its files and application; a
    // tracker let go anywhere else leaves them to the process's end.
    Device* device = Device::current();
    if (tracker_) {
        tracker_->setDelegate(nullptr);
        if (device) {
            tracker_->invalidate();
        } else {
            tracker_->cancel();
        }
    }
    if (backgroundTaskID_ != UIBackgroundTaskInvalid && device && device->hasShared<UIApplication>()) {
        UIApplication::sharedApplication()->endBackgroundTask(backgroundTaskID_);
    }
}

void GADClickTracker::trackURL(const std::shared_ptr<NSURL>& url) {
    reset();
    if (!url) {
        abandoned();
        return;
    }
    auto self = this->self<GADClickTracker>();
    // The task and the delegate are in place before validate(), which can report a failure before
    // it returns; that report has to find a task to end. The handler's strong reference keeps the
    // tracker alive for the expiry.
    backgroundTaskID_ = UIApplication::sharedApplication()->beginBackgroundTaskWithExpirationHandler([self] {
        self->reset();
        self->abandoned();
    });
    tracker_ = GADCachedFile::create(url);
    tracker_->setDelegate(self);
    if (!cacheEnabled_) tracker_->setCachePolicy(NSURLRequestReloadIgnoringLocalCacheData);
    tracker_->validate();
}

void GADClickTracker::reset() {
    hasTracked_ = false;
    if (auto file = std::move(tracker_)) {
        tracker_.reset();
        // Detached before invalidate(), so the dropped file can no longer report here.
        // Invalidating also deletes its stored copy.
        file->setDelegate(nullptr);
        file->invalidate();
    }
    endBackgroundTask();
}

void GADClickTracker::abandoned() {
    if (abandonedHandler_) abandonedHandler_();
}

void GADClickTracker::endBackgroundTask() {
    if (backgroundTaskID_ == UIBackgroundTaskInvalid) return;
    UIApplication::sharedApplication()->endBackgroundTask(backgroundTaskID_);
    backgroundTaskID_ = UIBackgroundTaskInvalid;
}

std::optional<NSError> GADClickTracker::cachedFileShouldRedirectToURL(const std::shared_ptr<GADCachedFile>& file,
                                                                      const std::shared_ptr<NSURL>& url) {
    auto scheme = url ? url->scheme() : std::nullopt;
    std::string lower = scheme ? asciiLowercase(*scheme) : std::string();
    // A prefix test, so "http" and "https" continue; "tel", or a URL without a scheme, ends the
    // tracking.
    if (lower.rfind("http", 0) == 0) return std::nullopt;
    // A store or telephone link: the tracking has reached its end.
    cachedFileDownloadDidEnd(file);
    // The error makes the cached file stop and report a failure. That report is ignored because
    // the call above has already set hasTracked_, so success has to be recorded first.
    return NSError{kGADErrorDomain, 0, {}};
}

void GADClickTracker::cachedFileDownloadDidEnd(const std::shared_ptr<GADCachedFile>& file) {
    if (hasTracked_) return;
    hasTracked_ = true;
    auto self = this->self<GADClickTracker>();
    if (auto d = delegate()) d->trackerDidRedirect(self, file ? file->HTTPDestinationURL() : nullptr);
    endBackgroundTask();
}

void GADClickTracker::cachedFileDownloadDidFail(const std::shared_ptr<GADCachedFile>&,
                                                const std::optional<NSError>& error) {
    if (hasTracked_) return;
    hasTracked_ = true;
    auto self = this->self<GADClickTracker>();
    if (auto d = delegate()) d->trackerDidFailWithError(self, error);
    endBackgroundTask();
}
