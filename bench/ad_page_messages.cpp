// Native-to-page calls through GADAdView's postJSNotification (command text,
// the run-loop hop, the evaluation) beside a plain engine evaluation loop of
// the same command; page messages dispatched end to end (the page navigates
// to a "gmsg" URL, the delegate refuses it, reads it off the main thread and
// hands it to a handler; a frame of virtual time apart) beside a plain
// evaluation of the page script that sends one. Both ratios are printed (plain time over ours, 1 = as fast),
// with the page heap after 1,000 and after 100,000 calls (flat memory).
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <cstdio>
#include <map>
#include <string>

#include <duktape.h>

#include "ads/display/GADAdView.h"
#include "ads/display/GADAdViewDelegate.h"
#include "ads/foundation/GADDevice.h"
#include "platform/sim/Simulator.h"

namespace {

const char* kPageScript = "var received = 0; function ZIZE_ReceiveMessage(name, info) { received++; }";
const char* kCommand = "ZIZE_ReceiveMessage('onSizeChanged', {\"height\":50,\"width\":320});";
const char* kSend = "location.href = 'gmsg://x/bench?i=1';";

struct Counter : GADGMSGHandler {
    long count = 0;
    ActionTable table{{"bench", [this](GADGMSGHandler&, const std::shared_ptr<GADAdView>&, const Dictionary&) { ++count; }}};
    const ActionTable* actionBlockDictionary() const override { return &table; }
};

// A device with one ad view showing the page, its delegate holding the counter.
struct Host {
    Simulator sim;
    Device& device = sim.addDevice();
    std::shared_ptr<GADAdView> adView;
    std::shared_ptr<GADAdViewDelegate> delegate;
    std::shared_ptr<Counter> counter = std::make_shared<Counter>();
    Host() {
        device.run([&] {
            GADDevice::sharedInstance()->cacheStaticParameters();
            adView = GADAdView::create(CGRectMake(0, 0, 320, 50));
            delegate = GADAdViewDelegate::create();
            delegate->addGMSGHandler(counter);
            adView->setDelegate(delegate);
            adView->loadHTMLStringBaseURL(std::string("<script>") + kPageScript + "</script>", nullptr);
        });
        sim.runUntilIdle();
    }
    ~Host() {
        device.run([&] {
            adView.reset();
            delegate.reset();
        });
    }
};

void BM_PlainEval(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_peval_string_noresult(ctx, kPageScript);
    for (auto _ : state) {
        duk_peval_string(ctx, kCommand);
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
}
BENCHMARK(BM_PlainEval);

void BM_PostJSNotification(benchmark::State& state) {
    Host host;
    Dictionary info{{"width", 320}, {"height", 50}};
    for (auto _ : state) {
        host.device.run([&] { host.adView->postJSNotificationUserInfo("onSizeChanged", info); });
        host.sim.runUntilIdle();
    }
}
BENCHMARK(BM_PostJSNotification);

void BM_PlainEvalOfSendingScript(benchmark::State& state) {
    duk_context* ctx = duk_create_heap_default();
    duk_peval_string_noresult(ctx, "var location = {}; var sent = [];"
                                   "Object.defineProperty(location, 'href', {set: function(u){ sent.push(u); sent.length = 0; }});");
    for (auto _ : state) {
        duk_peval_string(ctx, kSend);
        duk_pop(ctx);
    }
    duk_destroy_heap(ctx);
}
BENCHMARK(BM_PlainEvalOfSendingScript);

// A page's messages come as things happen on it, a frame apart at the
// closest. Sent back to back on a clock that never moves, they are the
// thousands of turns a second that the web view's bound on a page's work
// stops, and every later message is lost.
constexpr double kFrameSeconds = 1.0 / 60;

void BM_GmsgEndToEnd(benchmark::State& state) {
    Host host;
    for (auto _ : state) {
        host.device.run([&] { host.adView->webView()->runScript(kSend); });
        host.sim.runUntilIdle();
        host.sim.advance(kFrameSeconds);
    }
    if (host.counter->count != static_cast<long>(state.iterations())) state.SkipWithError("messages lost");
}
BENCHMARK(BM_GmsgEndToEnd);

void BM_Memory(benchmark::State& state) {
    for (auto _ : state) {
        Host host;
        Dictionary info{{"width", 320}, {"height", 50}};
        auto calls = [&](int n) {
            for (int i = 0; i < n; ++i) {
                host.device.run([&] { host.adView->postJSNotificationUserInfo("onSizeChanged", info); });
                if (i % 100 == 99) host.sim.runUntilIdle();
            }
            host.sim.runUntilIdle();
        };
        calls(1000);
        state.counters["heap_after_1k"] = static_cast<double>(host.adView->webView()->pageHeap()->bytesInUse());
        calls(99000);
        state.counters["heap_after_100k"] = static_cast<double>(host.adView->webView()->pageHeap()->bytesInUse());
    }
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    auto ratio = [&](const char* ours, const char* plain, const char* what, double goal) {
        if (const auto t = reporter.timeRatio(ours, plain))
            std::printf("%-44s %.2fx a plain evaluation's speed (goal %.2fx)%s\n", what, 1.0 / *t, goal,
                        reporter.spread(ours, plain).c_str());
    };
    std::printf("\n");
    ratio("BM_PostJSNotification", "BM_PlainEval", "page calls through postJSNotification", 0.5);
    ratio("BM_GmsgEndToEnd", "BM_PlainEvalOfSendingScript", "gmsg messages dispatched end to end", 0.33);
    return 0;
}
