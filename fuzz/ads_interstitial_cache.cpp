// Arbitrary bytes as the interstitial cache's stored requests, restored by
// the cache of a new process.
#include <cstddef>
#include <cstdint>

#include "ads/formats/GADInterstitialCache.h"
#include "ads/formats/GADInterstitialCacheKey.h"
#include "ads/formats/GADInterstitialCacheSettings.h"
#include "ads/formats/GADInterstitialPool.h"
#include "ads/loading/GADRequest.h"
#include "fuzz/AdsFuzzWorld.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {
AdsFuzzWorld* world = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world = new AdsFuzzWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const Data data(bytes, bytes + size);
    world->device.run([&] {
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setObject(Value(data), GADInterstitialCacheSettings::kRequestsToPreloadKey);
        // Pools of depth 0 make no entries, so nothing loads.
        defaults->setObject(Value(0), GADInterstitialCacheSettings::kMaxPoolDepthKey);
    });
    world->device.relaunch();
    world->device.run([] {
        auto cache = GADInterstitialCache::sharedInstance();
        const auto keys = cache->recentlyAccessedRequestKeys();
        if (keys.size() > GADInterstitialCacheSettings::kMaxObservedKinds) __builtin_trap();
        for (const auto& key : keys) {
            if (!GADInterstitialCacheKeyIsWellFormed(key)) __builtin_trap();
            auto pool = cache->poolForKey(key);
            if (!pool) __builtin_trap();
            // The rebuilt request works as any other.
            (void)pool->request()->persistentParameters();
        }
        // An access trims the restored pools to the limit and stores again.
        (void)cache->cacheEntryForRequestAdUnitID(GADRequest::request(), std::string("unit"));
    });
    world->simulator.runUntilIdle();
    return 0;
}
