/*
 * Compares the library's content walk over a large simulated screen with a plain recursive read of
 * the same views. The screen is built and content hashing started once per size. Each pass then
 * times the walk, times the plain read, and drives the traverser directly with its own blocks to
 * count and time the visits. The counters show the last pass, except for the record count, which
 * is read after all of them.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "ads/foundation/GADApplication.h"
#include "ads/measurement/GADContentQueue.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UITextView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Real elapsed time, unrelated to the simulator's virtual clock.
double seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A screen of `views` views in nested groups of ten, every tenth a text view.
std::shared_ptr<UIView> buildScreen(int views) {
    // The root counts as one of the views, which is why numbering starts at 1.
    auto root = std::make_shared<UIView>();
    std::shared_ptr<UIView> group = root;
    for (int i = 1; i < views; ++i) {
        std::shared_ptr<UIView> v;
        if (i % 10 == 0) {
            auto text = std::make_shared<UITextView>();
            text->setText("Paragraph " + std::to_string(i) + " of the article the user is reading right now.");
            v = text;
        } else {
            v = std::make_shared<UIView>();
        }
        group->addSubview(v);
        // Each view numbered with a final 5 becomes the parent of the next ten: 6 to 15 go under
        // 5, and 16 to 25 under 15. Nesting therefore deepens by one level every ten views, to
        // about 100 levels for 1000 views and 1000 for 10000, and plainRead recurses that deep.
        if (i % 10 == 5) group = v;
    }
    return root;
}

std::size_t plainRead(const std::shared_ptr<UIView>& view) {
    std::size_t length = GADVisibleTextOfView(view).size();
    for (const auto& sub : view->subviews()) length += plainRead(sub);
    return length;
}

// One walk of the library (its visits, each a main-queue turn, and the
// record's hashing) beside a plain recursive read of the same text.
void BM_ContentWalk(benchmark::State& state) {
    const int views = static_cast<int>(state.range(0));
    Simulator sim;
    Device& device = sim.addDevice();
    std::shared_ptr<UIViewController> controller;
    std::shared_ptr<UIWindow> window;
    device.run([&] {
        window = std::make_shared<UIWindow>();
        controller = std::make_shared<UIViewController>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        controller->view()->addSubview(buildScreen(views));
        GADApplication::sharedInstance()->startContentHashing();
    });
    double walk = 0, plain = 0, longestTurn = 0;
    std::size_t turns = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Ten virtual seconds pass, but what is measured is the real time spent on all the work
        // that falls due in them.
        sim.advance(10.0);
        walk = seconds(start);
        start = std::chrono::steady_clock::now();
        device.run([&] { benchmark::DoNotOptimize(plainRead(controller->view())); });
        plain = seconds(start);

        // The same visits, timed one by one.
        turns = 0;
        longestTurn = 0;
        device.run([&] {
            auto traverser = std::make_shared<GADViewHierarchyTraverser>();
            auto queue = dispatch_queue_create("bench.content");
            // The blocks may run after this device call has returned, so the queue, a local here,
            // is captured by value. The counters are captured by reference and belong to the
            // enclosing function.
            traverser->traverseViewTraversalBlockCompletionBlock(
                controller->view(),
                [&, queue](const std::shared_ptr<UIView>& view, std::int32_t n) {
                    auto t = std::chrono::steady_clock::now();
                    static_cast<void>(n);
                    std::string text = GADVisibleTextOfView(view);
                    // Only queueing the text falls inside the timed visit; the work on the other
                    // queue doesn't.
                    dispatch_async(queue, [text] { benchmark::DoNotOptimize(text.size()); });
                    longestTurn = std::max(longestTurn, seconds(t));
                    // The completion block adds to this count too, so main_queue_turns is more
                    // than the visits alone.
                    ++turns;
                },
                [&](bool) { ++turns; });
        });
        // Lets the outstanding visits finish before the counters they write are reset or reported.
        sim.runUntilIdle();
    }
    std::size_t stored = 0;
    device.run([&] { stored = GADApplication::sharedInstance()->contentQueue()->count(); });
    state.counters["views"] = views;
    state.counters["walk_ms"] = walk * 1000;
    state.counters["ratio_to_plain_read"] = walk / plain;
    state.counters["main_queue_turns"] = static_cast<double>(turns);
    state.counters["longest_turn_us"] = longestTurn * 1e6;
    state.counters["records"] = static_cast<double>(stored);
}
BENCHMARK(BM_ContentWalk)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
