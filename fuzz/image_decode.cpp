// Arbitrary bytes into the image decoders and the header reader (photos and
// thumbnails arrive from another device, and a thumbnail's header decides
// whether it is decoded at all).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/coregraphics/CGImage.h"
#include "platform/coregraphics/CGImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    Data data(bytes, bytes + size);
    const std::optional<CGImagePixelSize> stated = CGImageReadPixelSize(data);
    CGImageDecodeRecordTakeOnThisThread();
    // A small pixel bound keeps each run fast; the bound itself is tested elsewhere.
    auto image = CGImageCreateWithEncodedData(data, 1u << 20);
    // Beyond its bitmap a file costs the PNG library about what a few of its
    // rows take, whatever chunks it carries, decoded or not.
    const std::uint64_t rowsBound = stated ? std::min<std::uint64_t>(stated->width, kCGImageMaxDimension) * 32 : 0;
    const std::uint64_t working = CGImageDecodeRecordTakeOnThisThread().largestPngWorkingBytes;
    if (working > (1u << 20) + rowsBound) {
        std::fprintf(stderr, "image_decode: the PNG library held %llu bytes\n", static_cast<unsigned long long>(working));
        std::abort();
    }
    if (image) {
        // A header that says less than the decoder makes would let a large
        // bitmap past the receiver's check.
        if (stated && (stated->width != CGImageGetWidth(image) || stated->height != CGImageGetHeight(image))) {
            std::fprintf(stderr, "image_decode: the header says %llux%llu, the decoder made %llux%llu\n",
                         static_cast<unsigned long long>(stated->width), static_cast<unsigned long long>(stated->height),
                         static_cast<unsigned long long>(CGImageGetWidth(image)),
                         static_cast<unsigned long long>(CGImageGetHeight(image)));
            std::abort();
        }
        (void)CGImageCreatePNGData(image);
    }
    return 0;
}
