/*
 * Measures the time and heap needed to fingerprint a large visible text, set against two
 * yardsticks over the same text: an ICU word-break pass and a plain scan for newlines. The text is
 * built once per size, outside the measured spans. All three then run in turn inside one device
 * call, each timed by hand, and the results are reported as counters and ratios.
 */
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unicode/ubrk.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "ads/measurement/GADContent.h"
#include "platform/foundation/NSString.h"
#include "platform/sim/Simulator.h"

#include "LiveHeap.h"

namespace {

// Visible text of about `bytes` bytes: Latin and CJK paragraphs in turn.
std::string visibleText(std::size_t bytes) {
    const std::string latin =
        "The quick brown fox jumps over the lazy dog while seven wise owls watch from the old oak tree, "
        "counting stars until morning comes to the quiet valley below.";
    const std::string cjk = "\u4eca\u5929\u5929\u6c14\u5f88\u597d\u6211\u4eec\u53bb\u516c\u56ed\u6563\u6b65"
                            "\u770b\u770b\u82b1\u548c\u6811\u3002\u65b0\u3057\u3044\u672c\u3092\u8aad\u307f"
                            "\u307e\u3057\u305f\u3002";
    std::string text;
    // Whole paragraphs are added until the size is reached, so the text can run slightly past it.
    // The running number makes each paragraph different, and each ends in the newline that
    // memchrScan counts.
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        text += (i % 2 ? cjk : latin) + " " + std::to_string(i) + "\n";
    }
    return text;
}

double seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The references: one ICU word-break pass over the same text (as UTF-16),
// and a memchr scan for line breaks.
std::size_t wordBreakPass(const std::string& text) {
    // The conversion to UTF-16 is part of the measured pass. The iterator refers to these units
    // without copying them, so they must stay alive until it is closed.
    std::u16string units = toUTF16(text);
    UErrorCode err = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_WORD, "en_US", reinterpret_cast<const UChar*>(units.data()),
                                   static_cast<int32_t>(units.size()), &err);
    std::size_t words = 0;
    // The status describes the segment that ends at the boundary. Spaces and punctuation give
    // UBRK_WORD_NONE and are passed over, so "a b" has boundaries at 0, 1, 2 and 3 but counts two
    // words.
    for (int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it))
        if (ubrk_getRuleStatus(it) != UBRK_WORD_NONE) ++words;
    ubrk_close(it);
    return words;
}

std::size_t memchrScan(const std::string& text) {
    std::size_t lines = 0;
    // Each search starts one past the last hit. After a final newline the remaining length is 0,
    // memchr returns null and the loop ends.
    for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\n', text.data() + text.size() - p)));
         ++p)
        ++lines;
    return lines;
}

void BM_FingerprintOfVisibleText(benchmark::State& state) {
    const std::string text = visibleText(static_cast<std::size_t>(state.range(0)) << 20);
    Simulator sim;
    Device& device = sim.addDevice();
    double fingerprint = 0, wordBreak = 0, scan = 0;
    HeapReading kept;
    for (auto _ : state) {
        device.run([&] {
            // Taken before the clock starts, so the reading itself isn't timed.
            const HeapReading before = readHeap();
            auto start = std::chrono::steady_clock::now();
            auto content = std::make_shared<GADContent>(1);
            content->updateContentWithText(text);
            // Reading the fingerprint belongs to the timed span, so any hashing put off until then
            // is counted as well.
            benchmark::DoNotOptimize(content->fingerprint());
            fingerprint = seconds(start);
            // The content object is still alive here, so this is the heap it retains.
            kept = readHeap() - before;

            start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(wordBreakPass(text));
            wordBreak = seconds(start);
            start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(memchrScan(text));
            scan = seconds(start);
        });
    }
    state.counters["MB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["fingerprint_ms"] = fingerprint * 1000;
    state.counters["ratio_to_word_break"] = fingerprint / wordBreak;
    state.counters["ratio_to_memchr"] = fingerprint / scan;
    state.counters["record_bytes"] = static_cast<double>(kept.live);
    state.counters["record_malloc_bytes"] = static_cast<double>(kept.malloc);
}
// The argument is the text size in MiB. The benchmark's own time covers all three passes and the
// heap readings, so fingerprint_ms is the figure for the fingerprint alone.
BENCHMARK(BM_FingerprintOfVisibleText)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
