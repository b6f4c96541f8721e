#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/eventkit/EKEventEditViewController.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/Value.h"
#include "platform/messageui/MFMailComposeViewController.h"
#include "platform/messageui/MFMessageComposeViewController.h"
#include "platform/storekit/SKStoreProductViewController.h"
#include "platform/uikit/UIAlertView.h"

class GADAdAppViewController;
class GADAdView;
class GADMRAIDResizeProperties;
class GADOverlayProxy;
class GADSlot;
class GADSupplementalAdAppViewController;
class UIViewController;

// Optional observer of the opener; every operation defaults to "not implemented".
class GADOpenerDelegate {
public:
    virtual ~GADOpenerDelegate() = default;
    // After a click left for another application.
    virtual bool didLeaveApplication() { return false; }
    // After a click showed something over the host.
    virtual bool didOpenInApplication() { return false; }
};

// Carries out what a click or a rich-media call on an ad asks for. Every
// action first passes one gate (auto-click protection: with protection on,
// only an ad view a person touched may act; a refusal is reported once), and
// every action that shows something counts one click of the ad, the slot
// counting it and pinging the click URLs before anything else is told.
// Screens over the host take part in the slot's takeover through an overlay
// proxy. The in-app browser (GADOpener+Browser.cpp) is a screen of its own;
// a purchase offer goes to the slot's purchase delegate (GADOpener+Purchase.cpp).
class GADOpener : public NSObject,
                  public MFMailComposeViewControllerDelegate,
                  public MFMessageComposeViewControllerDelegate,
                  public EKEventEditViewDelegate,
                  public UIAlertViewDelegate {
public:
    std::string className() const override { return "GADOpener"; }

    // The context, brought up to date on every navigation of the ad's page.
    void setNavigationURL(std::optional<std::string> url) { navigationURL_ = std::move(url); }
    const std::optional<std::string>& navigationURL() const { return navigationURL_; }
    void setViewController(const std::shared_ptr<UIViewController>& c) { viewController_ = c; }
    std::shared_ptr<UIViewController> viewController() const { return viewController_.lock(); }
    void setAdView(const std::shared_ptr<GADAdView>& v) { adView_ = v; }
    std::shared_ptr<GADAdView> adView() const { return adView_.lock(); }
    void setSlot(const std::shared_ptr<GADSlot>& s) { slot_ = s; }
    std::shared_ptr<GADSlot> slot() const { return slot_.lock(); }
    void setReferringURL(const std::shared_ptr<NSURL>& url) { referringURL_ = url; }
    const std::shared_ptr<NSURL>& referringURL() const { return referringURL_; }
    bool didOpenAnotherApplication() const { return didOpenAnotherApplication_; }
    void setDidOpenAnotherApplication(bool opened) { didOpenAnotherApplication_ = opened; }
    std::shared_ptr<GADOpenerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<GADOpenerDelegate>& d) { delegate_ = d; }
    // Loaded store pages by the product ID the page sent.
    const std::map<std::string, std::shared_ptr<SKStoreProductViewController>>& cachedStoreProductViewController() const {
        return cachedStorePages_;
    }

    // An opener made for a control of ours that the person pressed (not for
    // a page) acts for the person: its gate always passes.
    void setPersonsOwnAction(bool own) { personsOwnAction_ = own; }
    bool personsOwnAction() const { return personsOwnAction_; }

    // The gate.
    bool autoClickProtectionEnabled() const;
    bool shouldPerformOpenAction();
    // Also refuses, without a report, when the ad view supports none of the
    // mask's orientations.
    bool shouldPerformOpenActionWithOrientations(long orientationMask);
    void reportSpamOpenAction();
    // There is a controller to show from and something to show.
    template <class Content>
    bool canOpenContent(const Content& content) const {
        return viewController() && static_cast<bool>(content);
    }

    // Counting a click.
    void didOpen();
    void didOpenExternalApp();
    void didOpenInApp();

    // Actions.
    virtual void openApp(const std::shared_ptr<NSURL>& url);
    virtual void fetchInAppStoreForProductID(const std::string& productID);
    virtual void openInAppStoreWithProductIDFallbackURLShouldWaitForFetch(const std::optional<std::string>& productID,
                                                                          const std::shared_ptr<NSURL>& fallbackURL,
                                                                          bool shouldWaitForFetch);
    virtual void openInAppPurchaseQuantityReportingURLStringFormats(const std::string& productID, long quantity,
                                                                    const std::vector<std::string>& reportingURLFormats);
    virtual void openBrowserToURLSupportedOrientations(const std::shared_ptr<NSURL>& url, long orientationMask);
    virtual void openWebAppSupportedOrientationsUsingCustomClose(const std::shared_ptr<NSURL>& url, long orientationMask,
                                                                 bool usingCustomClose);
    virtual void openWebAppWithHTMLSupportedOrientationsUsingCustomClose(const std::string& html, long orientationMask,
                                                                         bool usingCustomClose);
    virtual void expandToWebAppWithSupportedOrientationsUsingCustomClose(long orientationMask, bool usingCustomClose);
    // The properties are null when the page left a key out.
    virtual void openWebAppWithResizeProperties(const std::shared_ptr<GADMRAIDResizeProperties>& properties);
    virtual void openEmailComposer(const std::shared_ptr<NSURL>& url);
    virtual void openSmsComposer(const std::shared_ptr<NSURL>& url);
    virtual void openCalendarWithDictionary(const Dictionary& parameters);

    // Another application: the verb of the confirmation its scheme asks for
    // ("Call" for "tel"), or none.
    std::optional<std::string> confirmationMessageForURL(const std::shared_ptr<NSURL>& url) const;
    void confirmClickToURLMessage(const std::shared_ptr<NSURL>& url, const std::string& verb);
    // Shows a sheet over the host, once a full-screen ad still coming up
    // accepts touches; a screen that never does, or that left, gets none.
    void presentComposerController(const std::shared_ptr<UIViewController>& sheet);

    // The full-screen ad screens an action puts up: their orientations, the
    // slot whose takeover they join and whether the page draws its own close.
    void configureOverlayOrientationsUsingCustomClose(const std::shared_ptr<GADAdAppViewController>& overlay,
                                                      long orientationMask, bool usingCustomClose);
    std::shared_ptr<GADSupplementalAdAppViewController> overlayWithOrientationsUseCustomClose(long orientationMask,
                                                                                             bool useCustomClose);
    // A resized ad that opens another screen over itself does not report
    // "default" when its resize screen later closes.
    void disableAutoCollapseForResize();

    // Delegates of what the actions show.
    bool alertViewClickedButtonAtIndex(const std::shared_ptr<UIAlertView>& alert, long index) override;
    bool mailComposeControllerDidFinishWithResultError(const std::shared_ptr<MFMailComposeViewController>& sheet,
                                                       MFMailComposeResult result, const NSError* error) override;
    void messageComposeViewControllerDidFinishWithResult(const std::shared_ptr<MFMessageComposeViewController>& sheet,
                                                         MessageComposeResult result) override;
    void eventEditViewControllerDidCompleteWithAction(const std::shared_ptr<EKEventEditViewController>& editor,
                                                      EKEventEditViewAction action) override;

    // The seconds between tries to show a sheet over a full-screen ad that
    // does not accept touches yet, and how long it keeps trying.
    static constexpr double kComposerRetrySeconds = 0.25;
    static constexpr double kComposerRetryLimitSeconds = 10;

private:
    // A web app of the URL or, without one, of the HTML.
    void openWebApp(const std::shared_ptr<NSURL>& url, const std::optional<std::string>& html, long orientationMask,
                    bool usingCustomClose);
    // `waited`: the seconds the sheet has waited so far.
    void presentComposerControllerAfter(const std::shared_ptr<UIViewController>& sheet, double waited);
    // The rich-media page hears "onError" through the ad's event handler.
    void reportMRAIDErrorAction(const std::string& message, const std::string& action);
    // Presents through the proxy from the controller; the click counts when
    // the screen is up. Nothing without a controller to present from.
    void presentStorePage(const std::shared_ptr<SKStoreProductViewController>& page,
                          const std::shared_ptr<UIViewController>& from);
    // A sheet's result: the sheet gives the screen back on the next main-queue
    // turn, then `done`.
    static void finishSheet(const std::shared_ptr<UIViewController>& sheet, std::function<void()> done);
    // A mail or text sheet's delegate proxy lets the sheet and itself go.
    static void stopProxyingSheet(const std::shared_ptr<UIViewController>& sheet);
    std::shared_ptr<GADOverlayProxy> attachProxy(const std::shared_ptr<UIViewController>& controller);

    std::optional<std::string> navigationURL_;
    std::weak_ptr<UIViewController> viewController_;
    std::weak_ptr<GADAdView> adView_;
    std::weak_ptr<GADSlot> slot_;
    std::shared_ptr<NSURL> referringURL_;
    bool didOpenAnotherApplication_ = false;
    bool personsOwnAction_ = false;
    std::weak_ptr<GADOpenerDelegate> delegate_;
    std::map<std::string, std::shared_ptr<SKStoreProductViewController>> cachedStorePages_;
    // Confirmation alerts on screen and the URL each asks about.
    std::vector<std::pair<std::weak_ptr<UIAlertView>, std::shared_ptr<NSURL>>> confirmationAlertURLs_;
    // URLs the person confirmed (absolute strings): they open without asking
    // for the opener's life.
    std::set<std::string> allowedAppURLs_;
};
