// URL loading against a loopback server, one run each:
//  - pings: 1000 through GADPinger beside a plain curl easy-perform loop on
//    one handle (the reference); CPU time per request and their ratio (goal
//    at most 2), and resident memory after 1000 and after 10000 pings (goal:
//    equal, nothing grows per ping);
//  - click trackers: 1000 through the collection; afterwards the collection,
//    the background tasks and the cached files are back to zero, and resident
//    memory is flat between the first round and the third;
//  - a 200 MB body through a connection whose delegate drops the bytes:
//    the peak resident memory above the start stays near the loader's cap on
//    bytes in flight (1 MiB);
//  - a 400 MiB answer of undeclared length (chunked, the worst case: only the
//    bytes so far tell) on each road that used to gather it whole: a ping
//    (GADPinger), a page's <script src>, dataWithContentsOfURL and a
//    block-based load. The peak resident memory above the start, beside the
//    road's cap (goal: within a few MB of it).
// CPU time is the whole process's (the server's threads count on both sides).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ads/loading/GADClickTrackerCollection.h"
#include "ads/measurement/GADPinger.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/LoopbackServer.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"
#include "platform/webkit/UIWebView.h"

namespace {

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

// "VmRSS" (now) or "VmHWM" (peak) of this process, in MB; freed heap is
// handed back first, so what is left is what is still held.
double memoryMB(const char* field) {
    malloc_trim(0);
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size() + 1)) / 1024.0;
    }
    return 0;
}

void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

void Pings(benchmark::State& state) {
    for (auto _ : state) {
        Simulator sim;
        Device& device = sim.addDevice();
        LoopbackServer server(sim);
        LoopbackResponse noContent;
        noContent.status = 204;
        server.route("/ping", noContent);

        int done = 0;
        // In rounds of 100, as pings come: the memory that stays is what
        // pings leave behind, not what 10000 in flight at once would take.
        auto ping = [&](int count) {
            for (int round = 0; round < count / 100; ++round) {
                int target = done + 100;
                device.run([&] {
                    auto pinger = GADPinger::sharedInstance();
                    auto main = dispatch_get_main_queue();
                    for (int i = 0; i < 100; ++i) {
                        pinger->pingURLString(server.url("/ping"), main, [&](bool) { ++done; });
                    }
                });
                sim.runUntil([&] { return done >= target; }, 600);
                server.clearLog();  // the server's log is the driver's, not the pings'
            }
        };
        ping(100);  // warm: connection, queues, caches
        double start = cpuSeconds(), wallStart = wallSeconds();
        ping(1000);
        double pingCPU = (cpuSeconds() - start) / 1000;
        double pingWall = wallSeconds() - wallStart;
        double after1000 = memoryMB("VmRSS");
        ping(9000);
        double after10000 = memoryMB("VmRSS");

        // The reference: one curl handle, one request after another.
        CURL* easy = curl_easy_init();
        std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/ping";
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        for (int i = 0; i < 100; ++i) curl_easy_perform(easy);
        start = cpuSeconds();
        for (int i = 0; i < 1000; ++i) curl_easy_perform(easy);
        double curlCPU = (cpuSeconds() - start) / 1000;
        curl_easy_cleanup(easy);

        state.counters["ping_cpu_us"] = pingCPU * 1e6;
        state.counters["curl_cpu_us"] = curlCPU * 1e6;
        state.counters["ratio"] = pingCPU / curlCPU;
        state.counters["wall_ms_per_1000"] = pingWall * 1e3;
        state.counters["rss_MB_after_1000"] = after1000;
        state.counters["rss_MB_after_10000"] = after10000;
    }
}
BENCHMARK(Pings)->Iterations(1)->Unit(benchmark::kMillisecond);

void ClickTrackers(benchmark::State& state) {
    for (auto _ : state) {
        Simulator sim;
        Device& device = sim.addDevice();
        LoopbackServer server(sim);
        server.route("/click", LoopbackResponse::redirect("/landing"));
        LoopbackResponse landing;
        landing.body = "ok";
        server.route("/landing", landing);

        std::shared_ptr<GADClickTrackerCollection> collection;
        device.run([&] { collection = GADClickTrackerCollection::sharedInstance(); });
        double start = cpuSeconds(), wallStart = wallSeconds();
        // 1000 trackers in batches of 100, as clicks and impressions come.
        auto round = [&] {
            for (int batch = 0; batch < 10; ++batch) {
                device.run([&] {
                    for (int i = 0; i < 100; ++i) {
                        collection->trackURL(NSURL::URLWithString(server.url("/click?n=" + std::to_string(i))));
                    }
                });
                sim.runUntil([&] { return collection->trackers().empty(); }, 600);
                server.clearLog();
            }
        };
        round();
        double firstRound = memoryMB("VmRSS");
        double cpu = cpuSeconds() - start;
        double wall = wallSeconds() - wallStart;
        round();
        round();
        double secondRound = memoryMB("VmRSS");
        std::size_t files = 0;
        for (auto& e : std::filesystem::recursive_directory_iterator(device.cachesDirectory())) files += e.is_regular_file();
        std::size_t tasks = 0;
        device.run([&] { tasks = UIApplication::sharedApplication()->backgroundTasks().size(); });

        state.counters["cpu_ms_per_1000"] = cpu * 1e3;
        state.counters["wall_ms_per_1000"] = wall * 1e3;
        state.counters["trackers_left"] = static_cast<double>(collection->trackers().size());
        state.counters["tasks_left"] = static_cast<double>(tasks);
        state.counters["files_left"] = static_cast<double>(files);
        state.counters["rss_MB_round1"] = firstRound;
        state.counters["rss_MB_round3"] = secondRound;
        device.run([&] { collection.reset(); });
    }
}
BENCHMARK(ClickTrackers)->Iterations(1)->Unit(benchmark::kMillisecond);

class Drop : public NSURLConnectionDataDelegate {
public:
    std::uint64_t bytes = 0;
    bool ended = false;
    bool connectionDidReceiveData(const std::shared_ptr<NSURLConnection>&, const Data& d) override {
        bytes += d.size();
        return true;
    }
    bool connectionDidFinishLoading(const std::shared_ptr<NSURLConnection>&) override { return ended = true; }
    bool connectionDidFailWithError(const std::shared_ptr<NSURLConnection>&, const NSError&) override {
        return ended = true;
    }
};

void HugeBody(benchmark::State& state) {
    for (auto _ : state) {
        Simulator sim;
        Device& device = sim.addDevice();
        LoopbackServer server(sim);
        LoopbackResponse huge;
        huge.generatedLength = 200ull * 1024 * 1024;
        server.route("/huge", huge);
        auto drop = std::make_shared<Drop>();
        resetPeakMemory();
        double before = memoryMB("VmRSS");
        device.run([&] {
            NSURLConnection::connectionWithRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/huge"))),
                                                   drop);
        });
        sim.runUntil([&] { return drop->ended; }, 600);
        state.counters["MB_received"] = static_cast<double>(drop->bytes) / (1024 * 1024);
        state.counters["peak_MB_above_start"] = memoryMB("VmHWM") - before;
        state.SetBytesProcessed(static_cast<std::int64_t>(drop->bytes));
    }
}
BENCHMARK(HugeBody)->Iterations(1)->Unit(benchmark::kMillisecond);

enum Road { kPing, kScriptSrc, kSynchronous, kBlockBased };

void HugeAnswerOnEachRoad(benchmark::State& state) {
    const auto road = static_cast<Road>(state.range(0));
    for (auto _ : state) {
        Simulator sim;
        Device& device = sim.addDevice();
        LoopbackServer server(sim);
        LoopbackResponse huge;
        huge.generatedLength = 400ull << 20;
        huge.chunked = true;
        server.route("/huge", huge);
        auto url = NSURL::URLWithString(server.url("/huge"));
        std::shared_ptr<UIWebView> web;
        if (road == kScriptSrc) device.run([&] { web = UIWebView::create(CGRectMake(0, 0, 320, 50)); });
        double cap = 0;
        bool done = false;
        resetPeakMemory();
        double before = memoryMB("VmRSS");
        double start = wallSeconds();
        device.run([&] {
            switch (road) {
                case kPing:
                    GADPinger::sharedInstance()->pingURLString(server.url("/huge"), dispatch_get_main_queue(),
                                                               [&](bool) { done = true; });
                    break;
                case kScriptSrc:
                    cap = UIWebView::kMaxBodyBytes;
                    web->loadHTMLStringBaseURL("<script src='/huge'></script>", NSURL::URLWithString(server.url("/")));
                    break;
                case kSynchronous:
                    cap = NSURLConnection::kMaxCollectedBodyLength;
                    dataWithContentsOfURL(url);
                    done = true;
                    break;
                case kBlockBased:
                    cap = NSURLConnection::kMaxCollectedBodyLength;
                    NSURLConnection::sendAsynchronousRequest(
                        NSURLRequest::requestWithURL(url), NSOperationQueue::mainQueue(),
                        [&](std::shared_ptr<NSURLResponse>, std::optional<Data>, std::optional<NSError>) { done = true; });
                    break;
            }
        });
        if (road == kScriptSrc) {
            sim.runUntil([&] { return !web->isLoading(); }, 600);
        } else {
            sim.runUntil([&] { return done; }, 600);
        }
        state.counters["seconds"] = wallSeconds() - start;
        state.counters["cap_MB"] = cap / (1 << 20);
        state.counters["peak_MB_above_start"] = memoryMB("VmHWM") - before;
        device.run([&] { web.reset(); });
    }
}
BENCHMARK(HugeAnswerOnEachRoad)
    ->ArgName("road")
    ->Arg(kPing)
    ->Arg(kScriptSrc)
    ->Arg(kSynchronous)
    ->Arg(kBlockBased)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
