/*
 * Checks the main screen end to end on simulated phones and pads: launch state, pairing through
 * the peer picker, disconnecting, session errors and termination. A test adds devices to one
 * Simulator, launches them through their drivers, taps buttons or injects radio faults, then
 * advances simulated time and reads the outcome. Screen state is read inside a driver's run(),
 * because the platform singletons take no device argument and need to refer to the right one. The
 * devices meet on a shared NearbyMedium, which also serves to set peer IDs, raise errors and read
 * the packets sent. Faults and IDs meant for a device's first session have to be set between add()
 * and launch().
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivvelDriver.h"
#include "ads/formats/GADBannerView.h"
#include "ads/loading/GADSlot.h"
#include "app/BubbleQueueController.h"
#include "app/RatingPrompt.h"
#include "app/TransferPacket.h"
#include "platform/avfoundation/AVAudioPlayer.h"
#include "platform/foundation/NSException.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UISwitch.h"
#include "platform/uikit/UIWindow.h"

namespace {

// GoogleTest builds a new fixture for each test, so devices, sessions and the packet transcript
// don't carry over from one test to the next.
class MainScreenTest : public ::testing::Test {
protected:
    Simulator sim;
    // Obtained from sim, so it has to be declared after it: members are initialized in declaration
    // order.
    std::shared_ptr<NearbyMedium> medium = NearbyMedium::of(sim);

    // Adds a device without starting its app. Tests use this instead of launch() when the medium
    // must be prepared first, with a peer ID or a failing enable. The returned reference stays
    // valid when more devices are added, since the vector moves the unique_ptrs and not the
    // drivers they own.
    KivvelDriver& add(const DeviceFacts& facts) {
        drivers_.push_back(std::make_unique<KivvelDriver>(sim, sim.addDevice(facts)));
        return *drivers_.back();
    }
    KivvelDriver& launch(const DeviceFacts& facts) {
        auto& driver = add(facts);
        driver.launch();
        return driver;
    }

    // What one screen shows, as a person would read it.
    struct Shown {
        std::string connectedTo;
        std::optional<std::string> peerName;  // nullopt while its label is hidden
        bool connectTappable;
        bool disconnectTappable;
        bool sendOnScreen;
        bool isConnected;
        // Compares all six fields, so one EXPECT_EQ against notConnected() or connectedTo() checks
        // the whole screen and catches a half-updated state.
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    // Takes a snapshot by value inside run(), so the result can be compared later, outside the
    // device's context and after the screen has moved on.
    static Shown shown(KivvelDriver& d) {
        Shown s{};
        d.run([&] {
            auto& screen = *d.screen();
            s.connectedTo = screen.connectedTo()->text();
            // A hidden label leaves peerName at nullopt, whatever text it still holds. Stale text
            // behind a hidden label therefore doesn't count as shown.
            if (!screen.soAndSosiPhone()->isHidden()) s.peerName = screen.soAndSosiPhone()->text();
            s.connectTappable = screen.connect()->isReachableByTouch();
            s.disconnectTappable = screen.disconnect()->isReachableByTouch();
            // Being unhidden isn't enough, because the button is parked to the right of the screen
            // while not connected. With its left edge at 320 and a frame ending at 320, 320 < 320
            // is false, so it counts as off the screen.
            s.sendOnScreen = !screen.send()->isHidden() &&
                             CGRectGetMinX(screen.send()->frame()) <
                                 CGRectGetMaxX(UIScreen::mainScreen()->applicationFrame());
            s.isConnected = screen.isConnected();
        });
        return s;
    }
    // The values fill Shown by position. Four of the fields are bools, so reordering them in the
    // struct would still compile here and in connectedTo() but change what is expected.
    static Shown notConnected() { return {"Not Connected", std::nullopt, true, false, false, false}; }
    static Shown connectedTo(const std::string& peer) { return {"Connected To:", peer, false, true, true, true}; }

    // Version checks (id -200, subtype -1, the agreed text) sent by a device.
    int versionChecksFrom(KivvelDriver& d) {
        int count = 0;
        for (const auto& record : medium->transcript()) {
            if (record.fromDevice != d.device().index()) continue;
            auto packet = TransferPacket::decode(record.bytes);
            if (packet && packet->packetID == PacketVersionCheck && packet->subtype == kVersionSubtype &&
                packet->payload.stringValue() == kVersionCheckText) {
                ++count;
            }
        }
        return count;
    }

    // Copies the list out of run(), because committedAnimations() is static and gives the
    // animations of the device in whose context it is called.
    std::vector<UIViewAnimationRecord> animations(KivvelDriver& d) {
        std::vector<UIViewAnimationRecord> records;
        d.run([&] { records = UIView::committedAnimations(); });
        return records;
    }

private:
    // Declared last and so destroyed first: the drivers, which are built on sim, go before sim and
    // medium do. Holding them by unique_ptr keeps the references returned by add() valid when the
    // vector reallocates.
    std::vector<std::unique_ptr<KivvelDriver>> drivers_;
};

TEST_F(MainScreenTest, LaunchShowsTheScreenNotConnectedWithItsSessionAvailable) {
    auto& ann = launch(kivvelPhone("Ann's iPhone"));
    EXPECT_EQ(shown(ann), notConnected());
    ann.run([&] {
        auto application = UIApplication::sharedApplication();
        EXPECT_TRUE(application->isIdleTimerDisabled());
        EXPECT_EQ(application->keyWindow(), ann.app()->window());
        EXPECT_EQ(application->keyWindow()->rootViewController(), ann.screen());
        EXPECT_FALSE(ann.app()->isMultiSelectMode());
        EXPECT_FALSE(ann.app()->isPhotoViewMode());
        EXPECT_TRUE(NSGetUncaughtExceptionHandler()) << "a handler that swallows is installed";
        EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey(RatingPrompt::kLaunchCountKey), 1)
            << "the launch was counted";

        auto& screen = *ann.screen();
        // A failed ASSERT returns from this lambda only. It guards the dereferences below it, but
        // the test body goes on after run(), here with the pad.
        ASSERT_TRUE(screen.gkSession());
        EXPECT_EQ(screen.gkSession()->sessionID(), "Kivvel");
        EXPECT_EQ(screen.gkSession()->sessionMode(), GKSessionModePeer);
        EXPECT_EQ(screen.gkSession()->displayName(), "Ann's iPhone");
        EXPECT_TRUE(screen.gkSession()->isAvailable());
        EXPECT_TRUE(screen.isYieldingPeer()) << "yields until the first connection";
        EXPECT_TRUE(screen.isSendReceiveAsFile());
        EXPECT_FALSE(screen.isSending());
        // The library's banner, as decoded from the interface file: its size
        // from its frame, and nothing else; it never asks for an ad.
        const auto& banner = screen.bannerView();
        EXPECT_TRUE(banner->isHidden());
        EXPECT_TRUE(GADAdSizeIsEqual(banner->adSize(), kGADAdSizeBanner));
        EXPECT_FALSE(banner->adUnitID());
        EXPECT_FALSE(banner->rootViewController());
        EXPECT_EQ(banner->slot()->state(), 0);
        EXPECT_FALSE(banner->slot()->loadingRequest());
        // Counts the loads of the whole device, so a request started by something other than the
        // banner would show up too.
        EXPECT_EQ(URLLoadingDriver::activeLoadCount(ann.device()), 0u);
        EXPECT_EQ(screen.bannerViewWidthConstraint()->constant(), 320);
        EXPECT_EQ(screen.bannerViewHeightConstraint()->constant(), 50);
        // The bubble queue sits in the screen, down to the banner.
        ASSERT_TRUE(screen.bubbleQueueController());
        EXPECT_EQ(screen.bubbleQueueController()->parentViewController(), ann.screen());
        EXPECT_EQ(screen.bubbleQueueController()->view()->superview(), screen.view());
        EXPECT_FALSE(screen.bubbleQueueController()->view()->needsLayout()) << "laid out at launch";
        ASSERT_TRUE(screen.bubbleQueueConstraint());
        // A constant of 0 between the queue's view and the banner leaves no gap between the two
        // edges it ties together.
        EXPECT_EQ(screen.bubbleQueueConstraint()->constant(), 0);
        EXPECT_EQ(screen.bubbleQueueConstraint()->firstItem(), screen.bubbleQueueController()->view());
        EXPECT_EQ(screen.bubbleQueueConstraint()->secondItem(), std::static_pointer_cast<NSObject>(screen.bannerView()));
        EXPECT_TRUE(screen.saveIndicatorView()->isHidden());
        EXPECT_EQ(CGRectGetMinX(screen.send()->frame()), 320) << "the send button waits off the screen";

        // The sounds come from the bundle and are ready to play.
        ASSERT_TRUE(screen.popSoundPlayer());
        ASSERT_TRUE(screen.errorSoundPlayer());
        EXPECT_EQ(screen.popSoundPlayer()->url()->lastPathComponent(), "Pop.aiff");
        EXPECT_EQ(screen.errorSoundPlayer()->url()->lastPathComponent(), "Sosumi.aiff");
        EXPECT_TRUE(screen.popSoundPlayer()->isPrepared());
        EXPECT_TRUE(screen.errorSoundPlayer()->isPrepared());

        // The test-mode switch: on means in-memory transfers.
        ASSERT_TRUE(screen.testModeSwitch());
        // The switch starts off, which agrees with the file mode found at launch. The first toggle
        // turns it on and leaves file mode, the second brings both back.
        EXPECT_FALSE(screen.testModeSwitch()->isOn());
        EXPECT_TRUE(screen.testModeSwitch()->simulateToggle());
        EXPECT_FALSE(screen.isSendReceiveAsFile());
        EXPECT_TRUE(screen.testModeSwitch()->simulateToggle());
        EXPECT_TRUE(screen.isSendReceiveAsFile());

        // Portrait only, as the phone holds it.
        EXPECT_TRUE(screen.shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::Portrait));
        EXPECT_FALSE(screen.shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::PortraitUpsideDown));
        EXPECT_FALSE(screen.shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::LandscapeLeft));
    });

    auto& pad = launch(kivvelPad("Bob's iPad"));
    pad.run([&] {
        // A pad accepts upside-down portrait, which the phone above refuses. Landscape is refused
        // on both.
        EXPECT_TRUE(pad.screen()->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::PortraitUpsideDown));
        EXPECT_FALSE(pad.screen()->shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation::LandscapeRight));
        // The button waits one portrait screen width to the right, which is 768 on a pad where it
        // was 320 on the phone.
        EXPECT_EQ(CGRectGetMinX(pad.screen()->send()->frame()), 768);
    });
}

// Asks for images by their plain bundle names and tells from the scale of the result which version
// was loaded: 1 on a phone, 2 on a pad. The width check then shows that the picture has real
// content.
TEST_F(MainScreenTest, TheBundleImagesDecodeAndAPadTakesTheDoubleSizedOnes) {
    struct Case {
        bool pad;
        std::string name;
        CGFloat scale;
    };
    // One name has its extension in capitals, so the lookup has to cope with that spelling as
    // well.
    const std::vector<Case> cases = {
        {false, "RedCorners.png", 1}, {true, "RedCorners.png", 2},         {true, "GreenCorners.PNG", 2},
        {false, "LargeRedButton.png", 1}, {true, "LargeGreenButton.png", 2}, {false, "contact_thumb.png", 1},
    };
    for (const Case& c : cases) {
        DeviceFacts facts = c.pad ? kivvelPad("pad") : kivvelPhone("phone");
        // Has to be set before launch(), which takes the facts to create the device. Phones run at
        // scale 1 here and pads at 2, the same number the case expects of the image.
        facts.screenScale = c.pad ? 2 : 1;
        auto& d = launch(facts);
        d.run([&] {
            auto image = d.screen()->myImageNamed(c.name);
            ASSERT_TRUE(image) << c.name;
            EXPECT_EQ(image->scale(), c.scale) << c.name << (c.pad ? " on a pad" : " on a phone");
            EXPECT_GT(image->size().width, 0);
        });
    }
}

TEST_F(MainScreenTest, PairingThroughThePeerPickerConnectsBothScreensAndChecksVersions) {
    auto& ann = add(kivvelPhone("Ann's iPhone"));
    auto& bob = add(kivvelPhone("Bob's iPhone"));
    // Ids beyond 32 bits still compare as numbers: Bob's is the lower one.
    medium->setNextPeerID(ann.device(), "3000000000");
    // Both numbers are above 2147483647, the largest signed 32-bit value. They are assigned before
    // launch because the setting applies to the next session, and launching creates one.
    medium->setNextPeerID(bob.device(), "2999999999");
    ann.launch();
    bob.launch();

    EXPECT_TRUE(ann.tap(ann.screen()->connect()));
    auto sheet = ann.topSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->displayedButtonTitles(),
              (std::vector<std::string>{"Cancel", "Connect via Bluetooth", "Share with Friend"}));
    EXPECT_EQ(sheet->shownFrom(), UIActionSheet::ShownFrom::InView);
    EXPECT_EQ(sheet->shownInView(), ann.app()->window());
    EXPECT_TRUE(ann.tapSheetButton("Connect via Bluetooth"));
    sim.advance(0.1);

    auto picker = ann.peerPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker, ann.screen()->gkPicker());
    EXPECT_EQ(picker->connectionTypesMask(), GKPeerPickerConnectionTypeNearby);
    EXPECT_EQ(picker->session(), ann.screen()->gkSession()) << "the picker runs on the screen's session";
    // The list must hold exactly one entry, so Ann's own session may not appear among the peers
    // offered to her.
    EXPECT_EQ(picker->availablePeers(), (std::vector<GKPeerPickerController::Peer>{{"2999999999", "Bob's iPhone"}}));

    ann.run([&] { EXPECT_TRUE(picker->simulatePickPeer("2999999999")); });
    // The animation is recorded with a duration of 0.5, so 0.2 seconds after the pick it is still
    // under way. The checks below rely on landing in that window.
    sim.advance(0.2);
    // Bob's screen accepted on its own; both animate towards "connected".
    for (KivvelDriver* d : {&ann, &bob}) {
        auto s = shown(*d);
        EXPECT_EQ(s.connectedTo, "Connected To:");
        EXPECT_FALSE(s.connectTappable) << "no button takes touches while the animation runs";
        EXPECT_FALSE(s.disconnectTappable);
        d->run([&] {
            EXPECT_FALSE(d->screen()->buttonAnimationMiddleView()->isHidden());
            // The middle piece carries the red image on the way to connected. The disconnect test
            // finds the green one in the same view.
            EXPECT_EQ(d->screen()->buttonAnimationMiddleImageView()->image()->size(),
                      UIImage::imageNamed("LargeRedButton.png")->size());
        });
    }
    EXPECT_FALSE(ann.peerPicker()) << "the picker went away once paired";
    // Advancing by a full duration, on top of the 0.2 seconds already passed, takes both
    // animations beyond their end whenever within that time they began.
    sim.advance(KivvelViewController::kButtonAnimationDuration);

    EXPECT_EQ(shown(ann), connectedTo("Bob's iPhone"));
    EXPECT_EQ(shown(bob), connectedTo("Ann's iPhone"));
    // The two sides end up in different roles. Ann, who used the picker, stops yielding and stays
    // available; Bob, who accepted, goes on yielding and is hidden.
    EXPECT_FALSE(ann.screen()->isYieldingPeer());
    EXPECT_TRUE(bob.screen()->isYieldingPeer());
    EXPECT_TRUE(ann.screen()->gkSession()->isAvailable()) << "found through the picker: stays available";
    EXPECT_FALSE(bob.screen()->gkSession()->isAvailable()) << "found without the picker: hidden now";
    // Each side sends its own check, and sends it once. A count of 2 would mean that the
    // connection was handled twice.
    EXPECT_EQ(versionChecksFrom(ann), 1);
    EXPECT_EQ(versionChecksFrom(bob), 1);

    for (KivvelDriver* d : {&ann, &bob}) {
        auto records = animations(*d);
        ASSERT_FALSE(records.empty());
        // Looks at the last record only, because the list may hold animations committed earlier.
        EXPECT_EQ(records.back().name, "animateConnect");
        EXPECT_EQ(records.back().duration, 0.5);
        d->run([&] {
            auto& screen = *d->screen();
            EXPECT_TRUE(screen.buttonAnimationMiddleView()->isHidden());
            EXPECT_TRUE(screen.buttonAnimationLeftView()->isHidden());
            EXPECT_TRUE(screen.buttonAnimationRightView()->isHidden());
            // The send button has slid in from beyond the right edge and now lines up with the
            // right end of the connect button.
            EXPECT_EQ(CGRectGetMaxX(screen.send()->frame()), CGRectGetMaxX(screen.connect()->frame()));
            // The middle piece took the disconnect button's place between the corners.
            const CGRect target = screen.disconnect()->frame();
            const CGRect middle = screen.buttonAnimationMiddleView()->frame();
            // The three pieces must tile the disconnect button without gap or overlap. If it ran
            // from 20 to 300 with corners 10 wide, the left corner would cover 20 to 30, the
            // middle 30 to 290 and the right corner 290 to 300.
            EXPECT_EQ(middle.origin.x, target.origin.x + screen.buttonAnimationLeftView()->frame().size.width);
            EXPECT_EQ(CGRectGetMaxX(middle), CGRectGetMinX(screen.buttonAnimationRightView()->frame()));
            EXPECT_EQ(CGRectGetMaxX(screen.buttonAnimationRightView()->frame()), CGRectGetMaxX(target));
        });
    }
}

// Runs the same story twice, with the tap on either side, since the side that quits and the side
// that is left must reach the same state. Each round launches two new phones; those of the first
// round stay in the simulator.
TEST_F(MainScreenTest, EitherSideCanDisconnectAndBothScreensGetReadyForTheNextPeer) {
    for (bool annDisconnects : {true, false}) {
        SCOPED_TRACE(annDisconnects ? "Ann taps disconnect" : "Bob taps disconnect");
        auto& ann = launch(kivvelPhone("Ann's iPhone"));
        auto& bob = launch(kivvelPhone("Bob's iPhone"));
        ann.pairWith(bob);
        ASSERT_EQ(shown(ann), connectedTo("Bob's iPhone"));
        ASSERT_EQ(shown(bob), connectedTo("Ann's iPhone"));

        std::vector<std::string> heard;
        std::map<KivvelDriver*, std::string> oldSession;
        for (KivvelDriver* d : {&ann, &bob}) {
            // The peer ID belongs to the session and not to the device. Noting it before the tap
            // is what later shows that the session was replaced.
            oldSession[d] = d->sessionPeerID();
            d->run([&, d] {
                // Registered inside run(), so that the observer lands in this device's own
                // notification center. The driver pointer is captured by value because the
                // observer fires after this iteration has ended.
                NSNotificationCenter::defaultCenter().addObserverForName(
                    "gotDisconnected", nullptr, nullptr, [&heard, d](const NSNotification& note) {
                        EXPECT_EQ(note.object, d->screen());
                        heard.push_back(d->name());
                    });
            });
        }

        KivvelDriver& quitter = annDisconnects ? ann : bob;
        EXPECT_TRUE(quitter.tap(quitter.screen()->disconnect()));
        // Long enough for the other side to hear of the disconnect, but short of the 0.5 second
        // animation. The checks below look at the state in between.
        sim.advance(0.1);
        // Expects two posts in total, one for the screen that was tapped and one for the screen
        // that lost its peer.
        EXPECT_EQ(heard.size(), 2u);
        for (KivvelDriver* d : {&ann, &bob}) {
            auto s = shown(*d);
            EXPECT_EQ(s.connectedTo, "Not Connected");
            EXPECT_EQ(s.peerName, std::nullopt);
            EXPECT_FALSE(s.isConnected);
            EXPECT_FALSE(s.connectTappable) << "the animation is still running";
            d->run([&, d] {
                auto& screen = *d->screen();
                // Both view modes are off right after launch or once a picker is opened for
                // sending. The disconnect switches them on, so that items picked from now on are
                // shown instead of sent.
                EXPECT_TRUE(d->app()->isPhotoViewMode());
                EXPECT_TRUE(screen.isAddressBookViewMode());
                ASSERT_TRUE(screen.gkSession());
                EXPECT_NE(screen.gkSession()->peerID(), oldSession[d]) << "a new session";
                EXPECT_TRUE(screen.gkSession()->isAvailable());
                EXPECT_EQ(screen.gkSession()->sessionID(), "Kivvel");
                EXPECT_TRUE(screen.gkSession()->peersWithConnectionState(GKPeerStateConnected).empty());
                EXPECT_EQ(screen.buttonAnimationMiddleImageView()->image()->size(),
                          UIImage::imageNamed("LargeGreenButton.png")->size());
            });
            auto records = animations(*d);
            ASSERT_FALSE(records.empty());
            EXPECT_EQ(records.back().name, "animateDisconnect");
            EXPECT_EQ(records.back().duration, 0.5);
        }
        sim.advance(KivvelViewController::kButtonAnimationDuration);
        EXPECT_EQ(shown(ann), notConnected());
        EXPECT_EQ(shown(bob), notConnected());
        EXPECT_FALSE(medium->isLinked(oldSession[&ann], oldSession[&bob]));

        // The new sessions find each other: they pair again.
        bob.pairWith(ann);
        EXPECT_EQ(shown(ann), connectedTo("Bob's iPhone"));
        EXPECT_EQ(shown(bob), connectedTo("Ann's iPhone"));
    }
}

TEST_F(MainScreenTest, CancellingThePeerPickerStartsAFreshAvailableSession) {
    auto& ann = launch(kivvelPhone("Ann's iPhone"));
    launch(kivvelPhone("Bob's iPhone"));
    const std::string before = ann.sessionPeerID();
    auto picker = ann.openPeerPicker();
    ASSERT_TRUE(picker);
    ann.run([&] { picker->simulateCancel(); });
    // Runs until no work is left, so the test needn't know how long the picker takes to close or
    // the new session to start.
    sim.runUntilIdle();
    EXPECT_FALSE(ann.peerPicker());
    EXPECT_NE(ann.sessionPeerID(), before);
    ann.run([&] {
        EXPECT_TRUE(ann.screen()->gkSession()->isAvailable());
        EXPECT_FALSE(medium->sessionForPeer(before)) << "the old session was let go";
    });
    EXPECT_EQ(shown(ann), notConnected());
}

TEST_F(MainScreenTest, ASessionThatCannotBeEnabledShowsThePeerPickerOtherErrorsChangeNothing) {
    auto& ann = add(kivvelPhone("Ann's iPhone"));
    // Must come before launch(), which is what enables the session. It fails one attempt only, so
    // the picker's own attempt succeeds afterwards.
    medium->failNextEnable(ann.device());
    ann.launch();
    auto picker = ann.peerPicker();
    ASSERT_TRUE(picker) << "error 30509 brings up the picker";
    EXPECT_EQ(picker, ann.screen()->gkPicker());
    EXPECT_EQ(picker->connectionTypesMask(), GKPeerPickerConnectionTypeNearby);
    ann.run([&] {
        EXPECT_TRUE(ann.screen()->gkSession()->isAvailable()) << "the picker made it available";
        picker->simulateCancel();
    });
    sim.runUntilIdle();

    auto& bob = launch(kivvelPhone("Bob's iPhone"));
    // Each error differs from the one that counts in a single part: the first has the right domain
    // with another code, the second the right code in another domain. The screen must therefore
    // match both before it brings up the picker.
    for (const NSError& error : {NSError::make(GKSessionErrorDomain, GKSessionConnectionFailedError),
                                 NSError::make("OtherDomain", GKSessionCannotEnableError)}) {
        medium->raiseSessionError(bob.device(), error);
        sim.runUntilIdle();
        EXPECT_FALSE(bob.peerPicker()) << error.domain << " " << error.code;
    }
    medium->raiseSessionError(bob.device(), NSError::make(GKSessionErrorDomain, GKSessionCannotEnableError));
    sim.runUntilIdle();
    EXPECT_TRUE(bob.peerPicker());
}

TEST_F(MainScreenTest, WhilePairedAThirdDeviceIsTurnedAway) {
    auto& ann = launch(kivvelPhone("Ann's iPhone"));
    auto& bob = launch(kivvelPhone("Bob's iPhone"));
    auto& cal = launch(kivvelPhone("Cal's iPhone"));
    ann.pairWith(bob);
    ASSERT_TRUE(ann.screen()->gkSession()->isAvailable()) << "Ann's session can still be found";

    // Ann's ID is read now, while she is paired. It is good only until her next disconnect gives
    // her a new session.
    const std::string annID = ann.sessionPeerID();
    auto picker = cal.openPeerPicker();
    ASSERT_TRUE(picker);
    // The pick itself succeeds. The refusal arrives later over the medium and is found in the
    // picker's last error.
    cal.run([&] { EXPECT_TRUE(picker->simulatePickPeer(annID)); });
    sim.advance(1);
    EXPECT_FALSE(medium->isLinked(annID, cal.sessionPeerID()));
    ASSERT_TRUE(picker->lastConnectionError());
    EXPECT_EQ(picker->lastConnectionError()->code, GKSessionDeclinedError);
    EXPECT_EQ(shown(ann), connectedTo("Bob's iPhone"));
    EXPECT_EQ(shown(cal).connectedTo, "Not Connected");
    ann.run([&] {
        // Comparing the whole list shows both that Bob is still linked and that Cal left no entry
        // behind.
        EXPECT_EQ(ann.screen()->gkSession()->peersWithConnectionState(GKPeerStateConnected),
                  std::vector<std::string>{bob.sessionPeerID()});
    });

    // Once Ann is free again, Cal gets through.
    ann.tap(ann.screen()->disconnect());
    sim.advance(1);
    // Cal's picker stayed open after the refusal. The pick needs a newly read ID, because Ann's
    // disconnect replaced her session and annID no longer names it.
    auto again = cal.peerPicker();
    ASSERT_TRUE(again);
    cal.run([&] { EXPECT_TRUE(again->simulatePickPeer(ann.sessionPeerID())); });
    sim.advance(1);
    EXPECT_EQ(shown(ann), connectedTo("Cal's iPhone"));
    EXPECT_EQ(shown(cal), connectedTo("Ann's iPhone"));
}

TEST_F(MainScreenTest, ASessionChangeWhileThePeerPickerIsUpChangesNothing) {
    auto& ann = launch(kivvelPhone("Ann's iPhone"));
    auto& bob = launch(kivvelPhone("Bob's iPhone"));
    ann.pairWith(bob);
    const std::string annSession = ann.sessionPeerID();
    // The radio acts up on Ann's side: the picker comes up over the paired screen.
    medium->raiseSessionError(ann.device(), NSError::make(GKSessionErrorDomain, GKSessionCannotEnableError));
    sim.runUntilIdle();
    ASSERT_TRUE(ann.peerPicker());

    bob.tap(bob.screen()->disconnect());
    // One second covers the delivery and the whole button animation, so Bob's connect button is
    // tappable again when he is compared with notConnected().
    sim.advance(1);
    EXPECT_EQ(shown(bob), notConnected());
    EXPECT_EQ(shown(ann), connectedTo("Bob's iPhone")) << "the disconnect went unheard";
    // A disconnect that was heard would have replaced the session, so the unchanged ID confirms
    // that the screen skipped the change altogether.
    EXPECT_EQ(ann.sessionPeerID(), annSession);
}

TEST_F(MainScreenTest, TerminatingTheApplicationDisconnectsThePeer) {
    auto& ann = launch(kivvelPhone("Ann's iPhone"));
    auto& bob = launch(kivvelPhone("Bob's iPhone"));
    ann.pairWith(bob);
    // sharedApplication() gives the application of the device being run, so this ends Ann's app
    // and leaves Bob's alone. What matters is then read from Bob's screen.
    ann.run([&] { UIApplication::sharedApplication()->simulateTerminate(); });
    sim.advance(1);
    EXPECT_EQ(shown(bob), notConnected());
}

}  // namespace
