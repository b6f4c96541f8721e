// Swipe presentations one after another on one banner of a system-7 phone:
// a finger pulls the store page up over the screen from the banner and lets
// go upwards (the page finishes coming up), then the person taps Done and
// the page goes back down; every other cycle the finger lets go downwards
// instead and the page springs back (a cancelled swipe). Printed at the end:
// wall time per cycle and the live heap after 100 and after 1000 cycles
// (goal: no higher after 1000), the drivers' own records (the publisher's
// transcript, the server's log, the web view's journal, the page's list of
// events, the store's list of loads, the committed animations and the
// console) cleared after each cycle and the script engine's garbage
// collected.
#include <benchmark/benchmark.h>

#include "LiveHeap.h"
#include "RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "ads/display/GADAdView.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSLog.h"
#include "platform/storekit/SKStoreProductViewController.h"
#include "platform/uikit/UIKitState.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/BannerHost.h"

namespace {

constexpr long long kProduct = 9021;

DeviceFacts systemSeven() {
    DeviceFacts facts;
    facts.systemVersion = "7.0";
    return facts;
}

struct World {
    adstest::BannerHost host{"unit", nullptr, true, systemSeven()};
    std::unique_ptr<UITouchDriver> fingers;
    long cycles = 0;

    World() {
        SKStoreProductViewController::addProduct(host.device, kProduct, "Harbour Maps");
        host.serve(AdServer::swipeAd(
            R"({"app_store_product_id":9021,"swipeable_rectangles":[{"x":0,"y":0,"width":160,"height":50}],)"
            R"("swipe_animation_transition_duration":0.5,"swipe_event_creative_metadata":{"creative":"harbour"}})",
            "bottom_to_top", true));
        if (!host.loadAndSettle()) fail("the swipe ad did not load");
        host.run([&] {
            // The banner's window rectangle is (0, 518, 320, 50).
            host.banner->setFrame(CGRectMake(0, 498, 320, 50));
            fingers = std::make_unique<UITouchDriver>(host.window);
        });
        host.sim.advance(1.5);
        for (int i = 0; i < 3; ++i) cycle();
    }
    static void fail(const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
    void cycle() {
        const bool finish = ++cycles % 2 == 0;
        host.run([&] {
            fingers->touchesDown({CGPointMake(40, 560)});
            fingers->touchesMove({CGPointMake(40, 545)});
            fingers->touchesMove({CGPointMake(40, 300)});
            fingers->touchesMove({CGPointMake(40, finish ? 200 : 320)});
            fingers->touchesUp();
        });
        host.sim.advance(1);
        if (finish) {
            host.run([&] {
                auto page = host.banner->slot()->swipeableStoreProductViewController();
                if (!page || !page->simulateDone()) fail("the page did not come up");
            });
            host.sim.advance(1);
        }
        host.run([&] {
            if (host.controller->presentedViewController()) fail("the page stayed");
            // The drivers' own records are not the library's memory.
            host.banner->adView()->stringByEvaluatingJavaScriptFromString("ZIZE_swipeEvents = []");
            host.banner->adView()->webView()->clearJournal();
            SKStoreProductViewController::clearLoadsStarted(host.device);
            UIKitState::current().committedAnimations.clear();
            UIKitState::current().warnings.clear();
            NSLogConsole::current()->clear();
        });
        host.publisher->transcript.clear();
        host.publisher->onMainThread.clear();
        host.server.loopback().clearLog();
    }
};

World& world() {
    // One simulated world for the whole run, left to the end of the process.
    static World* w = new World();
    return *w;
}

HeapReading liveAfter100, liveAfter1000;

HeapReading liveHeap(World& w) {
    w.host.run([&] { w.host.banner->adView()->stringByEvaluatingJavaScriptFromString("Duktape.gc()"); });
    return readHeap();
}

void BM_SwipePresentDismissCycle(benchmark::State& state) {
    World& w = world();
    std::int64_t n = 0;
    for (auto _ : state) {
        w.cycle();
        if (++n == 100) liveAfter100 = liveHeap(w);
    }
    liveAfter1000 = liveHeap(w);
}
BENCHMARK(BM_SwipePresentDismissCycle)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    std::printf("\n");
    if (liveAfter100.live > 0) {
        std::printf("live heap after 100 swipe cycles    %s\n", kilobytes(liveAfter100).c_str());
        std::printf("live heap after 1000 swipe cycles   %s (goal: no higher); ratio %.3f\n",
                    kilobytes(liveAfter1000).c_str(),
                    static_cast<double>(liveAfter1000.live) / static_cast<double>(liveAfter100.live));
    }
    return 0;
}
