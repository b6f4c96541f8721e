/*
 * Connects a publisher's banner to its slot: correlator, impression and click calls are handed to
 * the slot, and slot callbacks are passed on to the publisher's weakly held delegates. Two
 * callbacks work as a pair, one noting the correlator's ID when a load begins, the other comparing
 * it when a further load is wanted. For an ad the publisher renders, the banner becomes that ad's
 * delegate, so its clicks, impressions and end of rendering come back here and go on to the slot.
 */
#include "ads/formats/ZUDBannerView.h"

#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADCorrelator.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/foundation/NSValue.h"

std::shared_ptr<GADCorrelator> ZUDBannerView::correlator() const { return slot()->correlator(); }

void ZUDBannerView::setCorrelator(const std::shared_ptr<GADCorrelator>& correlator) {
    slot()->setCorrelator(correlator);
}

bool ZUDBannerView::enableManualImpressions() const { return slot()->manualImpressionsEnabled(); }

void ZUDBannerView::setEnableManualImpressions(bool enabled) { slot()->setManualImpressionsEnabled(enabled); }

void ZUDBannerView::recordImpression() { slot()->pingManualTrackingURLs(); }

void ZUDBannerView::resize(GADAdSize size) { setAdSizeAndReload(size, false); }

// The new list replaces the old one whole. Given A, B, null, C it stores A and B; a null in first
// place stores an empty list.
void ZUDBannerView::setValidAdSizesWithSizes(const std::vector<const GADAdSize*>& sizes) {
    Array boxed;
    for (const GADAdSize* size : sizes) {
        if (!size) break;
        boxed.push_back(Value(std::static_pointer_cast<NSObject>(GADAdSizeBoxValue(*size))));
    }
    validAdSizes_ = std::move(boxed);
}

std::optional<bool> ZUDBannerView::slotShouldPreemptInProgressRequest(const std::shared_ptr<GADSlot>& slot) {
    // A new load replaces the one under way exactly when the publisher
    // changed or reset the correlator since that load began.
    auto correlator = slot->correlator();
    // A recorded 0 means no load has begun with a correlator, so nothing is preempted. With 7
    // recorded, a correlator now reporting 9 gives true; one still reporting 7, or no correlator,
    // gives false.
    return previousCorrelationID_ != 0 && correlator && correlator->correlationID() != previousCorrelationID_;
}

bool ZUDBannerView::slotWillLoadAdWithRequest(const std::shared_ptr<GADSlot>& slot,
                                              const std::shared_ptr<GADRequest>&) {
    auto correlator = slot->correlator();
    previousCorrelationID_ = correlator ? correlator->correlationID() : 0;
    return true;
}

bool ZUDBannerView::slotWillResizeToAdSize(const std::shared_ptr<GADSlot>&, const GADAdSize& size) {
    if (auto d = adSizeDelegate()) d->adViewWillChangeAdSizeTo(selfPtr(), size);
    return true;
}

bool ZUDBannerView::slotDidReceiveAppEventWithInfo(const std::shared_ptr<GADSlot>&, const std::string& name,
                                                   const std::optional<std::string>& info) {
    if (auto d = appEventDelegate()) d->adViewDidReceiveAppEventWithInfo(selfPtr(), name, info);
    return true;
}

std::optional<bool> ZUDBannerView::slotNotifyPublisherToRenderCustomRenderingAdError(
    const std::shared_ptr<GADSlot>& slot, const std::shared_ptr<GADAd>& ad, NSError* error) {
    auto publisher = customRenderedBannerViewDelegate();
    // A delegate that has been destroyed counts as none. This exit leaves before the slot is told
    // that rendering starts.
    if (!publisher) {
        setError(error, GADRequestError::errorWithCodeCustomMessage(
                            GADRequestErrorCodeInvalidArgument,
                            stringWithFormat("Ignoring delegate callback. Delegate does not conform to "
                                             "%@.\nBanner view: %@\nDelegate: %@",
                                             "ZUDCustomRenderedBannerViewDelegate", description(), nullptr))
                            .error());
        return false;
    }
    auto custom = ZUDCustomRenderedAd::initWithAd(*ad);
    custom->setDelegate(std::static_pointer_cast<ZUDBannerView>(selfPtr()));
    // Comes before the publisher's callback, which may finish rendering at once and so reach
    // finishedRenderingAdView() before it returns.
    slot->willStartAdRendering();
    publisher->bannerViewDidReceiveCustomRenderedAd(selfPtr(), custom);
    return true;
}

void ZUDBannerView::recordClick() { slot()->pingClickURLs(); }

void ZUDBannerView::recordCustomAdImpression() {
    slot()->didMakeAdImpression();
    slot()->pingManualTrackingURLs();
}

void ZUDBannerView::finishedRenderingAdView(const std::shared_ptr<UIView>&) { slot()->didReceiveValidAd(); }
