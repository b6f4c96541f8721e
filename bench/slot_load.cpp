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
//
// A process draws once whether it sends timing reports (5 in 100 do), and a
// reporting process does more per load, so the draw is never left to chance:
// the loads run in a process that sends none, then again in one of their own
// that sends them all (select one with --benchmark_filter). Both worlds stay
// to the end, so the second's figures include the first's heap; what tells is
// how much each grows from 100 to 1000 loads.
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
#include "platform/foundation/NSUserDefaults.h"
#include "tests/support/SlotHost.h"

namespace {

struct World {
    // The route's members come before the host, whose loopback server's
    // threads use them until it stops.
    ServerThreads server;
    LoopbackResponse ad = AdServer::standardAd(
        "<html><body style='margin:0'><a href='https://shop.test/'><div style='width:320px;height:50px;"
        "background:#2a6'>An ad</div></a></body></html>");
    SlotHost host;

    explicit World(bool reportsTimings) {
        // The stored probability is read when the process first records a
        // timing, which setting up the slot already did: a new process reads it.
        host.run([&] {
            NSUserDefaults::standardUserDefaults()->setObject(Value(reportsTimings ? 1 : 0),
                                                              "/vozodo/ads/csi_reporting_probability");
        });
        host.device.relaunch();
        host.sim.advance(1);
        host.setUpSlot();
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

// One simulated world of each kind for the whole run, left to the end of the process.
World& world() {
    static World* w = new World(false);
    return *w;
}
World& reportingWorld() {
    static World* w = new World(true);
    return *w;
}

struct HeapFigures {
    HeapReading after100, after1000;
    bool measured = false;
};
HeapFigures quietHeap, reportingHeap;

// The live heap once the script engines have collected their garbage, which
// they otherwise do only now and then.
HeapReading liveHeap(World& w) {
    w.host.run([&] {
        w.host.slot->adView()->stringByEvaluatingJavaScriptFromString("Duktape.gc()");
        GADSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView()->stringByEvaluatingJavaScriptFromString(
            "Duktape.gc()");
    });
    return readHeap();
}

void runLoads(benchmark::State& state, World& w, HeapFigures& heap, const char* cpuCounter) {
    double cpu = 0;
    std::int64_t loads = 0;
    for (auto _ : state) {
        cpu += libraryCPU(w.server, [&] { w.load(); });
        if (++loads == 100) heap.after100 = liveHeap(w);
    }
    heap.after1000 = liveHeap(w);
    heap.measured = loads == 1000;
    state.counters[cpuCounter] = cpu * 1000 / static_cast<double>(loads);
}

void BM_SlotBannerLoad(benchmark::State& state) { runLoads(state, world(), quietHeap, "cpu_ms_per_load"); }
BENCHMARK(BM_SlotBannerLoad)->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_SlotBannerLoadReportingTimings(benchmark::State& state) {
    runLoads(state, reportingWorld(), reportingHeap, "cpu_ms_per_reporting_load");
}
BENCHMARK(BM_SlotBannerLoadReportingTimings)->Iterations(1000)->Unit(benchmark::kMillisecond);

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

void printHeap(const char* process, const HeapFigures& heap) {
    if (!heap.measured) return;
    std::printf("%s\n", process);
    const HeapReading growth = heap.after1000 - heap.after100;
    std::printf("  live heap after 100 loads      %s\n", kilobytes(heap.after100).c_str());
    std::printf("  live heap after 1000 loads     %s (goal: no higher)\n", kilobytes(heap.after1000).c_str());
    std::printf("  growth per load from 100       %.0f bytes (malloc %.0f bytes)\n",
                static_cast<double>(growth.live) / 900, static_cast<double>(growth.malloc) / 900);
}

}  // namespace

int main(int argc, char** argv) {
    CounterReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    const auto load = reporter.counters.find("cpu_ms_per_load");
    const auto reporting = reporter.counters.find("cpu_ms_per_reporting_load");
    const auto get = reporter.counters.find("cpu_ms_per_get");
    std::printf("\n");
    const auto cpuLine = [&](const char* what, double ms) {
        std::printf("%s %.3f ms (goal under 5 ms)", what, ms);
        if (get != reporter.counters.end() && get->second > 0)
            std::printf("; %.1fx the CPU of the plain GET", ms / get->second);
        std::printf("\n");
    };
    if (load != reporter.counters.end()) cpuLine("library CPU per banner load        ", load->second);
    if (reporting != reporter.counters.end()) cpuLine("the same, timing reports on        ", reporting->second);
    if (get != reporter.counters.end())
        std::printf("plain curl GET of the response      %.3f ms\n", get->second);
    printHeap("with timing reports off:", quietHeap);
    printHeap("with timing reports on (every load's timings reported):", reportingHeap);
    return 0;
}
