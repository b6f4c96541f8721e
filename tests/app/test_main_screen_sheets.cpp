/*
 * Checks the action sheets of the main screen and what their buttons open: the camera, the photo
 * and people pickers, the peer picker and the share email. A test launches simulated devices,
 * pairs them when it needs the send sheet, taps a sheet button and inspects the controller that
 * appears. Several tests then change the connection while a sheet or picker is open, or pick
 * something while an item is still being sent. The outcome hangs on the two view modes: with them
 * on, a picked item is shown on the spot; with them off, it is meant for the peer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivvelDriver.h"
#include "app/MyImagePickerController.h"
#include "app/PhotoViewController.h"
#include "platform/assetslibrary/ALAsset.h"
#include "platform/assetslibrary/ALAssetsLibrary.h"
#include "platform/addressbook/ABPeoplePickerNavigationController.h"
#include "platform/addressbook/ABPerson.h"
#include "platform/messageui/MFMailComposeViewController.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImagePickerController.h"
#include "platform/uikit/UIPopoverController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// The drivers are declared after sim and so are destroyed before it, which they need because they
// are built on it.
class MainScreenSheetsTest : public ::testing::Test {
protected:
    Simulator sim;

    KivvelDriver& launch(const DeviceFacts& facts) {
        drivers_.push_back(std::make_unique<KivvelDriver>(sim, sim.addDevice(facts)));
        drivers_.back()->launch();
        return *drivers_.back();
    }

    // The picker the screen shows: in a popover on a pad, presented on a phone.
    static std::shared_ptr<UIViewController> openPicker(KivvelDriver& d) {
        std::shared_ptr<UIViewController> picker;
        d.run([&] {
            auto& screen = *d.screen();
            if (UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad) {
                auto popover = screen.popoverController();
                if (popover && popover->isPopoverVisible()) {
                    picker = popover->contentViewController();
                    EXPECT_EQ(popover->presentedInView(), screen.view());
                    // An empty rectangle at the origin of the screen's view, with the arrow
                    // pointing up, hangs the popover from the view's top left corner and not from
                    // the button that was tapped.
                    EXPECT_TRUE(CGRectEqualToRect(popover->presentedFromRect(), CGRectZero));
                    EXPECT_EQ(popover->permittedArrowDirections(), UIPopoverArrowDirectionUp);
                    EXPECT_EQ(popover->delegate(), d.screen());
                }
            } else {
                picker = screen.presentedViewController();
            }
        });
        return picker;
    }
    // Serves both idioms: each of the two steps does nothing when there is nothing of its kind to
    // close. The extra 0.05 seconds takes the clock safely past the end of the transition, so the
    // next tap finds the screen free.
    void closePicker(KivvelDriver& d) {
        d.run([&] {
            if (auto popover = d.screen()->popoverController()) popover->dismissPopoverAnimated(false);
            if (d.screen()->presentedViewController()) d.screen()->dismissViewControllerAnimated(false);
        });
        sim.advance(UIKitTransitionDuration + 0.05);
    }
    static std::string kindOf(const std::shared_ptr<UIViewController>& picker) {
        if (!picker) return "nothing";
        // The camera and the photo library are the same class, so the class name can't tell them
        // apart and the source type decides. Other controllers are known by their class name.
        if (auto camera = std::dynamic_pointer_cast<UIImagePickerController>(picker)) {
            return camera->sourceType() == UIImagePickerControllerSourceType::Camera ? "camera" : "photo library";
        }
        return picker->className();
    }

private:
    std::vector<std::unique_ptr<KivvelDriver>> drivers_;
};

TEST_F(MainScreenSheetsTest, EverySheetButtonOpensItsChoiceOnPhoneAndPadWithAndWithoutCamera) {
    struct Case {
        bool pad;
        bool camera;
        bool connected;  // the send sheet; else the connect sheet
        std::vector<std::string> titles;
        std::string tap;  // "" = a pad's tap outside the sheet
        std::string opens;
    };
    const std::string multi = "MyImagePickerController";
    const std::string people = "ABPeoplePickerNavigationController";
    // The title lists hold two rules. Phones have a Cancel button in first place while pads have
    // none, and "Take Photo" is left out on a device without a camera.
    const std::vector<std::string> phoneCamera{"Cancel", "Take Photo", "Choose Photo", "Choose Contact"};
    const std::vector<std::string> phoneNoCamera{"Cancel", "Choose Photo", "Choose Contact"};
    const std::vector<std::string> padCamera{"Take Photo", "Choose Photo", "Choose Contact"};
    const std::vector<std::string> padNoCamera{"Choose Photo", "Choose Contact"};
    const std::vector<std::string> phoneConnect{"Cancel", "Connect via Bluetooth", "Share with Friend"};
    const std::vector<std::string> padConnect{"Connect via Bluetooth", "Share with Friend"};
    // The send sheet is tried with and without a camera on both idioms. The connect sheet offers
    // nothing that needs one, so a single setting for each idiom is enough.
    const std::vector<Case> cases = {
        {false, true, true, phoneCamera, "Cancel", "nothing"},
        {false, true, true, phoneCamera, "Take Photo", "camera"},
        {false, true, true, phoneCamera, "Choose Photo", multi},
        {false, true, true, phoneCamera, "Choose Contact", people},
        {false, false, true, phoneNoCamera, "Cancel", "nothing"},
        {false, false, true, phoneNoCamera, "Choose Photo", multi},
        {false, false, true, phoneNoCamera, "Choose Contact", people},
        {true, true, true, padCamera, "", "nothing"},
        {true, true, true, padCamera, "Take Photo", "camera"},
        {true, true, true, padCamera, "Choose Photo", multi},
        {true, true, true, padCamera, "Choose Contact", people},
        {true, false, true, padNoCamera, "", "nothing"},
        {true, false, true, padNoCamera, "Choose Photo", multi},
        {true, false, true, padNoCamera, "Choose Contact", people},
        {false, true, false, phoneConnect, "Cancel", "nothing"},
        {false, true, false, phoneConnect, "Connect via Bluetooth", "peer picker"},
        {false, true, false, phoneConnect, "Share with Friend", "MFMailComposeViewController"},
        {true, false, false, padConnect, "", "nothing"},
        {true, false, false, padConnect, "Connect via Bluetooth", "peer picker"},
        {true, false, false, padConnect, "Share with Friend", "MFMailComposeViewController"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pad ? "pad" : "phone") + (c.camera ? " with" : " without") + " camera, " +
                     (c.connected ? "send" : "connect") + " sheet, tap \"" + c.tap + "\"");
        auto& ann = launch(c.pad ? kivvelPad("Ann's iPad", c.camera) : kivvelPhone("Ann's iPhone", c.camera));
        auto& bob = launch(kivvelPhone("Bob's iPhone"));
        // The connection decides which button is in reach, and with it which sheet opens: send
        // when paired, connect when not.
        if (c.connected) ann.pairWith(bob);

        auto button = c.connected ? ann.screen()->send() : ann.screen()->connect();
        ASSERT_TRUE(ann.tap(button));
        auto sheet = ann.topSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->displayedButtonTitles(), c.titles);
        // On a pad the sheet is tied to the button: the rectangle is the button's frame, which
        // holds only in the coordinates of its superview. Both are therefore checked together.
        if (c.pad) {
            EXPECT_EQ(sheet->shownFrom(), UIActionSheet::ShownFrom::FromRect);
            EXPECT_TRUE(CGRectEqualToRect(sheet->shownFromRect(), button->frame()));
            EXPECT_EQ(sheet->shownInView(), button->superview());
            EXPECT_TRUE(sheet->shownAnimated());
        } else {
            EXPECT_EQ(sheet->shownFrom(), UIActionSheet::ShownFrom::InView);
            // On a phone the send sheet is shown in the button's superview, the connect sheet in
            // the window. The cast gives both branches of the conditional the same pointer type.
            EXPECT_EQ(sheet->shownInView(), c.connected ? button->superview()
                                                        : std::static_pointer_cast<UIView>(ann.app()->window()));
        }
        if (c.tap.empty()) {
            ann.run([&] { EXPECT_TRUE(sheet->simulateTapOutside()); });
            // A tap outside bypasses tapSheetButton(), so the test itself waits for the sheet to
            // go away.
            sim.advance(UIKitTransitionDuration + 0.05);
        } else {
            EXPECT_TRUE(ann.tapSheetButton(c.tap));
        }

        std::string opened = kindOf(openPicker(ann));
        // The peer picker isn't among the controllers openPicker() finds, so it is asked for
        // separately, and only when nothing else was found.
        if (opened == "nothing" && ann.peerPicker()) opened = "peer picker";
        // Catches what a pad presents over its screen instead of in a popover, which is the case
        // for the mail composer.
        if (opened == "nothing") ann.run([&] { opened = kindOf(ann.screen()->presentedViewController()); });
        EXPECT_EQ(opened, c.opens);
        // Opening a picker while connected must switch both view modes off, or the picked item
        // would be shown here and not sent. Dismissing the sheet opens no picker, so those cases
        // are left out.
        if (c.connected && c.opens != "nothing") {
            EXPECT_FALSE(ann.app()->isPhotoViewMode());
            EXPECT_FALSE(ann.screen()->isAddressBookViewMode());
        }
    }
}

TEST_F(MainScreenSheetsTest, TheShareEmailHasItsSubjectAndLinksAndEachResultItsAlert) {
    struct Case {
        MFMailComposeResult result;
        // No value means that no alert may appear: cancelling and saving a draft end silently,
        // while sending and failing are reported.
        std::optional<std::string> alert;
    };
    const std::vector<Case> cases = {
        {MFMailComposeResultCancelled, std::nullopt},
        {MFMailComposeResultSaved, std::nullopt},
        {MFMailComposeResultSent, "Message Sent!"},
        {MFMailComposeResultFailed, "Sending Failed \u2013 Unknown Error :-("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("result " + std::to_string(c.result));
        auto& ann = launch(kivvelPhone("Ann's iPhone"));
        ann.tap(ann.screen()->connect());
        ann.tapSheetButton("Share with Friend");
        std::shared_ptr<MFMailComposeViewController> mail;
        ann.run([&] { mail = std::dynamic_pointer_cast<MFMailComposeViewController>(ann.screen()->presentedViewController()); });
        ASSERT_TRUE(mail);
        EXPECT_EQ(mail->subject(), "Download Kivvel!");
        EXPECT_TRUE(mail->isBodyHTML());
        const std::string& body = mail->messageBody();
        // With a start position of 0, rfind can match only at the very beginning. A result of 0
        // thus means that the body starts with this text; the same text further on would give
        // npos.
        EXPECT_EQ(body.rfind("<h4>This was sent from Kivvel on the iPhone.<h4>", 0), 0u);
        // The three links have the same visible word, so they are told apart by their address.
        const auto free = body.find("<a href='" + KivvelViewController::kFreeEditionURL + "'>here</a>");
        const auto paid = body.find("<a href='" + KivvelViewController::kPaidEditionURL + "'>here</a>");
        const auto web = body.find("<a href='" + KivvelViewController::kWebPageURL + "'>here</a>");
        // The links must be known to exist before their order is compared. npos is the largest
        // value of its type, so a missing web link would otherwise pass the check that it comes
        // after the paid one.
        ASSERT_NE(free, std::string::npos);
        ASSERT_NE(paid, std::string::npos);
        ASSERT_NE(web, std::string::npos);
        EXPECT_LT(free, paid);
        EXPECT_LT(paid, web);
        EXPECT_EQ(mail->navigationBar()->barStyle(), UIBarStyle::Black);
        EXPECT_EQ(mail->mailComposeDelegate(), ann.screen());

        ann.run([&] { EXPECT_TRUE(mail->simulateFinish(c.result)); });
        sim.advance(UIKitTransitionDuration + 0.05);
        ann.run([&] { EXPECT_EQ(ann.screen()->presentedViewController(), nullptr) << "dismissed in every case"; });
        auto alerts = ann.shownAlerts();
        // Has to stop the test on a mismatch, because alerts[0] below would read past the end of
        // an empty list.
        ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_EQ(alerts[0]->title(), "Email");
            EXPECT_EQ(alerts[0]->message(), *c.alert);
            EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"OK"});
            // Without a delegate the OK button only closes the alert, and nothing on the screen
            // reacts to it.
            EXPECT_EQ(alerts[0]->delegate(), nullptr);
        }
    }

    // The last two arguments say that this phone has a camera but no mail account. The composer
    // must then not open at all, and an alert takes its place.
    auto& noMail = launch(kivvelPhone("Cal's iPhone", true, false));
    noMail.tap(noMail.screen()->connect());
    noMail.tapSheetButton("Share with Friend");
    noMail.run([&] { EXPECT_EQ(noMail.screen()->presentedViewController(), nullptr); });
    auto alert = noMail.topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Email");
    EXPECT_EQ(alert->message(), "It looks like there is no email setup in your device.");
}

TEST_F(MainScreenSheetsTest, TheSheetResultActsOnTheSheetShownEvenWhenTheConnectionChangedMeanwhile) {
    // The send sheet is open when the peer leaves: its choice still opens a
    // picker, which shows what is picked, since nobody is there to send it to.
    {
        auto& ann = launch(kivvelPhone("Ann's iPhone"));
        auto& bob = launch(kivvelPhone("Bob's iPhone"));
        ann.pairWith(bob);
        ann.tap(ann.screen()->send());
        bob.tap(bob.screen()->disconnect());
        // Lets the disconnect run to its end with the send sheet still open, so the choice below
        // is made on a screen that is no longer connected.
        sim.advance(1);
        ASSERT_FALSE(ann.screen()->isConnected());
        EXPECT_TRUE(ann.tapSheetButton("Choose Contact"));
        EXPECT_EQ(kindOf(openPicker(ann)), "ABPeoplePickerNavigationController");
        // The disconnect had switched the view modes on. The same choice made while connected
        // switches them off, as the table of sheet buttons above checks.
        EXPECT_TRUE(ann.screen()->isAddressBookViewMode()) << "with no peer the view modes stay";
        EXPECT_TRUE(ann.app()->isPhotoViewMode());
    }
    // The connect sheet is open when a peer pairs from its side: the choice
    // is still the connect sheet's.
    {
        auto& ann = launch(kivvelPhone("Ann's iPhone"));
        auto& bob = launch(kivvelPhone("Bob's iPhone"));
        ann.tap(ann.screen()->connect());
        bob.pairWith(ann);
        ASSERT_TRUE(ann.screen()->isConnected());
        // The third button tells the sheets apart. On this connect sheet it is "Share with
        // Friend", but on the send sheet of a phone with a camera it is "Choose Photo". Going by
        // the present connection instead of the sheet would open the wrong one.
        EXPECT_TRUE(ann.tapSheetButton("Share with Friend"));
        EXPECT_EQ(kindOf(openPicker(ann)), "MFMailComposeViewController");
    }
}

// Covers a connection that ends while a picker is already open. The phone part ends with the
// camera closed; the pad part goes on to pick a photo and then a contact, pairing again in
// between.
TEST_F(MainScreenSheetsTest, APhoneClosesItsPickerOnDisconnectAPadShowsWhatIsPickedInsteadOfSendingIt) {
    // Phone: the camera closes with the connection.
    auto& ann = launch(kivvelPhone("Ann's iPhone"));
    auto& bob = launch(kivvelPhone("Bob's iPhone"));
    ann.pairWith(bob);
    ann.tap(ann.screen()->send());
    ann.tapSheetButton("Take Photo");
    ASSERT_EQ(kindOf(openPicker(ann)), "camera");
    bob.tap(bob.screen()->disconnect());
    sim.advance(1);
    EXPECT_EQ(kindOf(openPicker(ann)), "nothing");

    // Pad: the popovers stay; a photo is shown full-screen, a contact's card opens.
    auto& pad = launch(kivvelPad("Pat's iPad"));
    auto& cal = launch(kivvelPhone("Cal's iPhone"));
    pad.pairWith(cal);
    pad.tap(pad.screen()->send());
    pad.tapSheetButton("Take Photo");
    auto camera = std::dynamic_pointer_cast<UIImagePickerController>(openPicker(pad));
    ASSERT_TRUE(camera);
    // Cal leaves after the camera has opened, so the view modes, switched off for sending, come on
    // again under an open picker.
    cal.tap(cal.screen()->disconnect());
    sim.advance(1);
    ASSERT_EQ(openPicker(pad), camera) << "still open";
    EXPECT_TRUE(pad.app()->isPhotoViewMode());

    std::shared_ptr<UIImage> photo;
    pad.run([&] {
        // The picture is made wider than the result checked below: 2048 points at scale 1 come out
        // as 1024, half the width. A smaller one wouldn't show that scaling takes place.
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(2048, 1536), true, 1);
        photo = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        EXPECT_TRUE(camera->simulatePick({{UIImagePickerControllerMediaType, Value(kUTTypeImage)},
                                          {UIImagePickerControllerOriginalImage, Value(photo)}}));
    });
    // An image picker is a navigation controller, so the viewer shows up as its top controller
    // while the popover keeps the same content.
    auto viewer = std::dynamic_pointer_cast<PhotoViewController>(camera->topViewController());
    ASSERT_TRUE(viewer) << "a viewer was pushed onto the picker";
    EXPECT_FALSE(viewer->image()) << "the photo is scaled off the main thread";
    // Lets the background work and its hand-back to the main thread finish. Before this the viewer
    // is there but has no image yet.
    sim.runUntilIdle();
    ASSERT_TRUE(viewer->image());
    EXPECT_EQ(viewer->image()->size().width, 1024);
    EXPECT_EQ(openPicker(pad), camera) << "the camera stays open in photo-view mode";

    // The popover stays open in view mode, so it has to be closed by hand before the connect
    // button is used.
    pad.run([&] { pad.screen()->popoverController()->dismissPopoverAnimated(false); });
    sim.advance(1);
    pad.tap(pad.screen()->connect());
    pad.tapSheetButton("Connect via Bluetooth");
    sim.advance(0.1);
    // Cal's ID is read at this moment because his disconnect gave him a new session; one noted
    // earlier would no longer match.
    pad.run([&] { EXPECT_TRUE(pad.peerPicker()->simulatePickPeer(cal.sessionPeerID())); });
    sim.advance(1);
    ASSERT_TRUE(pad.screen()->isConnected());
    pad.tap(pad.screen()->send());
    pad.tapSheetButton("Choose Contact");
    auto people = std::dynamic_pointer_cast<ABPeoplePickerNavigationController>(openPicker(pad));
    ASSERT_TRUE(people);
    // The order matters: opening the people picker while connected turned its view mode off, and
    // only this disconnect turns it on again for the pick below.
    cal.tap(cal.screen()->disconnect());
    sim.advance(1);
    // Kept outside the lambda so that the very same record can be compared with the one shown
    // after the clock has moved.
    ABRecordRef person;
    pad.run([&] {
        person = ABPersonCreate();
        EXPECT_TRUE(people->simulateSelectPerson(person));
    });
    sim.advance(1);
    EXPECT_EQ(people->shownPerson(), person) << "address-book view mode shows the contact";
}

}  // namespace

namespace {

// Tries the camera, the people picker and the multi-photo picker in turn while one item is stuck
// in flight. In each case the pick must neither be sent, nor queued, nor shown, and the item under
// way must be left alone.
TEST_F(MainScreenSheetsTest, PicksThatArriveWhileAnItemIsBeingSentAreIgnored) {
    auto& ann = launch(kivvelPhone("Ann's iPhone"));
    auto& bob = launch(kivvelPhone("Bob's iPhone"));
    ann.pairWith(bob);
    // Bob hears nothing more from Ann, so her first item stays in flight.
    auto medium = NearbyMedium::of(sim);
    // Installed after pairing, which is thus not disturbed. It drops by sender, so what Bob sends
    // still reaches Ann, and the link stays up while her transfer makes no progress.
    medium->setPacketFilter([&](const PacketInfo& packet) {
        return packet.fromDevice == ann.device().index() ? PacketVerdict::drop() : PacketVerdict::deliver();
    });
    // Draws inside Ann's context and hands the image out, giving a separate image object on each
    // call.
    auto makePhoto = [&] {
        std::shared_ptr<UIImage> photo;
        ann.run([&] {
            UIGraphicsBeginImageContextWithOptions(CGSizeMake(64, 48), true, 1);
            photo = UIGraphicsGetImageFromCurrentImageContext();
            UIGraphicsEndImageContext();
        });
        return photo;
    };
    const Dictionary firstPick{{UIImagePickerControllerMediaType, Value(kUTTypeImage)},
                               {UIImagePickerControllerOriginalImage, Value(makePhoto())}};
    ann.tap(ann.screen()->send());
    ann.tapSheetButton("Take Photo");
    auto camera = std::dynamic_pointer_cast<UIImagePickerController>(openPicker(ann));
    ASSERT_TRUE(camera);
    ann.run([&] { EXPECT_TRUE(camera->simulatePick(firstPick)); });
    sim.advance(1);
    // The rest of the test depends on this state. If the first item had completed, the picks below
    // would be ordinary sends.
    ASSERT_TRUE(ann.screen()->isSending());

    // Taken once the first item is stuck. At the end the transcript and the queue must be as they
    // are here, after all three attempts.
    const auto sentBefore = medium->transcript().size();
    const auto queueBefore = ann.screen()->imagesToSend();

    // The camera again: the photo is dropped and the camera stays open.
    ann.tap(ann.screen()->send());
    ann.tapSheetButton("Take Photo");
    camera = std::dynamic_pointer_cast<UIImagePickerController>(openPicker(ann));
    ASSERT_TRUE(camera);
    ann.run([&] {
        EXPECT_TRUE(camera->simulatePick({{UIImagePickerControllerMediaType, Value(kUTTypeImage)},
                                          {UIImagePickerControllerOriginalImage, Value(makePhoto())}}));
    });
    sim.advance(1);
    EXPECT_EQ(openPicker(ann), camera);
    // The ignored pick leaves the camera open, so it is closed here to free the send button for
    // the next round.
    closePicker(ann);

    // A contact: dropped, and the people picker stays without showing it.
    ann.tap(ann.screen()->send());
    ann.tapSheetButton("Choose Contact");
    auto people = std::dynamic_pointer_cast<ABPeoplePickerNavigationController>(openPicker(ann));
    ASSERT_TRUE(people);
    ann.run([&] { EXPECT_TRUE(people->simulateSelectPerson(ABPersonCreate())); });
    sim.advance(1);
    EXPECT_EQ(openPicker(ann), people);
    // Both view modes are off because Ann is still paired, so the contact isn't shown either. It
    // is simply dropped.
    EXPECT_EQ(people->shownPerson(), nullptr);
    closePicker(ann);

    // Photos from the multi-photo picker: dropped, nothing pushed onto it.
    ann.tap(ann.screen()->send());
    ann.tapSheetButton("Choose Photo");
    auto multi = std::dynamic_pointer_cast<MyImagePickerController>(openPicker(ann));
    ASSERT_TRUE(multi);
    auto photo = makePhoto();
    ann.run([&] {
        auto asset = ALAssetsLibraryDatabase::current()->simulateSavedPhoto(photo);
        // The depth of the navigation stack reveals a pushed viewer. In view mode the same call
        // adds one controller, as the test after this one checks.
        const auto depth = multi->viewControllers().size();
        multi->myImagePickerControllerDidFinishPickingMediaWithArray(Array{Value(asset)});
        EXPECT_EQ(multi->viewControllers().size(), depth);
    });

    EXPECT_EQ(medium->transcript().size(), sentBefore) << "nothing new went out";
    EXPECT_EQ(ann.screen()->imagesToSend(), queueBefore);
    EXPECT_TRUE(ann.screen()->isSending());
}

}  // namespace

namespace {

TEST_F(MainScreenSheetsTest, AfterADisconnectPhotosHandedOverByTheMultiPhotoPickerAreShownNotSent) {
    auto& pad = launch(kivvelPad("Pat's iPad"));
    auto& cal = launch(kivvelPhone("Cal's iPhone"));
    std::shared_ptr<ALAsset> asset;
    // The photo is saved inside run() because the asset database is reached through current(), and
    // the asset has to be in the pad's own library.
    pad.run([&] {
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(640, 480), true, 1);
        auto photo = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        asset = ALAssetsLibraryDatabase::current()->simulateSavedPhoto(photo);
    });
    pad.pairWith(cal);
    pad.tap(pad.screen()->send());
    pad.tapSheetButton("Choose Photo");
    auto picker = std::dynamic_pointer_cast<MyImagePickerController>(openPicker(pad));
    ASSERT_TRUE(picker);
    // The screen must be the picker's delegate, as the photos reach it through that link when the
    // picker finishes.
    EXPECT_EQ(picker->delegate(), pad.screen());
    const auto depth = picker->viewControllers().size();

    // Cal leaves between the opening of the picker and the hand-over, so the picker was opened for
    // sending but finishes in photo-view mode.
    cal.tap(cal.screen()->disconnect());
    sim.advance(1);
    ASSERT_EQ(openPicker(pad), picker);
    pad.run([&] { picker->myImagePickerControllerDidFinishPickingMediaWithArray(Array{Value(asset)}); });
    auto viewer = std::dynamic_pointer_cast<PhotoViewController>(picker->topViewController());
    ASSERT_TRUE(viewer);
    // Exactly one viewer may be pushed for the one asset handed over.
    EXPECT_EQ(picker->viewControllers().size(), depth + 1);
    sim.runUntilIdle();
    ASSERT_TRUE(viewer->image()) << "the asset's screen-sized picture, loaded off the main thread";
    // A picture 640 wide keeps its width, unlike the 2048 wide camera photo above, which is
    // brought down to 1024.
    EXPECT_EQ(viewer->image()->size().width, 640);
}

}  // namespace
