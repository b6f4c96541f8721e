// The demo: two simulated devices side by side, as two people would use them.
// Both install and start Kivvel; Alice pairs with Bob through the peer
// picker, then Bob disconnects. Each step prints what the screens show.
#include <cstdio>
#include <string>
#include <vector>

#include "app/KivvelAppDelegate.h"
#include "app/KivvelInstall.h"
#include "app/KivvelMain.h"
#include "app/KivvelViewController.h"
#include "app/TransferPacket.h"
#include "platform/gamekit/GKPeerPickerController.h"
#include "platform/gamekit/NearbyMedium.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

namespace {

std::shared_ptr<KivvelViewController> screenOf(Device& d) {
    std::shared_ptr<KivvelViewController> screen;
    d.run([&] { screen = KivvelAppDelegate::shared()->viewController(); });
    return screen;
}

std::string join(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + ("\"" + item + "\"");
    return text;
}

// What a person looking at the device sees.
void printScreen(Device& d) {
    d.run([&] {
        auto screen = KivvelAppDelegate::shared()->viewController();
        std::string line = "[" + d.facts().name + "] " + screen->connectedTo()->text();
        if (!screen->soAndSosiPhone()->isHidden()) line += " " + screen->soAndSosiPhone()->text();
        std::vector<std::string> buttons;
        const double right = CGRectGetMaxX(UIScreen::mainScreen()->applicationFrame());
        for (const auto& [name, button] : {std::pair{"Connect", screen->connect()}, std::pair{"Disconnect", screen->disconnect()},
                                           std::pair{"Send", screen->send()}}) {
            if (!button->isHidden() && CGRectGetMinX(button->frame()) < right) buttons.push_back(name);
        }
        line += " | buttons: " + join(buttons);
        if (auto sheet = UIActionSheet::topSheet()) line += " | sheet: " + join(sheet->displayedButtonTitles());
        if (auto picker = GKPeerPickerController::visiblePicker(d)) {
            std::vector<std::string> peers;
            for (const auto& peer : picker->availablePeers()) peers.push_back(peer.displayName);
            line += " | peer picker lists: " + join(peers);
        }
        std::printf("%s\n", line.c_str());
    });
}

void step(Simulator& sim, const char* what, Device& a, Device& b) {
    std::printf("\n-- %s (t = %.2f s)\n", what, sim.now());
    printScreen(a);
    printScreen(b);
}

}  // namespace

int main() {
    Simulator sim(Scheduler::Clock::Virtual);
    DeviceFacts alice;
    alice.name = "Alice's iPhone";
    DeviceFacts bob;
    bob.name = "Bob's iPad";
    bob.model = "iPad";
    bob.idiom = UIUserInterfaceIdiom::Pad;
    bob.screenWidth = 768;
    bob.screenHeight = 1024;
    Device& a = sim.addDevice(alice);
    Device& b = sim.addDevice(bob);
    auto medium = NearbyMedium::of(sim);

    for (Device* d : {&a, &b}) {
        installKivvel(*d);
        d->run([] {
            char arg0[] = "Kivvel";
            char* argv[] = {arg0, nullptr};
            kivvelMain(1, argv);
        });
    }
    sim.runUntilIdle();
    step(sim, "both devices start Kivvel", a, b);

    auto aliceScreen = screenOf(a);
    auto bobScreen = screenOf(b);
    a.run([&] { aliceScreen->connect()->simulateTap(); });
    step(sim, "Alice taps Connect", a, b);

    a.run([&] { UIActionSheet::topSheet()->simulateTapButtonWithTitle(KivvelViewController::kConnectViaBluetoothTitle); });
    sim.advance(0.5);
    step(sim, "Alice chooses \"Connect via Bluetooth\"", a, b);

    const std::string bobPeer = bobScreen->gkSession()->peerID();
    a.run([&] { GKPeerPickerController::visiblePicker(a)->simulatePickPeer(bobPeer); });
    sim.advance(0.1);
    step(sim, "Alice picks Bob's iPad; the buttons animate", a, b);
    sim.advance(KivvelViewController::kButtonAnimationDuration);
    step(sim, "paired", a, b);

    int versionChecks = 0;
    for (const auto& record : medium->transcript()) {
        auto packet = TransferPacket::decode(record.bytes);
        if (packet && packet->packetID == PacketVersionCheck && packet->subtype == kVersionSubtype) ++versionChecks;
    }
    std::printf("version checks exchanged: %d\n", versionChecks);

    b.run([&] { bobScreen->disconnect()->simulateTap(); });
    sim.advance(0.1 + KivvelViewController::kButtonAnimationDuration);
    step(sim, "Bob taps Disconnect", a, b);
    return 0;
}
