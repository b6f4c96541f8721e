#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSURL.h"

class GADAdView;
class GADSlot;
class UIViewController;

// Carries out what a person's click on an ad asks for. So far: its context
// and opening an application URL through the platform; the other actions
// (browser, composers, store, purchases, web apps) come with the click
// actions and do nothing yet.
class GADOpener : public NSObject {
public:
    std::string className() const override { return "GADOpener"; }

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

    virtual void openApp(const std::shared_ptr<NSURL>& url);
    virtual void openBrowserToURLSupportedOrientations(const std::shared_ptr<NSURL>&, long) {}
    virtual void openEmailComposer(const std::shared_ptr<NSURL>&) {}
    virtual void openSmsComposer(const std::shared_ptr<NSURL>&) {}
    virtual void fetchInAppStoreForProductID(const std::string&) {}
    virtual void openInAppStoreWithProductIDFallbackURLShouldWaitForFetch(const std::optional<std::string>&,
                                                                          const std::shared_ptr<NSURL>&, bool) {}
    virtual void openInAppPurchaseQuantityReportingURLStringFormats(const std::string&, long,
                                                                    const std::vector<std::string>&) {}
    virtual void openWebAppSupportedOrientationsUsingCustomClose(const std::shared_ptr<NSURL>&, long, bool) {}
    virtual void openWebAppWithHTMLSupportedOrientationsUsingCustomClose(const std::string&, long, bool) {}
    virtual void expandToWebAppWithSupportedOrientationsUsingCustomClose(long, bool) {}

private:
    std::optional<std::string> navigationURL_;
    std::weak_ptr<UIViewController> viewController_;
    std::weak_ptr<GADAdView> adView_;
    std::weak_ptr<GADSlot> slot_;
    std::shared_ptr<NSURL> referringURL_;
};
