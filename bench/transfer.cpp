// One video sent between two paired devices over the in-process medium, in
// file and in-memory mode, beside the same bytes handled plainly in the same
// repetition, so that the ratio does not swing with the machine's load.
//
// Each repetition times the whole transfer (both devices' work, from the
// sender's start until the receiver holds "video.MOV") and, just before it,
// two plain references on the same disk:
//   plain     the sender's read and MD5 of the payload, the receiver's write
//             and MD5 of it;
//   plain_io  the read and the write alone, which is all a video needs (no
//             checksum travels with one), so this is the stricter reference.
// Counters (medians, with min and max over the repetitions): plain_ms,
// plain_io_ms, ratio and ratio_io (transfer time over each reference), and
// peak heap per device in MB: the most heap the allocations made by each
// device's own work held at once above where the item started. The medium's
// transcript is emptied as the transfer runs, and the receiving album
// declines the movie, so neither counts.
// Goals: ratio at most 1.2; in-memory mode at most one copy of the payload per
// device; file mode flat as the payload grows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIPhotoAlbum.h"

// ---------------------------------------------------------------------------
// Heap accounting: every operator new of the process, charged to the device
// whose work made it (slot 0: no device) until it is freed, by whoever.

namespace {
constexpr int kSlots = 3;
std::atomic<std::int64_t> gHeapNow[kSlots];
std::atomic<std::int64_t> gHeapPeak[kSlots];

struct alignas(std::max_align_t) Charge {
    std::size_t size;
    int slot;
};

int currentSlot() {
    Device* device = Device::current();
    return device ? 1 + std::min(device->index(), kSlots - 2) : 0;
}

void* counted(std::size_t n) {
    auto* charge = static_cast<Charge*>(std::malloc(n + sizeof(Charge)));
    if (!charge) throw std::bad_alloc();
    charge->size = n;
    charge->slot = currentSlot();
    std::int64_t now = gHeapNow[charge->slot] += static_cast<std::int64_t>(n);
    std::int64_t peak = gHeapPeak[charge->slot].load();
    while (now > peak && !gHeapPeak[charge->slot].compare_exchange_weak(peak, now)) {
    }
    return charge + 1;
}
void release(void* q) noexcept {
    if (!q) return;
    auto* charge = static_cast<Charge*>(q) - 1;
    gHeapNow[charge->slot] -= static_cast<std::int64_t>(charge->size);
    std::free(charge);
}
}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

    std::string folder(Device* d, NSSearchPathDirectory directory) {
        std::string path;
        d->run([&] { path = NSSearchPathForDirectoriesInDomains(directory, NSUserDomainMask, true).front(); });
        return path;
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

// The sender's and the receiver's work on the payload, done plainly: read it
// in chunks (file mode) or whole (memory mode), write it out, and, with
// `digests`, the MD5 of what was read and of what was written.
bool plainWork(const std::string& from, const std::string& to, bool asFile, bool digests) {
    bool ok = true;
    if (asFile) {
        std::FILE* in = std::fopen(from.c_str(), "rb");
        std::FILE* out = std::fopen(to.c_str(), "wb");
        if (!in || !out) return false;
        std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kPacketDataSize));
        for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0;) {
            ok = ok && std::fwrite(chunk.data(), 1, n, out) == n;
        }
        std::fclose(in);
        ok = std::fclose(out) == 0 && ok;
        if (digests) {
            ok = ok && fileMD5HexString(from, 4096) && fileMD5HexString(to, 4096);
        }
    } else {
        auto data = dataWithContentsOfFile(from);
        if (!data) return false;
        if (digests) benchmark::DoNotOptimize(MD5fromData(*data));
        Data received;
        received.reserve(data->size());
        for (std::size_t at = 0; at < data->size(); at += static_cast<std::size_t>(kPacketDataSize)) {
            auto end = std::min(data->size(), at + static_cast<std::size_t>(kPacketDataSize));
            received.insert(received.end(), data->begin() + static_cast<std::ptrdiff_t>(at),
                            data->begin() + static_cast<std::ptrdiff_t>(end));
        }
        if (digests) benchmark::DoNotOptimize(MD5fromData(received));
        ok = writeToFile(received, to, true);
    }
    std::remove(to.c_str());
    return ok;
}

void BM_Transfer(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0)) * 1'000'000;
    const bool asFile = state.range(1) != 0;
    const Data movie = noise(size);
    for (auto _ : state) {
        auto pair = std::make_unique<Pair>();
        std::string path = stringByAppendingPathComponent(pair->folder(pair->a, NSCachesDirectory), "capture.MOV");
        std::string documents = pair->folder(pair->b, NSDocumentDirectory);
        if (!writeToFile(movie, path, false)) state.SkipWithError("cannot write the movie");
        for (auto* s : {pair->sa.get(), pair->sb.get()}) s->setIsSendReceiveAsFile(asFile);
        // The album's stand-in keeps a saved movie's bytes in memory; that is
        // the platform's cost, not the transfer's.
        pair->b->run([] { UIPhotoAlbum::current()->simulateVideosCompatible(false); });
        auto thumb = UIImage::imageWithCGImage(CGImage::createWithRGBA(4, 4, std::vector<std::uint8_t>(64, 200)));

        std::string plainOut = stringByAppendingPathComponent(documents, "plain.data");
        auto start = Clock::now();
        bool plainOK = plainWork(path, plainOut, asFile, true);
        double plain = secondsSince(start);
        start = Clock::now();
        plainOK = plainWork(path, plainOut, asFile, false) && plainOK;
        double plainIO = secondsSince(start);
        if (!plainOK) state.SkipWithError("the plain work failed");

        std::int64_t before[kSlots];
        for (int slot = 0; slot < kSlots; ++slot) gHeapPeak[slot] = before[slot] = gHeapNow[slot].load();
        start = Clock::now();
        pair->a->run([&] { pair->sa->sendVideoWithImage(NSURL::fileURLWithPath(path), thumb); });
        std::string movieOut = stringByAppendingPathComponent(documents, KivvelViewController::kIncomingVideoFile);
        bool done = pair->sim.runUntil(
            [&] {
                pair->medium->clearTranscript();
                return !pair->sa->isSending();
            },
            1e6);
        double transfer = secondsSince(start);
        state.SetIterationTime(transfer);

        std::uint64_t arrived = 0;
        pair->b->run([&] {
            if (auto attributes = NSFileManager::defaultManager()->attributesOfItemAtPath(movieOut)) {
                arrived = (*attributes)[NSFileSize].unsignedIntegerValue();
            }
        });
        if (!done || arrived != size) state.SkipWithError("the movie did not arrive whole");
        state.counters["plain_ms"] = plain * 1e3;
        state.counters["plain_io_ms"] = plainIO * 1e3;
        state.counters["ratio"] = transfer / plain;
        state.counters["ratio_io"] = transfer / plainIO;
        state.counters["sender_peak_MB"] = static_cast<double>(gHeapPeak[1 + pair->a->index()] - before[1 + pair->a->index()]) / 1e6;
        state.counters["receiver_peak_MB"] =
            static_cast<double>(gHeapPeak[1 + pair->b->index()] - before[1 + pair->b->index()]) / 1e6;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// In-memory receivers keep at most 64 MiB, so that mode goes to 50 MB.
BENCHMARK(BM_Transfer)
    ->ArgNames({"MB", "file"})
    ->Args({1, 1})
    ->Args({100, 1})
    ->Args({1, 0})
    ->Args({50, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum)
    ->ReportAggregatesOnly(true);

}  // namespace
