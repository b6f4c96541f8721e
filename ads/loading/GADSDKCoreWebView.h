/*
 * Ties native code to an SDK-core page running in a hidden ad view. JavaScript goes out through
 * the page object, and the page's answers come back as GMSG actions on the handler, which passes
 * them to its delegate with the request id where there is one. The page owns its handler, while
 * the handler refers to page and delegate only weakly, so the two form no ownership cycle and
 * either target may be gone when a message or fetch ends. The page also links active-view units,
 * known by number, to the observers that measure them.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/display/GADAdViewActiveViewReporter.h"
#include "ads/display/GADGMSGHandlers.h"
#include "ads/display/GADGMSGHandler.h"
#include "ads/loading/GADAdFetcher.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// Declarations are enough here, since these types appear only behind pointers and references.
// Handler and page also name each other, so one of them has to be declared before it is defined.
class GADAdViewDelegate;
class GADSDKCoreGMSGHandler;
class GADSDKCoreWebView;

// Hears once per registration that a load of the page has ended.
class GADSDKCoreWebViewNotification {
public:
    virtual ~GADSDKCoreWebViewNotification() = default;
    // The call carries no outcome. An observer that needs to know whether the load succeeded has
    // to ask the page, for example through state().
    virtual void didFinishLoadingSDKCoreInSDKCoreWebView(const std::shared_ptr<GADSDKCoreWebView>& page) = 0;
};

// The answers of the page, on the main queue.
class GADSDKCoreGMSGHandlerDelegate {
public:
    virtual ~GADSDKCoreGMSGHandlerDelegate() = default;
    // The request id comes beside the parameters, so a delegate with several requests open can
    // match an answer to the one that asked.
    virtual void SDKCoreGMSGHandlerLoadAdURLWithRequestIDParameters(GADSDKCoreGMSGHandler&, const std::string& requestID,
                                                                    const Dictionary& parameters) = 0;
    virtual void SDKCoreGMSGHandlerLoadAdWithRequestIDParameters(GADSDKCoreGMSGHandler&, const std::string& requestID,
                                                                 const Dictionary& parameters) = 0;
    // A "loadAd" whose "fetched_ad" is missing or is not a JSON object: the
    // request has failed, and waiting for its time-out would gain nothing
    // (the controller fails it at once). A delegate that does not route
    // requests may ignore it.
    virtual void SDKCoreGMSGHandlerDidReceiveMalformedAdWithRequestID(GADSDKCoreGMSGHandler&, const std::string&) {}
    // Pure, unlike the malformed-ad call above with its empty body, so a concrete delegate has to
    // handle this case itself.
    virtual void SDKCoreGMSGHandlerDidReceiveInvalidAdWithRequestIDParameters(GADSDKCoreGMSGHandler&,
                                                                              const std::string& requestID,
                                                                              const Dictionary& parameters) = 0;
    // This call and the next carry no request id, so they cannot be matched to a single ad
    // request.
    virtual void SDKCoreGMSGHandlerDidLoadSDKConstants(GADSDKCoreGMSGHandler&, const Dictionary& constants) = 0;
    virtual void SDKCoreGMSGHandlerDidReceiveSDKCoreUpdateNotification(GADSDKCoreGMSGHandler&) = 0;
};

// The page's own messages, and the HTTP fetches it asks native code to run.
class GADSDKCoreGMSGHandler : public GADGMSGHandler, public GADAdFetcherDelegate {
public:
    GADSDKCoreGMSGHandler();
    std::string className() const override { return "GADSDKCoreGMSGHandler"; }
    // Returns a plain pointer without passing ownership, so the table has to outlive its use by
    // the caller.
    const ActionTable* actionBlockDictionary() const override;

    void adViewDidReceiveLoadAdURLAction(const std::shared_ptr<GADAdView>&, const Dictionary& parameters);
    void adViewDidReceiveLoadAdAction(const std::shared_ptr<GADAdView>&, const Dictionary& parameters);
    void adViewDidReceiveInvalidAdRequestAction(const std::shared_ptr<GADAdView>&, const Dictionary& parameters);
    void adViewDidReceiveLoadSDKConstantsAction(const std::shared_ptr<GADAdView>&, const Dictionary& parameters);
    void adViewDidReceiveFetchAdAction(const std::shared_ptr<GADAdView>&, const Dictionary& parameters);
    void adViewDidReceiveSDKCoreReloadRequestWithParameters(const std::shared_ptr<GADAdView>&, const Dictionary&);

    bool isFetchInProgressForFetchRequestID(const std::string& fetchID);
    std::size_t fetchesInProgress();

    // A fetcher reports with itself and not with the page's fetch id, while a reply needs that id.
    // fetchRequestIDForAdFetcher is the way from one to the other.
    void adFetcherDidFetchAd(const std::shared_ptr<GADAdFetcher>& fetcher, const std::shared_ptr<GADAd>& ad) override;
    void adFetcherDidFailToFetchAdWithErrorResponseCode(const std::shared_ptr<GADAdFetcher>& fetcher,
                                                        const std::shared_ptr<GADAd>& ad, const NSError& error,
                                                        unsigned long responseCode) override;

    // Null once the page is gone. Keep the returned pointer for as long as the page is used,
    // because the handler itself does not keep it alive.
    std::shared_ptr<GADSDKCoreWebView> SDKCoreWebView() const { return page_.lock(); }
    void setSDKCoreWebView(const std::shared_ptr<GADSDKCoreWebView>& page) { page_ = page; }
    std::shared_ptr<GADSDKCoreGMSGHandlerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADSDKCoreGMSGHandlerDelegate>& d) { delegate_ = d; }

private:
    // Both replies: success with the ad, failure with a reason.
    void reply(bool success, const std::string& fetchID, const std::shared_ptr<GADAd>& ad, long responseCode,
               const std::string& reason);
    // The reverse of the map's direction, from fetcher to id. An empty result means that no id is
    // known for the fetcher, and so there is none to reply under.
    std::optional<std::string> fetchRequestIDForAdFetcher(const std::shared_ptr<GADAdFetcher>& fetcher);
    void removeAdFetcherForFetchRequestID(const std::string& fetchID);
    // No body is given here, so it can be used only where its definition is visible. Being
    // private, it is confined to this class's own code.
    template <class F>
    void toDelegate(F f);

    dispatch_queue_t lockQueue_;
    // Strong references under the page's fetch id. The map has room for one fetcher per id, so two
    // fetches under the same id cannot stand side by side.
    std::map<std::string, std::shared_ptr<GADAdFetcher>> adFetchers_;
    std::weak_ptr<GADSDKCoreWebView> page_;
    std::weak_ptr<GADSDKCoreGMSGHandlerDelegate> delegate_;
};

// The SDK-core page in its hidden ad view: its load state, the JavaScript
// waiting for it, the observers of a load's end and the active-view units it runs.
class GADSDKCoreWebView : public NSObject, public GADAdViewDelegateInterface, public GADActiveViewGMSGHandlerDelegate {
public:
    // state() hands these out as plain integers, so renumbering them would change what callers
    // comparing numbers see.
    enum State : std::int32_t { Idle = 0, Loading = 1, Accepted = 2, Loaded = 3, Failed = 4 };
    // The limit for pendingJSCommands_. Without a bound, a page that never loads would let the
    // waiting commands pile up for ever.
    static constexpr std::size_t kMaxPendingCommands = 50;

    // A weak reference to the page, such as the one its handler keeps, can be taken only once a
    // shared_ptr owns the object, which is not yet so while the constructor runs.
    static std::shared_ptr<GADSDKCoreWebView> create();
    GADSDKCoreWebView();
    std::string className() const override { return "GADSDKCoreWebView"; }

    std::int32_t state();
    bool hasSDKCoreLoadedAtLeastOnce();
    // Returns a reference to the member, valid only while the page lives. Copy the pointer to hold
    // the handler longer.
    const std::shared_ptr<GADSDKCoreGMSGHandler>& SDKCoreGMSGHandler() const { return SDKCoreGMSGHandler_; }
    const std::shared_ptr<GADAdView>& adView() const { return adView_; }

    void refreshSDKCoreAndNotifyObserver(const std::shared_ptr<GADSDKCoreWebViewNotification>& observer);
    void addObserverForOneTimeNotification(const std::shared_ptr<GADSDKCoreWebViewNotification>& observer);
    // A plain pointer is enough to find an entry by identity, so an observer can pass its own
    // this.
    void removeObserver(const GADSDKCoreWebViewNotification* observer);
    // A registration is used up by one notice. An observer that wants to hear of the next load as
    // well has to register again.
    void notifyAllObserversOnlyOnceThatSDKCoreRequestIsFinished();
    void enqueueJavaScriptCommand(const std::string& command);
    void dispatchPendingJavaScriptCommands();
    // An empty optional means no user info at all, which is distinct from an empty dictionary.
    void postJSNotificationUserInfo(const std::string& name, const std::optional<Dictionary>& userInfo);

    // The id must be unique within the page, as the map holds one observer per id. GADSlot takes
    // its id from GADApplication and removes itself under the same id when its measuring finishes.
    void setActiveViewObserverForActiveViewID(const std::shared_ptr<GADAdViewActiveViewMonitoring>& observer,
                                              std::uint32_t activeViewID);
    void removeActiveViewObserverForActiveViewID(std::uint32_t activeViewID);
    void clearAllActiveViewInstances();
    bool isActiveViewRunning();
    const std::shared_ptr<GADActiveViewGMSGHandler>& activeViewGMSGHandler() const { return activeViewGMSGHandler_; }

    // GADActiveViewGMSGHandlerDelegate: the page's untrack and visibility messages for a unit.
    void activeViewGMSGHandlerDidReceiveUntrackNotificationForActiveViewID(GADActiveViewGMSGHandler&,
                                                                           std::uint32_t activeViewID) override;
    void activeViewGMSGHandlerDidReceiveVisibilityNotificationForActiveViewID(GADActiveViewGMSGHandler&, bool visible,
                                                                              std::uint32_t activeViewID) override;

    // GADAdViewDelegateInterface
    std::optional<bool> adViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<GADAdView>&,
                                                                       const std::shared_ptr<NSURLRequest>&,
                                                                       UIWebViewNavigationType) override;
    void adViewDidFinishLoad(const std::shared_ptr<GADAdView>&) override;
    void adViewDidFailLoadWithError(const std::shared_ptr<GADAdView>&, const NSError&) override;

private:
    std::int32_t state_ = Idle;
    // Kept apart from state_, which holds one value at a time and cannot tell of an earlier load
    // once a reload has moved it on.
    bool hasSDKCoreLoadedAtLeastOnce_ = false;
    // A deque lets commands join at the back and leave from the front, keeping the order in which
    // they were given.
    std::deque<std::string> pendingJSCommands_;
    dispatch_queue_t lockQueue_;
    // Strong references: a waiting observer stays alive until its entry is taken out, even if
    // nobody else holds it.
    std::vector<std::shared_ptr<GADSDKCoreWebViewNotification>> SDKCoreObservers_;
    // Declared before adView_ because members are destroyed in reverse order: the page lets go of
    // the ad view while this object still exists.
    std::shared_ptr<GADAdViewDelegate> adViewDelegate_;
    std::shared_ptr<GADAdView> adView_;
    std::shared_ptr<GADActiveViewGMSGHandler> activeViewGMSGHandler_;
    // Weak, so registering does not keep a slot alive. Lock an entry and test it before use, since
    // its observer may have gone without being removed.
    std::map<std::uint32_t, std::weak_ptr<GADAdViewActiveViewMonitoring>> activeViewObservers_;
    // Ids alone, so an entry does not disappear by itself when the observer in
    // activeViewObservers_ expires. It has to be erased.
    std::set<std::uint32_t> runningActiveViewObserverIdentifiers_;
    std::shared_ptr<GADSDKCoreGMSGHandler> SDKCoreGMSGHandler_;
};
