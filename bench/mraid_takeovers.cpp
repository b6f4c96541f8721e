// Rich-media takeovers one after another: a banner's MRAID creative, loaded
// once from the loopback ad server, is expanded and closed (the page's own
// close) 1000 times, then resized and closed 1000 times, each step a person's
// tap a moment apart in virtual time. Printed at the end: the live heap after
// 100 and after 1000 cycles of each kind and their ratio, once as it is and
// once without the ad's "tclick" statistic, which by design gains a pair of
// times with every closed screen and lives (and is sent) with the ad; goal
// for the second: 1.00, nothing a closed takeover leaves behind piles up.
// Before each reading the drivers' own records are cleared (the publisher's
// transcript, the server's request log, the web views' journals, the
// console, the stand-in's animation records, the events our test page and the
// SDK-core page keep) and the script engines collect their garbage. What
// remains between readings is the simulator's list of dispatch queues, which
// forgets the gone ones every 64 new ones (at most some 10 KB).
#include <benchmark/benchmark.h>

#include "LiveHeap.h"
#include "RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ads/display/GADAdView.h"
#include "ads/loading/GADAd.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/loading/GADSDKCoreWebView.h"
#include "ads/measurement/GADStatisticDictionary.h"
#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIKitState.h"
#include "platform/uikit/UIViewController.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/BannerHost.h"

namespace {

struct World {
    adstest::BannerHost host;

    World() {
        host.serve(AdServer::standardAd(AdServer::mraidCreative(host.server.url(AdServer::kPicturePath))));
        if (!host.loadAndSettle() || host.state() != 6) fail("the MRAID banner did not load");
        host.run([&] {
            evaluate("mraid.setResizeProperties({width: 320, height: 250, offsetX: 0, offsetY: -200})");
        });
        // Warm: one takeover of each kind.
        expandAndClose();
        resizeAndClose();
    }

    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
    std::string evaluate(const std::string& script) {
        return host.banner->adView()->stringByEvaluatingJavaScriptFromString(script);
    }
    // A person's tap on a button of the creative, a moment after the last one.
    void tap(const char* id) {
        host.sim.advance(1);
        bool tapped = false;
        host.run([&] { tapped = host.banner->adView()->webView()->tap(id); });
        if (!tapped) fail("a button of the creative was not there");
        host.sim.runUntilIdle();
    }
    std::string pageState() {
        std::string state;
        host.run([&] { state = evaluate("mraid.getState()"); });
        return state;
    }
    // A tap on the button opens the takeover, the page's close ends it.
    void openAndClose(const char* button, const char* state) {
        tap(button);
        host.sim.advance(1);
        if (pageState() != state) fail("the takeover did not open");
        tap("close");
        host.sim.advance(1);
        if (pageState() != "default") fail("the takeover did not close");
    }
    void expandAndClose() { openAndClose("expand", "expanded"); }
    void resizeAndClose() { openAndClose("resize", "resized"); }

    // The live heap once the drivers' records are gone and the script
    // engines collected their garbage, which they otherwise do only now and
    // then: with the ad's "tclick" statistic, and without it.
    struct Reading {
        HeapReading live, withoutClickTimes;
    };
    Reading liveHeap() {
        std::vector<std::string>().swap(host.publisher->transcript);
        std::vector<bool>().swap(host.publisher->onMainThread);
        host.server.loopback().clearLog();
        host.run([&] {
            NSLogConsole::current()->clear();
            std::vector<UIViewAnimationRecord>().swap(UIKitState::current().committedAnimations);
            evaluate("ZIZE_mraidEvents = []; Duktape.gc()");
            host.banner->adView()->webView()->clearJournal();
            auto core = GADSDKCoreController::sharedInstance()->activeSDKCoreWebView();
            auto activeView = host.banner->slot()->SDKCoreWebView();
            for (const auto& page : {core, activeView}) {
                if (!page) continue;
                page->adView()->stringByEvaluatingJavaScriptFromString(
                    "ZIZE_samples = []; ZIZE_received = []; Duktape.gc()");
                page->adView()->webView()->clearJournal();
            }
        });
        host.sim.runUntilIdle();
        Reading r;
        r.live = readHeap();
        // Each closed screen adds its click and dismissal times to the ad's
        // statistics, kept (and sent) with the ad by design: what grows with
        // the person's clicks, not with what a screen leaves behind.
        host.run([&] { host.banner->slot()->ad()->statistics()->setObjectForKeyedSubscript(Value(), "tclick"); });
        host.sim.runUntilIdle();
        r.withoutClickTimes = readHeap();
        return r;
    }
};

World& world() {
    // One simulated world for the whole run, left to the end of the process.
    static World* w = new World();
    return *w;
}

struct Readings {
    World::Reading after100, after1000;
};
Readings expandReadings, resizeReadings;

template <void (World::*cycle)()>
void takeovers(benchmark::State& state, Readings& readings) {
    World& w = world();
    std::int64_t cycles = 0;
    for (auto _ : state) {
        (w.*cycle)();
        if (++cycles == 100) readings.after100 = w.liveHeap();
    }
    readings.after1000 = w.liveHeap();
}

void BM_MRAIDExpandAndClose(benchmark::State& state) { takeovers<&World::expandAndClose>(state, expandReadings); }
BENCHMARK(BM_MRAIDExpandAndClose)->Iterations(1000)->Unit(benchmark::kMillisecond);

void BM_MRAIDResizeAndClose(benchmark::State& state) { takeovers<&World::resizeAndClose>(state, resizeReadings); }
BENCHMARK(BM_MRAIDResizeAndClose)->Iterations(1000)->Unit(benchmark::kMillisecond);

void print(const char* what, const Readings& r) {
    if (!r.after100.live.live) return;
    auto ratio = [](std::int64_t after1000, std::int64_t after100) {
        return static_cast<double>(after1000) / static_cast<double>(after100);
    };
    std::printf("%s: live heap after 100 cycles %s, after 1000 %s: %.3fx, malloc %.3fx\n", what,
                kilobytes(r.after100.live).c_str(), kilobytes(r.after1000.live).c_str(),
                ratio(r.after1000.live.live, r.after100.live.live), ratio(r.after1000.live.malloc, r.after100.live.malloc));
    std::printf("  without the ad's click times (\"tclick\": %s, %s): %s, %s: %.3fx, malloc %.3fx (goal 1.00)\n",
                kilobytes(r.after100.live - r.after100.withoutClickTimes).c_str(),
                kilobytes(r.after1000.live - r.after1000.withoutClickTimes).c_str(),
                kilobytes(r.after100.withoutClickTimes).c_str(), kilobytes(r.after1000.withoutClickTimes).c_str(),
                ratio(r.after1000.withoutClickTimes.live, r.after100.withoutClickTimes.live),
                ratio(r.after1000.withoutClickTimes.malloc, r.after100.withoutClickTimes.malloc));
}

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    std::printf("\n");
    print("expand and close", expandReadings);
    print("resize and close", resizeReadings);
    return 0;
}
