#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/display/GADGMSGHandler.h"
#include "ads/display/GADOpener.h"
#include "platform/dispatch/DispatchQueue.h"

class GADSlot;
class GADAdAppViewController;
class GADBrowserViewController;
class GADDelayPageLoadGMSGHandler;

// Told by the delay handler how many holds a page has asked for.
class GADDelayLoadDelegate {
public:
    virtual ~GADDelayLoadDelegate() = default;
    virtual void loadHandlerDidCancel(GADDelayPageLoadGMSGHandler& handler) = 0;
    virtual void loadHandlerDidChangeDelayFromTo(GADDelayPageLoadGMSGHandler& handler, long from, long to) = 0;
};

// Decides every navigation of one ad view's page, hands its "gmsg" messages
// to its handlers, and posts the ones no handler takes.
class GADAdViewDelegate : public NSObject, public GADAdViewDelegateInterface {
public:
    // The opener is made here unless given (a test gives its own).
    static std::shared_ptr<GADAdViewDelegate> create(std::shared_ptr<GADOpener> opener = nullptr);
    ~GADAdViewDelegate() override;
    std::string className() const override { return "GADAdViewDelegate"; }

    bool hasLoadedAtLeastOnce() const { return hasLoadedAtLeastOnce_; }
    const std::shared_ptr<GADOpener>& opener() const { return opener_; }
    const std::vector<std::shared_ptr<GADGMSGHandler>>& gmsgHandlers() const { return handlers_; }
    void addGMSGHandler(const std::shared_ptr<GADGMSGHandler>& handler) { handlers_.push_back(handler); }

    std::optional<bool> adViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<GADAdView>&,
                                                                       const std::shared_ptr<NSURLRequest>&,
                                                                       UIWebViewNavigationType) override;
    void adViewDidFinishLoad(const std::shared_ptr<GADAdView>&) override;
    void adViewDidMoveToPlacement(const std::shared_ptr<GADAdView>&, const std::shared_ptr<NSObject>&) override;

    // Runs on a background queue; the handlers act on the main thread.
    // `sentByPage`: the ad view's page that sent it, when known.
    void handleGMSGURL(const std::shared_ptr<NSURL>& url, const std::shared_ptr<GADAdView>& adView,
                       std::optional<std::uint64_t> sentByPage = std::nullopt);
    void handleDeeplinkPlusURL(const std::shared_ptr<NSURL>& url);

    // The only names an unclaimed message may be posted under: those the
    // library itself listens for from an ad view.
    static bool isPostableMessageName(const std::string& name);

    GADAdViewDelegate() = default;

protected:
    // The base policy, for the subclasses.
    bool basePolicy(const std::shared_ptr<GADAdView>& adView, const std::shared_ptr<NSURLRequest>& request,
                    UIWebViewNavigationType type);
    void registerStandardHandlers(std::shared_ptr<GADOpener> opener);
    std::shared_ptr<GADAdViewDelegate> selfPtr() {
        return std::static_pointer_cast<GADAdViewDelegate>(shared_from_this());
    }

private:
    void offer(const std::shared_ptr<GADNotification>& notification, const std::shared_ptr<GADAdView>& adView);

    bool hasLoadedAtLeastOnce_ = false;
    // Messages are read off the main thread, one at a time, so a page's
    // messages reach the handlers in the order it sent them.
    dispatch_queue_t messageQueue_;
    std::shared_ptr<GADOpener> opener_ = std::make_shared<GADOpener>();
    std::vector<std::shared_ptr<GADGMSGHandler>> handlers_;
};

// The delegate of banner and interstitial ad views: click recognition,
// delayed page finishes and the slot's load result.
class GADBannerAdViewDelegate : public GADAdViewDelegate, public GADDelayLoadDelegate {
public:
    static std::shared_ptr<GADBannerAdViewDelegate> initWithSlot(const std::shared_ptr<GADSlot>& slot,
                                                                 std::shared_ptr<GADOpener> opener = nullptr);
    std::string className() const override { return "GADBannerAdViewDelegate"; }

    static constexpr double kMinimumSecondsBeforeClick = 0.15;
    bool isClick(UIWebViewNavigationType type) const;
    bool isLoadDelayed() const { return loadDelayed_; }
    bool isLoadFinished() const { return loadFinished_; }
    std::shared_ptr<GADSlot> slot() const { return slot_.lock(); }

    std::optional<bool> adViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<GADAdView>&,
                                                                       const std::shared_ptr<NSURLRequest>&,
                                                                       UIWebViewNavigationType) override;
    void adViewDidStartLoad(const std::shared_ptr<GADAdView>&) override;
    void adViewDidFinishLoad(const std::shared_ptr<GADAdView>&) override;
    void adViewDidFailLoadWithError(const std::shared_ptr<GADAdView>&, const NSError&) override;
    void adViewContentSizeDidChange(const std::shared_ptr<GADAdView>&, CGSize) override;
    void loadHandlerDidCancel(GADDelayPageLoadGMSGHandler& handler) override;
    void loadHandlerDidChangeDelayFromTo(GADDelayPageLoadGMSGHandler& handler, long from, long to) override;

    // Whether the page on show belongs to the slot's load in progress: a
    // page's finish, failure or giving up counts only then.
    bool pageSpeaksForLoadInProgress() const;
    // The slot's load the page on show belongs to (0 before any page started).
    std::uint64_t pageLoad() const { return pageLoad_; }

protected:
    // initWithSlot: on a made delegate (of this class or a subclass).
    void setUpWithSlot(const std::shared_ptr<GADSlot>& slot, std::shared_ptr<GADOpener> opener);

private:
    std::weak_ptr<GADSlot> slot_;
    // The slot's load the page on show belongs to, taken when the page starts.
    std::uint64_t pageLoad_ = 0;
    // The page on show's: both start afresh with each page.
    bool loadDelayed_ = false;
    bool loadFinished_ = false;
};

// The delegate of a full-screen web app's ad view.
class GADAdAppAdViewDelegate : public GADAdViewDelegate {
public:
    static std::shared_ptr<GADAdAppAdViewDelegate> initWithAdAppViewController(
        const std::shared_ptr<GADAdAppViewController>& controller);
    ~GADAdAppAdViewDelegate() override;
    std::string className() const override { return "GADAdAppAdViewDelegate"; }
    std::shared_ptr<GADAdAppViewController> webAppViewController() const { return controller_.lock(); }

    std::optional<bool> adViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<GADAdView>&,
                                                                       const std::shared_ptr<NSURLRequest>&,
                                                                       UIWebViewNavigationType) override;
    void adViewDidStartLoad(const std::shared_ptr<GADAdView>&) override;
    void adViewDidFinishLoad(const std::shared_ptr<GADAdView>&) override;
    void adViewDidFailLoadWithError(const std::shared_ptr<GADAdView>&, const NSError&) override;

private:
    void interceptionOff();
    std::weak_ptr<GADAdAppViewController> controller_;
    // Each switch-on is matched by exactly one switch-off.
    bool intercepting_ = false;
};

// The delegate of the in-app browser's ad view.
class GADBrowserAdViewDelegate : public GADAdViewDelegate {
public:
    static std::shared_ptr<GADBrowserAdViewDelegate> create();
    std::string className() const override { return "GADBrowserAdViewDelegate"; }
    static std::shared_ptr<GADBrowserViewController> browserControllerForAdView(const std::shared_ptr<GADAdView>& adView);

    std::optional<bool> adViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<GADAdView>&,
                                                                       const std::shared_ptr<NSURLRequest>&,
                                                                       UIWebViewNavigationType) override;
    void adViewDidStartLoad(const std::shared_ptr<GADAdView>&) override;
    void adViewDidFinishLoad(const std::shared_ptr<GADAdView>&) override;
    void adViewDidFailLoadWithError(const std::shared_ptr<GADAdView>&, const NSError&) override;
};
