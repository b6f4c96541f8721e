// An app-install ad loaded through an ad loader (its slot's fetch, the
// support page loaded into a second slot, preprocessing in the page, the
// icon, an image and the badge's icon) beside a banner load from the same
// loopback server in the same run. The CPU time is the process's less the
// CPU of the server threads that answered. Printed at the end: CPU per
// native load and its ratio to the banner load (goal: at most 3x), and the
// live heap after 50 and after 500 native loads with each ad released
// (goal: no higher after 500).
#include <benchmark/benchmark.h>

#include "LibraryCPU.h"
#include "LiveHeap.h"
#include "RatioReporter.h"

#include <cstdio>
#include <map>
#include <string>

#include "ads/display/GADAdView.h"
#include "ads/formats/GADAdLoaderOptions.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/loading/GADSlot.h"
#include "tests/support/BannerHost.h"
#include "tests/support/NativeHost.h"

namespace {

struct NativeWorld {
    adstest::NativeHost host{{"2"}, Array{}};
    ServerThreads server;
    std::shared_ptr<GADBannerView> banner;
    std::shared_ptr<adstest::RecordingBannerDelegate> bannerDelegate;

    NativeWorld() {
        auto answer = [this](LoopbackResponse response) {
            return [this, response](const LoopbackRequest&) {
                server.note();
                return response;
            };
        };
        auto& loopback = host.server.loopback();
        auto ad = host.appInstallAd();
        ad["images"] = nlohmann::json::array({{{"url", host.imageURL}}});
        loopback.route(host.server.adPath(host.adUnit()), answer(AdServer::nativeAd(ad.dump())));
        loopback.route(host.server.adPath("banner"),
                       answer(AdServer::standardAd("<html><body style='margin:0'><a href='https://shop.test/'><div "
                                                   "style='width:320px;height:50px;background:#2a6'>An ad</div></a>"
                                                   "</body></html>")));
        for (const char* path : {"/native/icon.png", "/native/image.png", "/native/badge.png"}) {
            LoopbackResponse png;
            png.headers = {{"Content-Type", "image/png"}};
            png.body = AdServer::drawPNG(8, 8, 0, 0, 1);
            loopback.route(path, answer(png));
        }
        host.run([&] {
            banner = GADBannerView::initWithAdSizeOrigin(kGADAdSizeBanner, CGPointMake(0, 518));
            host.controller->view()->addSubview(banner);
            bannerDelegate = std::make_shared<adstest::RecordingBannerDelegate>();
            banner->setDelegate(bannerDelegate);
            banner->setAdUnitID("banner");
            banner->setRootViewController(host.controller);
        });
        // Warm: the SDK-core page, its constants, the support page and the first ads.
        for (int i = 0; i < 3; ++i) {
            loadNative();
            loadBanner();
        }
    }
    void loadNative() {
        const std::size_t before = host.publisher->ads.size();
        host.run([&] { host.loader->loadRequest(nullptr); });
        if (!host.sim.runUntil([&] { return host.publisher->ads.size() > before; }, 90)) {
            std::fprintf(stderr, "a native load did not end with an ad\n");
            std::abort();
        }
        host.sim.runUntilIdle();
        host.sim.advance(1);
        host.run([&] {
            host.publisher->ads.clear();
            host.publisher->transcript.clear();
            host.publisher->onMainThread.clear();
        });
        host.server.loopback().clearLog();
        clearJournals();
    }
    void loadBanner() {
        const std::size_t before = bannerDelegate->endings();
        host.run([&] { banner->loadRequest(nullptr); });
        if (!host.sim.runUntil([&] { return bannerDelegate->endings() > before; }, 90) ||
            bannerDelegate->transcript.back() != "received") {
            std::fprintf(stderr, "a banner load did not end with an ad\n");
            std::abort();
        }
        host.sim.runUntilIdle();
        host.sim.advance(1);
        bannerDelegate->transcript.clear();
        bannerDelegate->onMainThread.clear();
        host.server.loopback().clearLog();
        clearJournals();
    }
    void clearJournals() {
        host.run([&] {
            banner->adView()->webView()->clearJournal();
            host.loader->slot()->adView()->webView()->clearJournal();
            GADSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView()->webView()->clearJournal();
        });
    }
};

NativeWorld& nativeWorld() {
    // One simulated world for the whole run, left to the end of the process.
    static NativeWorld* w = new NativeWorld();
    return *w;
}

HeapReading liveAfter50, liveAfter500;

HeapReading nativeLiveHeap(NativeWorld& w) {
    w.host.run([&] {
        GADSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView()->stringByEvaluatingJavaScriptFromString(
            "Duktape.gc()");
    });
    return readHeap();
}

void BM_NativeAppInstallLoad(benchmark::State& state) {
    NativeWorld& w = nativeWorld();
    double cpu = 0;
    std::int64_t loads = 0;
    for (auto _ : state) {
        cpu += libraryCPU(w.server, [&] { w.loadNative(); });
        if (++loads == 50) liveAfter50 = nativeLiveHeap(w);
    }
    liveAfter500 = nativeLiveHeap(w);
    state.counters["cpu_ms_per_native_load"] = cpu * 1000 / static_cast<double>(loads);
}
BENCHMARK(BM_NativeAppInstallLoad)->Iterations(500)->Unit(benchmark::kMillisecond);

void BM_BannerLoad(benchmark::State& state) {
    NativeWorld& w = nativeWorld();
    double cpu = 0;
    std::int64_t loads = 0;
    for (auto _ : state) {
        cpu += libraryCPU(w.server, [&] { w.loadBanner(); });
        ++loads;
    }
    state.counters["cpu_ms_per_banner_load"] = cpu * 1000 / static_cast<double>(loads);
}
BENCHMARK(BM_BannerLoad)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    CounterReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    const auto native = reporter.counters.find("cpu_ms_per_native_load");
    const auto banner = reporter.counters.find("cpu_ms_per_banner_load");
    std::printf("\n");
    if (native != reporter.counters.end()) {
        std::printf("library CPU per app-install load  %.3f ms%s\n", native->second,
                    reporter.spread("cpu_ms_per_native_load").c_str());
        if (banner != reporter.counters.end() && banner->second > 0)
            std::printf("library CPU per banner load       %.3f ms%s; the native load takes %.1fx its CPU (goal: at most 3x)\n",
                        banner->second, reporter.spread("cpu_ms_per_banner_load").c_str(), native->second / banner->second);
        std::printf("live heap after 50 native loads   %s\n", kilobytes(liveAfter50).c_str());
        std::printf("live heap after 500 native loads  %s (goal: no higher)\n",
                    kilobytes(liveAfter500).c_str());
    }
    return 0;
}
