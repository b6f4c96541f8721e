#include <benchmark/benchmark.h>

#include "app/ImageManipulator.h"
#include "platform/coregraphics/CGContext.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIImage.h"

namespace {

// A 12-megapixel camera photo (4032 × 3024) with detail everywhere, so no
// engine shortcut for flat colour applies.
CGImageRef cameraPhoto() {
    constexpr std::size_t w = 4032, h = 3024;
    auto ctx = CGBitmapContextCreate(nullptr, w, h, 8, 0, CGColorSpaceCreateDeviceRGB(),
                                     kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Host);
    auto* px = static_cast<std::uint32_t*>(CGBitmapContextGetData(ctx));
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < w * h; ++i) {
        seed = seed * 1664525u + 1013904223u;
        px[i] = 0xFF000000u | (seed >> 8);
    }
    return CGBitmapContextCreateImage(ctx);
}

struct World {
    Simulator sim;
    Device& phone = sim.addDevice();
    CGImageRef photo = cameraPhoto();
};

World& world() {
    static World w;
    return w;
}

// The viewer's copy of a photo: scaled to 1024 on the long side and turned
// upright. Argument: the photo's orientation (0 up, 3 right = phone held
// upright, 6 left-mirrored).
void BM_ScaleAndRotate12MP(benchmark::State& state) {
    World& w = world();
    Device::Scope scope(&w.phone);
    auto image = UIImage::imageWithCGImageScaleOrientation(w.photo, 1.0,
                                                           static_cast<UIImageOrientation>(state.range(0)));
    for (auto _ : state) {
        auto copy = ImageManipulator::scaleAndRotateImage(image);
        benchmark::DoNotOptimize(copy);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScaleAndRotate12MP)->Arg(0)->Arg(3)->Arg(6)->Unit(benchmark::kMillisecond);

// The transfer's thumbnail of the same photo: 160 × 160 points at scale 2.
void BM_Thumbnail12MP(benchmark::State& state) {
    World& w = world();
    Device::Scope scope(&w.phone);
    auto image = UIImage::imageWithCGImageScaleOrientation(w.photo, 1.0, UIImageOrientation::Right);
    for (auto _ : state) {
        auto thumb = ImageManipulator::rescaleImageToSize(image, CGSizeMake(160, 160));
        benchmark::DoNotOptimize(thumb);
    }
}
BENCHMARK(BM_Thumbnail12MP)->Unit(benchmark::kMillisecond);

}  // namespace
