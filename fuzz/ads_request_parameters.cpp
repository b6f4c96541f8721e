// Arbitrary saved request parameters (JSON) rebuilt into requests, whose
// parameters are then written again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSearchRequest.h"
#include "fuzz/AdsFuzzWorld.h"

namespace {
// Created once at start-up and reused, so state left in it carries over between inputs.
AdsFuzzWorld* world = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world = new AdsFuzzWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    world->device.run([&] {
        auto json = gad_decodedJSONObjectError(text);
        // Valid JSON is not enough: a top-level array such as [1] decodes but has no dictionary to
        // rebuild from.
        if (!json || !json->dictionary()) return;
        GADRequest::initWithParameters(*json->dictionary())->persistentParameters();
        // Writes from a copy, so parameters lost or broken in copying are exercised too.
        GADSearchRequest::initWithParameters(*json->dictionary())->copy()->persistentParameters();
    });
    world->simulator.runUntilIdle();
    return 0;
}
