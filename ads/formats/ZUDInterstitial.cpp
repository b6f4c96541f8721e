/*
 * Gives an interstitial correlated requests, app events and ads the publisher renders itself,
 * working through the slot it holds. The correlator's ID is noted as a load begins and compared
 * when another load is wanted. Once an ad has been offered for custom rendering, a flag turns off
 * the normal way of presenting, and the custom ad reports its clicks, impressions and end of
 * rendering back here for the slot.
 */
#include "ads/formats/ZUDInterstitial.h"

#include "ads/foundation/GADLogger.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADCorrelator.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSStringFormat.h"

// Null both while there is no slot yet and when the slot has no correlator.
std::shared_ptr<GADCorrelator> ZUDInterstitial::correlator() const {
    return slot() ? slot()->correlator() : nullptr;
}

void ZUDInterstitial::setCorrelator(const std::shared_ptr<GADCorrelator>& correlator) {
    // Null is ignored, so the slot and the correlator it has stay as they are.
    if (!correlator) return;
    // A preloaded slot was asked for without this correlator.
    createSlot();
    slot()->setCorrelator(correlator);
}

void ZUDInterstitial::presentFromRootViewController(const std::shared_ptr<UIViewController>& root) {
    // The caller gets no error back from this refusal, just the logged message.
    if (customAdRenderingEnabled_) {
        GADLogger::sharedInstance()->logPublicMessage(
            "Error: Custom ad rendering is enabled. Please present interstitial view from rootViewController "
            "manually.");
        return;
    }
    GADInterstitial::presentFromRootViewController(root);
}

std::optional<bool> ZUDInterstitial::slotShouldPreemptInProgressRequest(const std::shared_ptr<GADSlot>& slot) {
    // As the publisher's banner: a new load replaces the one under way
    // exactly when the correlator changed or was reset since it began.
    auto correlator = slot->correlator();
    // With 7 recorded at the start of the load, a correlator now reporting 9 gives true and one
    // reporting 7 gives false. A recorded 0 gives false whatever the correlator reports now.
    return previousCorrelationID_ != 0 && correlator && correlator->correlationID() != previousCorrelationID_;
}

bool ZUDInterstitial::slotWillLoadAdWithRequest(const std::shared_ptr<GADSlot>& slot,
                                                const std::shared_ptr<GADRequest>&) {
    auto correlator = slot->correlator();
    previousCorrelationID_ = correlator ? correlator->correlationID() : 0;
    return true;
}

bool ZUDInterstitial::slotDidReceiveAppEventWithInfo(const std::shared_ptr<GADSlot>&, const std::string& name,
                                                     const std::optional<std::string>& info) {
    if (auto d = appEventDelegate()) d->interstitialDidReceiveAppEventWithInfo(selfPtr(), name, info);
    return true;
}

std::optional<bool> ZUDInterstitial::slotNotifyPublisherToRenderCustomRenderingAdError(
    const std::shared_ptr<GADSlot>& slot, const std::shared_ptr<GADAd>& ad, NSError* error) {
    // Set ahead of the delegate check, so presentFromRootViewController() refuses even when this
    // call ends in the error below.
    customAdRenderingEnabled_ = true;
    auto publisher = customRenderedInterstitialDelegate();
    if (!publisher) {
        setError(error, GADRequestError::errorWithCodeCustomMessage(
                            GADRequestErrorCodeInvalidArgument,
                            stringWithFormat("Ignoring delegate callback. Delegate does not conform to "
                                             "%@.\nInterstitial: %@\nDelegate: %@",
                                             "ZUDCustomRenderedInterstitialDelegate", description(), nullptr))
                            .error());
        return false;
    }
    auto custom = ZUDCustomRenderedAd::initWithAd(*ad);
    custom->setDelegate(std::static_pointer_cast<ZUDInterstitial>(selfPtr()));
    // The slot hears of the start first, because the publisher may finish rendering inside the
    // callback that follows.
    slot->willStartAdRendering();
    publisher->interstitialDidReceiveCustomRenderedAd(selfPtr(), custom);
    return true;
}

void ZUDInterstitial::recordClick() { slot()->pingClickURLs(); }

void ZUDInterstitial::recordCustomAdImpression() {
    // Two separate steps on the slot: it is told that the impression happened, then the manual
    // tracking URLs are pinged.
    slot()->didMakeAdImpression();
    slot()->pingManualTrackingURLs();
}

// The slot learns here that the ad is valid, not when the publisher's callback returns; the view
// passed in is not used.
void ZUDInterstitial::finishedRenderingAdView(const std::shared_ptr<UIView>&) { slot()->didReceiveValidAd(); }
