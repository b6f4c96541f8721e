/*
 * Returns only after the block has run, whichever thread calls.
 */
#include "ads/mediation/iad/GADIAdMacros.h"

#include "ads/foundation/GADRunOnMainThread.h"

void GADIAdMacros::runSynchronouslyOnMainThreadWithBlock(const std::function<void()>& block) {
    GADRunOnMainThreadAndWait(block);
}
