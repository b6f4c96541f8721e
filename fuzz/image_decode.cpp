// Arbitrary bytes into the image decoders (photos and thumbnails arrive from another device).
#include <cstddef>
#include <cstdint>

#include "platform/coregraphics/CGImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Data data(bytes, bytes + size);
    // A small pixel bound keeps each run fast; the bound itself is tested elsewhere.
    if (auto image = CGImageCreateWithEncodedData(data, 1u << 20)) (void)CGImageCreatePNGData(image);
    return 0;
}
