// The MRAID interceptor is asked about every URL request of the process, so
// its answer for a request that is not for "mraid.js" must cost next to
// nothing. One run, beside the URL's lastPathComponent (the reference):
//  - interception off (counter 0): goal at most 0.1x the reference;
//  - interception on with ten stashed ad pages: goal at most 2x.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "ads/display/GADAdURLStash.h"
#include "ads/display/GADMRAIDInterceptor.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIView.h"

namespace {

const char* kRequestURL = "https://cdn.example/assets/v2/creative/banner-320x50.png?cb=1234567";

// A phone with ten ad pages on screen, interception allowed.
struct InterceptorBench {
    InterceptorBench() {
        device.run([&] {
            for (int i = 0; i < 10; ++i) {
                views.push_back(std::make_shared<UIView>());
                GADAdURLStash::add(NSURL::URLWithString("https://ads.example/ad/page" + std::to_string(i)), views.back());
            }
            GADMRAIDInterceptor::allow();
            auto r = NSURLRequest::requestWithURL(NSURL::URLWithString(kRequestURL))->mutableCopy();
            r->setValueForHTTPHeaderField(std::string("https://ads.example/ad/page3"), "Referer");
            request = r;
        });
    }
    Simulator sim;
    Device& device = sim.addDevice();
    std::vector<std::shared_ptr<UIView>> views;
    std::shared_ptr<NSURLRequest> request;
};

InterceptorBench& world() {
    static InterceptorBench w;  // the benchmark program's one phone
    return w;
}

void BM_LastPathComponent(benchmark::State& state) {
    auto& w = world();
    w.device.run([&] {
        for (auto _ : state) benchmark::DoNotOptimize(w.request->URL()->lastPathComponent());
    });
}
BENCHMARK(BM_LastPathComponent);

void BM_CanInitWhileOff(benchmark::State& state) {
    auto& w = world();
    w.device.run([&] {
        GADMRAIDInterceptor::resetCanInitWithRequestCounter();
        for (auto _ : state) benchmark::DoNotOptimize(GADMRAIDInterceptor::canInitWithRequest(w.request));
    });
}
BENCHMARK(BM_CanInitWhileOff);

void BM_CanInitWhileOnWithTenPages(benchmark::State& state) {
    auto& w = world();
    w.device.run([&] {
        GADMRAIDInterceptor::resetCanInitWithRequestCounter();
        GADMRAIDInterceptor::enableCanInitWithRequest();
        for (auto _ : state) benchmark::DoNotOptimize(GADMRAIDInterceptor::canInitWithRequest(w.request));
        GADMRAIDInterceptor::resetCanInitWithRequestCounter();
    });
}
BENCHMARK(BM_CanInitWhileOnWithTenPages);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    auto ratio = [&](const char* ours, const char* what, double goal) {
        if (const auto t = reporter.timeRatio(ours, "BM_LastPathComponent"))
            std::printf("%-44s %.3fx lastPathComponent's time (goal at most %.1fx)%s\n", what, *t, goal,
                        reporter.spread(ours, "BM_LastPathComponent").c_str());
    };
    std::printf("\n");
    ratio("BM_CanInitWhileOff", "canInitWithRequest, interception off", 0.1);
    ratio("BM_CanInitWhileOnWithTenPages", "canInitWithRequest, on, ten stashed pages", 2.0);
    return 0;
}
