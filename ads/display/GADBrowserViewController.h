#pragma once

#include <memory>
#include <string>

#include "ads/display/GADViewController.h"

class GADAdView;
class GADAdViewDelegate;
class NSObject;
class NSURL;
class UIActivityIndicatorView;
class UIBarButtonItem;
class UIImage;
class UIToolbar;

// The in-app browser: a landing page in a browser ad view above a toolbar
// (Back, Forward, Reload that turns into a spinner while a page loads,
// "View in Safari", Done). The screen is built at the first appearance; a
// page handed in before that waits for it. Main thread.
class GADBrowserViewController : public GADViewController {
public:
    ~GADBrowserViewController() override;
    std::string className() const override { return "GADBrowserViewController"; }

    // Loads the page with the referring page's host as "Referer", or keeps
    // both until the screen is built. Nothing without a URL.
    void loadReferringURL(const std::shared_ptr<NSURL>& url, const std::shared_ptr<NSURL>& referringURL);

    // --- UIViewController ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation from) override;

    // --- Toolbar ---
    void createToolbarButtons();
    // A plain image button aimed at this controller, accessible by `name`.
    std::shared_ptr<UIBarButtonItem> buttonWithImageNameWidthEnabledAction(std::shared_ptr<UIImage> image,
                                                                           const std::string& name, int width,
                                                                           bool enabled,
                                                                           void (GADBrowserViewController::*action)());
    // Back and Forward follow the page's history; while a page loads the
    // spinner stands in for Reload and "View in Safari" waits.
    virtual void refreshToolbar();
    static constexpr double kToolbarHeight = 44;
    static constexpr double kLandscapePhoneToolbarHeight = 30;

    // --- Button actions ---
    void back();
    void forward();
    void reload();
    void stop();
    // Leaves for the system browser with the page on screen; the press is
    // the person's own, so it passes the click gate.
    void openInSafari();
    void doneButtonPressed(const std::shared_ptr<NSObject>& sender);

    // --- Properties ---
    const std::shared_ptr<NSURL>& URLToLoad() const { return URLToLoad_; }
    const std::shared_ptr<NSURL>& referringURLToLoad() const { return referringURLToLoad_; }
    const std::shared_ptr<GADAdViewDelegate>& adViewDelegate() const { return adViewDelegate_; }
    const std::shared_ptr<GADAdView>& adView() const { return adView_; }
    const std::shared_ptr<UIToolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<UIBarButtonItem>& flexibleSpaceButton() const { return flexibleSpaceButton_; }
    const std::shared_ptr<UIBarButtonItem>& backButton() const { return backButton_; }
    const std::shared_ptr<UIBarButtonItem>& forwardButton() const { return forwardButton_; }
    const std::shared_ptr<UIBarButtonItem>& reloadButton() const { return reloadButton_; }
    const std::shared_ptr<UIBarButtonItem>& safariButton() const { return safariButton_; }
    const std::shared_ptr<UIBarButtonItem>& doneButton() const { return doneButton_; }
    const std::shared_ptr<UIBarButtonItem>& spinnerContainingButton() const { return spinnerContainingButton_; }
    const std::shared_ptr<UIActivityIndicatorView>& spinner() const { return spinner_; }

private:
    std::shared_ptr<NSURL> URLToLoad_;
    std::shared_ptr<NSURL> referringURLToLoad_;
    std::shared_ptr<GADAdViewDelegate> adViewDelegate_;
    std::shared_ptr<GADAdView> adView_;
    std::shared_ptr<UIToolbar> toolbar_;
    std::shared_ptr<UIBarButtonItem> flexibleSpaceButton_;
    std::shared_ptr<UIBarButtonItem> backButton_, forwardButton_, reloadButton_, safariButton_, doneButton_;
    std::shared_ptr<UIBarButtonItem> spinnerContainingButton_;
    std::shared_ptr<UIActivityIndicatorView> spinner_;
};
