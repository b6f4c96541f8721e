// One item sent between two paired devices over the in-process medium, in
// file and in-memory mode, beside a plain read and MD5 of the same bytes.
// Counters: MB/s through bytes_per_second, and peak_heap_MB, the most heap
// the process held above what it held before the item started (the medium's
// own transcript is emptied as the transfer runs, and the receiving album
// declines the movie, so neither counts).
// File mode keeps only a chunk at a time: its peak stays flat as the
// payload grows; in-memory mode holds the payload on both sides.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "app/KivvelAppDelegate.h"
#include "app/KivvelInstall.h"
#include "app/KivvelMain.h"
#include "app/KivvelViewController.h"
#include "app/TransferPacket.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSURL.h"
#include "platform/gamekit/NearbyMedium.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIPhotoAlbum.h"

// ---------------------------------------------------------------------------
// Heap accounting: every operator new of the process.

namespace {
std::atomic<std::int64_t> gHeapNow{0};
std::atomic<std::int64_t> gHeapPeak{0};

void* counted(std::size_t n) {
    auto* p = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
    if (!p) throw std::bad_alloc();
    *p = n;
    std::int64_t now = gHeapNow += static_cast<std::int64_t>(n);
    std::int64_t peak = gHeapPeak.load();
    while (now > peak && !gHeapPeak.compare_exchange_weak(peak, now)) {
    }
    return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
void release(void* q) noexcept {
    if (!q) return;
    auto* p = reinterpret_cast<std::size_t*>(static_cast<char*>(q) - sizeof(std::max_align_t));
    gHeapNow -= static_cast<std::int64_t>(*p);
    std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

struct Pair {
    Simulator sim;
    Device* a;
    Device* b;
    std::shared_ptr<KivvelViewController> sa, sb;
    std::shared_ptr<NearbyMedium> medium = NearbyMedium::of(sim);

    Pair() {
        DeviceFacts fa, fb;
        fa.name = "Alice's iPhone";
        fb.name = "Bob's iPhone";
        a = &sim.addDevice(fa);
        b = &sim.addDevice(fb);
        for (Device* d : {a, b}) {
            installKivvel(*d);
            d->run([] {
                char arg0[] = "Kivvel";
                char* argv[] = {arg0, nullptr};
                kivvelMain(1, argv);
            });
        }
        sim.runUntilIdle();
        a->run([&] { sa = KivvelAppDelegate::shared()->viewController(); });
        b->run([&] { sb = KivvelAppDelegate::shared()->viewController(); });
        std::string bob = sb->gkSession()->peerID();
        a->run([&] { sa->gkSession()->connectToPeer(bob, 5); });
        sim.advance(2.0);
        medium->clearTranscript();
    }
};

Data noise(std::size_t size) {
    std::mt19937_64 rng(7);
    Data data(size);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t v = rng();
        std::memcpy(&data[i], &v, 8);
    }
    return data;
}

void BM_Transfer(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0)) * 1'000'000;
    const bool asFile = state.range(1) != 0;
    const Data movie = noise(size);
    std::int64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto pair = std::make_unique<Pair>();
        std::string path;
        pair->a->run([&] {
            path = stringByAppendingPathComponent(NSTemporaryDirectory(), "capture.MOV");
            writeToFile(movie, path, false);
        });
        for (auto* s : {pair->sa.get(), pair->sb.get()}) s->setIsSendReceiveAsFile(asFile);
        // The album's stand-in keeps a saved movie's bytes in memory; that is
        // the platform's cost, not the transfer's, so the receiver's album
        // declines the movie here.
        pair->b->run([] { UIPhotoAlbum::current()->simulateVideosCompatible(false); });
        auto thumb = UIImage::imageWithCGImage(CGImage::createWithRGBA(4, 4, std::vector<std::uint8_t>(64, 200)));
        const std::int64_t before = gHeapNow.load();
        gHeapPeak = before;
        state.ResumeTiming();

        pair->a->run([&] { pair->sa->sendVideoWithImage(NSURL::fileURLWithPath(path), thumb); });
        bool done = pair->sim.runUntil(
            [&] {
                pair->medium->clearTranscript();
                return !pair->sa->isSending();
            },
            1e6);

        state.PauseTiming();
        if (!done) state.SkipWithError("the transfer did not finish");
        peak = std::max(peak, gHeapPeak.load() - before);
        pair.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
}
BENCHMARK(BM_Transfer)
    ->ArgNames({"MB", "file"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({100, 1})
    ->Args({100, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(1);

// The floor: read the same bytes from a file and digest them, as the
// receiver's checksum does.
void BM_ReadAndMD5(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0)) * 1'000'000;
    std::string path = "/tmp/kivvel_bench_md5.bin";
    writeToFile(noise(size), path, false);
    for (auto _ : state) benchmark::DoNotOptimize(fileMD5HexString(path, 4096));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadAndMD5)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
