// The in-ad video player, on a reward ad whose creative plays a clip from the
// loopback ad server.
//
// Time: a "timeupdate" from the player's time observation to the page
// (GADVideoPlayer::notifyVideoPlayerWithTime) beside the same event posted
// plainly with GADAdView::postJSNotificationUserInfo; printed as the ratio
// (goal: at most 1.5).
//
// Memory: reward ads loaded, shown, played to the end (the page grants and
// closes) one after another; the live heap after 20 and after 200 cycles
// (goal: no higher after 200). The drivers' own records (the publisher's
// transcript, the server's log, the SDK-core page's journal and the messages
// and active-view samples its script keeps, the console) are
// dropped after each cycle and the SDK-core page's script engine collects its
// garbage before each reading. Most of what 200 cycles keep beyond 20 is the
// shown ads' statistics, waiting in the application's pending set for the
// next slot request to carry them; a reward ad's own request carries none.
#include <benchmark/benchmark.h>

#include "LiveHeap.h"
#include "RatioReporter.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ads/display/GADAdView.h"
#include "ads/display/GADVideoPlayer.h"
#include "ads/formats/GADInterstitial.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/loading/GADSlot.h"
#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIKitState.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/RewardHost.h"

namespace {

constexpr const char* kClipPath = "/video/clip.mp4";

struct World {
    adstest::RewardHost host;
    std::shared_ptr<GADAdView> view;  // the loaded ad's page, for the time benchmarks

    World() {
        host.server.loopback().route(kClipPath, AdServer::videoClip(0.5));
        host.serve(host.trackedAd(AdServer::videoRewardCreative(host.server.url(kClipPath))));
        load();
        host.run([&] { view = host.reward->interstitial()->slot()->adView(); });
        if (!view->videoPlayer()) fail("the page made no player");
    }
    static void fail(const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
    void load() {
        if (!host.loadAndSettle() || host.publisher->transcript.back() != "received") fail("the reward ad did not load");
        host.sim.advance(1);
    }
    // Load, show, tap play, watch to the end: the page grants and closes.
    void cycle() {
        load();
        host.present();
        host.run([&] { host.reward->interstitial()->slot()->adView()->webView()->tap("play"); });
        if (!host.sim.runUntil([&] { return host.shown() == nullptr; }, 10)) fail("the ad did not close");
        host.sim.runUntilIdle();
        if (host.publisher->transcript.back() != "close") fail("no close");
        host.publisher->transcript.clear();
        host.publisher->onMainThread.clear();
        host.server.loopback().clearLog();
        host.run([] {
            if (auto page = GADSDKCoreController::sharedInstance()->activeSDKCoreWebView()) {
                page->adView()->webView()->clearJournal();
                page->adView()->stringByEvaluatingJavaScriptFromString("ZIZE_received = []; ZIZE_samples = []");
            }
            UIKitState::current().committedAnimations.clear();
            UIKitState::current().warnings.clear();
            NSLogConsole::current()->clear();
        });
    }
};

World& world() {
    // One simulated world for the whole run, left to the end of the process.
    static World* w = new World();
    return *w;
}

// Both time benchmarks empty the page's list of events equally often.
constexpr long kEventsKept = 256;
const char* const kForgetEvents = "ZIZE_videoEvents = []";

void BM_TimeUpdateFromTheTimeObservation(benchmark::State& state) {
    World& w = world();
    auto player = w.view->videoPlayer();
    long n = 0;
    w.host.run([&] {
        for (auto _ : state) {
            player->notifyVideoPlayerWithTime(CMTimeMake(++n, 4));
            if (n % kEventsKept == 0) w.view->stringByEvaluatingJavaScriptFromString(kForgetEvents);
        }
    });
}
BENCHMARK(BM_TimeUpdateFromTheTimeObservation);

void BM_PlainPostJSNotification(benchmark::State& state) {
    World& w = world();
    long n = 0;
    w.host.run([&] {
        for (auto _ : state) {
            char time[32];
            std::snprintf(time, sizeof time, "%f", static_cast<double>(++n) / 4);
            w.view->postJSNotificationUserInfo("onVideoEvent", Dictionary{{"time", Value(std::string(time))},
                                                                          {"event", Value("timeupdate")}});
            if (n % kEventsKept == 0) w.view->stringByEvaluatingJavaScriptFromString(kForgetEvents);
        }
    });
}
BENCHMARK(BM_PlainPostJSNotification);

HeapReading liveAfter20, liveAfter200;

HeapReading liveHeap(World& w) {
    w.host.run([] {
        if (auto page = GADSDKCoreController::sharedInstance()->activeSDKCoreWebView())
            page->adView()->stringByEvaluatingJavaScriptFromString("Duktape.gc()");
    });
    return readHeap();
}

void BM_RewardVideoLoadPlayDismissCycle(benchmark::State& state) {
    World& w = world();
    // The time benchmarks' page goes with its ad.
    w.view.reset();
    std::int64_t n = 0;
    for (auto _ : state) {
        w.cycle();
        if (++n == 20) liveAfter20 = liveHeap(w);
    }
    liveAfter200 = liveHeap(w);
}
BENCHMARK(BM_RewardVideoLoadPlayDismissCycle)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    std::printf("\n");
    if (auto r = reporter.timeRatio("BM_TimeUpdateFromTheTimeObservation", "BM_PlainPostJSNotification")) {
        std::printf("timeupdate through the player / plain post   %.2fx (goal: at most 1.5x)%s\n", *r,
                    reporter.spread("BM_TimeUpdateFromTheTimeObservation", "BM_PlainPostJSNotification").c_str());
    }
    if (liveAfter20.live > 0) {
        std::printf("live heap after 20 reward video cycles    %s\n", kilobytes(liveAfter20).c_str());
        std::printf("live heap after 200 reward video cycles   %s (goal: no higher); ratio %.3f\n",
                    kilobytes(liveAfter200).c_str(),
                    static_cast<double>(liveAfter200.live) / static_cast<double>(liveAfter20.live));
    }
    return 0;
}
