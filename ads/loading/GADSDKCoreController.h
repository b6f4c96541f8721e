#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/loading/GADSDKCoreWebView.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADAd;

// What asks the page for an ad; every call on the main queue but
// requestParameters, which runs on the controller's URL queue.
class GADSDKCoreControllerDelegate {
public:
    virtual ~GADSDKCoreControllerDelegate() = default;
    virtual std::optional<Dictionary> requestParameters() = 0;
    // 0 plain ad, 1 banner, 2 interstitial.
    virtual long requestedAdType() = 0;
    virtual void setRequestID(const std::string& requestID) = 0;
    virtual void loadAdURLWithParameters(const Dictionary& parameters) = 0;
    virtual void loadAdHeaders(const std::shared_ptr<GADAd>& ad, const std::optional<Dictionary>& headers) = 0;
    virtual void invalidJavaScriptRequest() = 0;
    virtual void failedJavaScriptFile() = 0;
    virtual long CSIIdentifier() = 0;
};

// The one object of a process that talks to the SDK-core page: it keeps the
// page loaded and fresh, numbers requests, routes the page's answers back to
// their requesters, stores the server's constants and hands out pages for
// active-view work.
class GADSDKCoreController : public NSObject,
                             public GADSDKCoreWebViewNotification,
                             public GADSDKCoreGMSGHandlerDelegate {
public:
    // A page older than this (strictly) is reloaded before it serves a request.
    static constexpr std::uint64_t kPageLifetimeMilliseconds = 3'600'000;
    // No load waits longer than this for the page's answer, the fetch or the
    // render: its owner gives up and withdraws it.
    static constexpr double kAnswerTimeoutSeconds = 60;

    static std::shared_ptr<GADSDKCoreController> sharedInstance();
    GADSDKCoreController();
    ~GADSDKCoreController() override;
    std::string className() const override { return "GADSDKCoreController"; }

    void buildAdURL(const std::shared_ptr<GADSDKCoreControllerDelegate>& requester);
    // The requester gave up: it is neither waiting nor answered any more.
    void cancelBuildAdURL(const GADSDKCoreControllerDelegate* requester);
    void attemptToRefreshActiveWebViewSDKCore();
    void refreshActiveWebViewSDKCore();
    void observeSDKCoreWebViewForSDKCoreLoadRequestCompleted();
    // Sends the ask of a requester that a loaded page took from the waiting
    // list (one on its way); one withdrawn meanwhile is dropped.
    void asynchronouslyRequestURLForDelegate(const std::shared_ptr<GADSDKCoreControllerDelegate>& requester);
    static std::optional<std::string> adRequestParameterJSONFromParameters(const std::optional<Dictionary>& parameters);

    // GADSDKCoreWebViewNotification
    void didFinishLoadingSDKCoreInSDKCoreWebView(const std::shared_ptr<GADSDKCoreWebView>& page) override;
    // GADSDKCoreGMSGHandlerDelegate
    void SDKCoreGMSGHandlerLoadAdURLWithRequestIDParameters(GADSDKCoreGMSGHandler&, const std::string& requestID,
                                                            const Dictionary& parameters) override;
    void SDKCoreGMSGHandlerLoadAdWithRequestIDParameters(GADSDKCoreGMSGHandler&, const std::string& requestID,
                                                         const Dictionary& parameters) override;
    void SDKCoreGMSGHandlerDidReceiveMalformedAdWithRequestID(GADSDKCoreGMSGHandler&,
                                                              const std::string& requestID) override;
    void SDKCoreGMSGHandlerDidReceiveInvalidAdWithRequestIDParameters(GADSDKCoreGMSGHandler&,
                                                                      const std::string& requestID,
                                                                      const Dictionary& parameters) override;
    void SDKCoreGMSGHandlerDidLoadSDKConstants(GADSDKCoreGMSGHandler&, const Dictionary& constants) override;
    void SDKCoreGMSGHandlerDidReceiveSDKCoreUpdateNotification(GADSDKCoreGMSGHandler&) override;

    std::shared_ptr<GADSDKCoreWebView> SDKCoreWebViewForActiveViewProcessing();
    void finishedUsingSDKCoreWebViewForActiveViewProcessing(const std::shared_ptr<GADSDKCoreWebView>& page);
    void cacheRunningActiveViewWebView(const std::shared_ptr<GADSDKCoreWebView>& page);
    void removeFinishedActiveViewWebViews();

    double activeViewSamplingInterval();
    void setActiveViewSamplingInterval(double seconds);
    double swipeToViewSamplingInterval();
    void setSwipeToViewSamplingInterval(double seconds);
    std::uint32_t activeViewUnloadCacheMaxSize();

    const std::shared_ptr<GADSDKCoreWebView>& activeSDKCoreWebView() const { return activeSDKCoreWebView_; }
    // Requests sent to the page and not yet answered.
    std::size_t pendingBuildAdURLDelegateCount();

private:
    std::shared_ptr<GADSDKCoreControllerDelegate> takeRequester(const std::string& requestID);
    void startTiming(const char* name, long identifier);

    dispatch_queue_t lockQueue_;
    dispatch_queue_t requestURLQueue_;
    std::vector<std::shared_ptr<GADSDKCoreControllerDelegate>> pendingActiveWebViewLoadDelegates_;
    std::vector<std::shared_ptr<GADSDKCoreWebView>> activeViewSDKCoreWebViews_;
    std::uint64_t lastWebViewRefreshTimestamp_ = 0;
    std::uint32_t requestID_ = 1;
    std::uint32_t activeViewUnloadCacheMaxSize_ = 3;
    bool SDKCoreUpdateHandled_ = false;
    std::shared_ptr<GADSDKCoreWebView> activeViewSDKCoreWebView_;
    bool useNewWebViewsForActiveViewProcessing_ = false;
    double activeViewSamplingInterval_ = 0.4;
    double swipeToViewSamplingInterval_ = 0;
    bool SDKConstantsNeedReload_ = true;
    std::shared_ptr<GADSDKCoreWebView> activeSDKCoreWebView_;
    std::map<std::string, std::shared_ptr<GADSDKCoreControllerDelegate>> pendingBuildAdURLDelegates_;
    // Taken from the waiting list for a loaded page, their asks not yet sent.
    std::vector<std::shared_ptr<GADSDKCoreControllerDelegate>> requestersOnTheirWay_;
};
