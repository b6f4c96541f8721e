#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ads/loading/GADAd.h"
#include "ads/loading/GADAdType.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"

class GADAdView;
class GADSlot;

// What the slot's owner hears from a creative.
class GADSlotDelegate {
public:
    virtual ~GADSlotDelegate() = default;
    // Probed: false when not implemented.
    virtual bool slotDidReceiveAppEventWithInfo(const std::shared_ptr<GADSlot>&, const std::string& /*name*/,
                                                const std::optional<std::string>& /*info*/) {
        return false;
    }
};

// The engine of one ad placement. So far what measurement reads (the ad it
// shows) and what the ad view's delegates and handlers call; the loading,
// rendering and click work comes with the slot itself, so those operations
// do nothing yet (a test records them through a subclass).
class GADSlot : public NSObject {
public:
    std::string className() const override { return "GADSlot"; }

    const std::shared_ptr<GADAd>& ad() const { return ad_; }
    void setAd(std::shared_ptr<GADAd> ad) { ad_ = std::move(ad); }
    // The shown ad came through mediation.
    bool isMediating() const { return ad_ && ad_->responseType() == GADAd::Mediation; }

    // States: 0 idle ... 5 rendering, 6 holding a valid ad, 8 invalidated.
    int state() const { return state_; }
    void setState(int state) { state_ = state; }
    // Millisecond clock time of the last ad load.
    std::uint64_t timeLastLoaded() const { return timeLastLoaded_; }
    void setTimeLastLoaded(std::uint64_t ms) { timeLastLoaded_ = ms; }
    bool isMRAIDEnabled() const { return mraidEnabled_; }
    void setMRAIDEnabled(bool enabled) { mraidEnabled_ = enabled; }
    const std::shared_ptr<GADAdType>& adType() const { return adType_; }
    void setAdType(std::shared_ptr<GADAdType> type) { adType_ = std::move(type); }
    std::shared_ptr<NSObject> placement() const { return placement_.lock(); }
    void setPlacement(const std::shared_ptr<NSObject>& placement) { placement_ = placement; }
    std::shared_ptr<GADAdView> adView() const { return adView_.lock(); }
    void setAdView(const std::shared_ptr<GADAdView>& view) { adView_ = view; }
    std::shared_ptr<GADSlotDelegate> slotDelegate() const { return slotDelegate_.lock(); }
    void setSlotDelegate(const std::shared_ptr<GADSlotDelegate>& d) { slotDelegate_ = d; }

    // The click URL for a person's gesture on the URL; so far the URL itself.
    virtual std::shared_ptr<NSURL> gestureClickURLWithURL(const std::shared_ptr<NSURL>& url) { return url; }
    virtual void adWasClicked() {}
    virtual void didReceiveValidAd() {}
    virtual void didLoadAdHTMLInWebView() {}
    virtual void didMakeAdImpression() {}
    virtual void adFinishedLoadingContent() {}
    virtual void didFailToReceiveAdWithErrorShouldCancelPendingActions(const NSError&, bool) {}
    virtual void updateContentSize(CGSize) {}
    virtual void pingClickURLs() {}
    virtual void enableSwipeToViewController() {}
    virtual void disableSwipeToViewController() {}

private:
    std::shared_ptr<GADAd> ad_;
    int state_ = 0;
    std::uint64_t timeLastLoaded_ = 0;
    bool mraidEnabled_ = false;
    std::shared_ptr<GADAdType> adType_;
    std::weak_ptr<NSObject> placement_;
    std::weak_ptr<GADAdView> adView_;
    std::weak_ptr<GADSlotDelegate> slotDelegate_;
};
