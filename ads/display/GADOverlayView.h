#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ads/display/GADAdView.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/UIView.h"

class GADAdViewDelegate;

// Lets the page of an ad in a hidden ad view show HTML of its own over the
// publisher's view of that ad and talk to it: on the page's request it makes
// a second ad view inside itself (the overlay page), loads HTML into it,
// shows or hides itself, and carries messages both ways between the pages.
// It hears the pages through the messages their delegates post unclaimed,
// sent by its ad view or by its overlay web view. Main thread.
class GADOverlayView : public UIView, public GADAdViewDelegateInterface {
public:
    // Starts hidden, with no overlay page.
    static std::shared_ptr<GADOverlayView> create(CGRect frame);
    ~GADOverlayView() override;
    std::string className() const override { return "GADOverlayView"; }

    // A different ad view drops the overlay page and hides the overlay.
    void setAdView(const std::shared_ptr<GADAdView>& adView);
    const std::shared_ptr<GADAdView>& adView() const { return adView_; }
    const std::shared_ptr<GADAdView>& overlayView() const { return overlayView_; }
    const std::shared_ptr<GADAdViewDelegate>& adViewDelegate() const { return adViewDelegate_; }
    const std::optional<Dictionary>& loadOverlayUserInfo() const { return loadOverlayUserInfo_; }
    const std::optional<Value>& overlayIdentifier() const { return overlayIdentifier_; }

    // "loadHtml": HTML under "overlayHtml" on the base under "baseUrl"
    // ("about:blank" when absent). Only a web base (http or https) or
    // "about:blank" is taken; any other, like one that is no URL, leaves the
    // overlay as it was: a page must not hand the overlay local files.
    void loadOverlayWithUserInfo(const Dictionary& userInfo);
    // The ad view's page to the overlay page ("sendMessageToSdk").
    void sendMessageToOverlayWithUserInfo(const Dictionary& userInfo);
    void addOverlaySubview();
    void removeOverlaySubview();

    // The pages' messages.
    void handleLoadOverlayView(const NSNotification& note);
    void handleShowOverlayView(const NSNotification& note);
    void handleHideOverlayView(const NSNotification& note);
    void handleSendMessageToOverlayView(const NSNotification& note);
    void handleHideOverlayNotification(const NSNotification& note);
    void handleSendMessageToAdViewNotification(const NSNotification& note);

    // The overlay web view's delegate: each call goes to `adViewDelegate` first.
    std::optional<bool> adViewShouldStartLoadWithRequestNavigationType(const std::shared_ptr<GADAdView>& adView,
                                                                       const std::shared_ptr<NSURLRequest>& request,
                                                                       UIWebViewNavigationType type) override;
    void adViewDidStartLoad(const std::shared_ptr<GADAdView>& adView) override;
    void adViewDidFailLoadWithError(const std::shared_ptr<GADAdView>& adView, const NSError& error) override;
    void adViewDidFinishLoad(const std::shared_ptr<GADAdView>& adView) override;

    using UIView::UIView;

private:
    using Handler = void (GADOverlayView::*)(const NSNotification&);
    void observe(const std::string& name, const std::shared_ptr<GADAdView>& sender, Handler handler);
    void stopObserving(const std::string& name, const std::shared_ptr<GADAdView>& sender);

    std::shared_ptr<GADAdView> overlayView_;
    std::optional<Dictionary> loadOverlayUserInfo_;
    std::shared_ptr<GADAdViewDelegate> adViewDelegate_;
    std::optional<Value> overlayIdentifier_;
    std::shared_ptr<GADAdView> adView_;
};
