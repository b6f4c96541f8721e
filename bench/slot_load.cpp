// One banner load after another through a slot, over loopback on a warm
// SDK-core page (the page asked once, then ad URL, fetch, render and the
// owner's notice for every load), beside a plain libcurl GET of the same ad
// response in the same run. The CPU time is the process's less the CPU of the
// server threads that answered (the loader's worker and the page's script
// engine count on the library's side). Printed at the end: CPU per load (goal
// under 5 ms) and its ratio to the GET, and the live heap after 100 and after
// 1000 loads (goal: no higher after 1000), the drivers' own logs (the
// owner's transcript, the server's request log, the web views' journals)
// cleared after each load and the script engines' garbage collected.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include "LibraryCPU.h"
#include "LiveHeap.h"
#include "RatioReporter.h"

#include <cstdio>
#include <map>
#include <string>

#include "ads/display/GADAdView.h"
#include "ads/loading/GADSDKCoreController.h"
#include "tests/support/SlotHost.h"

namespace {

struct World {
    SlotHost host;
    ServerThreads server;
    LoopbackResponse ad = AdServer::standardAd(
        "<html><body style='margin:0'><a href='https://shop.test/'><div style='width:320px;height:50px;"
        "background:#2a6'>An ad</div></a></body></html>");

    World() {
        host.server.loopback().route(host.server.adPath(host.adUnit()), [this](const LoopbackRequest&) {
            server.note();
            return ad;
        });
        // Warm: the page, its constants and the first ad.
        for (int i = 0; i < 3; ++i) load();
    }
    void load() {
        if (!host.loadAndSettle() || host.state() != 6) {
            std::fprintf(stderr, "a load did not end with an ad\n");
            std::abort();
        }
        // A second between loads, as a banner's loads are spaced out in use
        // (the shortest refresh is 30 s): the scheduler lets go of a cancelled
        // timer only when it would have fired.
        host.sim.advance(1);
        // The drivers' own records are not the library's memory.
        host.owner->transcript.clear();
        host.owner->states.clear();
        host.server.loopback().clearLog();
        host.run([&] {
            host.slot->adView()->webView()->clearJournal();
            GADSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView()->webView()->clearJournal();
        });
    }
};

World& world() {
    // One simulated world for the whole run, left to the end of the process.
    static World* w = new World();
    return *w;
}

std::int64_t liveAfter100 = 0, liveAfter1000 = 0;

// The live heap once the script engines have collected their garbage, which
// they otherwise do only now and then.
std::int64_t liveHeap(World& w) {
    w.host.run([&] {
        w.host.slot->adView()->stringByEvaluatingJavaScriptFromString("Duktape.gc()");
        GADSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView()->stringByEvaluatingJavaScriptFromString(
            "Duktape.gc()");
    });
    return gLiveBytes.load();
}

void BM_SlotBannerLoad(benchmark::State& state) {
    World& w = world();
    double cpu = 0;
    std::int64_t loads = 0;
    for (auto _ : state) {
        cpu += libraryCPU(w.server, [&] { w.load(); });
        if (++loads == 100) liveAfter100 = liveHeap(w);
    }
    liveAfter1000 = liveHeap(w);
    state.counters["cpu_ms_per_load"] = cpu * 1000 / static_cast<double>(loads);
}
BENCHMARK(BM_SlotBannerLoad)->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_PlainCurlGet(benchmark::State& state) {
    World& w = world();
    const std::string url =
        "http://127.0.0.1:" + std::to_string(w.host.server.loopback().port()) + w.host.server.adPath(w.host.adUnit());
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    std::string body;
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t n, void* out) {
        static_cast<std::string*>(out)->append(data, size * n);
        return size * n;
    });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    double cpu = 0;
    std::int64_t gets = 0;
    for (auto _ : state) {
        body.clear();
        cpu += libraryCPU(w.server, [&] { curl_easy_perform(easy); });
        ++gets;
    }
    curl_easy_cleanup(easy);
    state.counters["cpu_ms_per_get"] = cpu * 1000 / static_cast<double>(gets);
}
BENCHMARK(BM_PlainCurlGet)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    CounterReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    const auto load = reporter.counters.find("cpu_ms_per_load");
    const auto get = reporter.counters.find("cpu_ms_per_get");
    std::printf("\n");
    if (load != reporter.counters.end()) {
        std::printf("library CPU per banner load      %.3f ms (goal under 5 ms)\n", load->second);
        if (get != reporter.counters.end() && get->second > 0)
            std::printf("plain curl GET of the response   %.3f ms; the load takes %.1fx its CPU\n", get->second,
                        load->second / get->second);
        std::printf("live heap after 100 loads        %.1f KB\n", static_cast<double>(liveAfter100) / 1024);
        std::printf("live heap after 1000 loads       %.1f KB (goal: no higher)\n",
                    static_cast<double>(liveAfter1000) / 1024);
    }
    return 0;
}
