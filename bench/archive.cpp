#include <benchmark/benchmark.h>

#include "platform/foundation/NSKeyedArchiver.h"

namespace {

const Data kPayload(10000, 0xA5);

// A game packet as peers exchange it: archived, sent, unarchived.
void BM_ArchiveUnarchivePacket(benchmark::State& state) {
    const Value packet = Dictionary{{"id", 5}, {"subtype", 1}, {"data", kPayload}};
    for (auto _ : state) {
        auto bytes = NSKeyedArchiver::archivedDataWithRootObject(packet);
        auto back = NSKeyedUnarchiver::unarchiveObjectWithData(*bytes);
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload.size()));
}
BENCHMARK(BM_ArchiveUnarchivePacket);

// The floor: one plain copy of the same bytes.
void BM_CopyBytes(benchmark::State& state) {
    for (auto _ : state) {
        Data copy = kPayload;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPayload.size()));
}
BENCHMARK(BM_CopyBytes);

}  // namespace
