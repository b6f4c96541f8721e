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
#include "app/MIPAlbumContentsTableViewCell.h"
#include "app/MIPAlbumContentsViewController.h"
#include "app/MIPRootViewController.h"
#include "app/MIPThumbnailImageView.h"
#include "app/MyImagePickerController.h"
#include "platform/addressbook/ABAddressBook.h"
#include "platform/gamekit/GKPeerPickerController.h"
#include "platform/gamekit/NearbyMedium.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIActionSheet.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIPopoverController.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIWindow.h"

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

    // The picker the send sheet put up: in a popover on a pad, presented on a phone.
    std::shared_ptr<UIViewController> sendPicker() {
        std::shared_ptr<UIViewController> picker;
        device_.run([&] {
            auto popover = screen_->popoverController();
            if (popover && popover->isPopoverVisible()) {
                picker = popover->contentViewController();
            } else {
                picker = screen_->presentedViewController();
            }
        });
        return picker;
    }

    // Takes the send sheet's picker away, as its Cancel or a tap beside the popover does.
    void closeSendPicker() {
        device_.run([&] {
            if (auto popover = screen_->popoverController()) popover->dismissPopoverAnimated(false);
            if (screen_->presentedViewController()) screen_->dismissViewControllerAnimated(false);
        });
        sim_.advance(UIKitTransitionDuration + 0.05);
    }

    // In the multi-photo picker: taps the saved photos in the album list and
    // returns the album (nullptr when it did not open).
    std::shared_ptr<MIPAlbumContentsViewController> openSavedPhotos(const std::shared_ptr<MyImagePickerController>& picker) {
        bool tapped = false;
        device_.run([&] {
            tapped = picker->rootViewController()->tableView()->simulateTapOnRowAtIndexPath(
                NSIndexPath::indexPathForRowInSection(0, 0));
        });
        sim_.advance(UIKitTransitionDuration + 0.05);
        return tapped ? std::dynamic_pointer_cast<MIPAlbumContentsViewController>(picker->topViewController()) : nullptr;
    }
    // A finger on the photo at a place of the album (four a row).
    void tapPhoto(const std::shared_ptr<MIPAlbumContentsViewController>& album, unsigned long place) {
        device_.run([&] {
            auto cell = std::dynamic_pointer_cast<MIPAlbumContentsTableViewCell>(album->tableView()->cellForRowAtIndexPath(
                NSIndexPath::indexPathForRowInSection(static_cast<long>(place / 4), 0)));
            ASSERT_TRUE(cell) << "the row of photo " << place << " is in sight";
            auto thumb = cell->photoAtSlot(place % 4);
            UITouchDriver(std::static_pointer_cast<UIView>(thumb->window()))
                .tap(thumb->convertPointToView(CGPointMake(37, 37), nullptr));
        });
        sim_.advance(0.05);
    }

    // In the multi-photo picker on screen: the saved photos, then the photos
    // at the given places of the album, as a finger picks them (several: the
    // multi-selection button first and Send last). A single pick ends the
    // picking, whatever the picker does with it.
    void pickPhotos(const std::vector<unsigned long>& places) {
        auto picker = std::dynamic_pointer_cast<MyImagePickerController>(sendPicker());
        ASSERT_TRUE(picker) << "the multi-photo picker is up";
        auto album = openSavedPhotos(picker);
        ASSERT_TRUE(album);
        const bool several = places.size() > 1;
        if (several) device_.run([&] { EXPECT_TRUE(album->navigationItem()->rightBarButtonItem()->simulateTap()); });
        sim_.advance(0.05);
        for (unsigned long place : places) {
            if (picker->topViewController() != album) break;
            tapPhoto(album, place);
        }
        if (several) {
            device_.run([&] {
                if (!picker->isToolbarHidden()) {
                    EXPECT_TRUE(picker->toolbar()->items().at(0)->simulateTap());
                }
            });
        }
        sim_.advance(0.05);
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

    // Both have let the app at their address books before, so a contact's YES saves it at once.
    void allowAddressBooks() {
        for (auto* d : {&a, &b}) {
            d->run([] { ABAddressBookDatabase::current()->setAuthorizationStatus(kABAuthorizationStatusAuthorized); });
        }
    }
};
