/*
 * Requests a full-screen ad, shows it and relays its events to the mediation connector.
 * getInterstitial creates the ad and makes the adapter its delegate; the ad's callbacks then
 * report a load, a failure or an end. From system 7 the ad is drawn into a view controller kept by
 * the adapter, whose close button sends the ad's delegate the finished callback; before that the
 * ad presents itself. The held ad and presented_ carry the state between calls. Failure, unload
 * and finish all end in dropAd, after which a new request can start.
 */
#include "ads/mediation/iad/GADMAdapterIAdInterstitial.h"

#include "ads/foundation/GADRequestError.h"
#include "ads/mediation/iad/GADMAdapterIAdIntrinsicImages.h"
#include "ads/mediation/iad/GADMAdapterIAdUtilities.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/UIButton.h"

namespace {

// In points. The close artwork comes out at 25 points on screens of scale 1 and 2, so the button's
// touch area is larger than its picture.
constexpr CGFloat kIAdCloseButtonSide = 50;

// Requesting, presenting and dismissing all branch on this test and must agree: an ad shown
// through the adapter's own controller has to be dismissed through it too.
bool iadRunsSystem7() { return GADMAdapterIAdUtilities::isOSAtLeastMajorMinorBug(7, 0, 0); }

}  // namespace

// --- The presentation controller ---

std::shared_ptr<GADMAdapterIAdInterstitialViewController> GADMAdapterIAdInterstitialViewController::create() {
    auto controller = std::make_shared<GADMAdapterIAdInterstitialViewController>();
    auto container = std::make_shared<UIView>(controller->view()->frame());
    container->setAutoresizesSubviews(true);
    // The container takes its size from the view once, here; the flexible mask is what keeps it
    // filling the view when that is resized, for example on rotation.
    container->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    controller->iAdInterstitialView_ = container;
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(0, 0, kIAdCloseButtonSide, kIAdCloseButtonSide));
    button->setImage(GADMAdapterIAdIntrinsicImages::sharedInstance()->closeButton(), UIControlStateNormal);
    button->addTarget(controller, &GADMAdapterIAdInterstitialViewController::interstitialAdActionDidFinish,
                      UIControlEventTouchUpInside);
    controller->closeButton_ = button;
    return controller;
}

void GADMAdapterIAdInterstitialViewController::presentInterstitialFromRootViewController(
    const std::shared_ptr<ADInterstitialAd>& ad, const std::shared_ptr<UIViewController>& root) {
    interstitialAd_ = ad;
    // The ad is bound to the container before the controller is presented. The container itself
    // joins the view hierarchy later, in viewWillAppear.
    if (ad) ad->presentInView(iAdInterstitialView_);
    if (root) root->presentViewController(self<GADMAdapterIAdInterstitialViewController>(), true, nullptr);
}

void GADMAdapterIAdInterstitialViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // The button after the container, so it lies above the ad.
    view()->addSubview(iAdInterstitialView_);
    view()->addSubview(closeButton_);
}

void GADMAdapterIAdInterstitialViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // Both views stay owned by the members, so the next viewWillAppear can add the same ones
    // again.
    iAdInterstitialView_->removeFromSuperview();
    closeButton_->removeFromSuperview();
}

void GADMAdapterIAdInterstitialViewController::interstitialAdActionDidFinish() {
    // The block holds the ad weakly, so a queued tap does not prolong the ad's life. If the ad or
    // its delegate is gone by the time the block runs, nothing happens.
    std::weak_ptr<ADInterstitialAd> weak = interstitialAd_;
    dispatch_async(dispatch_get_main_queue(), [weak] {
        auto ad = weak.lock();
        // The delegate is the adapter while its ad is live. This call leads through endShownAd to
        // the dismissal of this controller, and a second tap after that finds the delegate cleared
        // by dropAd.
        if (auto delegate = ad ? ad->delegate() : nullptr) delegate->interstitialAdActionDidFinish(ad);
    });
}

// --- The interstitial adapter ---

std::shared_ptr<GADMAdapterIAdInterstitial> GADMAdapterIAdInterstitial::create(GADMAdapterIAdLinks links) {
    auto adapter = std::make_shared<GADMAdapterIAdInterstitial>(std::move(links));
    adapter->interstitialPresentationViewController_ = GADMAdapterIAdInterstitialViewController::create();
    return adapter;
}

bool GADMAdapterIAdInterstitial::currentPlatformIsSupported() {
    return GADMAdapterIAdUtilities::isOSAtLeastMajorMinorBug(4, 3, 0);
}

void GADMAdapterIAdInterstitial::getInterstitial() {
    // One ad at a time: while an ad is held, loading, loaded or shown, another request returns
    // without a report. dropAd opens the way for the next.
    if (iAdInterstitial_) return;
    // Both conditions must hold to refuse: a phone on 6.1 fails here, while a pad on 6.1 or a
    // phone on 7.0 goes on.
    if (GADMAdapterIAdUtilities::deviceIdiom() != UIUserInterfaceIdiomPad && !iadRunsSystem7()) {
        const NSError error = GADRequestError::errorWithCodeCustomMessage(
                                  GADRequestErrorCodeIncompatibleAdType,
                                  "Only iPad interstitial ads are available in pre-iOS 7.")
                                  .error();
        if (auto connector = links_.liveConnector()) connector->adapterDidFailInterstitial(links_.liveAdapter(), error);
        return;
    }
    stopBeingDelegate();
    presented_ = false;
    iAdInterstitial_ = ADInterstitialAd::create();
    // No explicit load call follows: the outcome arrives through the delegate methods below, so
    // without this line neither a load nor a failure would be reported.
    iAdInterstitial_->setDelegate(self<GADMAdapterIAdInterstitial>());
}

void GADMAdapterIAdInterstitial::stopBeingDelegate() {
    if (iAdInterstitial_) iAdInterstitial_->setDelegate(nullptr);
}

void GADMAdapterIAdInterstitial::dropAd() {
    // Must come before the pointer is cleared, since stopBeingDelegate reaches the ad through it.
    // Someone else may still hold the ad, as the presentation controller does, and its later
    // callbacks must not arrive here.
    stopBeingDelegate();
    iAdInterstitial_ = nullptr;
    presented_ = false;
}

void GADMAdapterIAdInterstitial::presentInterstitialFromRootViewController(
    const std::shared_ptr<UIViewController>& root) {
    if (auto connector = links_.liveConnector()) connector->adapterWillPresentInterstitial(links_.liveAdapter());
    // Tested after the connector's call, so an ad dropped during that call is not presented.
    if (!iAdInterstitial_) return;
    // Set before the ad is presented, so that an unload arriving from then on counts as the end of
    // a shown ad and not as a failed load.
    presented_ = true;
    if (iadRunsSystem7())
        interstitialPresentationViewController_->presentInterstitialFromRootViewController(iAdInterstitial_, root);
    else
        iAdInterstitial_->presentFromViewController(root);
}

bool GADMAdapterIAdInterstitial::interstitialAdDidLoad(const std::shared_ptr<ADInterstitialAd>& ad) {
    if (auto connector = links_.liveConnector()) connector->adapterDidReceiveInterstitialObject(links_.liveAdapter(), ad);
    return true;
}

void GADMAdapterIAdInterstitial::interstitialAdDidFailWithError(const std::shared_ptr<ADInterstitialAd>&,
                                                                const NSError& error) {
    // The connector may release the adapter during the call below; this reference keeps the
    // members valid for dropAd.
    auto keep = self<GADMAdapterIAdInterstitial>();
    if (auto connector = links_.liveConnector()) connector->adapterDidFailInterstitial(links_.liveAdapter(), error);
    dropAd();
}

std::optional<bool> GADMAdapterIAdInterstitial::interstitialAdActionShouldBeginWillLeaveApplication(
    const std::shared_ptr<ADInterstitialAd>&, bool willLeave) {
    // The connector hears of an action only when it takes the user out of the application.
    // Returning true lets the action begin in either case.
    if (willLeave)
        if (auto connector = links_.liveConnector()) connector->adapterWillLeaveApplication(links_.liveAdapter());
    return true;
}

// Shared end of an ad that reached the screen, whether its action finished or it was unloaded
// while shown. dropAd clears the delegate, so when one of these events follows the other for the
// same ad, the dismissal is still reported once.
void GADMAdapterIAdInterstitial::endShownAd() {
    auto keep = self<GADMAdapterIAdInterstitial>();
    // Needed just from system 7, where the adapter presented its own controller; earlier the ad
    // was presented without it.
    if (iadRunsSystem7()) interstitialPresentationViewController_->dismissViewControllerAnimated(true);
    if (auto connector = links_.liveConnector()) connector->adapterDidDismissInterstitial(links_.liveAdapter());
    dropAd();
}

bool GADMAdapterIAdInterstitial::interstitialAdActionDidFinish(const std::shared_ptr<ADInterstitialAd>&) {
    endShownAd();
    return true;
}

void GADMAdapterIAdInterstitial::interstitialAdDidUnload(const std::shared_ptr<ADInterstitialAd>&) {
    if (presented_) {
        endShownAd();
        return;
    }
    // Taken back before it was ever shown: nothing was dismissed, the load
    // simply did not last. Reporting a dismissal here would re-arm every
    // banner's refresh and void the publisher's interstitial.
    auto keep = self<GADMAdapterIAdInterstitial>();
    const NSError error = GADRequestError::errorWithCodeCustomMessage(
                              GADRequestErrorCodeNoFill, "The ad network unloaded the ad before it was shown.")
                              .error();
    if (auto connector = links_.liveConnector()) connector->adapterDidFailInterstitial(links_.liveAdapter(), error);
    dropAd();
}
