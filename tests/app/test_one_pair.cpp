// One pair, whatever changes while a sheet or a picker is up: the screen, the
// session and the transfer name the same single peer. Two and three simulated
// devices on one nearby medium; the sheets and pickers are really shown, left
// up while the connection changes and answered as a person answers them.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "KivvelDriver.h"
#include "app/PhotoViewController.h"
#include "app/ProgressIndicator.h"
#include "app/TransferPacket.h"
#include "platform/addressbook/ABAddressBook.h"
#include "platform/addressbook/ABPeoplePickerNavigationController.h"
#include "platform/addressbook/ABPerson.h"
#include "platform/assetslibrary/ALAsset.h"
#include "platform/assetslibrary/ALAssetsGroup.h"
#include "platform/assetslibrary/ALAssetsLibrary.h"
#include "platform/coregraphics/CGImage.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImagePickerController.h"
#include "tests/platform/coregraphics/ImageTestSupport.h"

namespace {

using KVC = KivvelViewController;

// Opaque noise: the PNG's size, and so the chunk count, follows the pixel count.
std::shared_ptr<UIImage> noisePhoto(std::size_t w, std::size_t h, unsigned seed) {
    // A seed stands for one picture, so tests give different seeds to photos they must tell apart:
    // 0 and 1 for those saved beforehand, 71 and 72 for those sent at the end.
    return imagetest::noiseImage(w, h, false, seed);
}

// A few devices on one nearby medium of their own.
class Room {
public:
    // The order of the members matters: medium is made from sim, and the drivers, declared last,
    // hold on to sim. Destruction runs the other way, so the drivers go first and sim last.
    Simulator sim;
    std::shared_ptr<NearbyMedium> medium = NearbyMedium::of(sim);

    // The returned reference stays good while more devices are launched: the vector may move its
    // unique_ptrs as it grows, but the drivers they own stay where they are. It ends with the
    // Room.
    KivvelDriver& launch(const DeviceFacts& facts) {
        drivers_.push_back(std::make_unique<KivvelDriver>(sim, sim.addDevice(facts)));
        KivvelDriver& d = *drivers_.back();
        d.launch();
        // The address book is looked up through current(), so it has to be set inside run, as this
        // device. Each launched device gets the authorization for itself.
        d.run([] { ABAddressBookDatabase::current()->setAuthorizationStatus(kABAuthorizationStatusAuthorized); });
        return d;
    }

    // Packets `from` put on the air for `to`, of one kind (any kind: nullopt).
    int packets(KivvelDriver& from, KivvelDriver& to, std::optional<std::int32_t> id = std::nullopt,
                bool chunksOnly = false) {
        // Counts one direction only, and only since the last clearTranscript. Bytes that do not
        // decode as a packet are passed over. With chunksOnly set, id is ignored and each packet
        // with an ID of 0 or more counts; otherwise an empty id matches every decoded packet.
        int n = 0;
        for (const auto& r : medium->transcript()) {
            if (r.fromDevice != from.device().index() || r.toDevice != to.device().index()) continue;
            auto p = TransferPacket::decode(r.bytes);
            if (!p) continue;
            if (chunksOnly ? p->packetID >= 0 : (!id || p->packetID == *id)) ++n;
        }
        return n;
    }

    // The result leaves the lambda through a captured local, as in the helpers below. The count
    // includes photos the device saved itself, so callers that care about arrivals compare it with
    // an earlier count.
    std::size_t savedPhotos(KivvelDriver& d) {
        std::size_t n = 0;
        d.run([&] { n = ALAssetsLibraryDatabase::current()->savedPhotos()->assets.size(); });
        return n;
    }
    std::vector<ABRecordRef> people(KivvelDriver& d) {
        std::vector<ABRecordRef> out;
        d.run([&] { out = ABAddressBookDatabase::current()->savedPeople(); });
        return out;
    }
    std::vector<std::string> alertTexts(KivvelDriver& d) {
        std::vector<std::string> out;
        // Title and message are joined with a bar, so one search over the text covers both.
        for (const auto& alert : d.shownAlerts()) out.push_back(alert->title() + "|" + alert->message());
        return out;
    }
    bool hasAlertTitled(KivvelDriver& d, const std::string& title) {
        for (const auto& alert : d.shownAlerts()) {
            if (alert->title() == title) return true;
        }
        return false;
    }
    bool heardOfACancel(KivvelDriver& d) {
        for (const auto& text : alertTexts(d)) {
            if (text.find("has cancelled the transfer") != std::string::npos) return true;
        }
        return false;
    }

    // The screen names the session's one peer, or says "Not Connected" over
    // a session with no link; and no panel is left without an end.
    void expectScreenIsSession(KivvelDriver& d) {
        // Called for several devices in a row; the trace puts the device's name into any failure
        // below.
        SCOPED_TRACE(d.name());
        d.run([&] {
            const auto& screen = *d.screen();
            auto linked = screen.gkSession()->peersWithConnectionState(GKPeerStateConnected);
            EXPECT_LE(linked.size(), 1u) << "linked with one peer at most";
            if (screen.isConnected()) {
                EXPECT_EQ(screen.connectedTo()->text(), KVC::kConnectedToText);
                // This ASSERT guards linked[0] on the next line. Inside a lambda it returns from
                // the lambda only, so on failure the panel checks further down are skipped while
                // the test itself goes on.
                ASSERT_EQ(linked.size(), 1u) << "the screen says Connected";
                EXPECT_EQ(screen.soAndSosiPhone()->text(), screen.gkSession()->displayNameForPeer(linked[0]));
            } else {
                EXPECT_EQ(screen.connectedTo()->text(), KVC::kNotConnectedText);
                EXPECT_TRUE(linked.empty()) << "the screen says Not Connected";
            }
            // These three hold only when no transfer is running, so let the simulation run until
            // transfers have ended before calling this helper.
            EXPECT_FALSE(screen.isSending());
            EXPECT_FALSE(screen.sendProgress()) << "a send panel is left up";
            EXPECT_FALSE(screen.receiveProgress()) << "a receive panel is left up";
        });
    }
    // Reads the screen of d alone, together with the link on the medium. The peer's screen may
    // still disagree, which is why callers that need a full pairing ask it both ways round.
    bool pairedWith(KivvelDriver& d, KivvelDriver& peer) {
        return d.screen()->isConnected() && d.screen()->soAndSosiPhone()->text() == peer.name() &&
               medium->isLinked(d.sessionPeerID(), peer.sessionPeerID());
    }

    // The photo, saved in the library of `from`, then Send, "Choose Photo"
    // and that photo, as a person sends it; the picker is closed after.
    void choosePhotoByHand(KivvelDriver& from, const std::shared_ptr<UIImage>& photo) {
        std::size_t place = 0;
        from.run([&] {
            ALAssetsLibraryDatabase::current()->simulateSavedPhoto(photo);
            // The new photo is the last in the library, so its place is the size less one: with
            // two photos already there the size becomes 3 and the place is 2. Saving it also
            // raises the sender's own photo count by one.
            place = ALAssetsLibraryDatabase::current()->savedPhotos()->assets.size() - 1;
        });
        EXPECT_TRUE(from.tap(from.screen()->send()));
        EXPECT_TRUE(from.tapSheetButton(KVC::kChoosePhotoTitle));
        from.pickPhotos({place});
        from.closeSendPicker();
    }
    // True once the peer has saved the photo, intact.
    bool sendPhotoByHand(KivvelDriver& from, KivvelDriver& to, unsigned seed) {
        std::shared_ptr<UIImage> photo;
        from.run([&] { photo = noisePhoto(40, 30, seed); });
        // Taken before the send, because the receiver's library may already hold photos; arrival
        // means exactly one more than this. The wait gives up after 60 simulated seconds and the
        // helper then returns false.
        const std::size_t before = savedPhotos(to);
        choosePhotoByHand(from, photo);
        if (!sim.runUntil([&] { return savedPhotos(to) == before + 1; }, 60)) return false;
        Data got;
        to.run([&] { got = *UIImagePNGRepresentation(ALAssetsLibraryDatabase::current()->savedPhotos()->assets.back()->image); });
        // Compares the PNG encodings of the newest saved photo and the one sent, so a photo that
        // arrives with altered pixels gives false even though the count was right.
        return got == *UIImagePNGRepresentation(photo);
    }

    // Where every row ends: Disconnect works wherever the screen says
    // "Connected"; then the two pair again and send a photo each way, each
    // saved once and intact, with nothing else sent unasked.
    void disconnectThenPairAgainAndSendBothWays(KivvelDriver& x, KivvelDriver& y) {
        // The devices are taken one after the other, with a second between them. Once x has
        // disconnected, y has normally followed by the time its turn comes, and is skipped; it is
        // tapped only if its screen still says Connected.
        for (KivvelDriver* d : {&x, &y}) {
            if (!d->screen()->isConnected()) continue;
            // Lets the button animation run its length before the tap, as the screen may have
            // changed to Connected only just now.
            sim.advance(KVC::kButtonAnimationDuration);
            EXPECT_TRUE(d->tap(d->screen()->disconnect())) << d->name();
            sim.advance(1);
        }
        for (KivvelDriver* d : {&x, &y}) {
            EXPECT_FALSE(d->screen()->isConnected()) << d->name();
            expectScreenIsSession(*d);
        }
        // From here the transcript covers the new pairing only, so the packet counts below are not
        // mixed with what the test did before.
        medium->clearTranscript();
        x.pairWith(y);
        // A failed ASSERT leaves this helper but not the test that called it, so the caller's own
        // checks after the call still run.
        ASSERT_TRUE(pairedWith(x, y) && pairedWith(y, x)) << "they pair again at once";
        // A full minute with nobody touching either device: an item still queued from before the
        // pairing would have time to go out. Only PacketThumb is counted next, so packets of other
        // kinds do not disturb the check.
        sim.advance(60);
        EXPECT_EQ(packets(x, y, PacketThumb), 0) << "nothing picked before goes out unasked";
        EXPECT_EQ(packets(y, x, PacketThumb), 0);
        const std::size_t xBefore = savedPhotos(x), yBefore = savedPhotos(y);
        EXPECT_TRUE(sendPhotoByHand(x, y, 71));
        // sendPhotoByHand returns as soon as the photo is saved on the other side. The pause lets
        // the first transfer finish at both ends before the second starts the other way.
        sim.advance(5);
        EXPECT_TRUE(sendPhotoByHand(y, x, 72));
        // The long wait gives a second copy time to appear; it would make a library grow by 3
        // rather than 2.
        sim.advance(60);
        // Each library: its own pick and the one received, once.
        EXPECT_EQ(savedPhotos(x), xBefore + 2);
        EXPECT_EQ(savedPhotos(y), yBefore + 2);
        // Covers both transfers, since the transcript was last cleared before the pairing. The
        // alerts are checked as well, so a cancel must be neither sent nor reported.
        EXPECT_EQ(packets(x, y, PacketCancel), 0);
        EXPECT_EQ(packets(y, x, PacketCancel), 0);
        EXPECT_FALSE(heardOfACancel(x) || heardOfACancel(y));
        expectScreenIsSession(x);
        expectScreenIsSession(y);
    }

private:
    std::vector<std::unique_ptr<KivvelDriver>> drivers_;
};

// ---------------------------------------------------------------------------
// The send sheet is up when the peer leaves; then something is picked.

enum class Leave { OutOfRange, PeersDisconnect };
// Photo and TwoPhotos go through the same sheet button, and so do the two camera picks; they
// differ only in what is then picked.
enum class Pick { Photo, TwoPhotos, Contact, CameraPicture, CameraVideo };
// pad concerns Ann's device only; Bob always has a phone. name becomes part of the test's name, so
// it must be unique in its suite and made of letters, digits and underscores.
struct PickRow {
    const char* name;
    bool pad;
    Leave leave;
    Pick pick;
};
// Rows are named by their first field.
struct RowName {
    // A template, so that the row types of all three suites can share it; a row only needs a name
    // field.
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return info.param.name;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of PickRow.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const PickRow& row, std::ostream* os) { *os << row.name; }
class PickAfterThePeerLeftTest : public ::testing::TestWithParam<PickRow> {};

// Ann opens the send sheet while paired, loses Bob under it and then picks something. The pick
// must be shown or refused, never transmitted or kept for later. The last step pairs the two
// again, which is when a forgotten item would give itself away.
TEST_P(PickAfterThePeerLeftTest, IsShownNotSentAndSendingAfterPairingAgainWorks) {
    const PickRow& row = GetParam();
    Room room;
    auto& a = room.launch(row.pad ? kivvelPad("Ann's iPad") : kivvelPhone("Ann's iPhone"));
    auto& b = room.launch(kivvelPhone("Bob's iPhone"));
    a.run([&] {
        // Puts two photos at places 0 and 1 of Ann's library; the picks further down rely on
        // exactly these places.
        for (unsigned i = 0; i < 2; ++i) ALAssetsLibraryDatabase::current()->simulateSavedPhoto(noisePhoto(40, 30, i));
    });
    a.pairWith(b);
    ASSERT_TRUE(room.pairedWith(a, b));

    const std::string button = row.pick == Pick::Contact ? KVC::kChooseContactTitle
                               : row.pick == Pick::CameraPicture || row.pick == Pick::CameraVideo
                                   ? KVC::kTakePhotoTitle
                                   : KVC::kChoosePhotoTitle;
    ASSERT_TRUE(a.tap(a.screen()->send()));
    ASSERT_TRUE(a.topSheet());
    // Cleared while the two are still paired, so the later demand for an empty transcript also
    // covers the moment of parting.
    room.medium->clearTranscript();
    if (row.leave == Leave::OutOfRange) {
        room.medium->cutLink();
    } else {
        ASSERT_TRUE(b.tap(b.screen()->disconnect()));
    }
    room.sim.advance(1);
    // This and the next assertion set up the case itself: the link is gone and the sheet is still
    // there to be answered. If either failed, the rest would test something else.
    ASSERT_FALSE(a.screen()->isConnected()) << "the screen under the sheet says Not Connected";
    ASSERT_TRUE(a.topSheet()) << "the sheet is still up";
    ASSERT_TRUE(a.tapSheetButton(button));

    // Declared outside the switch because the card shown at the end is compared with this very
    // record.
    ABRecordRef person;
    switch (row.pick) {
    case Pick::Photo:
        a.pickPhotos({1});
        break;
    case Pick::TwoPhotos:
        a.pickPhotos({0, 1});
        break;
    case Pick::Contact: {
        auto people = std::dynamic_pointer_cast<ABPeoplePickerNavigationController>(a.sendPicker());
        ASSERT_TRUE(people);
        a.run([&] {
            person = ABPersonCreate();
            ABRecordSetValue(person, kABPersonFirstNameProperty, Value("Ada"));
            EXPECT_TRUE(people->simulateSelectPerson(person));
        });
        break;
    }
    case Pick::CameraPicture:
    case Pick::CameraVideo: {
        auto camera = std::dynamic_pointer_cast<UIImagePickerController>(a.sendPicker());
        ASSERT_TRUE(camera);
        Dictionary info;
        a.run([&] {
            // Both camera picks use the same picker and differ in the dictionary: a picture is
            // handed over as an image object, a video as the URL of a file. The file therefore has
            // to exist in the device's temporary directory before the pick.
            if (row.pick == Pick::CameraPicture) {
                info = {{UIImagePickerControllerMediaType, Value(kUTTypeImage)},
                        {UIImagePickerControllerOriginalImage, Value(noisePhoto(64, 48, 9))}};
            } else {
                std::string movie = stringByAppendingPathComponent(NSTemporaryDirectory(), "capture.MOV");
                ASSERT_TRUE(writeToFile(Data(25000, 7), movie, true));
                info = {{UIImagePickerControllerMediaType, Value(kUTTypeMovie)},
                        {UIImagePickerControllerMediaURL, Value(NSURL::fileURLWithPath(movie))}};
            }
            EXPECT_TRUE(camera->simulatePick(info));
        });
        break;
    }
    }

    // A minute later: no panel, nothing on the air, the pick shown where
    // there is something to show.
    room.sim.advance(60);
    room.expectScreenIsSession(a);
    room.expectScreenIsSession(b);
    // Nothing may stay queued either: an image left here could go out at the next pairing.
    EXPECT_TRUE(a.screen()->imagesToSend().empty());
    // Counts the packets of both devices in either direction, not just Ann's.
    EXPECT_EQ(room.medium->transcript().size(), 0u) << "nothing went out";
    // What is expected depends on the pick: a contact's card, an alert for several photos, or the
    // single picture in full. For CameraVideo nothing shown is checked, only that nothing was
    // sent.
    auto picker = a.sendPicker();
    if (row.pick == Pick::Contact) {
        auto people = std::dynamic_pointer_cast<ABPeoplePickerNavigationController>(picker);
        ASSERT_TRUE(people);
        EXPECT_EQ(people->shownPerson(), person) << "the contact's card is shown";
    } else if (row.pick == Pick::TwoPhotos) {
        EXPECT_TRUE(room.hasAlertTitled(a, "Multi-Photo Selection")) << "several photos go only to a peer";
    } else if (row.pick != Pick::CameraVideo) {
        auto nav = std::dynamic_pointer_cast<UINavigationController>(picker);
        ASSERT_TRUE(nav);
        EXPECT_TRUE(std::dynamic_pointer_cast<PhotoViewController>(nav->topViewController()))
            << "the photo is shown full-screen";
    }
    // Alerts and then the picker are cleared away, so that the buttons used in the next step are
    // not covered.
    for (const auto& alert : a.shownAlerts()) a.run([&] { alert->dismissWithClickedButtonIndex(0, false); });
    a.closeSendPicker();

    // Ann's screen already says Not Connected, so for her the disconnect part is skipped and the
    // work is in pairing again.
    room.disconnectThenPairAgainAndSendBothWays(a, b);
    EXPECT_TRUE(room.people(b).empty()) << "the contact picked while alone never arrives";
}

// Not every combination is listed: only Photo and Contact run with both ways of leaving, the other
// picks with one each.
INSTANTIATE_TEST_SUITE_P(
    OnePair, PickAfterThePeerLeftTest,
    ::testing::Values(PickRow{"PhotoOutOfRange", false, Leave::OutOfRange, Pick::Photo},
                      PickRow{"PhotoPeersDisconnect", false, Leave::PeersDisconnect, Pick::Photo},
                      PickRow{"ContactOutOfRange", false, Leave::OutOfRange, Pick::Contact},
                      PickRow{"ContactPeersDisconnect", false, Leave::PeersDisconnect, Pick::Contact},
                      PickRow{"TwoPhotos", false, Leave::PeersDisconnect, Pick::TwoPhotos},
                      PickRow{"CameraPicture", false, Leave::PeersDisconnect, Pick::CameraPicture},
                      PickRow{"CameraVideo", false, Leave::OutOfRange, Pick::CameraVideo},
                      PickRow{"PhotoOnAPad", true, Leave::OutOfRange, Pick::Photo}),
    RowName());

// ---------------------------------------------------------------------------
// The connect sheet is up when the peer pairs from its side; then it is
// answered "Connect via Bluetooth" (or the picker is up over the pairing).

enum class PickerRoad { ConnectSheet, SessionCannotEnable };
// What happens once Ann has answered the sheet or been shown the picker. In every case a picker
// that is still up is cancelled at the end.
enum class Then { Cancel, LookForThePeerThenCancel, PeerOutOfRange, PeersDisconnect };
struct ConnectRow {
    const char* name;
    bool pad;
    PickerRoad road;
    Then then;
};
void PrintTo(const ConnectRow& row, std::ostream* os) { *os << row.name; }
class ConnectChoiceAfterThePeerPairedTest : public ::testing::TestWithParam<ConnectRow> {};

// A pairing is live while Ann is led towards a picker meant for making one. Whatever she or Bob
// does next, each screen must match its own session a minute later, and Disconnect and a new
// pairing must work.
TEST_P(ConnectChoiceAfterThePeerPairedTest, LeavesTheScreenAndTheSessionAgreeing) {
    using Road = PickerRoad;
    const ConnectRow& row = GetParam();
    Room room;
    auto& a = room.launch(row.pad ? kivvelPad("Ann's iPad") : kivvelPhone("Ann's iPhone"));
    auto& b = room.launch(kivvelPhone("Bob's iPhone"));
    if (row.road == Road::ConnectSheet) {
        ASSERT_TRUE(a.tap(a.screen()->connect()));
        ASSERT_TRUE(a.topSheet());
        // Bob does the pairing from his side, and Ann's sheet is left untouched. That is what
        // makes her later tap on the sheet an answer to an outdated question.
        b.pairWith(a);
        ASSERT_TRUE(room.pairedWith(a, b) && room.pairedWith(b, a)) << "Ann's app accepted by itself";
        ASSERT_TRUE(a.topSheet()) << "the connect sheet is still up";
        ASSERT_TRUE(a.tapSheetButton(KVC::kConnectViaBluetoothTitle));
    } else {
        a.pairWith(b);
        ASSERT_TRUE(room.pairedWith(a, b));
        // The error is raised for Ann's session only and the link is not cut here, so the picker
        // appears over a pairing that was live. The short advance lets the error reach the app.
        a.run([&] { room.medium->raiseSessionError(a.device(), makeGKSessionError(GKSessionCannotEnableError)); });
        room.sim.advance(0.1);
        ASSERT_TRUE(a.peerPicker()) << "the app shows the picker over the pairing";
    }
    room.sim.advance(0.1);

    if (row.then == Then::PeerOutOfRange) room.medium->cutLink();
    if (row.then == Then::PeersDisconnect) {
        EXPECT_TRUE(b.tap(b.screen()->disconnect()));
    }
    room.sim.advance(1);
    // On the sheet road a picker is not required: the app may answer the tap without one. If there
    // is one, it has to be cancelled, or it would cover the screen for the steps that follow.
    if (auto picker = a.peerPicker()) {
        if (row.then == Then::LookForThePeerThenCancel) {
            // The pick must be refused: simulatePickPeer returns false for Bob, with whom Ann is
            // already paired.
            a.run([&] { EXPECT_FALSE(picker->simulatePickPeer(b.sessionPeerID())) << "Bob is not listed"; });
            room.sim.advance(1);
        }
        a.run([&] { picker->simulateCancel(); });
    }
    room.sim.advance(60);
    room.expectScreenIsSession(a);
    room.expectScreenIsSession(b);
    // Only here must the pairing survive. In the other rows Bob left or the session reported an
    // error, so it is enough that screen and session agree, whichever way it went.
    if (row.road == Road::ConnectSheet && (row.then == Then::Cancel || row.then == Then::LookForThePeerThenCancel)) {
        EXPECT_TRUE(room.pairedWith(a, b) && room.pairedWith(b, a)) << "the choice left the pairing alone";
    }
    room.disconnectThenPairAgainAndSendBothWays(a, b);
}

INSTANTIATE_TEST_SUITE_P(
    OnePair, ConnectChoiceAfterThePeerPairedTest,
    ::testing::Values(ConnectRow{"Cancel", false, PickerRoad::ConnectSheet, Then::Cancel},
                      ConnectRow{"LookForThePeerThenCancel", false, PickerRoad::ConnectSheet,
                                 Then::LookForThePeerThenCancel},
                      ConnectRow{"PadCancel", true, PickerRoad::ConnectSheet, Then::Cancel},
                      ConnectRow{"PeerOutOfRangeThenCancel", false, PickerRoad::ConnectSheet, Then::PeerOutOfRange},
                      ConnectRow{"PeersDisconnectThenCancel", false, PickerRoad::ConnectSheet, Then::PeersDisconnect},
                      // The app's other way to a picker over a live pairing.
                      ConnectRow{"SessionErrorPickerCancel", false, PickerRoad::SessionCannotEnable, Then::Cancel},
                      ConnectRow{"SessionErrorPickerPeerOutOfRange", false, PickerRoad::SessionCannotEnable,
                                 Then::PeerOutOfRange},
                      ConnectRow{"SessionErrorPickerPeersDisconnect", false, PickerRoad::SessionCannotEnable,
                                 Then::PeersDisconnect}),
    RowName());

// ---------------------------------------------------------------------------
// A room of three: a second peer connects while Ann is paired.

enum class SecondPeerRoad { SheetLeftOpen, PickAcceptedWhileOwnPickWaits, PickerOverThePairing };
// The count in the name is checked in the test against the photo's real PNG size.
enum class Item { PhotoOf24Chunks, Contact };
struct SecondPeerRow {
    const char* name;
    SecondPeerRoad road;
    Item item;
};
void PrintTo(const SecondPeerRow& row, std::ostream* os) { *os << row.name; }
class SecondPeerWhilePairedTest : public ::testing::TestWithParam<SecondPeerRow> {};

// Each road brings a second peer to Ann while she has one. Just one pairing may remain, the same
// for both of its ends, and an item sent afterwards must reach that peer alone. The second peer's
// screen and session must show no trace of a link.
TEST_P(SecondPeerWhilePairedTest, IsLetGoOfAndTheItemGoesOnlyToThePairedPeer) {
    using Road = SecondPeerRoad;
    const SecondPeerRow& row = GetParam();
    // A runaway of packets shows as a failed count, not as a hang.
    int carried = 0;
    // Made after carried on purpose: the packet filter set below keeps a reference to it, and
    // locals are destroyed in reverse order, so the counter outlives the medium.
    Room room;
    auto& a = room.launch(kivvelPhone("Ann's iPhone"));
    auto& b = room.launch(kivvelPhone("Bob's iPhone"));
    auto& c = room.launch(kivvelPhone("Cal's iPhone"));
    room.medium->setPacketFilter([&](const PacketInfo&) {
        // The count goes up before the comparison, so packets 1 to 5000 are delivered and the
        // 5001st is the first to be dropped. Dropped packets are counted too.
        return ++carried > 5000 ? PacketVerdict::drop() : PacketVerdict::deliver();
    });

    // The defaults suit the two roads on which Bob pairs first; the road where Ann accepts Cal
    // swaps them.
    KivvelDriver* paired = &b;
    KivvelDriver* other = &c;
    switch (row.road) {
    case Road::SheetLeftOpen:
        // Ann opens the connect sheet to pair with Cal; meanwhile Bob picks her.
        ASSERT_TRUE(a.tap(a.screen()->connect()));
        b.pairWith(a);
        ASSERT_TRUE(room.pairedWith(a, b));
        ASSERT_TRUE(a.tapSheetButton(KVC::kConnectViaBluetoothTitle));
        room.sim.advance(0.1);
        // The app may refuse to show a picker here, and then there is nothing to pick. If it shows
        // one, Cal must be listed in it, and the pick makes the second connection.
        if (auto picker = a.peerPicker()) {
            a.run([&] { EXPECT_TRUE(picker->simulatePickPeer(c.sessionPeerID())); });
        }
        break;
    case Road::PickAcceptedWhileOwnPickWaits: {
        // Ann picks Bob, whose own picker is up; while she waits, Cal's
        // request shows in her picker and she accepts it; then Bob
        // accepts her request, which stayed alive.
        ASSERT_TRUE(b.openPeerPicker());
        auto picker = a.openPeerPicker();
        ASSERT_TRUE(picker);
        a.run([&] { ASSERT_TRUE(picker->simulatePickPeer(b.sessionPeerID())); });
        auto calsPicker = c.openPeerPicker();
        ASSERT_TRUE(calsPicker);
        c.run([&] { ASSERT_TRUE(calsPicker->simulatePickPeer(a.sessionPeerID())); });
        room.sim.advance(0.1);
        // Ann accepts Cal while her own request to Bob is still unanswered; picker is the same
        // object that made that request.
        a.run([&] { ASSERT_TRUE(picker->simulateAcceptConnectionRequest(c.sessionPeerID())); });
        room.sim.advance(0.5);
        ASSERT_TRUE(room.pairedWith(a, c));
        auto bobsPicker = b.peerPicker();
        ASSERT_TRUE(bobsPicker);
        // The acceptance must succeed, which proves that Ann's request was still waiting. It comes
        // after she has paired with Cal, so now Bob is the one too many.
        b.run([&] { ASSERT_TRUE(bobsPicker->simulateAcceptConnectionRequest(a.sessionPeerID())); });
        paired = &c;
        other = &b;
        break;
    }
    case Road::PickerOverThePairing: {
        a.pairWith(b);
        ASSERT_TRUE(room.pairedWith(a, b));
        a.run([&] { room.medium->raiseSessionError(a.device(), makeGKSessionError(GKSessionCannotEnableError)); });
        room.sim.advance(0.1);
        auto picker = a.peerPicker();
        ASSERT_TRUE(picker);
        a.run([&] { ASSERT_TRUE(picker->simulatePickPeer(c.sessionPeerID())); });
        break;
    }
    }
    room.sim.advance(5);
    for (KivvelDriver* d : {&a, &b, &c}) room.expectScreenIsSession(*d);
    EXPECT_TRUE(room.pairedWith(a, *paired) && room.pairedWith(*paired, a));
    // Asks the medium itself, so a link that neither screen mentions would still be found.
    EXPECT_FALSE(room.medium->isLinked(a.sessionPeerID(), other->sessionPeerID()));
    EXPECT_FALSE(other->screen()->isConnected());
    // The transcript has not been cleared in this test so far, so this covers everything since the
    // devices were launched.
    EXPECT_EQ(room.packets(a, *other), 0) << "not even an answer to the second peer's version check";

    // Ann sends an item by hand.
    room.medium->clearTranscript();
    // Restarted together with the transcript, so the limit of 100 below measures the item alone
    // and not the pairing before it.
    carried = 0;
    if (row.item == Item::PhotoOf24Chunks) {
        std::shared_ptr<UIImage> photo;
        a.run([&] { photo = noisePhoto(300, 260, 5); });
        // 300 by 260 noise pixels have to encode to a PNG of 24 chunks, since the count below
        // relies on it. Should the encoding change in size, the test stops here instead of blaming
        // the transfer.
        ASSERT_EQ(packetCountForSize(UIImagePNGRepresentation(photo)->size()), 24);
        room.choosePhotoByHand(a, photo);
        room.sim.advance(60);
        EXPECT_EQ(room.savedPhotos(*paired), 1u) << "saved once by the peer Ann is paired with";
        // With chunksOnly set only packets with an ID of 0 or more count, so a single chunk sent
        // twice would give 25.
        EXPECT_EQ(room.packets(a, *paired, std::nullopt, true), 24) << "each chunk once, as one peer's acks ask";
    } else {
        ASSERT_TRUE(a.tap(a.screen()->send()));
        ASSERT_TRUE(a.tapSheetButton(KVC::kChooseContactTitle));
        auto people = std::dynamic_pointer_cast<ABPeoplePickerNavigationController>(a.sendPicker());
        ASSERT_TRUE(people);
        a.run([&] {
            auto person = ABPersonCreate();
            ABRecordSetValue(person, kABPersonFirstNameProperty, Value("Ada"));
            EXPECT_TRUE(people->simulateSelectPerson(person));
        });
        room.sim.advance(60);
        // The receiver is asked before a contact is stored, so the test has to answer Yes on the
        // paired device before counting its people.
        ASSERT_TRUE(room.hasAlertTitled(*paired, KVC::kSaveContactTitle));
        auto prompt = paired->topAlert();
        paired->run([&] { EXPECT_TRUE(prompt->simulateTapButtonWithTitle(KVC::kSaveContactYesTitle)); });
        room.sim.advance(1);
        EXPECT_EQ(room.people(*paired).size(), 1u);
    }
    // Nothing reaches the phone Ann did not pair with.
    EXPECT_LE(carried, 100) << "the packets stay within what one peer's acknowledgements ask for";
    // Checked on the air and then on the device: no packets, no photo, no contact and no prompt to
    // save one.
    EXPECT_EQ(room.packets(a, *other), 0);
    EXPECT_EQ(room.savedPhotos(*other), 0u);
    EXPECT_TRUE(room.people(*other).empty());
    EXPECT_FALSE(room.hasAlertTitled(*other, KVC::kSaveContactTitle));
    for (KivvelDriver* d : {&a, &b, &c}) room.expectScreenIsSession(*d);

    // The packet filter is still in place and its count runs on, so the new pairing and both
    // photos have to fit within the 5000 as well.
    room.disconnectThenPairAgainAndSendBothWays(a, *paired);
    room.expectScreenIsSession(*other);
}

// All six combinations of the three roads and the two items.
INSTANTIATE_TEST_SUITE_P(
    OnePair, SecondPeerWhilePairedTest,
    ::testing::Values(SecondPeerRow{"SheetLeftOpenPhoto", SecondPeerRoad::SheetLeftOpen, Item::PhotoOf24Chunks},
                      SecondPeerRow{"SheetLeftOpenContact", SecondPeerRoad::SheetLeftOpen, Item::Contact},
                      SecondPeerRow{"PickAcceptedWhileOwnPickWaitsPhoto", SecondPeerRoad::PickAcceptedWhileOwnPickWaits,
                                    Item::PhotoOf24Chunks},
                      SecondPeerRow{"PickAcceptedWhileOwnPickWaitsContact",
                                    SecondPeerRoad::PickAcceptedWhileOwnPickWaits, Item::Contact},
                      // The app's other way to a picker over a live pairing.
                      SecondPeerRow{"PickerOverThePairingPhoto", SecondPeerRoad::PickerOverThePairing,
                                    Item::PhotoOf24Chunks},
                      SecondPeerRow{"PickerOverThePairingContact", SecondPeerRoad::PickerOverThePairing,
                                    Item::Contact}),
    RowName());

}  // namespace
