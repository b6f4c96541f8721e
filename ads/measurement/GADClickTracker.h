#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/measurement/GADCachedFile.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIApplication.h"

class GADClickTracker;
class NSURL;

// Both operations optional (probed).
class GADClickTrackerDelegate {
public:
    virtual ~GADClickTrackerDelegate() = default;
    // The URL where the tracking ended.
    virtual bool trackerDidRedirect(const std::shared_ptr<GADClickTracker>&, const std::shared_ptr<NSURL>&) {
        return false;
    }
    virtual bool trackerDidFailWithError(const std::shared_ptr<GADClickTracker>&, const std::optional<NSError>&) {
        return false;
    }
};

// Follows one tracking URL through its redirects inside a background task,
// so that it completes after the user has left the application. A redirect
// to a scheme other than http(s) ends the tracking well. Main thread only.
class GADClickTracker : public NSObject, public GADCachedFileDelegate {
public:
    GADClickTracker() = default;
    ~GADClickTracker() override;
    std::string className() const override { return "GADClickTracker"; }

    void trackURL(const std::shared_ptr<NSURL>& url);
    void reset();

    bool hasTracked() const { return hasTracked_; }
    // A tracking is under way: started and neither ended nor abandoned.
    bool isTracking() const { return tracker_ && !hasTracked_; }
    bool isCacheEnabled() const { return cacheEnabled_; }
    void setCacheEnabled(bool enabled) { cacheEnabled_ = enabled; }
    std::shared_ptr<GADClickTrackerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADClickTrackerDelegate>& delegate) { delegate_ = delegate; }
    UIBackgroundTaskIdentifier backgroundTaskID() const { return backgroundTaskID_; }
    const std::shared_ptr<GADCachedFile>& tracker() const { return tracker_; }

    // Run when a tracking ends without a delegate call (its background time
    // expired, or there was no URL), so that its owner can let it go.
    void setAbandonedHandler(std::function<void()> handler) { abandonedHandler_ = std::move(handler); }

    std::optional<NSError> cachedFileShouldRedirectToURL(const std::shared_ptr<GADCachedFile>& file,
                                                         const std::shared_ptr<NSURL>& url) override;
    void cachedFileDownloadDidEnd(const std::shared_ptr<GADCachedFile>& file) override;
    void cachedFileDownloadDidFail(const std::shared_ptr<GADCachedFile>& file,
                                   const std::optional<NSError>& error) override;

private:
    void endBackgroundTask();
    void abandoned();

    UIBackgroundTaskIdentifier backgroundTaskID_ = UIBackgroundTaskInvalid;
    std::shared_ptr<GADCachedFile> tracker_;
    bool hasTracked_ = false;
    bool cacheEnabled_ = true;
    std::weak_ptr<GADClickTrackerDelegate> delegate_;
    std::function<void()> abandonedHandler_;
};
