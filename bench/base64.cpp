// Base64 coding of 1 MiB against another library's block coder in the same
// run; the ratios (their time over ours, so above 1 means faster) are printed
// at the end. The other coder writes into a buffer made once; ours makes a
// new buffer per call, as its callers get it.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "util/base64/Base64.h"

namespace {

// This is one more than a multiple of three (3 * 349525 + 1 = 1048576), so the one-line text is
// 349526 * 4 = 1398104 characters and ends in two padding characters.
constexpr std::size_t kSize = 1 << 20;
using Bytes = std::vector<std::uint8_t>;

struct Inputs {
    Bytes bytes;
    std::string text;       // one line
    std::string linedText;  // 64-character lines joined by CR LF
    // The fixed seed gives the same bytes in every run, so results can be compared between runs.
    // The bytes must be filled before either text is made, because encode() reads them.
    Inputs() : bytes(kSize) {
        std::mt19937 rng(42);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
        text = encode(false);
        linedText = encode(true);
    }
    // The coder hands back a malloc-style buffer that the caller frees. The string is built from
    // the reported length, so it doesn't depend on a terminator.
    std::string encode(bool lines) const {
        std::size_t length = 0;
        char* t = base64EncodeBytes(bytes.data(), bytes.size(), lines, &length);
        std::string s(t, length);
        std::free(t);
        return s;
    }
};

// Built on the first call and then shared. The benchmarks call this before their timed loops, so
// making the inputs isn't measured.
const Inputs& inputs() {
    static const Inputs in;
    return in;
}

void BM_EncodeOurs(benchmark::State& state) {
    const Bytes& bytes = inputs().bytes;
    const bool lines = state.range(0);
    for (auto _ : state) {
        std::size_t length = 0;
        char* text = base64EncodeBytes(bytes.data(), bytes.size(), lines, &length);
        benchmark::DoNotOptimize(text);
        std::free(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_EncodeOurs)->ArgName("lines")->Arg(0)->Arg(1);

void BM_EncodeReference(benchmark::State& state) {
    const Bytes& bytes = inputs().bytes;
    // One byte beyond the text, because EVP_EncodeBlock writes a terminating NUL after it.
    std::string out(inputs().text.size() + 1, '\0');
    for (auto _ : state) {
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_EncodeReference);

void BM_DecodeOurs(benchmark::State& state) {
    const std::string& text = state.range(0) ? inputs().linedText : inputs().text;
    for (auto _ : state) {
        std::size_t count = 0;
        void* bytes = base64DecodeBytes(text.data(), text.size(), &count);
        benchmark::DoNotOptimize(bytes);
        std::free(bytes);
    }
    // The rate counts decoded bytes, not characters read, so line breaks in the text don't inflate
    // it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_DecodeOurs)->ArgName("lines")->Arg(0)->Arg(1);

// Takes one line only: it refuses line breaks inside the text.
void BM_DecodeReference(benchmark::State& state) {
    const std::string& text = inputs().text;
    // Three bytes for every four characters: 1398104 / 4 * 3 = 1048578. That is two more than
    // kSize, because EVP_DecodeBlock also writes a zero byte for each padding character.
    Bytes out(text.size() / 4 * 3);
    for (auto _ : state) {
        const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_DecodeReference);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;

    // The reporter's ratio is inverted to give a speed: if ours takes 1.25 times as long as the
    // reference, 0.80x is printed. A pair without a ratio prints nothing.
    const auto ratio = [&](const char* ours, const char* reference, const char* what) {
        if (const auto t = reporter.timeRatio(ours, reference))
            std::printf("%-40s %.2fx the reference's speed (goal 0.80x)%s\n", what, 1.0 / *t,
                        reporter.spread(ours, reference).c_str());
    };
    std::printf("\n");
    ratio("BM_EncodeOurs/lines:0", "BM_EncodeReference", "encode 1 MiB, one line");
    // The 64-character rows are also set against the one-line reference, so they include the whole
    // cost of handling line breaks. The names must match the registered ones, with the argument as
    // "lines:0" or "lines:1".
    ratio("BM_EncodeOurs/lines:1", "BM_EncodeReference", "encode 1 MiB, 64-character lines");
    ratio("BM_DecodeOurs/lines:0", "BM_DecodeReference", "decode 1 MiB, one line");
    ratio("BM_DecodeOurs/lines:1", "BM_DecodeReference", "decode 1 MiB, 64-character lines");
    return 0;
}
