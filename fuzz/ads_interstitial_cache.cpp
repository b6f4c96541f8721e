// Arbitrary bytes as the interstitial cache's stored requests, restored as
// the cache of a new process restores them.
#include <cstddef>
#include <cstdint>

#include "ads/formats/GADInterstitialCache.h"
#include "ads/formats/GADInterstitialCacheKey.h"
#include "ads/formats/GADInterstitialCacheSettings.h"
#include "ads/formats/GADInterstitialPool.h"
#include "fuzz/AdsFuzzWorld.h"
#include "fuzz/FuzzReach.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {
AdsFuzzWorld* world = nullptr;
std::size_t restoredKinds = 0;  // by the current input
}  // namespace

std::size_t interstitialCacheFuzzRestoredKinds() { return restoredKinds; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world = new AdsFuzzWorld();
    world->device.run([] {
        // Pools of depth 0 make no entries, so nothing loads.
        NSUserDefaults::standardUserDefaults()->setObject(Value(0), GADInterstitialCacheSettings::kMaxPoolDepthKey);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const Data data(bytes, bytes + size);
    world->device.run([&] {
        NSUserDefaults::standardUserDefaults()->setObject(Value(data),
                                                          GADInterstitialCacheSettings::kRequestsToPreloadKey);
        // A cache of its own rather than a new process for every input: the
        // restore is the same.
        auto cache = std::make_shared<GADInterstitialCache>();
        cache->loadInterstitialsForSavedRequests();
        const auto keys = cache->recentlyAccessedRequestKeys();
        restoredKinds = keys.size();
        if (keys.size() > GADInterstitialCacheSettings::kMaxObservedKinds) __builtin_trap();
        for (const auto& key : keys) {
            if (!GADInterstitialCacheKeyIsWellFormed(key) || !cache->poolForKey(key)) __builtin_trap();
        }
    });
    world->simulator.runUntilIdle();
    return 0;
}
