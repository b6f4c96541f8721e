// Where an interstitial's first load meets the interstitial preload cache.
#include "ads/formats/GADInterstitial.h"
#include "ads/formats/GADInterstitialCache.h"
#include "ads/formats/GADInterstitialCacheEntry.h"

bool GADInterstitial::takeOverPreloadedSlotForRequest(const std::shared_ptr<GADRequest>& request) {
    // The access also seeds the kind's pool for the interstitials after this one.
    auto entry = GADInterstitialCache::sharedInstance()->cacheEntryForRequestAdUnitID(request, adUnitID_);
    if (!entry) return false;
    // The pool handed the entry out: its slot is this interstitial's now, and
    // the entry, going, leaves it alone.
    loadSlotFromPreloadedSlot(entry->slot(), entry->error());
    return true;
}
