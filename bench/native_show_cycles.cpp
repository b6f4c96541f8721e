// Load, show and release an app-install ad, over and over: the loader
// loads it from the loopback server, a native app-install view shows it
// (the impression ping), a person taps its headline (a click through the
// support page), then the view and the ad go; beside it the same cycles
// without the view. Printed at the end: the highest live heap over the
// first 50 and over the last 50 of 500 cycles of each, and how much more the
// cycles with views grew (goal: nothing).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "LiveHeap.h"
#include "RatioReporter.h"
#include "ads/display/GADAdView.h"
#include "ads/formats/GADNativeAppInstallAdView.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/loading/GADSlot.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/NativeHost.h"

namespace {

struct ShowWorld {
    adstest::NativeHost host;
    bool show;
    int impressions = 0;
    int cycles = 0;

    explicit ShowWorld(bool showAds) : show(showAds) {
        host.serveNative(host.appInstallAd());
        host.run([] {
            auto app = UIApplication::sharedApplication();
            app->simulateEnterBackground();
            app->simulateEnterForeground();
        });
        // Warm: the SDK-core page, its constants, the support page and the first ads.
        for (int i = 0; i < 3; ++i) cycle();
    }
    void cycle() {
        ++cycles;
        if (!host.loadAndSettle()) {
            std::fprintf(stderr, "a native load did not end\n");
            std::abort();
        }
        auto ad = host.publisher->last<GADNativeAppInstallAd>();
        if (!ad) {
            std::fprintf(stderr, "a native load did not end with an app-install ad\n");
            std::abort();
        }
        CGPoint onHeadline{};
        std::shared_ptr<GADNativeAppInstallAdView> view;
        if (show)
            host.run([&] {
                view = GADNativeAppInstallAdView::initWithFrame(CGRectMake(0, 100, 320, 200));
                auto headline = std::make_shared<UILabel>(CGRectMake(10, 10, 200, 30));
                view->addSubview(headline);
                view->setHeadlineView(headline);
                view->setNativeAppInstallAd(ad);
                host.controller->view()->addSubview(view);
                host.window->layoutIfNeeded();
                onHeadline = view->convertPointToView(CGPointMake(20, 20), nullptr);
                if (ad->hasRecordedImpression()) ++impressions;
            });
        if (view) host.run([&] { UITouchDriver(host.window).tap(onHeadline); });
        host.sim.runUntilIdle();
        host.run([&] {
            if (view) view->removeFromSuperview();
            view.reset();
            ad.reset();
            host.publisher->ads.clear();
            host.publisher->transcript.clear();
            host.publisher->onMainThread.clear();
        });
        host.sim.advance(1);
        host.server.loopback().clearLog();
        host.run([&] {
            host.loader->slot()->adView()->webView()->clearJournal();
            GADSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView()->webView()->clearJournal();
        });
    }
    HeapReading liveHeap() {
        host.run([&] {
            GADSDKCoreController::sharedInstance()
                ->activeSDKCoreWebView()
                ->adView()
                ->stringByEvaluatingJavaScriptFromString("Duktape.gc()");
        });
        return readHeap();
    }
};

// The live heap swings with the cycle (bounded caches and journals fill and
// empty), so each window's highest sample is compared, of each count.
struct Peaks {
    HeapReading first50, last50;
    int impressions = 0, cycles = 0;
};
Peaks loadOnly, loadAndShow;

void runCycles(benchmark::State& state, bool show, Peaks& peaks) {
    // One simulated world per kind of cycle, left to the end of the process.
    ShowWorld* world = new ShowWorld(show);
    const auto total = static_cast<int>(state.max_iterations);
    int cycles = 0;
    for (auto _ : state) {
        world->cycle();
        ++cycles;
        auto highest = [](HeapReading& peak, const HeapReading& now) {
            peak = {std::max(peak.live, now.live), std::max(peak.malloc, now.malloc)};
        };
        if (cycles <= 50) highest(peaks.first50, world->liveHeap());
        if (cycles > total - 50) highest(peaks.last50, world->liveHeap());
    }
    peaks.impressions = world->impressions;
    peaks.cycles = world->cycles;
}

// The same loads without a view: what the loading alone keeps.
void BM_LoadReleaseCycles(benchmark::State& state) { runCycles(state, false, loadOnly); }
BENCHMARK(BM_LoadReleaseCycles)->Iterations(500)->Unit(benchmark::kMillisecond);

void BM_LoadShowReleaseCycles(benchmark::State& state) { runCycles(state, true, loadAndShow); }
BENCHMARK(BM_LoadShowReleaseCycles)->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    auto print = [](const char* what, const Peaks& peaks) {
        if (peaks.cycles == 0) return;
        std::printf("%-22s highest live heap over cycles 1-50 %s, over 451-500 %s; impressions %d of %d\n",
                    what, kilobytes(peaks.first50).c_str(), kilobytes(peaks.last50).c_str(), peaks.impressions,
                    peaks.cycles);
    };
    std::printf("\n");
    print("load, release", loadOnly);
    print("load, show, release", loadAndShow);
    if (loadOnly.cycles > 0 && loadAndShow.cycles > 0) {
        std::printf("the views' own growth from the first 50 cycles to the last 50: %s (goal: none)\n",
                    kilobytes((loadAndShow.last50 - loadAndShow.first50) - (loadOnly.last50 - loadOnly.first50)).c_str());
    }
    return 0;
}
