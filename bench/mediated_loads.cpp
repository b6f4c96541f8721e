// Mediated banner loads beside standard ones, in one run: 1000 loads whose
// mediation response lists four networks (three answer no fill, the fourth
// delivers its view), then 1000 standard loads made as bench/slot_load.cpp
// makes them, both over loopback on a warm SDK-core page. The CPU is the
// library's (LibraryCPU.h). Printed at the end: CPU per load of each and
// their ratio (goal: at most 2x), the live heap after 100 and after 1000
// mediated loads (goal: no higher after 1000), and the most adapters alive
// after a load ended (goal: 1, the received one; a connector owns its adapter,
// so no other connector outlives its load either). The drivers' own records
// (the owner's transcript, the adapters' transcript and list of made
// adapters, the host's record of the URL loads it saw start, the server's
// request log, the web views' journals) are cleared
// after each load and the script engines' garbage collected before a reading.
// The fetcher lets the URL cache keep each mediation response, under its own
// ad URL, so the cache fills towards its capacity over these loads; its
// counted size is printed beside the heap.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include "LibraryCPU.h"
#include "LiveHeap.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ads/display/GADAdView.h"
#include "ads/loading/GADSDKCoreController.h"
#include "platform/foundation/NSURLCache.h"
#include "tests/ads/mediation/MediationHost.h"
#include "tests/support/SlotHost.h"

namespace {

constexpr int kLoads = 1000;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void clearPageJournal(SlotHost& host) {
    host.run([&] {
        if (host.slot->adView()) host.slot->adView()->webView()->clearJournal();
        GADSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView()->webView()->clearJournal();
    });
}

std::size_t urlCacheUsage(SlotHost& host) {
    std::size_t usage = 0;
    host.run([&] { usage = NSURLCache::sharedURLCache()->currentMemoryUsage(); });
    return usage;
}

HeapReading liveHeap(SlotHost& host) {
    host.run([] {
        GADSDKCoreController::sharedInstance()->activeSDKCoreWebView()->adView()->stringByEvaluatingJavaScriptFromString(
            "Duktape.gc()");
    });
    return readHeap();
}

struct Mediated {
    // Before the host, whose loopback server's threads note themselves here until it stops.
    ServerThreads server;
    MediationHost host;
    std::size_t mostAlive = 0;

    Mediated() {
        for (const char* name : {"NoFillA", "NoFillB", "NoFillC"}) host.adapter(name, RecordingAdapterScript::Answer::Error);
        host.adapter("Deliver", RecordingAdapterScript::Answer::View);
        std::string entries;
        int id = 1;
        for (const char* name : {"NoFillA", "NoFillB", "NoFillC", "Deliver"}) {
            entries += std::string(entries.empty() ? "" : ",") + R"({"id":")" + std::to_string(id++) +
                       R"(","adapters":[")" + name + R"("]})";
        }
        const LoopbackResponse response =
            AdServer::mediationAd(R"({"ad_type":"banner","settings":{},"ad_networks":[)" + entries + "]}");
        host.server.loopback().route(host.server.adPath(host.adUnit()), [this, response](const LoopbackRequest&) {
            server.note();
            return response;
        });
        for (int i = 0; i < 3; ++i) load();
    }
    void load() {
        if (!host.loadAndSettle() || host.owner->finished == 0 || host.state() != 6) fail("a mediated load did not end with an ad");
        host.sim.advance(1);
        std::size_t alive = 0;
        for (auto& [name, script] : host.scripts) {
            for (const auto& made : script->made) alive += made.expired() ? 0 : 1;
            script->made.clear();
        }
        mostAlive = std::max(mostAlive, alive);
        host.owner->transcript.clear();
        host.owner->states.clear();
        host.owner->finished = 0;
        host.adapterTranscript->clear();
        host.startedTargets->clear();
        host.server.loopback().clearLog();
        clearPageJournal(host);
    }
};

struct Standard {
    // Before the host, whose loopback server's threads note themselves here until it stops.
    ServerThreads server;
    SlotHost host;

    Standard() {
        const LoopbackResponse ad = AdServer::standardAd(
            "<html><body style='margin:0'><a href='https://shop.test/'><div style='width:320px;height:50px;"
            "background:#2a6'>An ad</div></a></body></html>");
        host.server.loopback().route(host.server.adPath(host.adUnit()), [this, ad](const LoopbackRequest&) {
            server.note();
            return ad;
        });
        for (int i = 0; i < 3; ++i) load();
    }
    void load() {
        if (!host.loadAndSettle() || host.state() != 6) fail("a standard load did not end with an ad");
        host.sim.advance(1);
        host.owner->transcript.clear();
        host.owner->states.clear();
        host.server.loopback().clearLog();
        clearPageJournal(host);
    }
};

double mediatedCPU = 0, standardCPU = 0;
HeapReading liveAfter100, liveAfter1000;
std::size_t cacheAfter100 = 0, cacheAfter1000 = 0;
std::size_t mostAdaptersAlive = 0;

void BM_MediatedBannerLoad(benchmark::State& state) {
    // One world at a time: each its own simulator, gone before the next.
    auto w = std::make_unique<Mediated>();
    double cpu = 0;
    int loads = 0;
    for (auto _ : state) {
        cpu += libraryCPU(w->server, [&] { w->load(); });
        if (++loads == 100) {
            liveAfter100 = liveHeap(w->host);
            cacheAfter100 = urlCacheUsage(w->host);
        }
    }
    liveAfter1000 = liveHeap(w->host);
    cacheAfter1000 = urlCacheUsage(w->host);
    mostAdaptersAlive = w->mostAlive;
    mediatedCPU = cpu / loads;
    state.counters["cpu_ms_per_load"] = mediatedCPU * 1000;
}
BENCHMARK(BM_MediatedBannerLoad)->Iterations(kLoads)->Unit(benchmark::kMillisecond);

void BM_StandardBannerLoad(benchmark::State& state) {
    auto w = std::make_unique<Standard>();
    double cpu = 0;
    int loads = 0;
    for (auto _ : state) {
        cpu += libraryCPU(w->server, [&] { w->load(); });
        ++loads;
    }
    standardCPU = cpu / loads;
    state.counters["cpu_ms_per_load"] = standardCPU * 1000;
}
BENCHMARK(BM_StandardBannerLoad)->Iterations(kLoads)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!runBenchmarks(argc, argv)) return 1;
    if (mediatedCPU > 0 && standardCPU > 0) {
        std::printf("\nlibrary CPU per load: mediated (three no-fills, then a view) %.3f ms, standard %.3f ms: %.2fx (goal at most 2x)\n",
                    mediatedCPU * 1000, standardCPU * 1000, mediatedCPU / standardCPU);
    }
    if (liveAfter1000.live > 0) {
        std::printf("live heap after 100 mediated loads   %s\n", kilobytes(liveAfter100).c_str());
        std::printf("live heap after 1000 mediated loads  %s (goal: no higher)\n",
                    kilobytes(liveAfter1000).c_str());
        std::printf("of which the URL cache counts %.1f KB and %.1f KB (capacity %.1f KB)\n",
                    static_cast<double>(cacheAfter100) / 1024, static_cast<double>(cacheAfter1000) / 1024,
                    static_cast<double>(NSURLCache().memoryCapacity()) / 1024);
        std::printf("most adapters alive after a load: %zu (goal: 1, the received one)\n", mostAdaptersAlive);
    }
    return 0;
}
