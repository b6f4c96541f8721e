// A page at its memory cap, called as an ad's page is: once a virtual second
// the host evaluates a call in the page through the web view, and each call
// keeps what it makes, 400 small objects (what a collection walks one by
// one) or one 256 KB string. The page heap has the real cap
// (ScriptHeap::kMemoryCap). Printed for each kind: the main thread's CPU time
// per call over the last 100 calls before the cap and over the first 100
// calls from it (mean and worst), their ratio (goal: within a few times), the
// collections each call at the cap ran and how the page ended.
//
// Then the figure behind ScriptHeap::kStepsPerCollectedBlock: a collection's
// CPU time per block the heap holds, against the CPU time a native step
// stands for (a unit of work's, measured as a spent turn's over its units,
// over the 64 Ki native steps of a unit).
//
//   bench_script_heap_cap [--window=N]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/Simulator.h"
#include "platform/webkit/ScriptHeap.h"
#include "platform/webkit/UIWebView.h"

namespace {

double threadCPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Call {
    double cpu = 0;
    ScriptHeap::Outcome outcome = ScriptHeap::Outcome::Completed;
    bool stopped = false;  // the page had been stopped: no turn ran
    std::uint64_t collections = 0;
};

struct Span {
    double mean = 0;
    double worst = 0;
    static Span of(const std::vector<Call>& calls, std::size_t from, std::size_t to) {
        Span s;
        if (to <= from) return s;
        for (std::size_t i = from; i < to; ++i) {
            s.mean += calls[i].cpu;
            s.worst = std::max(s.worst, calls[i].cpu);
        }
        s.mean /= static_cast<double>(to - from);
        return s;
    }
};

// Calls the page once a virtual second until `window` calls past the first
// that did not complete (or a bound, should the cap never come).
std::vector<Call> callUntilPastTheCap(const char* keep, std::size_t window) {
    constexpr std::size_t kBound = 5000;
    Simulator sim;
    Device& device = sim.addDevice();
    std::vector<Call> calls;
    device.run([&] {
        auto web = UIWebView::create(CGRectMake(0, 0, 320, 50));
        web->loadHTMLStringBaseURL(std::string("<script>var keep = null, n = 0, big = 'x';"
                                               "while (big.length < (256 << 10)) big += big;"
                                               "function ZIZE_ReceiveMessage(name, info) { ") +
                                       keep + " }</script>",
                                   nullptr);
        sim.runUntilIdle();
        std::size_t firstFailed = kBound;
        while (calls.size() < std::min(kBound, firstFailed + window)) {
            Call call;
            const std::uint64_t collections = web->pageHeap()->collections();
            const double before = threadCPUSeconds();
            web->stringByEvaluatingJavaScriptFromString("ZIZE_ReceiveMessage('onSample', {n: " +
                                                        std::to_string(calls.size()) + "});");
            call.cpu = threadCPUSeconds() - before;
            const WebJournalEntry& e = web->journal().back();
            call.outcome = e.outcome;
            call.stopped = e.what == "evaluate" && e.text == "page stopped";
            call.collections = web->pageHeap()->collections() - collections;
            if (call.outcome != ScriptHeap::Outcome::Completed && firstFailed == kBound) firstFailed = calls.size();
            calls.push_back(call);
            sim.advance(1.0);
        }
    });
    return calls;
}

void report(const char* name, const std::vector<Call>& calls, std::size_t window) {
    std::size_t first = 0;
    while (first < calls.size() && calls[first].outcome == ScriptHeap::Outcome::Completed) ++first;
    if (first == calls.size()) {
        std::printf("%-14s never reached the cap in %zu calls\n", name, calls.size());
        return;
    }
    const Span before = Span::of(calls, first > window ? first - window : 0, first);
    const Span all = Span::of(calls, 0, first);
    const Span at = Span::of(calls, first, calls.size());
    std::size_t failed = 0, stopped = 0, stoppedAt = 0;
    std::uint64_t mostCollections = 0, collections = 0;
    for (std::size_t i = first; i < calls.size(); ++i) {
        if (calls[i].stopped) {
            if (!stopped++) stoppedAt = i - first;
            continue;
        }
        ++failed;
        collections += calls[i].collections;
        mostCollections = std::max(mostCollections, calls[i].collections);
    }
    std::printf("%-14s cap reached at call %zu\n", name, first);
    std::printf("  before the cap  %7.3f ms a call (worst %.2f ms), last %zu calls; worst of all %.2f ms\n",
                before.mean * 1e3, before.worst * 1e3, first - (first > window ? first - window : 0), all.worst * 1e3);
    std::printf("  at the cap      %7.3f ms a call (worst %.2f ms), first %zu calls\n", at.mean * 1e3, at.worst * 1e3,
                calls.size() - first);
    std::printf("  ratio           %7.2fx mean, %.2fx worst (%.2fx the worst of all)\n", at.mean / before.mean,
                at.worst / before.worst, at.worst / all.worst);
    std::printf("  calls that ran at the cap: %zu, %.1f collections each (at most %llu)", failed,
                failed ? static_cast<double>(collections) / static_cast<double>(failed) : 0.0,
                static_cast<unsigned long long>(mostCollections));
    if (stopped)
        std::printf("; the page was stopped at its call %zu from the cap\n", stoppedAt + 1);
    else
        std::printf("; the page was never stopped\n");
}

// A collection's cost per block against a native step's, in one heap of small objects.
void calibrate() {
    ScriptHeap heap;
    heap.evaluate("var keep = []; for (var i = 0; i < 200000; i++) keep.push({ n: i, s: 'x' + i });");
    const std::size_t blocks = heap.blocksInUse();
    constexpr int kCollections = 20;
    double before = threadCPUSeconds();
    for (int i = 0; i < kCollections; ++i) heap.evaluate("Duktape.gc()");
    const double perBlock = (threadCPUSeconds() - before) / kCollections / static_cast<double>(blocks);
    // A native step is budgeted as a 64 Ki-th of a unit of work, as is a
    // 256 Ki-th's bytecode instruction: a spent turn's time over its units.
    ScriptHeap small;
    before = threadCPUSeconds();
    small.evaluate("for (;;) {}");
    const double perStep = (threadCPUSeconds() - before) / small.lastTurnWork() /
                           static_cast<double>(ScriptHeap::kStepsPerCheck * ScriptHeap::kChecksPerUnit);
    std::printf("\na collection of %zu blocks: %.1f ns a block; a native step %.1f ns: %.2f steps a block "
                "(charged %llu)\n",
                blocks, perBlock * 1e9, perStep * 1e9, perBlock / perStep,
                static_cast<unsigned long long>(ScriptHeap::kStepsPerCollectedBlock));
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t window = 100;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--window=", 9) == 0) window = std::strtoul(argv[i] + 9, nullptr, 10);
    struct Kind {
        const char* name;
        const char* keep;
    } kinds[] = {
        {"small objects", "for (var i = 0; i < 400; i++) keep = { n: ++n, next: keep };"},
        {"large strings", "keep = { s: big + (++n), next: keep };"},
    };
    for (auto& kind : kinds) report(kind.name, callUntilPastTheCap(kind.keep, window), window);
    calibrate();
    return 0;
}
