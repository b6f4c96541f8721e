// Saving what a paired device receives: photos and videos to the album,
// contacts to the address book, and what the sender hears back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KivvelDriver.h"
#include "app/BubbleQueueController.h"
#include "app/PersonArchive.h"
#include "app/ProgressIndicator.h"
#include "app/TransferPacket.h"
#include "platform/addressbook/ABAddressBook.h"
#include "platform/assetslibrary/ALAssetsLibrary.h"
#include "platform/avfoundation/SoundLog.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UIPhotoAlbum.h"

namespace {

// A picture of noise (it compresses badly, so its PNG spans several packets).
std::shared_ptr<UIImage> noise(std::size_t w, std::size_t h, UIImageOrientation orientation, std::uint32_t seed) {
    // Four bytes per pixel, in the order red, green, blue, alpha; a 120 by 90 picture fills 43,200
    // bytes.
    std::vector<std::uint8_t> rgba(w * h * 4);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        // A linear congruential step. The unsigned arithmetic wraps at 32 bits, which is well
        // defined, so a given seed always yields the same picture and a test can rebuild it when
        // it needs to.
        x = x * 1664525u + 1013904223u;
        // Every fourth byte is alpha and is set to 255, so the picture is opaque. The others take
        // the top byte of the state, because the low bits of such a generator repeat after short
        // cycles and would compress well.
        rgba[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(x >> 24);
    }
    // The orientation travels beside the pixels; the bytes themselves are not turned. That is why
    // the tests check orientation and pixels separately.
    return UIImage::imageWithCGImageScaleOrientation(CGImage::createWithRGBA(w, h, rgba), 1.0, orientation);
}

// Compares the raw bitmaps pixel by pixel after checking that the sizes agree. Two null images
// count as different, so a missing picture can't pass as a match. Orientation takes no part in it.
bool samePixels(const CGImageRef& a, const CGImageRef& b) {
    if (!a || !b || a->width() != b->width() || a->height() != b->height()) return false;
    for (std::size_t y = 0; y < a->height(); ++y) {
        for (std::size_t x = 0; x < a->width(); ++x) {
            if (!(a->pixelAt(x, y) == b->pixelAt(x, y))) return false;
        }
    }
    return true;
}

ABRecordRef person(const std::string& first, const std::string& last) {
    ABRecordRef p = ABPersonCreate();
    ABRecordSetValue(p, kABPersonFirstNameProperty, first);
    ABRecordSetValue(p, kABPersonLastNameProperty, last);
    return p;
}

// An alert reduced to its two texts, so that whole lists of alerts can be compared with EXPECT_EQ.
// The stream operator makes a mismatch print as "title" / "message" instead of raw bytes.
struct AlertText {
    std::string title;
    std::string message;
    friend bool operator==(const AlertText&, const AlertText&) = default;
    friend std::ostream& operator<<(std::ostream& os, const AlertText& a) {
        return os << '"' << a.title << "\" / \"" << a.message << '"';
    }
};

// In these tests `a` sends and `b` receives. The helpers judge the outcome from outside, by
// reading the radio transcript, the sound log, the album, the bubbles and the alerts of whichever
// device they are given.
class SavingTest : public PairedDevicesTest {
protected:
    void SetUp() override {
        PairedDevicesTest::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // asked for here before the devices are touched.
        if (HasFatalFailure()) return;
        // Both logs start empty after pairing, so a test can compare the complete list of sounds
        // and not just look for one among others.
        b.device().shared<SoundLog>()->clear();
        a.device().shared<SoundLog>()->clear();
    }

    // Packet ids a device sent since the set-up, in order.
    std::vector<std::int32_t> sentBy(KivvelDriver& d) {
        std::vector<std::int32_t> ids;
        // Reads the transcript as it stands, so a call to clearTranscript() restarts every count
        // made from it. Records that don't decode as packets are passed over.
        for (const auto& record : medium->transcript()) {
            if (record.fromDevice != d.device().index()) continue;
            if (auto packet = TransferPacket::decode(record.bytes)) ids.push_back(packet->packetID);
        }
        return ids;
    }
    int count(KivvelDriver& d, std::int32_t id) {
        auto ids = sentBy(d);
        return static_cast<int>(std::count(ids.begin(), ids.end(), id));
    }
    std::vector<std::string> sounds(KivvelDriver& d) { return d.device().shared<SoundLog>()->lines(); }
    // Returns the live queue, not a copy. The newest bubble is at index 0, the opposite of
    // album(), where the newest asset is at the back.
    const Array& bubbles(KivvelDriver& d) { return d.screen()->bubbleQueueController()->queueArray(); }
    std::vector<std::shared_ptr<ALAssetRecord>> album(KivvelDriver& d) {
        return ALAssetsLibraryDatabase::forDevice(d.device())->savedPhotos()->assets;
    }
    // The alerts shown since `from` (an index into shownAlerts()).
    std::vector<AlertText> alertsSince(KivvelDriver& d, std::size_t from) {
        std::vector<AlertText> texts;
        auto shown = d.shownAlerts();
        // The list of shown alerts only grows during a test, so callers note its size beforehand
        // and pass it as `from`. With nothing new the loop doesn't run and the result is empty.
        for (std::size_t i = from; i < shown.size(); ++i) texts.push_back({shown[i]->title(), shown[i]->message()});
        return texts;
    }
    bool indicatorShown(KivvelDriver& d) {
        // Both conditions must hold: the view is visible and its spinner turns. A false result
        // therefore means that at least one of them is off, not necessarily both.
        return !d.screen()->saveIndicatorView()->isHidden() && d.screen()->saveIndicator()->isAnimating();
    }
    std::string cancelledBy(KivvelDriver& peer) { return peer.name() + " has cancelled the transfer"; }

    // `from` sends a packet of its own making, as a peer running other code would.
    void sendRaw(KivvelDriver& from, const Value& payload, std::int32_t id, std::int32_t subtype = 0) {
        // Goes round the sending code of the app: the packet is encoded here and handed straight
        // to the session, so neither the send queue nor the sender's panel knows about it.
        auto bytes = TransferPacket::encode(payload, id, subtype);
        ASSERT_TRUE(bytes);
        from.run([&] { from.screen()->gkSession()->sendDataToAllPeers(*bytes, GKSendDataReliable); });
    }
    // A whole photo item in one data packet, announced by count (no checksum).
    void sendRawPhoto(KivvelDriver& from, const Data& payload, std::int32_t orientation = 0) {
        auto thumb = UIImageJPEGRepresentation(noise(16, 16, UIImageOrientation::Up, 7), 0.5);
        // The order matters. The thumbnail opens the item and names its kind in the subtype, the
        // count then says how many chunks will follow, and only after both is a data packet
        // accepted.
        sendRaw(from, *thumb, PacketThumb, FileTypeImage);
        sendRaw(from, Value(1), PacketTotalPacketsNumber, orientation);
        // Data packets use their chunk index as the id. With an announced count of 1, chunk 0 is
        // also the last one and completes the item.
        sendRaw(from, payload, 0);
    }
    void sendPhotos(KivvelDriver& from, const std::vector<std::shared_ptr<UIImage>>& images) {
        Array assets;
        // The pictures go in as UIImage values, as a picker would deliver them, without being
        // stored in the sender's own album first.
        for (const auto& image : images) assets.push_back(Value(image));
        from.run([&] { from.screen()->myImagePickerControllerDidFinishPickingMediaWithArray(nullptr, assets); });
    }
};

TEST_F(SavingTest, ReceivedPhotosKeepTheirOrientationAndEachAckLetsTheSenderGoOn) {
    // The two photos differ in size, orientation and seed, so a swap between them would show in
    // each of the checks below.
    auto first = noise(120, 90, UIImageOrientation::Right, 1);
    auto second = noise(90, 120, UIImageOrientation::Down, 2);
    // What the receiver has done by the time its acknowledgement leaves.
    struct AtAck {
        std::size_t bubbles;
        std::vector<std::string> sounds;
    };
    std::vector<AtAck> atAcks;
    // The filter serves only as an observation point: it runs while a packet is leaving, looks at
    // the receiver's state at that moment, and lets everything through unchanged.
    medium->setPacketFilter([&](const PacketInfo& info) {
        auto packet = TransferPacket::decode(info.bytes);
        if (info.fromDevice == b.device().index() && packet && packet->packetID == AckItemSaved) {
            atAcks.push_back({bubbles(b).size(), sounds(b)});
        }
        return PacketVerdict::deliver();
    });

    sendPhotos(a, {second, first});  // sent from the last: `first` goes first
    sim.advance(10);

    // The photos are in the album as they were taken, in the order sent.
    auto saved = album(b);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]->image->imageOrientation(), UIImageOrientation::Right);
    EXPECT_TRUE(samePixels(saved[0]->image->CGImage(), first->CGImage()));
    EXPECT_EQ(saved[1]->image->imageOrientation(), UIImageOrientation::Down);
    EXPECT_TRUE(samePixels(saved[1]->image->CGImage(), second->CGImage()));

    // Sound, vibration and bubble come before the acknowledgement, and the
    // second photo starts only once the first was acknowledged.
    ASSERT_EQ(atAcks.size(), 2u);
    // The counts rise from 1 to 2, one bubble for each acknowledgement. A receiver that
    // acknowledged before adding its bubble would show 0 and 1 here.
    EXPECT_EQ(atAcks[0].bubbles, 1u);
    EXPECT_EQ(atAcks[0].sounds, (std::vector<std::string>{"played Pop.aiff", "vibrated"}));
    EXPECT_EQ(atAcks[1].bubbles, 2u);
    std::vector<std::int32_t> itemEvents;
    // Takes the packets of both devices in the order sent and keeps only the start and the end of
    // each item. If the sender didn't wait, the two PacketThumb entries would stand next to each
    // other.
    for (const auto& record : medium->transcript()) {
        auto packet = TransferPacket::decode(record.bytes);
        if (packet && (packet->packetID == PacketThumb || packet->packetID == AckItemSaved)) {
            itemEvents.push_back(packet->packetID);
        }
    }
    EXPECT_EQ(itemEvents, (std::vector<std::int32_t>{PacketThumb, AckItemSaved, PacketThumb, AckItemSaved}));

    ASSERT_EQ(bubbles(b).size(), 2u);
    // Index 0 is the latest bubble, so it belongs to `second`, the photo that was sent last.
    const Value& newest = bubbles(b)[0];
    EXPECT_EQ(newest["Type"].stringValue(), "Image");
    EXPECT_TRUE(newest["Thumb"].objectAs<UIImage>());
    auto png = UIImagePNGRepresentation(second);
    // "Size" is the number of bytes of the photo's PNG form, which is what was transferred, and
    // not the size of its raw pixels.
    EXPECT_EQ(newest["Size"].unsignedIntegerValue(), png->size());
    EXPECT_FALSE(indicatorShown(b));
    EXPECT_EQ(b.screen()->numberOfImagesSaving(), 0u);
    EXPECT_FALSE(a.screen()->isSending());
    EXPECT_EQ(count(b, PacketCancel), 0);
}

// Two saves are made to overlap, and the counter is followed through 1, 2, 1 and 0. The indicator
// has to follow the counter and not the first answer that comes back.
TEST_F(SavingTest, TheIndicatorStaysUntilEverySaveIsAnswered) {
    auto png = [](std::uint32_t seed) { return *UIImagePNGRepresentation(noise(20, 20, UIImageOrientation::Up, seed)); };
    EXPECT_FALSE(indicatorShown(b));
    sendRawPhoto(a, png(1));
    sim.advance(0.02);  // received; its save is in flight
    EXPECT_EQ(b.screen()->numberOfImagesSaving(), 1u);
    EXPECT_TRUE(indicatorShown(b));
    // The second photo is sent while the first save is unanswered. It goes out raw because the
    // app's own queue would wait for AckItemSaved before starting it.
    sendRawPhoto(a, png(2));
    sim.advance(0.02);
    EXPECT_EQ(b.screen()->numberOfImagesSaving(), 2u);

    // Stops at the first moment the album holds one photo, which is the only stretch of time in
    // which one save is answered and the other is not.
    sim.runUntil([&] { return album(b).size() == 1; }, 1.0);
    EXPECT_EQ(b.screen()->numberOfImagesSaving(), 1u);
    EXPECT_TRUE(indicatorShown(b)) << "one save is still in flight";

    sim.advance(1.0);
    EXPECT_EQ(album(b).size(), 2u);
    EXPECT_EQ(b.screen()->numberOfImagesSaving(), 0u);
    EXPECT_FALSE(indicatorShown(b));
    EXPECT_EQ(count(b, AckItemSaved), 2);
}

// Two ways for a complete photo to fail, one in the album and one before it gets there. Both must
// end with a single alert on the receiver, one PacketCancel, and no acknowledgement, asset or
// bubble.
TEST_F(SavingTest, AFailedPhotoSaveCancelsTheTransfer) {
    struct Case {
        const char* name;
        bool albumFails;  // else the photo cannot be rebuilt
        AlertText alert;
        std::vector<std::string> sounds;
    };
    NSError diskFull = NSError::make(ALAssetsLibraryErrorDomain, ALAssetsLibraryWriteDiskSpaceError, "The disk is full.");
    const std::vector<Case> cases = {
        {"album refuses", true, {"Error Saving", "Error saving photo: The disk is full."}, {"vibrated", "played Pop.aiff"}},
        {"cannot be rebuilt", false, {"Save Error", "There was an error saving the image. Please try again."}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        medium->clearTranscript();
        // The devices live through both cases, so their alerts add up; each case measures from its
        // own starting size.
        std::size_t alertsB = b.shownAlerts().size(), alertsA = a.shownAlerts().size();
        b.device().shared<SoundLog>()->clear();
        if (c.albumFails) {
            // The failure stays in force until clearSaveFailure() below, so it has to be set
            // before the photos are sent.
            UIPhotoAlbum::forDevice(b.device())->simulateSaveFailure(diskFull);
            // Two photos, so that one is still queued when the first fails. Its absence from the
            // transcript shows that the cancel also emptied the queue.
            sendPhotos(a, {noise(40, 40, UIImageOrientation::Up, 3), noise(40, 40, UIImageOrientation::Up, 4)});
        } else {
            // Nine bytes that are no image. As a raw photo is announced without a checksum, the
            // transfer itself succeeds and the failure comes when the picture is rebuilt.
            sendRawPhoto(a, Data{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
        }
        sim.advance(5);
        UIPhotoAlbum::forDevice(b.device())->clearSaveFailure();

        EXPECT_EQ(alertsSince(b, alertsB), std::vector<AlertText>{c.alert});
        // When the album refuses, the vibration is logged before the pop, the reverse of a
        // successful save. A photo that can't be rebuilt makes no sound at all.
        EXPECT_EQ(sounds(b), c.sounds);
        EXPECT_EQ(count(b, PacketCancel), 1);
        EXPECT_EQ(count(b, AckItemSaved), 0);
        EXPECT_TRUE(album(b).empty());
        EXPECT_TRUE(bubbles(b).empty());
        EXPECT_FALSE(indicatorShown(b));
        // The sender hears of it and sends nothing more.
        EXPECT_EQ(alertsSince(a, alertsA), (std::vector<AlertText>{{"", cancelledBy(b)}}));
        EXPECT_FALSE(a.screen()->isSending());
        EXPECT_LE(count(a, PacketThumb), 1) << "the queued photo is not sent";
    }
}

TEST_F(SavingTest, ReceivedVideoIsSavedOrRefused) {
    struct Case {
        const char* name;
        // An empty value leaves the album's usual answer in place; false makes it say that videos
        // can't be saved.
        std::optional<bool> compatible;
        std::optional<NSError> failure;
        std::vector<AlertText> alerts;
        std::vector<std::string> sounds;
        bool saved;
    };
    NSError busy = NSError::make(ALAssetsLibraryErrorDomain, ALAssetsLibraryWriteBusyError, "The album is busy.");
    const std::vector<Case> cases = {
        {"saved", std::nullopt, std::nullopt, {}, {"played Pop.aiff", "vibrated"}, true},
        {"not compatible", false, std::nullopt, {{"", "Your device does not support saving videos.  Sorry!"}}, {}, false},
        {"album fails", std::nullopt, busy, {{"Error", "Error saving video: The album is busy."}}, {}, false},
    };
    // 25,000 bytes travel as three chunks of 10,000, 10,000 and 5,000 bytes, so the movie also has
    // to be put together in the right order.
    Data movie(25000);
    // The pattern repeats every 256 bytes, and 10,000 is not a multiple of that. Chunk 0 starts
    // with 0 and chunk 1 with 240, so exchanged chunks would not compare equal.
    for (std::size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<std::uint8_t>(i * 31);
    std::string moviePath = (a.device().documentsDirectory() / "clip.MOV").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement
    // and is complete before it is sent.
    std::ofstream(moviePath, std::ios::binary).write(reinterpret_cast<const char*>(movie.data()), movie.size());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto albumB = UIPhotoAlbum::forDevice(b.device());
        // Set in every case, also when empty, because this is what undoes the false of the case
        // before.
        albumB->simulateVideosCompatible(c.compatible);
        if (c.failure) albumB->simulateSaveFailure(*c.failure);
        // The video saved by the first case stays in the album, so later cases compare with the
        // size at their own start.
        std::size_t alertsB = b.shownAlerts().size(), savedBefore = album(b).size();
        medium->clearTranscript();
        b.device().shared<SoundLog>()->clear();

        a.run([&] {
            a.screen()->sendVideoWithImage(NSURL::fileURLWithPath(moviePath), noise(30, 20, UIImageOrientation::Up, 5));
        });
        sim.advance(5);
        albumB->clearSaveFailure();

        EXPECT_EQ(alertsSince(b, alertsB), c.alerts);
        EXPECT_EQ(sounds(b), c.sounds);
        EXPECT_EQ(album(b).size(), savedBefore + (c.saved ? 1 : 0));
        if (c.saved) {
            EXPECT_TRUE(album(b).back()->isVideo);
            EXPECT_EQ(album(b).back()->fileData, movie);
        }
        // A video gets no bubble and no acknowledgement.
        EXPECT_TRUE(bubbles(b).empty());
        EXPECT_EQ(count(b, AckItemSaved), 0);
        // Holds for the refused video too: the refusal alone sends nothing. The cancel goes out
        // only when its alert is answered, as checked below.
        EXPECT_EQ(count(b, PacketCancel), 0);
        EXPECT_FALSE(indicatorShown(b));

        // An empty optional does not equal false, so this branch is taken only by the case that
        // sets the value to false explicitly.
        if (c.compatible == false) {
            // Its "OK" cancels on the sender's side.
            std::size_t alertsA = a.shownAlerts().size();
            auto refusal = b.topAlert();
            ASSERT_TRUE(refusal);
            b.run([&] { EXPECT_TRUE(refusal->simulateTapButtonWithTitle("OK")); });
            sim.advance(1);
            EXPECT_EQ(count(b, PacketCancel), 1);
            EXPECT_EQ(alertsSince(a, alertsA), (std::vector<AlertText>{{"", cancelledBy(b)}}));
        }
    }
}

// What the person's own album refused is hers to read: the end of the
// pairing, by either phone's Disconnect, leaves it up until she taps it, and
// it stays one of its kind. A notice left from an earlier pairing cancels
// nothing of a later one.
TEST_F(SavingTest, WhatTheAlbumRefusedStaysUpAfterDisconnectUntilTapped) {
    enum class Refused { Photo, Video, VideoNotSupported };
    struct Case {
        const char* name;
        Refused refused;
        AlertText alert;
    };
    const std::vector<Case> cases = {
        {"photo", Refused::Photo, {"Error Saving", "Error saving photo: The disk is full."}},
        {"video", Refused::Video, {"Error", "Error saving video: The album is busy."}},
        {"no videos", Refused::VideoNotSupported, {"", "Your device does not support saving videos.  Sorry!"}},
    };
    NSError diskFull = NSError::make(ALAssetsLibraryErrorDomain, ALAssetsLibraryWriteDiskSpaceError, "The disk is full.");
    NSError busy = NSError::make(ALAssetsLibraryErrorDomain, ALAssetsLibraryWriteBusyError, "The album is busy.");
    std::string moviePath = (a.device().documentsDirectory() / "clip.MOV").string();
    // The text is 19 characters long and is written without a terminating zero.
    std::ofstream(moviePath, std::ios::binary).write("not much of a movie", 19);
    auto albumB = UIPhotoAlbum::forDevice(b.device());
    // Gives the sender's library a photo, so that the picker has an entry at index 0 to choose.
    ALAssetsLibraryDatabase::forDevice(a.device())->simulateSavedPhoto(noise(200, 200, UIImageOrientation::Up, 3));
    // Alice picks her photo in the send sheet's picker, as after any pairing.
    auto sendPhoto = [&] {
        ASSERT_TRUE(a.tap(a.screen()->send()));
        ASSERT_TRUE(a.tapSheetButton(KivvelViewController::kChoosePhotoTitle));
        // The picker slides in; the photo can be picked only after that transition has ended.
        sim.advance(UIKitTransitionDuration + 0.05);
        a.pickPhotos({0});
    };

    // Brings about one refusal on `b` and puts the album back to normal afterwards, so that the
    // next item would be saved unless another refusal is arranged.
    auto refuse = [&](Refused refused) {
        std::size_t shown = b.shownAlerts().size();
        if (refused == Refused::Photo) {
            albumB->simulateSaveFailure(diskFull);
            sendPhoto();
        } else {
            if (refused == Refused::Video) albumB->simulateSaveFailure(busy);
            // For the plain video failure the compatibility answer must stay at its default,
            // otherwise the item would be refused earlier and the album's own error would never be
            // reached.
            albumB->simulateVideosCompatible(refused == Refused::Video ? std::nullopt : std::optional<bool>(false));
            a.run([&] {
                a.screen()->sendVideoWithImage(NSURL::fileURLWithPath(moviePath), noise(30, 20, UIImageOrientation::Up, 5));
            });
        }
        sim.advance(5);
        albumB->clearSaveFailure();
        albumB->simulateVideosCompatible(std::nullopt);
        // This counts every alert ever shown, not those now visible, so a notice that replaces an
        // older one still adds 1.
        EXPECT_EQ(b.shownAlerts().size(), shown + 1) << "the refusal is told";
    };
    auto upOnB = [&](const AlertText& text) {
        std::vector<std::shared_ptr<UIAlertView>> up;
        // visibleAlerts() takes no device, so it is asked inside run() to get the alerts of `b`.
        b.run([&] {
            for (const auto& alert : UIAlertView::visibleAlerts()) {
                if (AlertText{alert->title(), alert->message()} == text) up.push_back(alert);
            }
        });
        return up;
    };
    auto disconnectFrom = [&](KivvelDriver& side) {
        EXPECT_TRUE(side.tap(side.screen()->disconnect()));
        sim.advance(2);
        // Both ends must have noticed the disconnect, because the callers pair the two again
        // straight away.
        ASSERT_FALSE(a.screen()->isConnected() || b.screen()->isConnected());
    };

    for (const auto& c : cases) {
        for (KivvelDriver* side : {&b, &a}) {
            SCOPED_TRACE(std::string(c.name) + ", Disconnect on " + side->name());
            refuse(c.refused);
            ASSERT_EQ(upOnB(c.alert).size(), 1u);
            disconnectFrom(*side);
            // An assertion that fails inside the lambda leaves only the lambda, so the test has to
            // stop itself here.
            if (HasFatalFailure()) return;
            // A minute goes by so that a delayed or timed dismissal would have happened before the
            // next check.
            sim.advance(60);
            EXPECT_EQ(upOnB(c.alert).size(), 1u) << "the pairing's end leaves it up";

            // Paired again, a refusal of the same kind takes its place.
            a.pairWith(b);
            sim.advance(1);
            refuse(c.refused);
            auto up = upOnB(c.alert);
            // One and not two: the earlier notice must have gone when the new one with the same
            // text appeared.
            ASSERT_EQ(up.size(), 1u) << "one of its kind";
            b.run([&] { EXPECT_TRUE(up[0]->simulateTapButtonWithTitle("OK")); });
            sim.advance(1);
            EXPECT_TRUE(upOnB(c.alert).empty()) << "her tap takes it down";
            // Ends the round as it began, with a fresh pairing and no notice on screen, for the
            // next side or kind of refusal.
            disconnectFrom(*side);
            if (HasFatalFailure()) return;
            a.pairWith(b);
            sim.advance(1);
        }
    }

    // The no-videos notice's "OK" cancels the transfer it was about; left up
    // over a disconnect, it cancels nothing of the next pairing.
    const AlertText noVideos = cases.back().alert;
    refuse(Refused::VideoNotSupported);
    disconnectFrom(b);
    if (HasFatalFailure()) return;
    a.pairWith(b);
    sim.advance(1);
    // Cleared after pairing again, so the counts below cover the new pairing alone.
    medium->clearTranscript();
    std::size_t alertsA = a.shownAlerts().size();
    sendPhoto();
    // No time has passed since the photo was picked, so the old notice is answered while the new
    // transfer is open, the moment at which a misdirected cancel would do harm.
    ASSERT_TRUE(a.screen()->isSending()) << "a photo of the new pairing is on its way";
    auto stale = upOnB(noVideos);
    ASSERT_EQ(stale.size(), 1u);
    b.run([&] { EXPECT_TRUE(stale[0]->simulateTapButtonWithTitle("OK")); });
    sim.advance(5);
    EXPECT_TRUE(upOnB(noVideos).empty());
    EXPECT_EQ(count(b, PacketCancel), 0);
    EXPECT_EQ(alertsSince(a, alertsA), std::vector<AlertText>{});
    EXPECT_EQ(count(b, AckItemSaved), 1) << "the new pairing's photo is saved";
}

// Each row is one combination of access status, button, access answer and address book failure. A
// contact that is saved gives a bubble and sounds; one that isn't gives neither, and an alert only
// where the person said "YES".
TEST_F(SavingTest, SaveContactAnswersInEveryAuthorizationState) {
    const std::string permission =
        "Could not save contact. You do not have permissions to access the Address Book. Please go to settings and "
        "grant access.";
    const std::string saveFailed = "There was an error saving the contact. Please try again.";
    struct Case {
        const char* name;
        ABAuthorizationStatus status;
        long tap;                           // 0 "YES", 1 "NO"
        std::optional<bool> userWillAnswer;  // answered while the main thread waits
        std::optional<bool> userAnswersLater;
        std::optional<ABAddressBookOperation> failing;
        // The system asks for access once when the status is undecided and the person taps "YES".
        // "NO", or a status that is already decided, asks nothing.
        int prompts;
        bool saved;
        std::vector<AlertText> alerts;
    };
    const std::vector<Case> cases = {
        {"undecided, allowed", kABAuthorizationStatusNotDetermined, 0, true, {}, {}, 1, true, {}},
        {"undecided, refused", kABAuthorizationStatusNotDetermined, 0, false, {}, {}, 1, false, {{"Save Error", permission}}},
        {"undecided, answered later", kABAuthorizationStatusNotDetermined, 0, {}, true, {}, 1, true, {}},
        {"undecided, NO", kABAuthorizationStatusNotDetermined, 1, {}, {}, {}, 0, false, {}},
        {"authorized", kABAuthorizationStatusAuthorized, 0, {}, {}, {}, 0, true, {}},
        {"authorized, NO", kABAuthorizationStatusAuthorized, 1, {}, {}, {}, 0, false, {}},
        {"restricted", kABAuthorizationStatusRestricted, 0, {}, {}, {}, 0, false, {{"Save Error", permission}}},
        {"denied", kABAuthorizationStatusDenied, 0, {}, {}, {}, 0, false, {{"Save Error", permission}}},
        {"add fails", kABAuthorizationStatusAuthorized, 0, {}, {}, ABAddressBookOperation::AddRecord, 0, false,
         {{"Save Error", saveFailed}}},
        {"save fails", kABAuthorizationStatusAuthorized, 0, {}, {}, ABAddressBookOperation::Save, 0, false,
         {{"Save Error", saveFailed}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto book = ABAddressBookDatabase::forDevice(b.device());
        // Set anew for each row, so that no row depends on how the access question was answered in
        // the one before.
        book->setAuthorizationStatus(c.status);
        int promptsBefore = book->accessPromptCount();
        std::size_t savedBefore = book->savedPeople().size(), bubblesBefore = bubbles(b).size();
        if (c.failing) book->simulateFailure(*c.failing, NSError::make(ABAddressBookErrorDomain, 0, "The store is locked."));

        a.run([&] { a.screen()->sendContact(person("Ada", "Lovelace")); });
        sim.advance(2);
        auto ask = b.topAlert();
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->title(), "Save Contact");
        EXPECT_EQ(ask->message(), "Would you like to save this contact (Ada Lovelace) in your address book?");
        EXPECT_EQ(ask->buttonTitles(), (std::vector<std::string>{"YES", "NO"}));
        // Index 0 is "YES", so the cancel position here belongs to the accepting button, not to
        // "NO".
        EXPECT_EQ(ask->cancelButtonIndex(), 0);

        // Noted after the question has appeared, so the list compared later holds only what the
        // answer brought about.
        std::size_t alertsB = b.shownAlerts().size();
        b.device().shared<SoundLog>()->clear();
        // Has to be arranged before the tap, because the access prompt is raised and answered
        // inside the tap's own handler.
        if (c.userWillAnswer) book->simulateUserWillAnswerAccessPrompt(*c.userWillAnswer);
        b.run([&] { EXPECT_TRUE(ask->simulateTapButtonAtIndex(c.tap)); });
        if (c.userWillAnswer) {
            // Decided before the answer handler returned.
            EXPECT_EQ(book->savedPeople().size(), savedBefore + (c.saved ? 1 : 0));
        }
        // Tests whether an answer is planned at all, not whether it is yes. The prompt is still
        // open here although the handler of the tap has returned.
        if (c.userAnswersLater) {
            EXPECT_TRUE(book->isAccessPromptShowing());
            EXPECT_TRUE(book->simulateUserAnswersAccessPrompt(*c.userAnswersLater));
        }
        sim.advance(1);
        if (c.failing) book->clearFailure(*c.failing);

        EXPECT_EQ(book->accessPromptCount() - promptsBefore, c.prompts);
        EXPECT_EQ(alertsSince(b, alertsB), c.alerts);
        ASSERT_EQ(book->savedPeople().size(), savedBefore + (c.saved ? 1 : 0));
        ASSERT_EQ(bubbles(b).size(), bubblesBefore + (c.saved ? 1 : 0));
        if (c.saved) {
            EXPECT_EQ(PersonArchiver::contactNameFromPerson(book->savedPeople().back()), "Ada Lovelace");
            EXPECT_EQ(bubbles(b)[0]["Type"].stringValue(), "Contact");
            EXPECT_EQ(bubbles(b)[0]["ContactName"].stringValue(), "Ada Lovelace");
            EXPECT_TRUE(bubbles(b)[0]["Thumb"].objectAs<UIImage>()) << "the thumbnail received with it";
            EXPECT_EQ(sounds(b), (std::vector<std::string>{"played Pop.aiff", "vibrated"}));
        } else {
            EXPECT_TRUE(sounds(b).empty());
        }
        // Nothing goes back to the sender for a contact.
        EXPECT_EQ(count(b, AckItemSaved) + count(b, PacketCancel), 0);
        sim.advance(1);  // the pop has ended before the next case
    }
}

// Two questions are open at once and are answered oldest first. If the pending contact were kept
// in one shared place, the first "YES" would save Grace Hopper instead of Ada Lovelace.
TEST_F(SavingTest, EachSaveContactAlertSavesItsOwnContact) {
    ABAddressBookDatabase::forDevice(b.device())->setAuthorizationStatus(kABAuthorizationStatusAuthorized);
    a.run([&] { a.screen()->sendContact(person("Ada", "Lovelace")); });
    sim.advance(2);
    auto first = b.topAlert();
    a.run([&] { a.screen()->sendContact(person("Grace", "Hopper")); });
    sim.advance(2);
    auto second = b.topAlert();
    // The two must be separate alerts; otherwise the later taps would both reach the same one.
    ASSERT_TRUE(first && second && first != second);
    EXPECT_NE(second->message().find("Grace Hopper"), std::string::npos);

    b.run([&] { EXPECT_TRUE(first->simulateTapButtonWithTitle("YES")); });
    sim.advance(1);
    b.run([&] { EXPECT_TRUE(second->simulateTapButtonWithTitle("YES")); });
    sim.advance(1);

    const auto& saved = ABAddressBookDatabase::forDevice(b.device())->savedPeople();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(PersonArchiver::contactNameFromPerson(saved[0]), "Ada Lovelace");
    EXPECT_EQ(PersonArchiver::contactNameFromPerson(saved[1]), "Grace Hopper");
    ASSERT_EQ(bubbles(b).size(), 2u);
    // Bubbles run newest first, so the contact saved first is at index 1, while in the address
    // book above it is at index 0.
    EXPECT_EQ(bubbles(b)[1]["ContactName"].stringValue(), "Ada Lovelace");
    EXPECT_EQ(bubbles(b)[0]["ContactName"].stringValue(), "Grace Hopper");
}

}  // namespace
