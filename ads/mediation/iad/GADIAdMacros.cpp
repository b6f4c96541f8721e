#include "ads/mediation/iad/GADIAdMacros.h"

#include "platform/dispatch/DispatchQueue.h"

void GADIAdMacros::runSynchronouslyOnMainThreadWithBlock(const std::function<void()>& block) {
    if (!block) return;
    if (isMainThread()) {
        block();
    } else {
        dispatch_sync(dispatch_get_main_queue(), block);
    }
}
