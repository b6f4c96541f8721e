// What the interstitial answers its slot, and how the slot's outcomes reach
// the publisher.
#include "ads/formats/GADInterstitial.h"

#include "ads/display/GADAdAppViewController.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/GADViewUtilities.h"
#include "ads/loading/GADSlot.h"

// --- Questions ---

std::optional<bool> GADInterstitial::slotShouldLoadRequest(const std::shared_ptr<GADSlot>&,
                                                           const std::shared_ptr<GADRequest>&) {
    // markUsed sets this flag before a presentation and clearUsed takes it back when nothing
    // showed, so a refused presentation leaves later loads allowed.
    if (!hasBeenUsed_) return true;
    if (alreadyUsedError_) sendInterstitialError(*alreadyUsedError_);
    return false;
}

std::optional<Dictionary> GADInterstitial::coordinatesOfContentInScreen(const std::shared_ptr<UIScreen>& screen) {
    auto view = slot_ ? slot_->adView() : nullptr;
    // No slot yet, or a slot without an ad view, gives an empty answer, not a position of zero.
    if (!view) return std::nullopt;
    return GADViewUtilities::positionOfView(view, screen);
}

std::optional<bool> GADInterstitial::slotShouldChangeAudioSessionCategoryTo(const std::shared_ptr<GADSlot>&,
                                                                            const std::string& category) {
    // A delegate that leaves the operation unimplemented answers empty, which counts like no
    // delegate: the change is allowed. An explicit false refuses it.
    if (auto d = delegate()) {
        if (auto answer = d->adShouldChangeAudioSessionToCategory(selfPtr(), category)) return *answer;
    }
    return true;
}

// --- Responses ---

bool GADInterstitial::slotShouldProcessAdResponseError(const std::shared_ptr<GADSlot>& slot,
                                                       const std::shared_ptr<GADAd>& ad, NSError* error) {
    auto view = slot ? slot->adView() : nullptr;
    // With the view or the ad missing there is nothing to compare, and the response passes.
    // canPresentFullScreen repeats the test, so an ad accepted here can still be refused there.
    if (view && ad && !gad_supportsOrientations(*view, ad->supportedOrientations())) {
        setError(error, GADRequestError::errorWithCodeRequest(GADRequestErrorCodeInvalidResponse,
                                                              slot->loadingRequest())
                            .error());
        return false;
    }
    return true;
}

bool GADInterstitial::slotShouldProcessMediatedAdResponseError(const std::shared_ptr<GADSlot>&,
                                                               const std::shared_ptr<GADAd>& ad, NSError*) {
    // As the ad's mediation delegate, the interstitial answers connectorClassForAd with the
    // interstitial connector. adoptSlot does the same for a mediated ad a preloaded slot already
    // holds.
    if (ad) ad->setMediationDelegate(std::static_pointer_cast<GADAdMediationDelegate>(selfPtr()));
    return true;
}

// --- Outcomes ---

void GADInterstitial::toDelegate(
    std::function<void(GADInterstitialDelegate&, const std::shared_ptr<GADInterstitial>&)> call,
    std::function<void(GADInterstitial&)> before) {
    // The block keeps the interstitial, and with it the slot, until it has run.
    GADRunOnMainThread([self = selfPtr(), call = std::move(call), before = std::move(before)] {
        // Runs even with no delegate set, so the clean-up at dismissal does not depend on a
        // publisher listening.
        if (before) before(*self);
        // The delegate is looked up when the block runs, not when it was queued: one replaced or
        // released in between is not called.
        if (auto d = self->delegate()) call(*d, self);
    });
}

void GADInterstitial::slotFinishedLoadingAdContent(const std::shared_ptr<GADSlot>&) {
    toDelegate([](GADInterstitialDelegate& d, const std::shared_ptr<GADInterstitial>& i) {
        d.interstitialDidReceiveAd(i);
    });
}

void GADInterstitial::slotDidFailToLoadAdContentWithError(const std::shared_ptr<GADSlot>&, const NSError& error) {
    // Converted now and captured by value, because `error` is a reference and the block may run
    // after the caller has returned.
    const GADRequestError requestError = GADRequestError::fromError(error);
    toDelegate([requestError](GADInterstitialDelegate& d, const std::shared_ptr<GADInterstitial>& i) {
        d.interstitialDidFailToReceiveAdWithError(i, requestError);
    });
}

void GADInterstitial::slotWillPresentScreen(const std::shared_ptr<GADSlot>&) {
    toDelegate([](GADInterstitialDelegate& d, const std::shared_ptr<GADInterstitial>& i) {
        d.interstitialWillPresentScreen(i);
    });
}

void GADInterstitial::slotWillDismissScreen(const std::shared_ptr<GADSlot>&) {
    toDelegate([](GADInterstitialDelegate& d, const std::shared_ptr<GADInterstitial>& i) {
        d.interstitialWillDismissScreen(i);
    });
}

void GADInterstitial::slotDidDismissScreen(const std::shared_ptr<GADSlot>&) {
    toDelegate(
        [](GADInterstitialDelegate& d, const std::shared_ptr<GADInterstitial>& i) { d.interstitialDidDismissScreen(i); },
        // A shown interstitial is spent: its slot loads nothing more.
        [](GADInterstitial& i) {
            // slot_ stays set though invalidated: loadRequest makes a slot only when there is
            // none, so a later load meets the spent slot instead of starting a fresh one.
            if (i.slot_) {
                i.slot_->finishActiveViewReporting();
                i.slot_->invalidate();
            }
            // A mediated presentation leaves presentFromRootViewController before the reset there,
            // so its controller is let go here.
            i.viewController_.reset();
        });
}

void GADInterstitial::slotWillLeaveApplication(const std::shared_ptr<GADSlot>&) {
    toDelegate([](GADInterstitialDelegate& d, const std::shared_ptr<GADInterstitial>& i) {
        d.interstitialWillLeaveApplication(i);
    });
}

// --- Clicks and rewards, on the thread they arrive on ---

bool GADInterstitial::slotDidReceiveAdClick(const std::shared_ptr<GADSlot>&) {
    // The cast gives null both for no delegate and for one without the click interface; the answer
    // is true either way.
    if (auto d = std::dynamic_pointer_cast<GADInterstitialAdClickDelegate>(delegate())) {
        d->interstitialDidReceiveAdClick(selfPtr());
    }
    return true;
}

bool GADInterstitial::rewardBasedVideoAdGMSGHandlerDidReceiveStartVideoNotification(
    GADRewardBasedVideoAdGMSGHandler&) {
    if (auto d = std::dynamic_pointer_cast<GADInterstitialRewardBasedVideoAdDelegate>(delegate())) {
        d->interstitialDidStartPlayingRewardBasedVideoAd(selfPtr());
    }
    return true;
}

bool GADInterstitial::rewardBasedVideoAdGMSGHandlerDidReceiveRewardNotificationWithRewardItem(
    GADRewardBasedVideoAdGMSGHandler&, const std::shared_ptr<GADAdReward>& reward) {
    // The reward is passed on as it came, with no null check here.
    if (auto d = std::dynamic_pointer_cast<GADInterstitialRewardBasedVideoAdDelegate>(delegate())) {
        d->interstitialDidRewardUserWithReward(selfPtr(), reward);
    }
    return true;
}
