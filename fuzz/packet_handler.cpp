// Arbitrary bytes from a peer, fed to the packet handler of a launched app on
// a simulated device. The input is a sequence of packets: a header byte
// (bit 0: in-memory mode; bit 1: the packet is built from the fields that
// follow rather than taken as raw bytes; bit 2 with no higher bit: the peer
// lets go of the app once the packet is handled), a 16-bit length and that
// many bytes. Pairing again costs as much as several inputs, so arbitrary
// header bytes seldom ask for it.
// Built packets reach the protocol's state machine (thumbnails, counts,
// chunks); raw ones exercise the decoding.
//
// The app reads only its paired peer's packets, on its current session. So
// a second phone pairs with it the app's own way, its session asking for the
// screen's as a nearby phone does (an idle app accepts without a touch), and
// every packet goes out from that session over the medium.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/KivvelAppDelegate.h"
#include "app/KivvelInstall.h"
#include "app/KivvelMain.h"
#include "app/KivvelViewController.h"
#include "app/TransferPacket.h"
#include "fuzz/FuzzReach.h"
#include "platform/gamekit/GKSession.h"
#include "platform/gamekit/NearbyMedium.h"
#include "platform/sim/Simulator.h"

namespace {

struct World {
    Simulator sim;
    std::shared_ptr<NearbyMedium> medium = NearbyMedium::of(sim);
    Device* device = nullptr;      // runs the app
    Device* peerDevice = nullptr;  // the phone the app is paired with
    std::shared_ptr<KivvelViewController> screen;
    std::shared_ptr<GKSession> peer;

    World() {
        // What a packet causes arrives when the queues next run, as it did
        // when packets were handed to the app directly: no input waits on
        // the clock.
        medium->setLatency(0);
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
        DeviceFacts peerFacts;
        peerFacts.name = "Fuzz Peer";
        peerDevice = &sim.addDevice(peerFacts);
        peerDevice->run([&] {
            peer = std::make_shared<GKSession>(KivvelViewController::kSessionID, "", GKSessionModePeer);
            peer->setAvailable(true);
        });
        sim.runUntilIdle();
        pair();
    }
    ~World() {
        peerDevice->run([&] { peer.reset(); });
    }

    std::string screenPeerID() const { return screen->gkSession() ? screen->gkSession()->peerID() : std::string(); }
    bool paired() const { return medium->isLinked(peer->peerID(), screenPeerID()); }

    // Once per launch, and again after an input made the app let the peer
    // go (it then makes a new session). A world that cannot pair would drop
    // every input unread, so it stops the run.
    void pair() {
        const std::string screenPeer = screenPeerID();
        peerDevice->run([&] { peer->connectToPeer(screenPeer, 0); });
        sim.runUntilIdle();
        if (!paired()) {
            std::fprintf(stderr, "packet_handler: the app did not pair with the fuzz peer\n");
            std::abort();
        }
    }

    void send(const Data& packet) {
        if (!paired()) pair();
        const std::string screenPeer = screenPeerID();
        bool sent = false;
        peerDevice->run([&] { sent = peer->sendDataToPeers(packet, {screenPeer}, GKSendDataReliable); });
        if (!sent) {
            std::fprintf(stderr, "packet_handler: the fuzz peer could not send to the app\n");
            std::abort();
        }
        sim.runUntilIdle();
    }

    // The pairing ends on the peer's side, as when its owner disconnects;
    // the next packet pairs again first.
    void letGo() {
        peerDevice->run([&] { peer->disconnectFromAllPeers(); });
        sim.runUntilIdle();
    }
};

// The app is launched once for many inputs, since a launch costs as much as
// dozens of inputs, and afresh every kInputsPerLaunch of them: what the inputs
// leave behind (received items, files, bubbles) would otherwise pile up,
// slow every later input down and make a failure depend on more and more
// inputs before it.
constexpr int kInputsPerLaunch = 256;

std::unique_ptr<World>& current() {
    static std::unique_ptr<World> w;
    return w;
}

World& world() {
    static int inputs = 0;
    auto& w = current();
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

Simulator& packetHandlerFuzzWorld() {
    if (!current()) current() = std::make_unique<World>();
    return current()->sim;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    World& w = world();
    // The transcript keeps the last input's packets and the app's answers.
    w.medium->clearTranscript();
    std::size_t at = 0;
    int packets = 0;
    while (at + 3 <= size && packets++ < 16) {
        std::uint8_t flags = bytes[at];
        std::size_t length = static_cast<std::size_t>(bytes[at + 1]) | static_cast<std::size_t>(bytes[at + 2]) << 8;
        at += 3;
        length = std::min(length, size - at);
        Data packet = packetFrom(bytes + at, length, flags & 2);
        at += length;
        w.device->run([&] { w.screen->setIsSendReceiveAsFile(!(flags & 1)); });
        w.send(packet);
        if ((flags & 0xFC) == 4) w.letGo();
    }
    // Whatever the handler left running (a panel's bounce) settles.
    w.sim.advance(0.5);
    return 0;
}
