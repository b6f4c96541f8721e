// Arbitrary bytes as the stored token archive of a new process, and as a
// token endpoint's answer to a cached user.
#include <cstddef>
#include <cstdint>

#include "ads/foundation/GADLibraryLoad.h"
#include "ads/foundation/GADSignedInUser.h"
#include "ads/foundation/GADTokenDispenser.h"
#include "platform/foundation/NSUserDefaults.h"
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
    const Data data(bytes, bytes + size);
    // The feature stays off, so nothing leaves the device.
    device->run([&] { NSUserDefaults::standardUserDefaults()->setObject(Value(data), kGADSignedInTokensKey); });
    device->relaunch();
    device->run([&] {
        auto dispenser = GADTokenDispenser::sharedInstance();
        auto user = std::make_shared<GADSignedInUser>("issuer", "user", "app", "refresh");
        dispenser->cacheTokenFromResponseDataUser(data, user);
        dispenser->token();
    });
    simulator->runUntilIdle();
    return 0;
}
