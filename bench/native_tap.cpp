/*
 * Times how long the native ad view policy takes to find the asset under a tap, beside a bare loop
 * over the same views' frames. Both benchmarks build their own identical scene outside the timed
 * loop and resolve the same 400 points per iteration, so their times divide directly. main runs
 * them and prints that ratio against a goal of 2x.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "RatioReporter.h"
#include "ads/formats/GADNativeAdViewPolicy.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIView.h"

namespace {

constexpr int kRegisteredViews = 200;

// A container of 200 registered views in a 20 x 10 grid of 16 x 25 cells,
// and the tap points: one per cell's middle and one on each gap, so that
// every tap walks the whole table.
struct TapScene {
    // Declared before device, whose initializer calls it; members are destroyed in reverse, so the
    // views and policy go before the simulator.
    Simulator sim;
    Device& device = sim.addDevice();
    std::shared_ptr<UIView> container;
    std::shared_ptr<GADNativeAdViewPolicy> policy;
    std::vector<std::weak_ptr<UIView>> slots = std::vector<std::weak_ptr<UIView>>(kRegisteredViews);
    std::vector<CGPoint> points;

    TapScene() {
        device.run([&] {
            container = std::make_shared<UIView>(CGRectMake(0, 0, 320, 250));
            policy = GADNativeAdViewPolicy::initWithAdView(container, "2009", "2010", "2099");
            for (int i = 0; i < kRegisteredViews; ++i) {
                const CGFloat x = 16.0 * (i % 20), y = 25.0 * (i / 20);
                auto view = std::make_shared<UIView>(CGRectMake(x, y, 14, 23));
                view->setUserInteractionEnabled(false);
                container->addSubview(view);
                // Names run from "2000" to "2199", so views 9, 10 and 99 carry the three names
                // given to the policy above.
                policy->replaceAssetWithNameWithAssetView(std::to_string(2000 + i), view, slots[i]);
                points.push_back(CGPointMake(x + 7, y + 11));
                // Views are 14 x 23 in 16 x 25 cells, so (x + 15, y + 24) misses them all; for i =
                // 199 it is (319, 249), still inside the container.
                points.push_back(CGPointMake(x + 15, y + 24));
            }
        });
    }
};

void BM_PolicyTapResolution(benchmark::State& state) {
    TapScene scene;
    scene.device.run([&] {
        for (auto _ : state) {
            for (const CGPoint& p : scene.points) benchmark::DoNotOptimize(scene.policy->tapTargetAtPoint(p));
        }
    });
}
BENCHMARK(BM_PolicyTapResolution);

// The least a resolution can do: each subview's frame against the point.
void BM_PlainFrameWalk(benchmark::State& state) {
    TapScene scene;
    scene.device.run([&] {
        for (auto _ : state) {
            for (const CGPoint& p : scene.points) {
                std::shared_ptr<UIView> found;
                for (const auto& view : scene.container->subviews()) {
                    // No early exit: a later subview lies above earlier ones, so the last match
                    // wins, and a gap point leaves found null.
                    if (!view->isHidden() && CGRectContainsPoint(view->frame(), p)) found = view;
                }
                benchmark::DoNotOptimize(found);
            }
        }
    });
}
BENCHMARK(BM_PlainFrameWalk);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    if (const auto t = reporter.timeRatio("BM_PolicyTapResolution", "BM_PlainFrameWalk")) {
        std::printf("\ntap resolution over %d registered views: %.2fx a plain frame walk's time (goal <= 2x)%s\n",
                    kRegisteredViews, *t, reporter.spread("BM_PolicyTapResolution", "BM_PlainFrameWalk").c_str());
    }
    // A missed goal shows only in the printed ratio; the exit code stays 0.
    return 0;
}
