// Evaluations through the web view (a turn: budget, protected call, the
// body's size read, the journal) beside a plain engine evaluation loop of the
// same command in one run; the ratio (plain time over ours, so 1 means as
// fast) is printed, with the page heap's bytes in use after 100,000
// evaluations beside those after the first 1,000 (flat memory).
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <map>
#include <string>

#include <duktape.h>

#include "platform/sim/Simulator.h"
#include "platform/webkit/UIWebView.h"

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

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    if (const auto t = reporter.timeRatio("BM_WebViewEval", "BM_PlainEval"))
        std::printf("\n%-40s %.2fx a plain evaluation's speed\n", "a command through the web view", 1.0 / *t);
    return 0;
}
