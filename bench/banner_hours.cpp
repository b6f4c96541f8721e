// An MRAID banner left on screen for hours of virtual time, as a host leaves
// one: loaded from the loopback ad server with a refresh every minute, each
// ad measured for active view (a sample every 0.4 s to the SDK-core page)
// while it shows. Printed once a virtual hour: the process heap (malloc's
// bytes in use), the heap of each SDK-core page (the one the slot samples
// to, and the controller's) and the samples the page keeps; at the end the
// growth from the first hour to the last (goal: none to speak of, the
// process flat after its first hour).
//
// Before each reading the drivers' own records are cleared (the publisher's
// transcript, the server's request log, the web views' journals, the
// console, the stand-in's animation records) and the pages' script engines
// collect their garbage; what the pages themselves keep stays.
//
//   bench_banner_hours [--hours=N] [--refresh=SECONDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LibraryCPU.h"

#include "ads/display/GADAdView.h"
#include "ads/loading/GADSDKCoreController.h"
#include "ads/loading/GADSDKCoreWebView.h"
#include "platform/foundation/NSLog.h"
#include "platform/uikit/UIKitState.h"
#include "platform/webkit/UIWebView.h"
#include "tests/support/BannerHost.h"
#include "tests/support/HeapBytes.h"

namespace {

struct Reading {
    double hour = 0;
    std::size_t process = 0;
    std::size_t pageHeap = 0;  // the SDK-core pages' heaps together
    long samples = 0;          // samples they keep
    std::size_t loads = 0;     // ad fetches so far
};

}  // namespace

int main(int argc, char** argv) {
    int hours = 6;
    std::string refresh = "60";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--hours=", 8) == 0) hours = std::atoi(argv[i] + 8);
        if (std::strncmp(argv[i], "--refresh=", 10) == 0) refresh = argv[i] + 10;
    }
    adstest::BannerHost host;
    host.serve(host.trackedAd(AdServer::mraidCreative(host.server.url(AdServer::kPicturePath)), refresh));
    if (!host.loadAndSettle() || host.state() != 6) {
        std::fprintf(stderr, "the MRAID banner did not load\n");
        return 1;
    }
    std::size_t loads = 0;
    auto read = [&](double hour) {
        loads += host.adFetches();
        std::vector<std::string>().swap(host.publisher->transcript);
        std::vector<bool>().swap(host.publisher->onMainThread);
        host.server.loopback().clearLog();
        Reading r;
        r.hour = hour;
        r.loads = loads;
        host.run([&] {
            NSLogConsole::current()->clear();
            std::vector<UIViewAnimationRecord>().swap(UIKitState::current().committedAnimations);
            if (auto adView = host.banner->adView()) adView->webView()->clearJournal();
            // The controller's page and the one the slot samples to, once each.
            std::vector<std::shared_ptr<GADSDKCoreWebView>> pages;
            for (const auto& page : {GADSDKCoreController::sharedInstance()->activeSDKCoreWebView(),
                                     host.banner->slot()->SDKCoreWebView()})
                if (page && std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
            for (const auto& page : pages) {
                auto web = page->adView()->webView();
                web->stringByEvaluatingJavaScriptFromString("Duktape.gc()");
                r.samples += std::atol(
                    web->stringByEvaluatingJavaScriptFromString("String(ZIZE_samples.length)").c_str());
                if (web->pageHeap()) r.pageHeap += web->pageHeap()->bytesInUse();
                web->clearJournal();
            }
        });
        host.sim.runUntilIdle();
        r.process = kivveltest::heapBytesInUse();
        return r;
    };
    std::vector<Reading> readings{read(0)};
    const double start = processCPUSeconds();
    std::printf("%5s %12s %14s %9s %9s\n", "hour", "process MB", "SDK-core KB", "samples", "ad loads");
    auto print = [](const Reading& r) {
        std::printf("%5.0f %12.2f %14.1f %9ld %9zu\n", r.hour, static_cast<double>(r.process) / (1 << 20),
                    static_cast<double>(r.pageHeap) / 1024, r.samples, r.loads);
        std::fflush(stdout);
    };
    print(readings.back());
    for (int hour = 1; hour <= hours; ++hour) {
        for (int minute = 0; minute < 60; ++minute) host.sim.advance(60);
        readings.push_back(read(hour));
        print(readings.back());
    }
    if (readings.size() >= 3) {
        const Reading& first = readings[1];
        const Reading& last = readings.back();
        std::printf("\nfrom hour 1 to hour %d: process %+.2f MB (%.3fx), SDK-core pages %+.1f KB; %.1f s of CPU\n",
                    hours, (static_cast<double>(last.process) - static_cast<double>(first.process)) / (1 << 20),
                    static_cast<double>(last.process) / static_cast<double>(first.process),
                    (static_cast<double>(last.pageHeap) - static_cast<double>(first.pageHeap)) / 1024,
                    processCPUSeconds() - start);
    }
    return 0;
}
