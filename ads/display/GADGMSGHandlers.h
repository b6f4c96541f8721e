#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ads/display/GADAdReward.h"
#include "ads/display/GADAdViewDelegate.h"
#include "ads/display/GADGMSGHandler.h"
#include "ads/display/GADMRAIDPicture.h"
#include "ads/display/GADOpener.h"
#include "platform/foundation/NSURLConnection.h"

class GADSlot;
class NSFileHandle;

class GADActiveViewGMSGHandler;

// Hears a page's active-view answers for a unit: the SDK-core page.
class GADActiveViewGMSGHandlerDelegate {
public:
    virtual ~GADActiveViewGMSGHandlerDelegate() = default;
    virtual void activeViewGMSGHandlerDidReceiveVisibilityNotificationForActiveViewID(GADActiveViewGMSGHandler&,
                                                                                      bool visible,
                                                                                      std::uint32_t activeViewID) = 0;
    virtual void activeViewGMSGHandlerDidReceiveUntrackNotificationForActiveViewID(GADActiveViewGMSGHandler&,
                                                                                   std::uint32_t activeViewID) = 0;
};

// "trackActiveViewUnit", "untrackActiveViewUnit", "visibilityChanged". In an
// ad's page (no delegate) the creative turns its own measuring on and off
// through the ad view's reporter; in the SDK-core page the delegate hears
// about units by ID.
class GADActiveViewGMSGHandler : public GADGMSGHandler {
public:
    std::string className() const override { return "GADActiveViewGMSGHandler"; }
    const ActionTable* actionBlockDictionary() const override;
    std::shared_ptr<GADActiveViewGMSGHandlerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADActiveViewGMSGHandlerDelegate>& d) { delegate_ = d; }

    void didReceiveTrackNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void didReceiveUntrackNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void didReceiveVisibilityNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);

private:
    std::weak_ptr<GADActiveViewGMSGHandlerDelegate> delegate_;
};

// "instrument": a page's timing ticks, experiments and extra report
// parameters for the action "make_wv".
class GADCSIGMSGHandler : public GADGMSGHandler {
public:
    std::string className() const override { return "GADCSIGMSGHandler"; }
    const ActionTable* actionBlockDictionary() const override;
    static const ActionTable& subActionBlockDictionary();
    // Where a tick without "start_label" measures from.
    static constexpr const char* kDefaultStartLabel = "native:view_load";

    void didReceiveCSINotification(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void didReceiveTickAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void didReceiveExperimentAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void didReceiveExtraAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
};

// "mraidLoaded" and "mraid" with its sub-actions "resize", "storePicture"
// and "createCalendarEvent": what an MRAID page asks of the library. Acts at
// once (no buffering); the picture jobs of this handler stay pending until
// they report, a cancelled one for the handler's life.
class GADMRAIDGMSGHandler : public GADGMSGHandler, public GADMRAIDPictureDelegate {
public:
    explicit GADMRAIDGMSGHandler(std::shared_ptr<GADOpener> opener) : opener_(std::move(opener)) {}
    std::string className() const override { return "GADMRAIDGMSGHandler"; }
    const ActionTable* actionBlockDictionary() const override;
    static const ActionTable& subActionBlockDictionary();
    const std::shared_ptr<GADOpener>& opener() const { return opener_; }
    // Picture jobs by the absolute text of their URL.
    const std::map<std::string, std::shared_ptr<GADMRAIDPicture>>& pendingPictureDownloads() const {
        return pendingPictureDownloads_;
    }

    void adViewDidReceiveMRAIDNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewDidReceiveMRAIDLoadNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewActionResize(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewActionStorePicture(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewActionCreateCalendarEvent(const std::shared_ptr<GADAdView>&, const Dictionary&);
    // Which orientations the full screen showing the ad allows, turning the
    // interface when the current one is no longer among them.
    void adViewActionSetOrientationProperties(const std::shared_ptr<GADAdView>&, const Dictionary&);

    bool MRAIDPictureDidStorePictureWithURL(const std::shared_ptr<GADMRAIDPicture>&, const std::shared_ptr<NSURL>&) override;
    bool MRAIDPictureFailedToStorePictureWithURLMessage(const std::shared_ptr<GADMRAIDPicture>&,
                                                        const std::shared_ptr<NSURL>& url,
                                                        const std::string& message) override;

private:
    std::shared_ptr<GADOpener> opener_;
    std::map<std::string, std::shared_ptr<GADMRAIDPicture>> pendingPictureDownloads_;
    // The job whose question is on screen: a page gets one at a time.
    std::shared_ptr<GADMRAIDPicture> asking_;
};
// "video" and its twelve sub-actions: one native player per ad view, made at
// the first "new" or "src", placed, shown and driven by the page. The page's
// numbers count only when finite (as doubles, and as the floats geometry and
// volumes become); a number that is not counts as absent.
class GADVideoPlayerGMSGHandler : public GADGMSGHandler {
public:
    std::string className() const override { return "GADVideoPlayerGMSGHandler"; }
    // Both tables are made once per process.
    const ActionTable* actionBlockDictionary() const override;
    static const ActionTable& subActionBlockDictionary();

    void adViewDidReceiveVideoAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewDidReceiveNewVideoAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewDidReceivePositionVideoAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewDidReceiveSetVideoSourceAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewDidReceiveLoadVideoAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewDidReceivePlayVideoAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewDidReceivePauseVideoAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewDidReceiveSetVolumeAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewDidReceiveMutedVideoAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewDidReceiveSeekToCurrentTimeAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewDidReceiveHideVideoAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewDidReceiveShowVideoAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void adViewDidReceiveRotationVideoAction(const std::shared_ptr<GADAdView>&, const Dictionary&);

    // The sources a page may play: http(s), and files inside the library's
    // temporary folder (where "precache" copies go).
    static std::shared_ptr<NSURL> playableSourceURL(const std::string& text);
};

// "httpTrack", "log", "touch", "vibrate", "canOpenURLs", "close".
class GADDefaultGMSGHandler : public GADGMSGHandler {
public:
    std::string className() const override { return "GADDefaultGMSGHandler"; }
    const ActionTable* actionBlockDictionary() const override;
    static long integerForKeyFromDictionaryWithDefaultValue(const std::string& key, const Dictionary& d, long fallback);
    // A page may make the device vibrate at most this often per ad view.
    static constexpr double kVibrateIntervalSeconds = 5.0;

    void didReceiveTrackHTTPNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void didReceiveLogNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void didReceiveTouchNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void didReceiveVibrateNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void didReceiveCanOpenURLsNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void didReceiveCloseNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);

private:
    std::map<const GADAdView*, std::uint64_t> lastVibrateMs_;
};

// "click", "open" and its sub-actions, "fetchAppStore".
class GADOpenerGMSGHandler : public GADGMSGHandler {
public:
    explicit GADOpenerGMSGHandler(std::shared_ptr<GADOpener> opener) : opener_(std::move(opener)) {}
    std::string className() const override { return "GADOpenerGMSGHandler"; }
    const ActionTable* actionBlockDictionary() const override;
    static const ActionTable& subActionBlockDictionary();
    const std::shared_ptr<GADOpener>& opener() const { return opener_; }

    static std::shared_ptr<NSURL> URLFromParams(const Dictionary& params);
    static long orientationFromParams(const Dictionary& params);
    static bool shouldUseCustomClose(const Dictionary& params);

    void didReceiveClickNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void didReceiveOpenNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void fetchInAppStore(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void actionOpenInAppStore(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void actionOpenInAppPurchase(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void actionOpenBrowser(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void actionOpenWebApp(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void actionExpand(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void actionOpenApp(const std::shared_ptr<GADAdView>&, const Dictionary&);

private:
    std::shared_ptr<GADOpener> opener_;
};

// "appEvent": held back until the slot has a placement.
class GADAppEventGMSGHandler : public GADGMSGHandler {
public:
    explicit GADAppEventGMSGHandler(const std::shared_ptr<GADSlot>& slot) : slot_(slot) {}
    std::string className() const override { return "GADAppEventGMSGHandler"; }
    const ActionTable* actionBlockDictionary() const override;
    bool shouldBufferNotification(const std::shared_ptr<GADNotification>&, const std::shared_ptr<GADAdView>&) override;
    std::shared_ptr<GADSlot> slot() const { return slot_.lock(); }
    void didReceiveAppEventNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);

private:
    std::weak_ptr<GADSlot> slot_;
};

// "customClose", "setInterstitialProperties": held back until the ad view has a controller.
class GADAdAppGMSGHandler : public GADGMSGHandler {
public:
    std::string className() const override { return "GADAdAppGMSGHandler"; }
    const ActionTable* actionBlockDictionary() const override;
    bool shouldBufferNotification(const std::shared_ptr<GADNotification>&, const std::shared_ptr<GADAdView>&) override;
    void configureCustomCloseButtonWithArguments(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void updateInterstitialPropertiesWithArguments(const std::shared_ptr<GADAdView>&, const Dictionary&);
};

// "enableSwipeToViewController", "disableSwipeToViewController".
class GADSwipeToViewControllerGMSGHandler : public GADGMSGHandler {
public:
    explicit GADSwipeToViewControllerGMSGHandler(const std::shared_ptr<GADSlot>& slot) : slot_(slot) {}
    std::string className() const override { return "GADSwipeToViewControllerGMSGHandler"; }
    const ActionTable* actionBlockDictionary() const override;
    void enableSwipeToViewController(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void disableSwipeToViewController(const std::shared_ptr<GADAdView>&, const Dictionary&);

private:
    std::weak_ptr<GADSlot> slot_;
};

// "delayPageLoaded": a page holds back its own finish. The count is the
// sending page's own: a message from a page the ad view no longer shows
// changes nothing, and a page's first message starts from no holds.
class GADDelayPageLoadGMSGHandler : public GADGMSGHandler {
public:
    explicit GADDelayPageLoadGMSGHandler(const std::shared_ptr<GADDelayLoadDelegate>& delegate) : delegate_(delegate) {}
    std::string className() const override { return "GADDelayPageLoadGMSGHandler"; }
    const ActionTable* actionBlockDictionary() const override;
    void delayPageLoadWithArguments(const std::shared_ptr<GADAdView>&, const Dictionary&);
    // Counts one message of the page the count belongs to.
    void handleDelayLoadWithParameters(const Dictionary& parameters);
    long delayCount() const { return delayCount_; }

private:
    long delayCount_ = 0;
    // The ad view's page the count belongs to.
    std::uint64_t page_ = 0;
    std::weak_ptr<GADDelayLoadDelegate> delegate_;
};

// "reward": video start and grants, one grant per page load.
class GADRewardBasedVideoAdGMSGHandler : public GADGMSGHandler {
public:
    std::string className() const override { return "GADRewardBasedVideoAdGMSGHandler"; }
    const ActionTable* actionBlockDictionary() const override;
    void didReceiveRewardBasedVideoAdAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void didReceiveStartVideoAction(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void didReceiveGrantRewardAction(const std::shared_ptr<GADAdView>&, const Dictionary&);

private:
    std::map<const GADAdView*, std::uint64_t> grantedLoad_;
};

// "precache": copies one remote resource into a temporary file for the page.
class GADPrecacheGMSGHandler : public GADGMSGHandler, public NSURLConnectionDataDelegate {
public:
    ~GADPrecacheGMSGHandler() override;
    std::string className() const override { return "GADPrecacheGMSGHandler"; }
    const ActionTable* actionBlockDictionary() const override;
    // A copy larger than this, announced or written, is cancelled and removed.
    static constexpr std::int64_t kMaxBytes = 100ll * 1024 * 1024;

    void didReceivePrecacheNotification(const std::shared_ptr<GADAdView>&, const Dictionary&);
    void preload();
    void abort();
    std::int64_t lastBytesAfterCleanUp();
    void dispatchPrecacheEventWithBytesLoadedTotalBytesEvent(std::int64_t loaded, std::int64_t total,
                                                             const std::string& event);
    const std::shared_ptr<NSURL>& cachedURL() const { return cachedURL_; }
    const std::shared_ptr<NSURL>& sourceURL() const { return sourceURL_; }
    bool hasStartedPreloading() const { return started_; }

    bool connectionDidReceiveResponse(const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSURLResponse>&) override;
    bool connectionDidReceiveData(const std::shared_ptr<NSURLConnection>&, const Data&) override;
    bool connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override;
    bool connectionDidFailWithError(const std::shared_ptr<NSURLConnection>&, const NSError&) override;
    std::optional<std::shared_ptr<NSCachedURLResponse>> connectionWillCacheResponse(
        const std::shared_ptr<NSURLConnection>&, const std::shared_ptr<NSCachedURLResponse>&) override;

private:
    void cancelOversize();

    std::weak_ptr<GADAdView> adView_;
    bool adViewSet_ = false;
    std::shared_ptr<NSURL> cachedURL_;
    std::shared_ptr<NSURL> sourceURL_;
    bool started_ = false;
    std::shared_ptr<NSURLConnection> connection_;
    std::shared_ptr<NSFileHandle> file_;
    std::int64_t expected_ = 0;
    std::shared_ptr<NSOperationQueue> queue_;
};
