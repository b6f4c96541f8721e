// The in-app browser opened over a banner and closed again, cycle after
// cycle: the banner's opener shows the landing page from the loopback ad
// server, the page loads, Done gives the screen back. Two runs: the opener of
// the banner's ad (each cycle counts a click, and the ad's statistics keep
// one pair of click and dismissal times per click for the ad's life), and an
// opener without the ad, which shows the browser alone. Printed at the end:
// the live heap after 100 and after 1000 cycles of each (goal: no higher after
// 1000 for the browser alone; with the ad, no more than its statistics' pair
// per click), the drivers' own logs (the publisher's transcript, the server's
// request log, the web views' journals, the pages' records of what they heard
// and sampled) cleared after each cycle and the script engines' garbage
// collected.
#include <benchmark/benchmark.h>

#include "LiveHeap.h"
#include "RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/display/GADBrowserViewController.h"
#include "ads/display/GADOpener.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/loading/GADSlot.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/BannerHost.h"

namespace {

struct World {
    adstest::BannerHost host;
    std::shared_ptr<GADOpener> opener;

    explicit World(bool withAd) {
        host.serve(host.trackedAd(AdServer::browserCreative()));
        if (!host.loadAndSettle()) std::abort();
        host.run([&] {
            opener = std::make_shared<GADOpener>();
            if (withAd) opener->setSlot(host.banner->slot());
            opener->setViewController(host.controller);
            opener->setAdView(host.banner->adView());
        });
    }

    // The SDK-core pages: the one that builds requests and the one that
    // samples active view.
    static std::vector<std::shared_ptr<GADAdView>> sdkCorePages() {
        auto controller = GADSDKCoreController::sharedInstance();
        auto sampling = controller->SDKCoreWebViewForActiveViewProcessing();
        controller->finishedUsingSDKCoreWebViewForActiveViewProcessing(sampling);
        return {controller->activeSDKCoreWebView()->adView(), sampling->adView()};
    }

    void cycle() {
        host.run([&] {
            opener->openBrowserToURLSupportedOrientations(NSURL::URLWithString(host.server.url(AdServer::kLandingPath)),
                                                          30);
        });
        host.sim.runUntilIdle();
        host.sim.advance(1);
        host.run([&] {
            auto browser = std::dynamic_pointer_cast<GADBrowserViewController>(host.controller->presentedViewController());
            if (!browser || !browser->doneButton()) std::abort();
            browser->adView()->webView()->clearJournal();
            if (!browser->doneButton()->simulateTap()) std::abort();
        });
        host.sim.advance(1);
        host.run([&] {
            if (host.controller->presentedViewController()) std::abort();
        });
        host.publisher->transcript.clear();
        host.publisher->onMainThread.clear();
        host.server.loopback().clearLog();
        host.run([&] {
            host.banner->adView()->webView()->clearJournal();
            host.banner->adView()->stringByEvaluatingJavaScriptFromString("ZIZE_mraidEvents.length = 0");
            for (const auto& core : sdkCorePages()) {
                core->webView()->clearJournal();
                core->stringByEvaluatingJavaScriptFromString("ZIZE_received.length = 0; ZIZE_samples.length = 0");
            }
        });
    }

    HeapReading liveHeap() {
        host.run([&] {
            host.banner->adView()->stringByEvaluatingJavaScriptFromString("Duktape.gc()");
            for (const auto& core : sdkCorePages()) core->stringByEvaluatingJavaScriptFromString("Duktape.gc()");
        });
        host.sim.runUntilIdle();
        return readHeap();
    }

    std::size_t clicksKept() {
        std::size_t n = 0;
        host.run([&] {
            const Value pairs = host.banner->slot()->ad()->statistics()->objectForKeyedSubscript("tclick");
            n = pairs.array() ? pairs.array()->size() : 0;
        });
        return n;
    }
};

struct Figures {
    HeapReading after100, after1000;
    std::size_t clicksKept = 0;
};
Figures figures[2];

void BM_BrowserOpenClose(benchmark::State& state) {
    const bool withAd = state.range(0) != 0;
    // One simulated world per run, left to the end of the process.
    auto* w = new World(withAd);
    Figures& f = figures[withAd];
    std::int64_t cycles = 0;
    for (auto _ : state) {
        w->cycle();
        if (++cycles == 100) f.after100 = w->liveHeap();
    }
    f.after1000 = w->liveHeap();
    f.clicksKept = w->clicksKept();
}
BENCHMARK(BM_BrowserOpenClose)->Arg(0)->Arg(1)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    std::printf("\n");
    const char* names[2] = {"browser alone", "with the ad's clicks"};
    for (int i = 0; i < 2; ++i) {
        const Figures& f = figures[i];
        if (!f.after100.live) continue;
        std::printf("%-22s live heap after 100 cycles %s, after 1000 %s: %+.1f bytes a cycle (malloc %+.1f)\n",
                    names[i], kilobytes(f.after100).c_str(), kilobytes(f.after1000).c_str(),
                    static_cast<double>(f.after1000.live - f.after100.live) / 900,
                    static_cast<double>(f.after1000.malloc - f.after100.malloc) / 900);
    }
    if (figures[0].after100.live) {
        std::printf("browser alone: 1000 / 100 = %.3f, malloc %.3f (goal: 1.000 or less)\n",
                    static_cast<double>(figures[0].after1000.live) / static_cast<double>(figures[0].after100.live),
                    static_cast<double>(figures[0].after1000.malloc) / static_cast<double>(figures[0].after100.malloc));
    }
    if (figures[1].after100.live) {
        std::printf("with the ad: %zu click pairs kept in its statistics (one per cycle, by design)\n",
                    figures[1].clicksKept);
    }
    return 0;
}
