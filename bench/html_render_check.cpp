// The HTML adapter's rendering check of 320x50, 300x250 and 728x90 banners
// beside drawing the same web view's layer alone (the check's own share is
// the pixel count), in one run; each ratio (goal 1.5x or less) and the live
// heap after 101 checks beside after the first are printed at the end.
#include <benchmark/benchmark.h>

#include "LiveHeap.h"
#include "RatioReporter.h"

#include <cstdio>
#include <memory>
#include <string>

#include "ads/mediation/GADMWebViewRenderedChecker.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIViewRender.h"
#include "platform/webkit/UIWebView.h"

namespace {

constexpr int kSizes[][2] = {{320, 50}, {300, 250}, {728, 90}};

class CountingDelegate : public GADMWebViewRenderedCheckerDelegate {
public:
    void webViewIsRendered(const std::shared_ptr<UIWebView>&, bool rendered) override { rendered_ += rendered; }
    long rendered_ = 0;
};

struct World {
    Simulator sim;
    Device& device = sim.addDevice();
    std::shared_ptr<UIWebView> views[3];
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();

    World() {
        device.run([&] {
            for (int i = 0; i < 3; ++i) {
                const int w = kSizes[i][0], h = kSizes[i][1];
                views[i] = UIWebView::create(CGRectMake(0, 0, w, h));
                views[i]->setOpaque(false);
                views[i]->setBackgroundColor(UIColor::clearColor());
                // A quarter of the banner painted, as an ad part-way through its drawing.
                views[i]->loadHTMLStringBaseURL(
                    "<html><body><div style='position:absolute;left:0px;top:0px;width:" + std::to_string(w / 2) +
                        "px;height:" + std::to_string(h / 2) + "px;background-color:#3366cc'></div></body></html>",
                    nullptr);
            }
        });
        sim.runUntilIdle();
    }
};

World& world() {
    // One simulated world for the whole run, left to the end of the process.
    static World* w = new World();
    return *w;
}

void BM_HTMLRenderCheck(benchmark::State& state) {
    World& w = world();
    w.device.run([&] {
        auto checker = std::make_shared<GADMWebViewRenderedChecker>(w.views[state.range(0)], w.delegate);
        for (auto _ : state) checker->checkIsContentRenderedInWebView();
    });
}
BENCHMARK(BM_HTMLRenderCheck)->DenseRange(0, 2);

void BM_HTMLLayerDraw(benchmark::State& state) {
    World& w = world();
    w.device.run([&] {
        const auto& view = w.views[state.range(0)];
        for (auto _ : state) {
            UIGraphicsBeginImageContextWithOptions(view->frame().size, false, 1);
            if (auto context = UIGraphicsGetCurrentContext()) UIViewRenderLayerInContext(view, context);
            benchmark::DoNotOptimize(UIGraphicsGetImageFromCurrentImageContext());
            UIGraphicsEndImageContext();
        }
    });
}
BENCHMARK(BM_HTMLLayerDraw)->DenseRange(0, 2);

// Live heap bytes after 101 checks of the largest banner less those after the first.
HeapReading heapGrowthOver101Checks() {
    World& w = world();
    HeapReading growth;
    w.device.run([&] {
        auto checker = std::make_shared<GADMWebViewRenderedChecker>(w.views[2], w.delegate);
        checker->checkIsContentRenderedInWebView();
        const HeapReading after1 = readHeap();
        for (int i = 1; i < 101; ++i) checker->checkIsContentRenderedInWebView();
        growth = readHeap() - after1;
    });
    return growth;
}

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    std::printf("\n");
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        if (const auto t = reporter.timeRatio("BM_HTMLRenderCheck/" + n, "BM_HTMLLayerDraw/" + n))
            std::printf("rendering check, %dx%d banner %*s %.2fx the layer drawing's time (goal 1.50x or less)%s\n",
                        kSizes[i][0], kSizes[i][1], i == 0 ? 11 : 10, "", *t,
                        reporter.spread("BM_HTMLRenderCheck/" + n, "BM_HTMLLayerDraw/" + n).c_str());
    }
    const HeapReading growth = heapGrowthOver101Checks();
    std::printf("live heap after 101 checks less after the first: %lld bytes, malloc %lld bytes (goal: flat)\n",
                static_cast<long long>(growth.live), static_cast<long long>(growth.malloc));
    return 0;
}
