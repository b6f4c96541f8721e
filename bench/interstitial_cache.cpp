// What an interstitial's load costs the preload cache when pooling is on:
// the key of the request, the look-up of its pool (and hand-out), the access
// and the archive of the observed requests written to the user defaults,
// beside a plain keyed archive of the same observed dictionary in the same
// run. Printed at the end: the ratio (goal: at most 2x). Pools of depth 0, so
// no entry loads: the cache's own work alone is measured.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>

#include "ads/formats/GADInterstitialCache.h"
#include "ads/formats/GADInterstitialCacheKey.h"
#include "ads/formats/GADInterstitialCacheSettings.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/loading/GADRequest.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Simulator.h"

namespace {

std::shared_ptr<GADRequest> targetedRequest() {
    auto request = GADRequest::request();
    request->setCustomTargeting(Dictionary{{"section", "sports"}, {"age", "30"}});
    request->setKeywords(Array{"shoes", "running"});
    return request;
}

struct World {
    Simulator sim;
    Device& device = sim.addDevice();
    World() {
        GADLinkAdsLibrary(device);
        device.run([] {
            NSUserDefaults::standardUserDefaults()->setObject(Value(0),
                                                              GADInterstitialCacheSettings::kMaxPoolDepthKey);
            // The library's start-up, as the first request of a host makes it.
            GADRequest::request();
        });
        sim.runUntilIdle();
    }
};

void BM_CacheEntryForRequest(benchmark::State& state) {
    World world;
    world.device.run([&] {
        auto cache = GADInterstitialCache::sharedInstance();
        auto request = targetedRequest();
        const std::optional<std::string> unit("unit");
        // Each access's archive write is queued on the cache's queue and runs
        // at the start of the next access.
        for (auto _ : state) benchmark::DoNotOptimize(cache->cacheEntryForRequestAdUnitID(request, unit));
        cache->recentlyAccessedRequestKeys();
    });
}
BENCHMARK(BM_CacheEntryForRequest);

void BM_PlainKeyedArchiveOfTheObservedDictionary(benchmark::State& state) {
    World world;
    world.device.run([&] {
        auto kind = *GADInterstitialCacheKindForRequest(targetedRequest(), std::string("unit"));
        auto observed = std::make_shared<NSObjectKeyDictionary>();
        observed->setObjectForKey(Value(kind.parameters), kind.key);
        for (auto _ : state) benchmark::DoNotOptimize(NSKeyedArchiver::archivedDataWithRootObject(Value(observed)));
    });
}
BENCHMARK(BM_PlainKeyedArchiveOfTheObservedDictionary);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    if (auto ratio = reporter.timeRatio("BM_CacheEntryForRequest", "BM_PlainKeyedArchiveOfTheObservedDictionary"))
        std::printf("\ncacheEntryForRequest:adUnitID: takes %.2fx a plain keyed archive of the observed "
                    "dictionary (goal: at most 2x)%s\n",
                    *ratio, reporter.spread("BM_CacheEntryForRequest", "BM_PlainKeyedArchiveOfTheObservedDictionary").c_str());
    return 0;
}
