// Evaluations through the web view (a turn: budget, protected call, the
// body's size read, the journal) beside a plain engine evaluation loop of the
// same command in one run; the ratio (plain time over ours, so 1 means as
// fast) is printed, with the page heap's bytes in use after 100,000
// evaluations beside those after the first 1,000 (flat memory).
//
// Hostile pages: the real time each takes from the main queue over its first
// second of virtual time (its load included), the worst printed beside the
// bound it meets: a page may do kPageWorkBurst + kPageWorkPerSecond units of
// work in its first second, a unit's real time measured here as a spent
// turn's over its budget; a self-reloading page at most one load a
// millisecond.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <cstring>
#include <vector>
#include <map>
#include <string>

#include <duktape.h>

#include "platform/foundation/NSURLProtocol.h"
#include "platform/sim/Simulator.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/SelfReloadingPage.h"

namespace {

const char* kPage = "<script>var received = 0; function ZIZE_ReceiveMessage(name, info) { received++; }</script>";
const char* kCommand = "ZIZE_ReceiveMessage('onSizeChanged', {\"width\":320,\"height\":50,\"version\":\"7.0\"});";

void BM_PlainEval(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_peval_string_noresult(ctx, "var received = 0; function ZIZE_ReceiveMessage(name, info) { received++; }");
    for (auto _ : state) {
        duk_peval_string(ctx, kCommand);
        benchmark::DoNotOptimize(duk_get_top(ctx));
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
}
BENCHMARK(BM_PlainEval);

void BM_WebViewEval(benchmark::State& state) {
    Simulator sim;
    Device& device = sim.addDevice();
    std::shared_ptr<UIWebView> web;
    device.run([&] {
        web = UIWebView::create(CGRectMake(0, 0, 320, 50));
        web->loadHTMLStringBaseURL(kPage, nullptr);
    });
    sim.runUntilIdle();
    device.run([&] {
        for (auto _ : state) benchmark::DoNotOptimize(web->stringByEvaluatingJavaScriptFromString(kCommand));
    });
}
BENCHMARK(BM_WebViewEval);

void BM_WebViewMemory(benchmark::State& state) {
    for (auto _ : state) {
        Simulator sim;
        Device& device = sim.addDevice();
        device.run([&] {
            auto web = UIWebView::create(CGRectMake(0, 0, 320, 50));
            web->loadHTMLStringBaseURL(kPage, nullptr);
            sim.runUntilIdle();
            for (int i = 0; i < 1000; ++i) web->stringByEvaluatingJavaScriptFromString(kCommand);
            state.counters["heap_after_1k"] = static_cast<double>(web->pageHeap()->bytesInUse());
            for (int i = 1000; i < 100000; ++i) web->stringByEvaluatingJavaScriptFromString(kCommand);
            state.counters["heap_after_100k"] = static_cast<double>(web->pageHeap()->bytesInUse());
            state.counters["journal"] = static_cast<double>(web->journal().size());
        });
    }
}
BENCHMARK(BM_WebViewMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// A turn that spends its whole budget, in a heap of its own.
void BM_SpentTurn(benchmark::State& state) {
    ScriptHeap heap;
    for (auto _ : state) benchmark::DoNotOptimize(heap.evaluate("for (;;) {}").outcome);
}
BENCHMARK(BM_SpentTurn)->Unit(benchmark::kMillisecond);

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

struct HostilePage {
    const char* name;
    std::string html;  // empty: the self-reloading page
};

const std::vector<HostilePage>& hostilePages() {
    static const std::vector<HostilePage> pages = {
        {"40 endless scripts", repeated("<script>for(;;);</script>", 40)},
        {"8 MiB of endless scripts", repeated("<script>for(;;);</script>", (8u << 20) / 25)},
        {"8 MiB of small scripts", repeated("<script>n=1</script>", (8u << 20) / 20)},
        {"1024 endless 1 ms timers", "<script>for (var i = 0; i < 1024; i++) setInterval(function () { for (;;); }, 1);</script>"},
        {"1024 empty 1 ms timers", "<script>for (var i = 0; i < 1024; i++) setInterval(function () {}, 1);</script>"},
        {"4 timers just within a turn's budget",
         "<script>for (var i = 0; i < 4; i++) setInterval(function () { for (var k = 0; k < 2e6; k++); }, 1);</script>"},
        {"join of 3e6", "<script>var a = []; a.length = 3e6; a.join('xxxx');</script>"},
        {"4 MB thrown each ms",
         "<script>setInterval(function () { var s = 'x'; while (s.length < (4 << 20)) s += s; throw s; }, 1);</script>"},
        {"1000 frames of 60 KB URLs each ms",
         "<body><script>var u = 'http://hostile.test/' + new Array(60 * 1024).join('u');"
         "setInterval(function () { for (var i = 0; i < 1000; i++) { var f = document.createElement('iframe');"
         " f.src = u + i; document.body.appendChild(f); } }, 1);</script></body>"},
        {"6 MB of nested <b> as innerHTML",
         "<script>var m = '<b>'; while (m.length < 6e6) m += m; document.createElement('div').innerHTML = m;</script>"},
        {"self-reloading page", ""},
    };
    return pages;
}

void BM_HostilePageSecond(benchmark::State& state, const HostilePage* page) {
    for (auto _ : state) {
        Simulator sim;
        Device& device = sim.addDevice();
        std::shared_ptr<UIWebView> web;
        device.run([&] {
            NSURLProtocol::registerClass<SelfReloadingPageProtocol>();
            web = UIWebView::create(CGRectMake(0, 0, 320, 50));
            if (page->html.empty()) {
                web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(SelfReloadingPageProtocol::kURL)));
            } else {
                web->loadHTMLStringBaseURL(page->html, NSURL::URLWithString("http://hostile.test/page"));
            }
        });
        sim.advance(1.0);
        state.PauseTiming();
        device.run([&] { web.reset(); });
        state.ResumeTiming();
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (auto& page : hostilePages())
        benchmark::RegisterBenchmark(("BM_HostilePageSecond/" + std::string(page.name)).c_str(), BM_HostilePageSecond,
                                     &page)
            ->Iterations(2)
            ->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    if (const auto t = reporter.timeRatio("BM_WebViewEval", "BM_PlainEval"))
        std::printf("\n%-40s %.2fx a plain evaluation's speed%s\n", "a command through the web view", 1.0 / *t,
                    reporter.spread("BM_WebViewEval", "BM_PlainEval").c_str());
    // Median CPU times, in each benchmark's unit: milliseconds for these.
    std::string worst;
    double worstMs = 0;
    for (auto& [name, ms] : reporter.times)
        if (name.starts_with("BM_HostilePageSecond/") && !name.starts_with("BM_HostilePageSecond/self-reloading") &&
            ms > worstMs)
            worst = name, worstMs = ms;
    auto spent = reporter.times.find("BM_SpentTurn");
    auto reloading = reporter.times.find("BM_HostilePageSecond/self-reloading page/iterations:2");
    if (!worst.empty() && spent != reporter.times.end()) {
        double unitMs = spent->second / (ScriptHeap::kTurnBudgetInterrupts + 1.0 / ScriptHeap::kChecksPerUnit);
        double units = UIWebView::kPageWorkBurst + UIWebView::kPageWorkPerSecond;
        std::printf("%-40s %.0f ms of the main queue in its first virtual second (%s)\n", "worst hostile page",
                    worstMs, worst.c_str() + std::strlen("BM_HostilePageSecond/"));
        std::printf("%-40s %.0f units of work = %.0f ms at the measured %.2f ms a unit (%.2fx the bound)\n",
                    "its bound", units, units * unitMs, unitMs, worstMs / (units * unitMs));
    }
    if (reloading != reporter.times.end())
        std::printf("%-40s %.0f ms a virtual second, for at most %.0f loads (%.2f ms a load)\n", "a self-reloading page",
                    reloading->second, 1.0 / UIWebView::kMinNavigationInterval,
                    reloading->second * UIWebView::kMinNavigationInterval);
    return 0;
}
