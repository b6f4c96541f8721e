// Where an interstitial's first load meets the interstitial preload cache.
#include "ads/formats/GADInterstitial.h"

bool GADInterstitial::takeOverPreloadedSlotForRequest(const std::shared_ptr<GADRequest>&) {
    // No cache preloads slots yet: every interstitial loads its own. The
    // cache's entry for the request and ad unit, when it has one, is handed
    // to loadSlotFromPreloadedSlot with its slot and error.
    return false;
}
