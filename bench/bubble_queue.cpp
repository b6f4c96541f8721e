/*
 * Measures how long a bubble queue takes to accept items one at a time on a simulated phone, and
 * how much heap it keeps for them. Each pass builds a new simulator, window and queue with the
 * clock paused, then times the additions together with the work each one sets off. Heap readings
 * on either side of the additions give the bytes kept per item. The counters hold the last pass's
 * values, not an average.
 */
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "app/BubbleController.h"
#include "app/BubbleQueueController.h"
#include "app/Interfaces.h"
#include "platform/coregraphics/CGImage.h"
#include "platform/foundation/NSBundle.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

#include "LiveHeap.h"

namespace {

// Received items arriving one by one at a phone's main screen, the screen
// laid out after each (as the run loop does between two transfers). Every
// other item is a contact; photos carry one shared thumbnail.
void BM_ReceivedItemsAddedOneByOne(benchmark::State& state) {
    const auto items = static_cast<int>(state.range(0));
    double controllers = 0;
    double liveBytesPerItem = 0, mallocBytesPerItem = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // Everything lives in this inner block, so teardown happens before timing resumes
            // below. The simulator is declared first and therefore destroyed last, after the
            // window, queue and thumbnail.
            Simulator sim;
            Device& phone = sim.addDevice();
            std::shared_ptr<UIWindow> window;
            std::shared_ptr<BubbleQueueController> queue;
            std::shared_ptr<UIImage> thumb;
            phone.run([&] {
                registerBubbleInterfaces(NSBundle::mainBundle());
                window = std::make_shared<UIWindow>();
                auto screen = std::make_shared<UIViewController>();
                window->setRootViewController(screen);
                window->makeKeyAndVisible();
                queue = BubbleQueueController::createWithCoder();
                queue->view()->setFrame(CGRectMake(0, 100, 320, 400));
                screen->view()->addSubview(queue->view());
                thumb = UIImage::imageWithCGImage(CGImage::createWithRGBA(8, 8, Data(8 * 8 * 4, 0x80)));
            });
            // Work left over from setup finishes here, so neither the baseline reading nor the
            // timed loop picks it up. The shared thumbnail already exists too, and its pixels
            // aren't charged to the items.
            sim.runUntilIdle();
            const HeapReading before = readHeap();
            state.ResumeTiming();

            for (int i = 0; i < items; ++i) {
                phone.run([&] {
                    if (i % 2) {
                        queue->addContactToQueueName(nullptr, "Person " + std::to_string(i));
                    } else {
                        // Even indexes are photos, each with a different size: 100000, 100002 and
                        // so on.
                        queue->addImageToQueueSize(thumb, static_cast<std::uint64_t>(100000 + i));
                    }
                });
                sim.runUntilIdle();
            }

            state.PauseTiming();
            controllers = static_cast<double>(queue->bubbleControllers().size());
            // Read while the queue is still alive, so the difference is what the items hold, not
            // what passing work allocated.
            const HeapReading kept = readHeap() - before;
            liveBytesPerItem = static_cast<double>(kept.live) / items;
            mallocBytesPerItem = static_cast<double>(kept.malloc) / items;
            benchmark::DoNotOptimize(queue->queueArray().size());
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * items);
    state.counters["bubble_controllers"] = controllers;
    state.counters["live_bytes_per_item"] = liveBytesPerItem;
    state.counters["malloc_bytes_per_item"] = mallocBytesPerItem;
}
// Four times the items: a time per item that rises between the two sizes shows a cost that grows
// with the queue's length.
BENCHMARK(BM_ReceivedItemsAddedOneByOne)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
