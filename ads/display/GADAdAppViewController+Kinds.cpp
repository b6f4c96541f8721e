/*
 * Three kinds of full-screen ad controller, which differ in whose ad view they show and what its
 * page is told. The interstitial shows the ad view of its slot and holds the slot's placement from
 * the moment it presents. The expanded one takes a banner's ad view out of its superview, leaves a
 * picture behind and puts the ad view back when the screen is given up. The supplemental one has
 * its own ad view and reports each state change to the slot's banner too. The overrides do their
 * own work before or after the base step, depending on which state the ad view must still be in.
 */
#include "ads/display/GADAdAppViewController.h"

#include "ads/display/GADAdView.h"
#include "ads/foundation/GADViewUtilities.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"
#include "platform/uikit/UIImageView.h"

// --- Interstitial ---

std::shared_ptr<GADInterstitialViewController> GADInterstitialViewController::initWithSlot(
    const std::shared_ptr<GADSlot>& slot) {
    if (!slot) return nullptr;
    auto controller = std::make_shared<GADInterstitialViewController>();
    auto adView = slot->adView();
    // A slot without an ad view still gives a controller: the base then makes an empty one and
    // links it. A given ad view is not linked there, hence the explicit link below.
    controller->setUpWithAdView(adView);
    controller->setSlot(slot);
    // The page's "close" reaches the screen through its ad view.
    if (adView) adView->setViewController(controller);
    return controller;
}

bool GADInterstitialViewController::presentFromViewControllerCompletion(const std::shared_ptr<UIViewController>& root,
                                                                        std::function<void()> completion) {
    auto s = slot();
    // Read at the time of presenting, not at creation. Without a placement the refusal comes
    // before the base is called, and the completion is not run.
    placement_ = s ? s->placement() : nullptr;
    if (!placement_) return false;
    if (GADAdAppViewController::presentFromViewControllerCompletion(root, std::move(completion))) return true;
    // The placement owns this controller until it is shown: holding it back
    // now would keep both for ever.
    placement_.reset();
    return false;
}

bool GADInterstitialViewController::isLoaded() {
    auto s = slot();
    return s && s->state() == 6;
}

void GADInterstitialViewController::finishAppearing() {
    GADAdAppViewController::finishAppearing();
    if (adView()) adView()->dispatchSDKEventParameters("onshow", std::nullopt);
}

void GADInterstitialViewController::relinquishScreenWithCompletion(std::function<void()> completion) {
    // Sent first, while the ad view is still this controller's; finishDismissal lets go of it
    // later.
    if (adView()) adView()->dispatchSDKEventParameters("onhide", std::nullopt);
    GADAdAppViewController::relinquishScreenWithCompletion(std::move(completion));
}

void GADInterstitialViewController::finishDismissal() {
    GADAdAppViewController::finishDismissal();
    // The slot keeps its ad view.
    setAdView(nullptr);
}

// --- Expanded ---

std::shared_ptr<GADExpandedAdAppViewController> GADExpandedAdAppViewController::initWithAdView(
    std::shared_ptr<GADAdView> adView) {
    if (!adView) return nullptr;
    auto controller = std::make_shared<GADExpandedAdAppViewController>();
    controller->setUpWithAdView(std::move(adView));
    return controller;
}

GADExpandedAdAppViewController::~GADExpandedAdAppViewController() {
    // The picture is a subview of the banner's old superview, which would otherwise go on showing
    // it.
    if (renderedBanner_) renderedBanner_->removeFromSuperview();
    // A screen that goes without being given back (its process ended with
    // it up) still puts the ad view back: the saved place holds the banner,
    // which holds the ad view, and neither would ever go.
    auto banner = adView();
    // An empty view controller here means the ad view still pointed at this object. If another
    // controller has taken it since, the reference is set and the ad view is left alone.
    if (banner && banner->hasSavedState() && !banner->viewController()) banner->restoreState();
}

void GADExpandedAdAppViewController::configureView() {
    auto banner = adView();
    // Must come first: it records the frame, superview, delegate and view controller, and the
    // steps below, with the base's configureView, change them all.
    banner->saveState();
    banner->setViewController(self<GADExpandedAdAppViewController>());
    renderedBanner_ = std::make_shared<UIImageView>(banner->frame());
    renderedBanner_->setImage(gad_render(*banner));
    if (auto place = banner->superview()) place->addSubview(renderedBanner_);
    banner->removeFromSuperview();
    // Turns page scaling back on and lets media play without a user action, both of which the
    // banner set-up may have changed.
    banner->reset();
    GADAdAppViewController::configureView();
}

void GADExpandedAdAppViewController::relinquishScreenWithCompletion(std::function<void()> completion) {
    auto banner = adView();
    // After restoreState the ad view points at its earlier controller, so a second call does not
    // move it again.
    if (banner && banner->viewController().get() == this) banner->restoreState();
    GADAdAppViewController::relinquishScreenWithCompletion(std::move(completion));
}

// --- Supplemental ---

std::shared_ptr<GADSupplementalAdAppViewController> GADSupplementalAdAppViewController::init() {
    auto controller = std::make_shared<GADSupplementalAdAppViewController>();
    controller->setUpWithAdView(nullptr);
    return controller;
}

void GADSupplementalAdAppViewController::finishAppearing() {
    GADAdAppViewController::finishAppearing();
    if (auto own = adView()) {
        own->dispatchSDKEventParameters("onReadyEventReceived", Dictionary{{"js", Value(GADRequest::sdkVersion())}});
        own->dispatchSDKEventParameters("onStateChanged", Dictionary{{"state", Value("expanded")}});
    }
    auto s = slot();
    if (auto banner = s ? s->adView() : nullptr) {
        banner->dispatchSDKEventParameters("onStateChanged", Dictionary{{"state", Value("expanded")}});
    }
}

void GADSupplementalAdAppViewController::finishDismissal() {
    GADAdAppViewController::finishDismissal();
    auto s = slot();
    if (auto banner = s ? s->adView() : nullptr) {
        // Only the banner hears of the return to default; the supplemental page is told nothing
        // here.
        banner->dispatchSDKEventParameters("onStateChanged", Dictionary{{"state", Value("default")}});
    }
}

void GADSupplementalAdAppViewController::viewDidAppear(bool animated) {
    GADAdAppViewController::viewDidAppear(animated);
    if (adView()) adView()->dispatchSDKEventParameters("onAdVisibilityChanged", Dictionary{{"visible", Value("1")}});
}

void GADSupplementalAdAppViewController::viewDidDisappear(bool animated) {
    GADAdAppViewController::viewDidDisappear(animated);
    if (adView()) adView()->dispatchSDKEventParameters("onAdVisibilityChanged", Dictionary{{"visible", Value("0")}});
}
