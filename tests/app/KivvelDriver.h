#pragma once

// Plays a person using Kivvel on one simulated device: installs and launches
// the application and taps what is on its screen.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/KivvelAppDelegate.h"
#include "app/KivvelInstall.h"
#include "app/KivvelMain.h"
#include "app/KivvelViewController.h"
#include "platform/gamekit/GKPeerPickerController.h"
#include "platform/gamekit/NearbyMedium.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"

inline DeviceFacts kivvelPhone(const std::string& name, bool camera = true, bool mail = true) {
    DeviceFacts facts;
    facts.name = name;
    facts.cameraAvailable = camera;
    facts.canSendMail = mail;
    return facts;
}

inline DeviceFacts kivvelPad(const std::string& name, bool camera = true, bool mail = true) {
    DeviceFacts facts = kivvelPhone(name, camera, mail);
    facts.model = "iPad";
    facts.hardwareModel = "iPad3,4";
    facts.idiom = UIUserInterfaceIdiom::Pad;
    facts.screenWidth = 768;
    facts.screenHeight = 1024;
    return facts;
}

class KivvelDriver {
public:
    KivvelDriver(Simulator& sim, Device& device) : sim_(sim), device_(device) {}

    Device& device() { return device_; }
    const std::string& name() const { return device_.facts().name; }

    // Installs the application and starts it, as tapping its icon would.
    void launch() {
        installKivvel(device_);
        device_.run([] {
            char arg0[] = "Kivvel";
            char* argv[] = {arg0, nullptr};
            EXPECT_EQ(kivvelMain(1, argv), 0);
        });
        sim_.runUntilIdle();
        device_.run([this] {
            app_ = KivvelAppDelegate::shared();
            ASSERT_TRUE(app_) << "the main interface file makes the delegate";
            screen_ = app_->viewController();
        });
    }

    const std::shared_ptr<KivvelViewController>& screen() const { return screen_; }
    const std::shared_ptr<KivvelAppDelegate>& app() const { return app_; }

    // Runs work as this device's main thread.
    void run(const std::function<void()>& work) { device_.run(work); }

    bool tap(const std::shared_ptr<UIControl>& control) {
        bool tapped = false;
        device_.run([&] { tapped = control->simulateTap(); });
        return tapped;
    }
    std::shared_ptr<UIActionSheet> topSheet() {
        std::shared_ptr<UIActionSheet> sheet;
        device_.run([&] { sheet = UIActionSheet::topSheet(); });
        return sheet;
    }
    std::vector<std::string> sheetTitles() {
        auto sheet = topSheet();
        return sheet ? sheet->displayedButtonTitles() : std::vector<std::string>{};
    }
    // Taps a button of the sheet on top and waits until it is gone and what
    // it opened is up.
    bool tapSheetButton(const std::string& title) {
        auto sheet = topSheet();
        bool tapped = false;
        if (sheet) device_.run([&] { tapped = sheet->simulateTapButtonWithTitle(title); });
        sim_.advance(2 * UIKitTransitionDuration + 0.05);
        return tapped;
    }
    std::shared_ptr<GKPeerPickerController> peerPicker() {
        std::shared_ptr<GKPeerPickerController> picker;
        device_.run([&] { picker = GKPeerPickerController::visiblePicker(device_); });
        return picker;
    }
    std::shared_ptr<UIAlertView> topAlert() {
        std::shared_ptr<UIAlertView> alert;
        device_.run([&] { alert = UIAlertView::topAlert(); });
        return alert;
    }
    std::vector<std::shared_ptr<UIAlertView>> shownAlerts() {
        std::vector<std::shared_ptr<UIAlertView>> alerts;
        device_.run([&] { alerts = UIAlertView::shownAlerts(); });
        return alerts;
    }
    std::string sessionPeerID() const { return screen_->gkSession() ? screen_->gkSession()->peerID() : ""; }

    // The connect sheet, then "Connect via Bluetooth": the peer picker.
    std::shared_ptr<GKPeerPickerController> openPeerPicker() {
        EXPECT_TRUE(tap(screen_->connect()));
        EXPECT_TRUE(tapSheetButton(KivvelViewController::kConnectViaBluetoothTitle));
        sim_.advance(0.1);  // the nearby peers show up
        return peerPicker();
    }

    // Pairs with `other` through this device's peer picker and waits until
    // both button animations are over.
    void pairWith(KivvelDriver& other) {
        auto picker = openPeerPicker();
        ASSERT_TRUE(picker);
        bool picked = false;
        device_.run([&] { picked = picker->simulatePickPeer(other.sessionPeerID()); });
        ASSERT_TRUE(picked) << other.name() << " is listed";
        sim_.advance(0.2);
        sim_.advance(KivvelViewController::kButtonAnimationDuration);
    }

private:
    Simulator& sim_;
    Device& device_;
    std::shared_ptr<KivvelAppDelegate> app_;
    std::shared_ptr<KivvelViewController> screen_;
};

// Alice's and Bob's phones, launched and paired, the medium's transcript
// cleared: where the transfer and saving tests start.
class PairedDevicesTest : public ::testing::Test {
protected:
    Simulator sim;
    std::shared_ptr<NearbyMedium> medium = NearbyMedium::of(sim);
    KivvelDriver a{sim, sim.addDevice(kivvelPhone("Alice's iPhone"))};
    KivvelDriver b{sim, sim.addDevice(kivvelPhone("Bob's iPhone"))};

    void SetUp() override {
        a.launch();
        b.launch();
        a.pairWith(b);
        ASSERT_TRUE(a.screen()->isConnected() && b.screen()->isConnected());
        sim.advance(1.0);
        medium->clearTranscript();
    }
};
