// What a picture's file costs to decode beyond its pixels: a progressive JPEG
// that repeats its last scan hundreds of times against the same picture with
// its own scans, and a small PNG that carries a hundred compressed text
// chunks against a PNG of as many bytes that are all pixels.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "RatioReporter.h"
#include "platform/coregraphics/CGContext.h"
#include "platform/coregraphics/CGImage.h"
#include "platform/coregraphics/CGImageCodec.h"
#include "platform/uikit/UIImage.h"
#include "tests/platform/coregraphics/ImageTestSupport.h"
#include "tests/support/JpegScans.h"
#include "tests/support/PngText.h"

namespace {

// Tiles of flat colour on the blocks' grid: a 4096 × 4096 JPEG of about
// 150 KB whose last scan, a refinement, takes a few tens of bytes, yet each
// scan is a pass over every block.
CGImageRef tiledPicture(std::size_t w, std::size_t h) {
    auto ctx = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Host);
    auto* px = static_cast<std::uint32_t*>(CGBitmapContextGetData(ctx));
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const auto tile = static_cast<std::uint32_t>((y / 64) * (w / 64) + x / 64);
            px[y * w + x] = 0xFF000000u | ((tile * 2654435761u) >> 8);
        }
    }
    return CGBitmapContextCreateImage(ctx);
}

struct Files {
    Data progressive, repeating;
    Data smallPng, textPng, pixelPng;
    Files() {
        auto picture = tiledPicture(4096, 4096);
        progressive = testsupport::jpegWithScans(picture, testsupport::JpegScans::Progressive, 75);
        repeating = testsupport::withLastScanRepeated(progressive, 490);
        smallPng = *CGImageCreatePNGData(imagetest::noiseImage(64, 48, false, 1)->CGImage());
        textPng = testsupport::withChunksAfterHeader(smallPng, testsupport::compressedTextChunk(7'900'000), 100);
        // About as many bytes as the text-laden file, all of them pixels.
        pixelPng = *CGImageCreatePNGData(imagetest::noiseImage(512, 512, false, 2)->CGImage());
    }
};

const Files& files() {
    static const Files f;
    return f;
}

void decode(benchmark::State& state, const Data& file) {
    for (auto _ : state) {
        auto image = CGImageCreateWithEncodedData(file);
        benchmark::DoNotOptimize(image);
    }
    state.counters["file_KB"] = static_cast<double>(file.size()) / 1024;
}

void BM_ProgressiveJpeg4096(benchmark::State& state) { decode(state, files().progressive); }
BENCHMARK(BM_ProgressiveJpeg4096)->Unit(benchmark::kMillisecond);

void BM_ProgressiveJpeg4096RepeatingItsLastScan(benchmark::State& state) { decode(state, files().repeating); }
BENCHMARK(BM_ProgressiveJpeg4096RepeatingItsLastScan)->Unit(benchmark::kMillisecond);

void BM_PixelPng512(benchmark::State& state) { decode(state, files().pixelPng); }
BENCHMARK(BM_PixelPng512)->Unit(benchmark::kMillisecond);

void BM_Png64x48WithCompressedText(benchmark::State& state) { decode(state, files().textPng); }
BENCHMARK(BM_Png64x48WithCompressedText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (!runBenchmarks(argc, argv, reporter)) return 1;
    const struct {
        const char* what;
        const char* ours;
        const char* reference;
    } rows[] = {
        {"4096 x 4096 JPEG, last scan 490 more times", "BM_ProgressiveJpeg4096RepeatingItsLastScan",
         "BM_ProgressiveJpeg4096"},
        {"64 x 48 PNG, 100 text chunks (to a PNG as large)", "BM_Png64x48WithCompressedText", "BM_PixelPng512"},
    };
    for (const auto& row : rows) {
        if (const auto t = reporter.timeRatio(row.ours, row.reference)) {
            std::printf("\n%-50s %.2fx the reference's time%s", row.what, *t,
                        reporter.spread(row.ours, row.reference).c_str());
        }
    }
    std::printf("\n");
    return 0;
}
