/*
 * Builds the in-app browser once and keeps its toolbar in step with the page. adView_ is the
 * shared switch: while it is null, a load is parked in the two ToLoad fields and toolbar refreshes
 * and navigation actions do nothing; once it is set, the parked load goes out and later ones go
 * straight to it. refreshToolbar takes a snapshot of history and loading state, so it has to be
 * called again when either changes; the button actions here do not call it.
 */
#include "ads/display/GADBrowserViewController.h"

#include "ads/display/GADAdView.h"
#include "ads/display/GADAdViewDelegate.h"
#include "ads/display/GADIntrinsicImages.h"
#include "ads/display/GADOpener.h"
#include "ads/foundation/GADDevice.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIToolbar.h"

GADBrowserViewController::~GADBrowserViewController() {
    // The view hierarchy also holds the ad view, so it may outlive this controller; clearing the
    // delegate stops callbacks from reaching the browser's delegate after that.
    if (adView_) adView_->setDelegate(nullptr);
}

void GADBrowserViewController::loadReferringURL(const std::shared_ptr<NSURL>& url,
                                                const std::shared_ptr<NSURL>& referringURL) {
    if (!url) return;
    // One pair is kept, not a queue: a second call before the screen is built replaces both the
    // URL and the referrer, even when the new referrer is null.
    if (!adView_) {
        URLToLoad_ = url;
        referringURLToLoad_ = referringURL;
        return;
    }
    auto request = NSMutableURLRequest::requestWithURL(url);
    // Only the host: the path and query of the ad's page are none of the
    // landing page's business.
    if (referringURL) request->setValueForHTTPHeaderField(referringURL->host(), "Referer");
    adView_->loadRequest(request);
}

void GADBrowserViewController::viewDidLoad() {
    GADViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
}

void GADBrowserViewController::viewWillAppear(bool animated) {
    GADViewController::viewWillAppear(animated);
    // UIKit calls this at every appearance, for example after a covering screen goes away. An
    // existing ad view means the screen is built, and building again would stack a second browser
    // on top and lose the page.
    if (adView_) return;
    const bool pad = UIDevice::currentDevice()->userInterfaceIdiom() == UIUserInterfaceIdiomPad;
    // The low bar is for phones held in landscape; a pad gets 44 points in either orientation. The
    // choice is made once, as the rotation handler does not resize the bar.
    const double h =
        !pad && GADDevice::sharedInstance()->orientationLandscape() ? kLandscapePhoneToolbarHeight : kToolbarHeight;
    auto v = view();
    const CGRect bounds = v->bounds();
    const double W = bounds.size.width, H = bounds.size.height;

    // The ad view ends exactly where the toolbar begins. With H = 480 and h = 44 it covers 0 to
    // 437, and the toolbar runs from 437 to 481, its last point below the view's edge.
    auto adView = GADBrowserAdView::create(CGRectMake(0, 0, W, H - h + 1));
    adView->setViewController(self<GADBrowserViewController>());
    adView->setShowDebug(false);
    adView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    v->addSubview(adView);
    adView->webView()->setDataDetectorTypes(UIDataDetectorTypeAll);
    // Has to be set before the parked load is replayed below; with adView_ still null,
    // loadReferringURL would park the same page again instead of loading it.
    adView_ = adView;

    adViewDelegate_ = GADBrowserAdViewDelegate::create();
    adView_->setDelegate(adViewDelegate_);

    if (URLToLoad_) {
        // Both fields are emptied before the load, so URLToLoad() no longer reports a page as
        // waiting once it has been handed to the ad view.
        auto url = std::move(URLToLoad_);
        auto referring = std::move(referringURLToLoad_);
        URLToLoad_.reset();
        referringURLToLoad_.reset();
        loadReferringURL(url, referring);
    }

    toolbar_ = std::make_shared<UIToolbar>(CGRectMake(0, H - h + 1, W, h));
    // Flexible width and top margin keep the bar at the bottom with its height unchanged, while
    // the ad view above takes up the change in height.
    toolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    toolbar_->setAutoresizesSubviews(true);
    toolbar_->setTintColor(UIColor::blackColor());
    v->addSubview(toolbar_);

    // The buttons must exist before the first refresh, which uses them without null checks.
    createToolbarButtons();
    refreshToolbar();
}

void GADBrowserViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation from) {
    GADViewController::didRotateFromInterfaceOrientation(from);
    if (adView_) {
        // Passes the orientation now in force; the argument of this callback is the one the device
        // has left.
        adView_->didRotateToOrientation(static_cast<long>(UIApplication::sharedApplication()->statusBarOrientation()));
    }
}

// --- Toolbar ---

namespace {

std::shared_ptr<UIBarButtonItem> accessibleItem(std::shared_ptr<UIBarButtonItem> item, const std::string& label) {
    item->setIsAccessibilityElement(true);
    item->setAccessibilityLabel(label);
    return item;
}

}  // namespace

std::shared_ptr<UIBarButtonItem> GADBrowserViewController::buttonWithImageNameWidthEnabledAction(
    std::shared_ptr<UIImage> image, const std::string& name, int width, bool enabled,
    void (GADBrowserViewController::*action)()) {
    auto item = accessibleItem(UIBarButtonItem::createWithImage(std::move(image), UIBarButtonItemStyle::Plain), name);
    item->setTargetAction(self<GADBrowserViewController>(), action);
    item->setWidth(width);
    item->setEnabled(enabled);
    return item;
}

void GADBrowserViewController::createToolbarButtons() {
    auto me = self<GADBrowserViewController>();
    auto images = GADIntrinsicImages::sharedInstance();
    flexibleSpaceButton_ = UIBarButtonItem::createWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace);
    // Back and Forward start disabled because a new browser has no history; refreshToolbar sets
    // their real state.
    backButton_ = buttonWithImageNameWidthEnabledAction(images->browserBackButton(), "Back", 27, false,
                                                        &GADBrowserViewController::back);
    forwardButton_ = buttonWithImageNameWidthEnabledAction(images->browserForwardButton(), "Forward", 27, false,
                                                           &GADBrowserViewController::forward);

    spinner_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::White);
    spinner_->setFrame(CGRectMake(0, 0, 20, 20));
    spinner_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    // A toolbar takes bar button items, not plain views, so the spinner is wrapped in one to be
    // able to take Reload's place.
    spinnerContainingButton_ = accessibleItem(UIBarButtonItem::createWithCustomView(spinner_), "Spinner");
    spinnerContainingButton_->setWidth(20);
    spinnerContainingButton_->setEnabled(true);

    reloadButton_ =
        accessibleItem(UIBarButtonItem::createWithBarButtonSystemItem(UIBarButtonSystemItem::Refresh), "Reload");
    reloadButton_->setTargetAction(me, &GADBrowserViewController::reload);
    reloadButton_->setWidth(27);
    reloadButton_->setEnabled(true);

    safariButton_ =
        accessibleItem(UIBarButtonItem::createWithBarButtonSystemItem(UIBarButtonSystemItem::Action), "View in Safari");
    safariButton_->setTargetAction(me, &GADBrowserViewController::openInSafari);
    safariButton_->setWidth(27);
    safariButton_->setEnabled(false);

    doneButton_ = accessibleItem(UIBarButtonItem::createWithBarButtonSystemItem(UIBarButtonSystemItem::Done), "Done");
    doneButton_->setTargetAction(me, &GADBrowserViewController::doneButtonPressed);
    doneButton_->setEnabled(true);
    doneButton_->setStyle(UIBarButtonItemStyle::Done);
}

void GADBrowserViewController::refreshToolbar() {
    // Covers calls that come before the screen is complete, including any made while
    // viewWillAppear replays the parked load, when the ad view exists but the toolbar does not.
    if (!toolbar_ || !adView_) return;
    backButton_->setEnabled(adView_->canGoBack());
    forwardButton_->setEnabled(adView_->canGoForward());
    std::shared_ptr<UIBarButtonItem> middle;
    if (adView_->isLoading()) {
        middle = spinnerContainingButton_;
        spinner_->startAnimating();
        safariButton_->setEnabled(false);
    } else {
        middle = reloadButton_;
        spinner_->stopAnimating();
        safariButton_->setEnabled(true);
    }
    const auto& gap = flexibleSpaceButton_;
    // The whole row is set anew each time because the middle item changes. One flexible space item
    // serves all four gaps, which share the spare width and spread the five buttons evenly.
    toolbar_->setItems({backButton_, gap, forwardButton_, gap, middle, gap, safariButton_, gap, doneButton_});
}

// --- Button actions ---

void GADBrowserViewController::back() {
    if (adView_ && adView_->canGoBack()) adView_->goBack();
}

void GADBrowserViewController::forward() {
    if (adView_ && adView_->canGoForward()) adView_->goForward();
}

void GADBrowserViewController::reload() {
    if (adView_) adView_->reload();
}

void GADBrowserViewController::stop() {
    if (adView_) adView_->stopLoading();
}

void GADBrowserViewController::openInSafari() {
    auto opener = std::make_shared<GADOpener>();
    opener->setViewController(self<GADBrowserViewController>());
    opener->setSlot(slot());
    opener->setPersonsOwnAction(true);
    // Asks the ad view for its request instead of using the URL first handed in, since the person
    // may have followed links since then. Without an ad view or a request, the opener gets a null
    // URL.
    auto request = adView_ ? adView_->request() : nullptr;
    opener->openApp(request ? request->URL() : nullptr);
    auto s = slot();
    auto clicked = s ? s->adOfPage() : nullptr;
    auto stats = clicked ? clicked->statistics() : nullptr;
    // Recorded after openApp returns and regardless of its outcome; a missing slot, ad or
    // statistics object just skips the record.
    if (stats) stats->setObjectForKeyShouldNotifyDelegate(Value(true), "pcbo", true);
}

void GADBrowserViewController::doneButtonPressed(const std::shared_ptr<NSObject>&) {
    relinquishScreenWithCompletion(nullptr);
}
