// Arbitrary saved request parameters (JSON) rebuilt into requests, whose
// parameters are then written again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ads/foundation/GADLibraryLoad.h"
#include "ads/foundation/NSString+GADAdditions.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSearchRequest.h"
#include "platform/sim/Simulator.h"

namespace {
Simulator* simulator = nullptr;  // one simulated world for the whole run
Device* device = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    simulator = new Simulator();
    device = &simulator->addDevice();
    GADLinkAdsLibrary(*device);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    device->run([&] {
        auto json = gad_decodedJSONObjectError(text);
        if (!json || !json->dictionary()) return;
        GADRequest::initWithParameters(*json->dictionary())->persistentParameters();
        GADSearchRequest::initWithParameters(*json->dictionary())->copy()->persistentParameters();
    });
    simulator->runUntilIdle();
    return 0;
}
