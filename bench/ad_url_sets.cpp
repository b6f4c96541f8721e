// An ad whose response names 20,000 click-tracking URLs (about what the
// 256 KiB head cap lets a server send in one header) beside a JSON parse of
// the same response, in one run; the ratio (our time over the reference's)
// is printed at the end. Each URL is held once, in the order first seen, so
// building the sets must stay close to reading the text.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <string>

#include "ads/foundation/GADLibraryLoad.h"
#include "ads/loading/GADAd.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/sim/Simulator.h"

namespace {

constexpr int kURLs = 20000;

struct World {
    Simulator sim;
    Device& device = sim.addDevice();
    Dictionary response;
    std::string responseText;

    World() {
        GADLinkAdsLibrary(device);
        Array clicks;
        for (int i = 0; i < kURLs; ++i) clicks.push_back(Value("https://t.test/c" + std::to_string(i)));
        // Every URL a second time: repeats are dropped.
        for (int i = 0; i < kURLs; i += 2) clicks.push_back(Value("https://t.test/c" + std::to_string(i)));
        response = Dictionary{{"ad_html", "<p>ad</p>"}, {"click_urls", clicks}, {"impression_urls", clicks}};
        const auto data = NSJSONSerialization::dataWithJSONObject(Value(response));
        responseText.assign(data->begin(), data->end());
    }
};

World& world() {
    // One simulated world for the whole run, left to the end of the process.
    static World* w = new World();
    return *w;
}

void BM_AdWithManyTrackingURLs(benchmark::State& state) {
    World& w = world();
    w.device.run([&] {
        for (auto _ : state) {
            auto ad = GADAd::initWithDictionary(w.response);
            if (ad->clickURLs().count() != kURLs) state.SkipWithError("the click URLs are not a set");
            benchmark::DoNotOptimize(ad);
        }
    });
    w.sim.runUntilIdle();
}
BENCHMARK(BM_AdWithManyTrackingURLs)->Unit(benchmark::kMillisecond);

void BM_ManyTrackingURLsJSONParse(benchmark::State& state) {
    World& w = world();
    const Data data(w.responseText.begin(), w.responseText.end());
    for (auto _ : state) benchmark::DoNotOptimize(NSJSONSerialization::JSONObjectWithData(data));
}
BENCHMARK(BM_ManyTrackingURLsJSONParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    if (const auto t = reporter.timeRatio("BM_AdWithManyTrackingURLs", "BM_ManyTrackingURLsJSONParse")) {
        std::printf("\n%-46s %.2fx the reference's time%s\n", "ad with 20,000 click and impression URLs", *t,
                    reporter.spread("BM_AdWithManyTrackingURLs", "BM_ManyTrackingURLsJSONParse").c_str());
    }
    return 0;
}
