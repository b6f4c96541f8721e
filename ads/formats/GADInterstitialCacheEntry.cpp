/*
 * Runs one background load of an interstitial and keeps its outcome. The factory wires a new slot
 * to the entry and starts the load. The slot reports back through the delegate callbacks, which
 * write the outcome on the main thread. The destructor cancels the slot unless the entry was
 * handed out.
 */
#include "ads/formats/GADInterstitialCacheEntry.h"

#include "ads/display/GADAdView.h"
#include "ads/foundation/GADRequestError.h"
#include "ads/foundation/GADRunOnMainThread.h"
#include "ads/foundation/GADViewUtilities.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSlot.h"

std::shared_ptr<GADInterstitialCacheEntry> GADInterstitialCacheEntry::initWithRequestAdUnitID(
    const std::shared_ptr<GADRequest>& request, const std::string& adUnitID) {
    auto entry = std::make_shared<GADInterstitialCacheEntry>();
    auto slot = GADSlot::create();
    entry->slot_ = slot;
    // The delegates go in before loadRequest, because a load can end during that call and its
    // outcome would otherwise reach nobody.
    slot->setSlotDelegate(entry);
    slot->setAdLoadDelegate(entry);
    slot->setAdResponseDelegate(entry);
    if (auto view = slot->adView()) view->configureAsInterstitialAdView();
    slot->setAdUnitID(adUnitID);
    slot->loadRequest(request ? request->copy() : nullptr);
    // A load the gate took up has left the idle state or already ended.
    entry->began_ = slot->state() != 0 || entry->loaded_ || entry->error_;
    return entry;
}

GADInterstitialCacheEntry::~GADInterstitialCacheEntry() {
    // The block below captures the slot rather than the entry, whose members are gone by the time
    // a deferred block runs.
    if (!slot_ || handedOut_) return;
    // Pools drop entries on their own queues; the slot is cancelled, and
    // goes, on the main thread.
    GADRunOnMainThread([slot = slot_]() mutable {
        slot->cancelPendingAndFutureActions();
        slot.reset();
    });
}

// A load still running (loaded_ false) or a failed one doesn't count as lost. Loaded with slot
// state 6 gives false, loaded with any other state gives true.
bool GADInterstitialCacheEntry::lostItsAd() const { return loaded_ && !error_ && slot_ && slot_->state() != 6; }

void GADInterstitialCacheEntry::slotFinishedLoadingAdContent(const std::shared_ptr<GADSlot>& slot) {
    if (slot != slot_) return;
    // The strong reference keeps the entry alive until the block has written the outcome.
    auto self = this->self<GADInterstitialCacheEntry>();
    GADRunOnMainThread([self] { self->loaded_ = true; });
}

void GADInterstitialCacheEntry::slotDidFailToLoadAdContentWithError(const std::shared_ptr<GADSlot>& slot,
                                                                    const NSError& error) {
    if (slot != slot_) return;
    auto self = this->self<GADInterstitialCacheEntry>();
    GADRunOnMainThread([self, error] { self->error_ = error; });
}

bool GADInterstitialCacheEntry::slotShouldProcessAdResponseError(const std::shared_ptr<GADSlot>& slot,
                                                                 const std::shared_ptr<GADAd>& ad, NSError* error) {
    auto view = slot ? slot->adView() : nullptr;
    // A missing ad or view is refused with the same error as an unsupported orientation.
    if (ad && view && gad_supportsOrientations(*view, ad->supportedOrientations())) return true;
    if (error) *error = GADRequestError::errorWithCodeRequest(13, slot ? slot->loadingRequest() : nullptr);
    return false;
}

bool GADInterstitialCacheEntry::slotShouldProcessMediatedAdResponseError(const std::shared_ptr<GADSlot>&,
                                                                         const std::shared_ptr<GADAd>& ad, NSError*) {
    auto self = this->self<GADInterstitialCacheEntry>();
    // Mediated ads skip the orientation check; the entry becomes their mediation delegate, so that
    // connectorClassForAd answers for them.
    if (ad) ad->setMediationDelegate(std::static_pointer_cast<GADAdMediationDelegate>(self));
    return true;
}
