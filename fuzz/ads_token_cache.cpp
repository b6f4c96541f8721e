// Arbitrary bytes as the stored token archive of a new process, and as a
// token endpoint's answer to a cached user.
#include <cstddef>
#include <cstdint>

#include "ads/foundation/GADSignedInUser.h"
#include "ads/foundation/GADTokenDispenser.h"
#include "fuzz/AdsFuzzWorld.h"
#include "fuzz/FuzzReach.h"
#include "platform/foundation/NSUserDefaults.h"

namespace {
AdsFuzzWorld* world = nullptr;
}  // namespace

AdsFuzzWorld& tokenCacheFuzzWorld() { return *world; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world = new AdsFuzzWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const Data data(bytes, bytes + size);
    // The feature stays off, so nothing leaves the device.
    world->device.run([&] { NSUserDefaults::standardUserDefaults()->setObject(Value(data), kGADSignedInTokensKey); });
    world->device.relaunch();
    world->device.run([&] {
        auto dispenser = GADTokenDispenser::sharedInstance();
        auto user = std::make_shared<GADSignedInUser>("issuer", "user", "app", "refresh");
        dispenser->cacheTokenFromResponseDataUser(data, user);
        dispenser->token();
    });
    world->simulator.runUntilIdle();
    return 0;
}
