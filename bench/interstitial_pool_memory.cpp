// Interstitials taken from a pool one after another, each shown and closed,
// as a host that shows one at every pause of its game: the live heap after
// 50 and after 500 (goal: no higher after 500). The drivers' own records
// (the server's request log, the publishers' transcripts, the journal the web
// view stand-in keeps of the SDK-core page, which lives through the whole run
// and gains an entry of up to a kilobyte with each navigation it is offered)
// are dropped after each interstitial, and the SDK-core page's script engine
// collects its garbage before each reading. What remains between the two
// readings is that page's history: the page reloads once an hour (every 120
// interstitials here) and each reload keeps its request, under a kilobyte,
// in the web view's back list until that holds its 100 entries.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include "LiveHeap.h"

#include <cstdio>
#include <cstdlib>

#include "ads/display/GADAdView.h"
#include "ads/loading/GADSDKCoreController.h"
#include "tests/ads/formats/InterstitialPoolHost.h"

namespace {

struct World {
    adstest::InterstitialPoolHost host;
    std::shared_ptr<GADRequest> request = host.kind("a");
    int fromPool = 0;

    World() { host.serve(host.trackedAd("<p>interstitial</p>")); }
    void showOne() {
        auto& shown = host.load(request);
        const bool atOnce = !shown.publisher->transcript.empty();
        if (!host.settleLoad(shown) || shown.publisher->transcript != std::vector<std::string>{"received"}) {
            std::fprintf(stderr, "an interstitial did not load\n");
            std::abort();
        }
        fromPool += atOnce;
        if (!host.presentAndClose(shown)) {
            std::fprintf(stderr, "an interstitial did not show\n");
            std::abort();
        }
        host.run([&] { host.shown.clear(); });
        // The pool loads its replacement before the next pause.
        if (!host.settleEntries({request})) {
            std::fprintf(stderr, "the pool did not fill\n");
            std::abort();
        }
        host.server.loopback().clearLog();
        host.run([] {
            if (auto page = GADSDKCoreController::sharedInstance()->activeSDKCoreWebView())
                page->adView()->webView()->clearJournal();
        });
        // Half a minute to the next pause.
        host.sim.advance(30);
    }
};

World& world() {
    // One simulated world for the whole run, left to the end of the process.
    static World* w = new World();
    return *w;
}

HeapReading liveHeap(World& w) {
    w.host.run([] {
        if (auto page = GADSDKCoreController::sharedInstance()->activeSDKCoreWebView())
            page->adView()->stringByEvaluatingJavaScriptFromString("Duktape.gc()");
    });
    return readHeap();
}

HeapReading liveAfter50, liveAfter500;

void BM_InterstitialsFromAPool(benchmark::State& state) {
    World& w = world();
    int shown = 0;
    for (auto _ : state) {
        w.showOne();
        if (++shown == 50) liveAfter50 = liveHeap(w);
    }
    liveAfter500 = liveHeap(w);
    state.counters["from_pool"] = w.fromPool;
}
BENCHMARK(BM_InterstitialsFromAPool)->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!runBenchmarks(argc, argv)) return 1;
    if (liveAfter500.live > 0) {
        std::printf("\n%d of 500 interstitials took a pool's entry\n", world().fromPool);
        std::printf("live heap after 50 interstitials   %s\n", kilobytes(liveAfter50).c_str());
        std::printf("live heap after 500 interstitials  %s (goal: no higher)\n",
                    kilobytes(liveAfter500).c_str());
    }
    return 0;
}
