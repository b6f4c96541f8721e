// The mediation configuration from a 50-entry mediation document (each entry
// with credentials, extras, tracking lists and three adapter names, the
// second one registered) beside a JSON parse of the document's text, in one
// run; the ratio (our time over the reference's, goal 2x or less) is
// printed at the end.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <string>

#include "ads/foundation/GADLibraryLoad.h"
#include "ads/mediation/GADMAdNetworkAdapter.h"
#include "ads/mediation/GADMConfig.h"
#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/sim/Simulator.h"

namespace {

// Holds one mediation document in two forms: the object tree that the configuration is built from,
// and its JSON text for the reference parse. Both benchmarks therefore work on the same content.
// The simulator is declared before the device because the device's initialiser calls it.
struct World {
    Simulator sim;
    Device& device = sim.addDevice();
    Value document;
    std::string text;

    World() {
        GADLinkAdsLibrary(device);
        Array entries;
        for (int i = 0; i < 50; ++i) {
            const std::string n = std::to_string(i);
            // Entry 7, for example, lists MissingAdapter7, BenchAdapter2 and GADMAdapterHTML, in
            // that order.
            entries.emplace_back(Dictionary{
                {"id", "network-" + n},
                {"adapters", Array{"MissingAdapter" + n, "BenchAdapter" + std::to_string(i % 5), "GADMAdapterHTML"}},
                {"data", Dictionary{{"pubid", "pub-" + n}, {"gwhirl_share_location", "1"}, {"mad_hac", "h"}}},
                {"extras", Dictionary{{"color_bg", "ffffff"}, {"slot", n}}},
                {"allocation_id", "alloc-" + n},
                {"imp_urls", Array{"https://track.test/imp?n=" + n + "&a=@gw_adlocid@"}},
                {"clickurl", Array{"https://track.test/clk?n=" + n + "&q=@gw_qdata@"}},
            });
        }
        const Dictionary settings{{"refresh", 60},
                                  {"ad_network_timeout_millis", 2500},
                                  {"ad_transition_anim", 3},
                                  {"imp_urls", Array{"https://track.test/imp?all=1"}},
                                  {"nofill_urls", Array{"https://track.test/nofill"}}};
        document = Value(Dictionary{{"ad_type", "banner"}, {"qdata", "q-data"}, {"settings", settings},
                                    {"ad_networks", entries}});
        // The text is serialised from the finished tree, so a change to the entries or settings
        // above reaches both sides of the ratio.
        const auto data = NSJSONSerialization::dataWithJSONObject(document);
        text.assign(data->begin(), data->end());
        device.run([&] {
            // The count must match the `i % 5` used for the names above: with only four classes,
            // entries 4, 9, 14 and so on would name an unregistered second adapter.
            for (int i = 0; i < 5; ++i) {
                ClassInfo adapter{"BenchAdapter" + std::to_string(i), "NSObject", {}, {}};
                adapter.interfaces = {kGADMAdNetworkAdapter};
                adapter.instanceOperations = {kGADGetBannerWithSize, kGADGetInterstitial};
                device.classRegistry().registerClass(adapter);
            }
        });
        // Work queued during set-up runs here, before either benchmark starts its timing loop.
        sim.runUntilIdle();
    }
};

World& world() {
    // One simulated world for the whole run, left to the end of the process.
    static World* w = new World();
    return *w;
}

// The timing loop sits inside the device's run, so entering and leaving the device is not counted
// per iteration. Each result is a temporary, so its destruction is part of the measured time.
void BM_MediationConfig(benchmark::State& state) {
    World& w = world();
    w.device.run([&] {
        for (auto _ : state) benchmark::DoNotOptimize(GADMConfig::initWithAppKeyConfigDict("unit", w.document));
    });
    // Drains what the iterations may have queued on the shared world, after the timed loop has
    // ended.
    w.sim.runUntilIdle();
}
BENCHMARK(BM_MediationConfig);

void BM_MediationJSONParse(benchmark::State& state) {
    World& w = world();
    // Copied once before the loop, so that only the parse is timed.
    const Data data(w.text.begin(), w.text.end());
    for (auto _ : state) benchmark::DoNotOptimize(NSJSONSerialization::JSONObjectWithData(data));
}
BENCHMARK(BM_MediationJSONParse);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    // The names must match the registered benchmark functions. Without a ratio nothing is printed,
    // and the exit code is still 0.
    if (const auto t = reporter.timeRatio("BM_MediationConfig", "BM_MediationJSONParse"))
        std::printf("\n%-46s %.2fx the reference's time (goal 2.00x or less)%s\n", "mediation configuration, 50 entries", *t,
                    reporter.spread("BM_MediationConfig", "BM_MediationJSONParse").c_str());
    return 0;
}
