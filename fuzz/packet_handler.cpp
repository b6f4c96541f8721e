// Arbitrary bytes from a peer, fed to the packet handler of a launched app on
// a simulated device. The input is a sequence of packets: a header byte
// (bit 0: in-memory mode; bit 1: the packet is built from the fields that
// follow rather than taken as raw bytes), a 16-bit length and that many bytes.
// Built packets reach the protocol's state machine (thumbnails, counts,
// chunks); raw ones exercise the decoding.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/KivvelAppDelegate.h"
#include "app/KivvelInstall.h"
#include "app/KivvelMain.h"
#include "app/KivvelViewController.h"
#include "app/TransferPacket.h"
#include "platform/gamekit/NearbyMedium.h"
#include "platform/sim/Simulator.h"

namespace {

struct World {
    Simulator sim;
    Device* device = nullptr;
    std::shared_ptr<KivvelViewController> screen;

    World() {
        DeviceFacts facts;
        facts.name = "Fuzz iPhone";
        device = &sim.addDevice(facts);
        installKivvel(*device);
        device->run([] {
            char arg0[] = "Kivvel";
            char* argv[] = {arg0, nullptr};
            kivvelMain(1, argv);
        });
        sim.runUntilIdle();
        device->run([&] { screen = KivvelAppDelegate::shared()->viewController(); });
    }
};

// The app is launched once for many inputs, since a launch costs as much as
// dozens of inputs, and afresh every kInputsPerLaunch of them: what the inputs
// leave behind (received items, files, bubbles) would otherwise pile up,
// slow every later input down and make a failure depend on more and more
// inputs before it.
constexpr int kInputsPerLaunch = 256;

World& world() {
    static std::unique_ptr<World> w;
    static int inputs = 0;
    if (!w || inputs++ % kInputsPerLaunch == 0) {
        w.reset();
        w = std::make_unique<World>();
    }
    return *w;
}

Data packetFrom(const std::uint8_t* p, std::size_t n, bool build) {
    if (!build) return Data(p, p + n);
    // id (4), subtype (4), payload kind (1), payload.
    std::int32_t id = 0, subtype = 0;
    if (n >= 4) std::memcpy(&id, p, 4);
    if (n >= 8) std::memcpy(&subtype, p + 4, 4);
    std::uint8_t kind = n >= 9 ? p[8] : 0;
    const std::uint8_t* rest = p + std::min<std::size_t>(n, 9);
    std::size_t restSize = n - std::min<std::size_t>(n, 9);
    Value payload;
    switch (kind % 4) {
    case 0: break;
    case 1: payload = Data(rest, rest + restSize); break;
    case 2: {
        std::int64_t number = 0;
        std::memcpy(&number, rest, std::min<std::size_t>(restSize, 8));
        payload = number;
        break;
    }
    default: payload = std::string(rest, rest + restSize); break;
    }
    return TransferPacket::encode(payload, id, subtype).value_or(Data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    World& w = world();
    std::size_t at = 0;
    int packets = 0;
    while (at + 3 <= size && packets++ < 16) {
        std::uint8_t flags = bytes[at];
        std::size_t length = static_cast<std::size_t>(bytes[at + 1]) | static_cast<std::size_t>(bytes[at + 2]) << 8;
        at += 3;
        length = std::min(length, size - at);
        Data packet = packetFrom(bytes + at, length, flags & 2);
        at += length;
        w.device->run([&] {
            w.screen->setIsSendReceiveAsFile(!(flags & 1));
            w.screen->receiveDataFromPeerInSessionContext(packet, "1", w.screen->gkSession(), nullptr);
        });
        w.sim.runUntilIdle();
    }
    // Whatever the handler left running (a panel's bounce) settles.
    w.sim.advance(0.5);
    return 0;
}
