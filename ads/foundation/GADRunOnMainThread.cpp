/*
 * Both functions run the block in place on the main thread; waiting for the main queue from there
 * would never end. An empty block is ignored.
 */
#include "ads/foundation/GADRunOnMainThread.h"

#include "platform/dispatch/DispatchQueue.h"

void GADRunOnMainThread(const std::function<void()>& block) {
    if (!block) return;
    if (isMainThread()) {
        block();
    } else {
        dispatch_async(dispatch_get_main_queue(), block);
    }
}

void GADRunOnMainThreadAndWait(const std::function<void()>& block) {
    if (!block) return;
    if (isMainThread()) {
        block();
    } else {
        dispatch_sync(dispatch_get_main_queue(), block);
    }
}
