/*
 * Takes an interstitial from its first load to its end. A load sets loaded_ once its outcome
 * arrives, one of the two present calls then shows the ad, and taps, closes and unloads first
 * check what is loaded or on screen. A shown ad lives either in contentView_, which it owns, or in
 * ownScreen_, a weak link to a presented controller. Queued events hold the ad weakly too, so one
 * released early hears nothing more.
 */
#include "platform/iad/ADInterstitialAd.h"

#include "platform/foundation/NSLog.h"
#include "platform/iad/ADError.h"
#include "platform/iad/ADFullScreen.h"
#include "platform/iad/ADNetwork.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

// The framework's side of an interstitial's events.
struct ADInterstitialEvents {
    static void load(const std::shared_ptr<ADInterstitialAd>& ad, ADLoadOutcome outcome) {
        ADNetwork::afterLatency(ad, std::move(outcome), deliver);
    }

    static void deliver(const std::shared_ptr<ADInterstitialAd>& ad, const ADLoadOutcome& outcome) {
        ADNetwork& network = ADNetwork::current();
        auto d = ad->delegate();
        if (outcome.kind == ADLoadOutcome::Kind::Fill) {
            // On a first load isLoaded is still false while the delegate hears will-load, and
            // already true when it hears did-load.
            network.record(d && d->interstitialAdWillLoad(ad), ad->label_, "interstitialAdWillLoad");
            ad->loaded_ = true;
            // Read again because the will-load call may have replaced or cleared the delegate.
            d = ad->delegate();
            network.record(d && d->interstitialAdDidLoad(ad), ad->label_, "interstitialAdDidLoad");
        } else {
            // A failure also drops an earlier fill, so the ad can be neither presented nor tapped
            // until another load fills.
            ad->loaded_ = false;
            if (d) d->interstitialAdDidFailWithError(ad, outcome.error);
            network.record(d != nullptr, ad->label_, "interstitialAdDidFailWithError");
        }
    }

    static bool onScreen(const ADInterstitialAd& ad) {
        // A drawn ad counts only while its container is in a window. For a presented one
        // isViewLoaded comes before view(), which would otherwise load the view just to answer the
        // question.
        if (ad.contentView_) return ad.contentView_->window() != nullptr;
        auto screen = ad.ownScreen_.lock();
        return screen && screen->isViewLoaded() && screen->view()->window() && !screen->isBeingDismissed();
    }

    static void tellActionFinished(const std::shared_ptr<ADInterstitialAd>& ad) {
        // The delegate is looked up when the queued call runs, so one set in the meantime is the
        // one that hears it.
        ADNetwork::tellLater(ad, ad->label_, "interstitialAdActionDidFinish", [](const auto& a) {
            auto d = a->delegate();
            return d && d->interstitialAdActionDidFinish(a);
        });
    }

    // The framework's own close control: its screen goes, then the action
    // counts as finished.
    static void close(const std::shared_ptr<ADInterstitialAd>& ad) {
        auto screen = ad->ownScreen_.lock();
        if (!screen || !screen->presentingViewController() || screen->isBeingDismissed()) return;
        // Cleared before the dismissal starts, so an unload arriving during the animation returns
        // false and the delegate hears no unload for a closed ad.
        ad->loaded_ = false;
        std::weak_ptr<ADInterstitialAd> weak = ad;
        screen->dismissViewControllerAnimated(true, [weak] {
            if (auto a = weak.lock()) tellActionFinished(a);
        });
    }
};

std::shared_ptr<ADInterstitialAd> ADInterstitialAd::create() {
    Device& device = Device::require("ADInterstitialAd");
    auto ad = std::make_shared<ADInterstitialAd>(Key{});
    ADNetwork& network = ADNetwork::of(device);
    ad->label_ = network.nextLabel("ADInterstitialAd");
    // This failure bypasses takeOutcome, so outcomes queued for the device stay there for later
    // loads. It still waits for the latency, as a real load does.
    if (device.facts().idiom != UIUserInterfaceIdiom::Pad && !device.facts().systemVersionAtLeast(7, 0)) {
        ADInterstitialEvents::load(
            ad, ADLoadOutcome::fail(NSError::make(ADErrorDomain, ADErrorConfigurationError,
                                                  "Interstitial ads are not available on this device.")));
    } else {
        ADInterstitialEvents::load(ad, network.takeOutcome());
    }
    // Even with no latency the outcome comes through the main queue, so the caller has time to set
    // a delegate on the returned ad.
    return ad;
}

void ADInterstitialAd::presentFromViewController(const std::shared_ptr<UIViewController>& controller) {
    if (Device::require("ADInterstitialAd").facts().systemVersionAtLeast(7, 0)) {
        NSLog("ADInterstitialAd: presentFromViewController: is not available from system 7.0; use presentInView:");
        return;
    }
    if (!loaded_ || presented_ || !controller) return;
    // Nothing resets presented_, so even a later fill does not let the same ad be shown again.
    presented_ = true;
    auto screen = std::make_shared<ADInterstitialViewController>();
    // Ad and controller refer to each other weakly. The caller must keep the ad alive while it
    // shows, because the close control does nothing once ad_ has expired.
    screen->ad_ = self<ADInterstitialAd>();
    ownScreen_ = screen;
    controller->presentViewController(screen, true);
}

bool ADInterstitialAd::presentInView(const std::shared_ptr<UIView>& containerView) {
    if (!Device::require("ADInterstitialAd").facts().systemVersionAtLeast(7, 0)) {
        NSLog("ADInterstitialAd: presentInView: is not available below system 7.0");
        return false;
    }
    if (!loaded_ || presented_ || !containerView) return false;
    presented_ = true;
    // Bounds, not frame, because a subview is placed in its parent's own coordinates: a 320 x 416
    // container at y 64 gets content at y 0. The resizing mask keeps it filled when the container
    // changes size.
    contentView_ = std::make_shared<UIView>(containerView->bounds());
    contentView_->setAccessibilityLabel("Advertisement");
    contentView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    containerView->addSubview(contentView_);
    return true;
}

void ADInterstitialViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto content = std::make_shared<UIView>(view()->bounds());
    content->setAccessibilityLabel("Advertisement");
    content->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view()->addSubview(content);
    closeButton_ = std::make_shared<UIButton>(CGRectMake(0, 0, 44, 44));
    closeButton_->setAccessibilityLabel("Close Advertisement");
    // The screen owns the button and the button its handler, so a strong capture would keep the
    // screen alive in a cycle.
    std::weak_ptr<ADInterstitialViewController> weak = self<ADInterstitialViewController>();
    closeButton_->addTarget(
        nullptr,
        [weak](const std::shared_ptr<NSObject>&) {
            auto screen = weak.lock();
            if (auto ad = screen ? screen->ad_.lock() : nullptr) ADInterstitialEvents::close(ad);
        },
        UIControlEventTouchUpInside);
    // Added after the content so that it lies on top and receives the touch.
    view()->addSubview(closeButton_);
}

void ADDriver::fillInterstitial(const std::shared_ptr<ADInterstitialAd>& ad) {
    // Starts another load with a fixed outcome, leaving the queue alone. This is how a held load
    // gets its answer.
    if (ad) ADInterstitialEvents::load(ad, ADLoadOutcome::fill());
}

void ADDriver::failInterstitial(const std::shared_ptr<ADInterstitialAd>& ad, NSError error) {
    if (ad) ADInterstitialEvents::load(ad, ADLoadOutcome::fail(std::move(error)));
}

bool ADDriver::unloadInterstitial(const std::shared_ptr<ADInterstitialAd>& ad) {
    if (!ad || !ad->loaded_) return false;
    ad->loaded_ = false;
    // The action's screen may stand over the ad's own controller, so it goes first.
    ADNetwork::endAction(ad->action_);
    if (ad->contentView_) {
        ad->contentView_->removeFromSuperview();
        ad->contentView_.reset();
    }
    if (auto screen = ad->ownScreen_.lock(); screen && screen->presentingViewController()) {
        screen->dismissViewControllerAnimated(false);
    }
    ADNetwork::tellLater(ad, ad->label_, "interstitialAdDidUnload", [](const auto& a) {
        auto d = a->delegate();
        if (d) d->interstitialAdDidUnload(a);
        return d != nullptr;
    });
    return true;
}

bool ADDriver::tapInterstitial(const std::shared_ptr<ADInterstitialAd>& ad, bool leavesApplication) {
    if (!ad || !ad->loaded_ || !ad->presented_ || ad->action_.inProgress || !ADInterstitialEvents::onScreen(*ad)) {
        return false;
    }
    auto d = ad->delegate();
    // With no delegate the answer is nullopt, just as for an unimplemented operation: the action
    // begins and nothing is recorded.
    return ADNetwork::beginAction(
        d ? d->interstitialAdActionShouldBeginWillLeaveApplication(ad, leavesApplication) : std::nullopt,
        leavesApplication, ad->label_, "interstitialAdActionShouldBeginWillLeaveApplication", ad->action_);
}

bool ADDriver::finishAction(const std::shared_ptr<ADInterstitialAd>& ad) {
    if (!ad || !ADNetwork::endAction(ad->action_)) return false;
    ADInterstitialEvents::tellActionFinished(ad);
    return true;
}

bool ADDriver::closeInterstitial(const std::shared_ptr<ADInterstitialAd>& ad) {
    auto screen = ad ? ad->ownScreen_.lock() : nullptr;
    // An ad drawn in a view has no ownScreen_ and ends here. Otherwise the tap goes through the
    // real button, so its handler runs the same close as a touch.
    if (!screen || !screen->closeButton() || !ADInterstitialEvents::onScreen(*ad) || screen->isBeingPresented()) {
        return false;
    }
    return screen->closeButton()->simulateTap();
}

const std::string& ADDriver::label(const std::shared_ptr<ADInterstitialAd>& ad) { return ad->label_; }
