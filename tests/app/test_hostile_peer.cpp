// What a paired phone's packets can cost the person: a fourth phone whose
// software is hostile pairs with a Kivvel phone the ordinary way (the person
// picks it in her peer picker) and then speaks the session interfaces
// directly, sending packets of its own making. Its thumbnails are decoded only
// within a small bound and kept no larger than Kivvel's own, and its packets
// put up at most one alert of each kind and a few contact prompts; pictures
// and archives made to cost far more than their bytes cost what their pixels
// cost or are refused. Beside it, two Kivvel phones see every panel,
// thumbnail, alert and prompt as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KivvelDriver.h"
#include "app/BubbleQueueController.h"
#include "app/ImageManipulator.h"
#include "app/PersonArchive.h"
#include "app/ProgressIndicator.h"
#include "app/TransferPacket.h"
#include "platform/addressbook/ABAddressBook.h"
#include "platform/addressbook/ABMultiValue.h"
#include "platform/addressbook/ABPerson.h"
#include "platform/assetslibrary/ALAsset.h"
#include "platform/assetslibrary/ALAssetsGroup.h"
#include "platform/assetslibrary/ALAssetsLibrary.h"
#include "platform/coregraphics/CGImage.h"
#include "platform/coregraphics/CGImageCodec.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSURL.h"
#include "platform/gamekit/GKSession.h"
#include "platform/gamekit/NearbyMedium.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIAlertView.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "tests/platform/coregraphics/ImageTestSupport.h"
#include "tests/support/CompactPlist.h"
#include "tests/support/HeapBytes.h"
#include "tests/support/JpegScans.h"
#include "tests/support/OneBitPng.h"
#include "tests/support/PngText.h"
#include "tests/support/TypedValue.h"

namespace {
namespace hostilepeer {

using KVC = KivvelViewController;
using testsupport::typed;

constexpr std::uint64_t kMiB = 1024 * 1024;
// The bound of a received thumbnail, pixels a side: every thumbnail Kivvel sends fits.
constexpr std::uint64_t kThumbBoundSide = 640;
// The largest bitmap a received thumbnail may be decoded into: 640 × 640 pixels of 4 bytes.
constexpr std::uint64_t kThumbBitmapBound = kThumbBoundSide * kThumbBoundSide * 4;
// The largest side, in pixels, of a thumbnail Kivvel sends: 160 points at scale 2.
constexpr CGFloat kKivvelThumbPixels = 320;
// The bundle's default thumbnail, a contact's without a picture.
const char* const kStandInThumb = "contact_thumb.png";
// "Save Contact" prompts up at once, and contacts waiting beyond them.
constexpr std::size_t kPromptsUp = 4;
constexpr std::size_t kWaiting = 4;

// A picture of opaque noise in colour (its PNG is about as large as its pixels).
std::shared_ptr<UIImage> speckled(std::size_t w, std::size_t h, unsigned seed) {
    return imagetest::noiseImage(w, h, false, seed);
}

// A thumbnail as Kivvel makes one: fitted into 160 × 160 points at scale 2, JPEG at quality 0.5.
Data kivvelThumb(const std::shared_ptr<UIImage>& picture) {
    auto thumb = ImageManipulator::rescaleImageToSize(picture, CGSizeMake(KVC::kThumbSide, KVC::kThumbSide));
    return *UIImageJPEGRepresentation(thumb, KVC::kThumbJPEGQuality);
}

// One item as a sender puts it on the air: the thumbnail, the size (a photo's
// header with its checksum, else the count) and the chunks.
std::vector<Data> itemPackets(std::int32_t kind, const Data& thumb, const Data& payload) {
    std::vector<Data> out;
    out.push_back(*TransferPacket::encode(Value(thumb), PacketThumb, kind));
    const auto count = static_cast<std::int32_t>(packetCountForSize(payload.size()));
    if (kind == FileTypeImage) {
        out.push_back(*TransferPacket::encode(Value(TotalPacketsHeader{count, MD5fromData(payload), 0}.encode()),
                                              PacketTotalPacketsHeader, kHeaderSubtype));
    } else {
        out.push_back(*TransferPacket::encode(Value(count), PacketTotalPacketsNumber, 0));
    }
    for (std::int32_t k = 0; k < count; ++k) {
        auto from = payload.begin() + static_cast<std::ptrdiff_t>(k * kPacketDataSize);
        auto length = chunkLength(payload.size(), k);
        out.push_back(*TransferPacket::encode(Value(Data(from, from + length)), k, 0));
    }
    return out;
}

bool sameImage(const std::shared_ptr<UIImage>& a, const std::shared_ptr<UIImage>& b) {
    if (!a || !b) return false;
    if (a->pixelSize().width != b->pixelSize().width || a->pixelSize().height != b->pixelSize().height) return false;
    if (a->scale() != b->scale() || a->imageOrientation() != b->imageOrientation()) return false;
    return UIImagePNGRepresentation(a) == UIImagePNGRepresentation(b);
}

bool keptSmall(const std::shared_ptr<UIImage>& image) {
    return image && image->pixelSize().width <= kKivvelThumbPixels && image->pixelSize().height <= kKivvelThumbPixels;
}

// The fourth phone's software: the session, used directly. It accepts the
// connection it is asked for and only counts what it hears.
class RawPeer : public GKSessionDelegate, public GKSessionDataReceiveHandler {
public:
    std::shared_ptr<GKSession> session;
    std::map<std::int32_t, int> heard;

    bool sessionDidReceiveConnectionRequestFromPeer(const std::shared_ptr<GKSession>& s,
                                                    const std::string& peerID) override {
        s->acceptConnectionFromPeer(peerID);
        return true;
    }
    void receiveDataFromPeerInSessionContext(const Data& data, const std::string&, const std::shared_ptr<GKSession>&,
                                             void*) override {
        if (auto packet = TransferPacket::decode(data)) ++heard[packet->packetID];
    }
};

// The alerts up on a phone, by kind.
struct AlertsUp {
    int cancelled = 0, oldVersion = 0, otherVersion = 0, receiveError = 0, prompts = 0, other = 0;
    void takeMost(const AlertsUp& now) {
        cancelled = std::max(cancelled, now.cancelled);
        oldVersion = std::max(oldVersion, now.oldVersion);
        otherVersion = std::max(otherVersion, now.otherVersion);
        receiveError = std::max(receiveError, now.receiveError);
        prompts = std::max(prompts, now.prompts);
        other = std::max(other, now.other);
    }
};

class HostilePeerTest : public ::testing::Test {
protected:
    Simulator sim;
    std::shared_ptr<NearbyMedium> medium = NearbyMedium::of(sim);
    KivvelDriver alice{sim, sim.addDevice(kivvelPhone("Alice's iPhone"))};
    Device& mallory = sim.addDevice(kivvelPhone("Mallory's iPhone"));
    std::shared_ptr<RawPeer> raw = std::make_shared<RawPeer>();

    const std::string cancelledText = "Mallory's iPhone has cancelled the transfer";
    const std::string oldVersionText =
        "Mallory's iPhone has an old version of the App!  In order for this App to function properly, please make "
        "sure that you are both updated to the latest version.";
    std::string otherVersionText(const std::string& theirs) {
        return "Mallory's iPhone has version " + theirs + " of this App, and you have version " + alicesVersion +
               "!  In order for this App to function properly, please make sure that you are both updated to the "
               "latest version.";
    }
    std::string alicesVersion;

    void SetUp() override {
        alice.launch();
        alice.run([&] {
            ABAddressBookDatabase::current()->setAuthorizationStatus(kABAuthorizationStatusAuthorized);
            alicesVersion = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion").stringValue();
        });
        mallory.run([&] {
            raw->session = std::make_shared<GKSession>(KVC::kSessionID, "", GKSessionModePeer);
            raw->session->setDelegate(raw);
            raw->session->setDataReceiveHandler(raw, nullptr);
            raw->session->setAvailable(true);
        });
        // Alice picks the phone in her picker, as she would any other.
        auto picker = alice.openPeerPicker();
        ASSERT_TRUE(picker);
        bool picked = false;
        alice.run([&] { picked = picker->simulatePickPeer(raw->session->peerID()); });
        ASSERT_TRUE(picked) << "Mallory's phone is listed";
        sim.advance(0.2);
        sim.advance(KVC::kButtonAnimationDuration);
        ASSERT_TRUE(alice.screen()->isConnected());
        ASSERT_EQ(alice.screen()->soAndSosiPhone()->text(), "Mallory's iPhone");
        ASSERT_TRUE(medium->isLinked(alice.sessionPeerID(), raw->session->peerID()));
        sim.advance(1.0);
        medium->clearTranscript();
    }
    void TearDown() override {
        mallory.run([&] {
            if (raw->session) raw->session->disconnectFromAllPeers();
            raw->session.reset();
        });
    }

    void send(const std::vector<Data>& packets) {
        mallory.run([&] {
            for (const auto& packet : packets) {
                ASSERT_TRUE(raw->session->sendDataToAllPeers(packet, GKSendDataReliable));
            }
        });
    }
    int sentByAlice(std::int32_t id) {
        int n = 0;
        for (const auto& r : medium->transcript()) {
            if (r.fromDevice != alice.device().index()) continue;
            auto p = TransferPacket::decode(r.bytes);
            n += p && p->packetID == id;
        }
        return n;
    }
    std::vector<std::shared_ptr<ALAssetRecord>> album() {
        std::vector<std::shared_ptr<ALAssetRecord>> out;
        alice.run([&] { out = ALAssetsLibraryDatabase::current()->savedPhotos()->assets; });
        return out;
    }
    std::vector<ABRecordRef> people() {
        std::vector<ABRecordRef> out;
        alice.run([&] { out = ABAddressBookDatabase::current()->savedPeople(); });
        return out;
    }
    std::shared_ptr<UIImage> panelThumb() {
        std::shared_ptr<UIImage> out;
        alice.run([&] {
            if (auto panel = alice.screen()->receiveProgress()) out = panel->thumbView()->image();
        });
        return out;
    }
    const Array& bubbles() { return alice.screen()->bubbleQueueController()->queueArray(); }

    AlertsUp alertsUp() {
        AlertsUp up;
        alice.run([&] {
            for (const auto& alert : UIAlertView::visibleAlerts()) {
                const std::string& m = alert->message();
                if (alert->title() == KVC::kSaveContactTitle) {
                    ++up.prompts;
                } else if (alert->title() == KVC::kBluetoothErrorTitle && m == KVC::kReceiveErrorMessage) {
                    ++up.receiveError;
                } else if (m == cancelledText) {
                    ++up.cancelled;
                } else if (m == oldVersionText) {
                    ++up.oldVersion;
                } else if (m.starts_with("Mallory's iPhone has version ")) {
                    ++up.otherVersion;
                } else {
                    ++up.other;
                }
            }
        });
        return up;
    }
    // Runs the world for `seconds`, looking at Alice's alerts after every task.
    AlertsUp runWatchingAlerts(double seconds) {
        AlertsUp most;
        sim.runUntil(
            [&] {
                most.takeMost(alertsUp());
                return false;
            },
            seconds);
        most.takeMost(alertsUp());
        return most;
    }
    // The "Save Contact" prompt up longest, or nullptr.
    std::shared_ptr<UIAlertView> oldestPrompt() {
        std::shared_ptr<UIAlertView> prompt;
        alice.run([&] {
            for (const auto& alert : UIAlertView::visibleAlerts()) {
                if (alert->title() == KVC::kSaveContactTitle) {
                    prompt = alert;
                    break;
                }
            }
        });
        return prompt;
    }
    // Contacts "<first> 1" to "<first> <count>", whole, one after the other;
    // `names` gets their names as a prompt shows them.
    std::vector<Data> contactsInARow(const std::string& first, int count, std::vector<std::string>& names) {
        std::vector<Data> packets;
        mallory.run([&] {
            Data thumb = *UIImageJPEGRepresentation(speckled(16, 16, 3), 0.5);
            for (int i = 1; i <= count; ++i) {
                ABRecordRef person = ABPersonCreate();
                ABRecordSetValue(person, kABPersonFirstNameProperty, Value(first));
                ABRecordSetValue(person, kABPersonLastNameProperty, Value(std::to_string(i)));
                names.push_back(PersonArchiver::contactNameFromPerson(person));
                auto item = itemPackets(FileTypeContact, thumb, PersonArchiver::archivePerson(person));
                packets.insert(packets.end(), item.begin(), item.end());
            }
        });
        return packets;
    }
    std::vector<std::string> alertTextsSince(std::size_t from) {
        std::vector<std::string> out;
        auto shown = alice.shownAlerts();
        for (std::size_t i = from; i < shown.size(); ++i) out.push_back(shown[i]->title() + "|" + shown[i]->message());
        return out;
    }
};

// ---------------------------------------------------------------------------
// 1. Thumbnails

TEST_F(HostilePeerTest, ThumbnailsAreDecodedWithinASmallBoundAndKeptNoLargerThanKivvelsOwn) {
    // Nine small photos (64 × 48, one chunk each); first with thumbnails as
    // Kivvel makes them, then the same photos with thumbnails of 4096 × 4096
    // pixels (eight) and 8192 × 8192 (the last), a few kilobytes each.
    std::vector<std::shared_ptr<UIImage>> photos;
    std::vector<Data> pngs, ownThumbs;
    Data huge, hugest;
    mallory.run([&] {
        for (unsigned i = 0; i < 9; ++i) {
            photos.push_back(speckled(64, 48, 100 + i));
            pngs.push_back(*UIImagePNGRepresentation(photos.back()));
            ownThumbs.push_back(kivvelThumb(photos.back()));
        }
        huge = testsupport::blackOneBitPng(4096, 4096);
        hugest = testsupport::blackOneBitPng(8192, 8192);
    });
    ASSERT_LT(huge.size(), 4000u);
    ASSERT_LT(hugest.size(), 12000u);

    std::shared_ptr<UIImage> standIn;
    alice.run([&] { standIn = UIImage::imageNamed(kStandInThumb); });
    // Sends the nine photos; `growth`: what Alice's heap grew by at most.
    auto sendNine = [&](bool hostile, std::int64_t& growth) {
        SCOPED_TRACE(hostile ? "hostile thumbnails" : "Kivvel's thumbnails");
        medium->clearTranscript();
        sim.advance(1.0);
        const std::size_t albumBefore = album().size(), bubblesBefore = bubbles().size();
        const std::size_t before = kivveltest::heapBytesInUse();
        std::size_t peak = before;
        auto sample = [&] { peak = std::max(peak, kivveltest::heapBytesInUse()); };
        CGImageDecodeRecordTakeOnThisThread();
        for (std::size_t i = 0; i < photos.size(); ++i) {
            SCOPED_TRACE(i);
            const Data& thumb = !hostile ? ownThumbs[i] : i + 1 < photos.size() ? huge : hugest;
            auto packets = itemPackets(FileTypeImage, thumb, pngs[i]);
            ASSERT_EQ(packets.size(), 3u) << "one chunk";
            // The thumbnail first: the panel shows what it keeps of it.
            send({packets[0]});
            sim.advance(0.05);
            sample();
            // Not one bitmap larger than the bound was made on the way.
            const CGImageDecodeRecord atThumb = CGImageDecodeRecordTakeOnThisThread();
            ASSERT_LE(atThumb.largestBytes, kThumbBitmapBound) << atThumb.bitmaps << " bitmaps decoded";
            auto shown = panelThumb();
            ASSERT_TRUE(shown) << "the receive panel shows a thumbnail";
            EXPECT_TRUE(keptSmall(shown));
            if (hostile) {
                EXPECT_TRUE(sameImage(shown, standIn)) << "the default stands in";
            } else {
                std::shared_ptr<UIImage> asToday;
                alice.run([&] { asToday = UIImage::imageWithData(thumb); });
                EXPECT_TRUE(sameImage(shown, asToday)) << "Kivvel's thumbnail shows as it always has";
            }
            send({packets.begin() + 1, packets.end()});
            ASSERT_TRUE(sim.runUntil(
                [&] {
                    sample();
                    return album().size() == albumBefore + i + 1 && bubbles().size() == bubblesBefore + i + 1;
                },
                5));
            sim.advance(0.2);
            sample();
            const CGImageDecodeRecord atSave = CGImageDecodeRecordTakeOnThisThread();
            ASSERT_LE(atSave.largestBytes, kThumbBitmapBound);
            EXPECT_FALSE(alice.screen()->receiveProgress());
        }
        // Each photo saved once, byte for byte, and acknowledged; no alert.
        auto saved = album();
        EXPECT_EQ(saved.size(), albumBefore + photos.size());
        for (std::size_t i = 0; i < photos.size() && albumBefore + i < saved.size(); ++i) {
            EXPECT_EQ(*UIImagePNGRepresentation(saved[albumBefore + i]->image), pngs[i]) << i;
        }
        EXPECT_EQ(sentByAlice(AckItemSaved), static_cast<int>(photos.size()));
        EXPECT_EQ(sentByAlice(PacketCancel), 0);
        EXPECT_EQ(alertsUp().other + alertsUp().receiveError, 0);
        // Every bubble keeps a thumbnail of Kivvel's size at most; the bubble
        // of a photo whose own would not do shows one made from the photo.
        for (std::size_t i = 0; i < photos.size(); ++i) {
            auto thumb = bubbles()[photos.size() - 1 - i]["Thumb"].objectAs<UIImage>();
            ASSERT_TRUE(thumb) << i;
            EXPECT_TRUE(keptSmall(thumb)) << i;
            std::shared_ptr<UIImage> expected;
            alice.run([&] {
                const CGSize side = CGSizeMake(KVC::kThumbSide, KVC::kThumbSide);
                expected = hostile ? ImageManipulator::rescaleImageToSize(photos[i], side)
                                   : UIImage::imageWithData(ownThumbs[i]);
            });
            EXPECT_TRUE(sameImage(thumb, expected)) << i;
        }
        growth = static_cast<std::int64_t>(peak) - static_cast<std::int64_t>(before);
    };

    std::int64_t withOwnThumbs = 0, withHugeThumbs = 0;
    sendNine(false, withOwnThumbs);
    if (HasFatalFailure()) return;
    sendNine(true, withHugeThumbs);
    if (HasFatalFailure()) return;
    EXPECT_LE(withHugeThumbs, withOwnThumbs + static_cast<std::int64_t>(3 * kMiB))
        << "Alice's heap grew by " << withHugeThumbs << " bytes, and by " << withOwnThumbs
        << " for the same photos with Kivvel's thumbnails";

    // Contacts and a video with such thumbnails: the default stands in, and
    // the items are received and saved as usual.
    medium->clearTranscript();
    const std::size_t before = kivveltest::heapBytesInUse();
    std::vector<std::string> names;
    for (int i = 0; i < static_cast<int>(kPromptsUp); ++i) {
        PersonArchive archive;
        mallory.run([&] {
            ABRecordRef person = ABPersonCreate();
            ABRecordSetValue(person, kABPersonFirstNameProperty, Value("Guest"));
            ABRecordSetValue(person, kABPersonLastNameProperty, Value(std::to_string(i)));
            archive = PersonArchiver::archivePerson(person);
            names.push_back(PersonArchiver::contactNameFromPerson(person));
        });
        CGImageDecodeRecordTakeOnThisThread();
        send(itemPackets(FileTypeContact, i % 2 ? huge : hugest, archive));
        sim.advance(0.5);
        EXPECT_LE(CGImageDecodeRecordTakeOnThisThread().largestBytes, kThumbBitmapBound);
    }
    // Four prompts up, each keeping what it will save.
    EXPECT_EQ(alertsUp().prompts, static_cast<int>(kPromptsUp));
    EXPECT_LT(kivveltest::heapBytesInUse(), before + 2 * kMiB) << "the prompts keep small thumbnails";
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::shared_ptr<UIAlertView> prompt;
        alice.run([&] { prompt = UIAlertView::visibleAlerts().front(); });
        ASSERT_EQ(prompt->title(), KVC::kSaveContactTitle);
        EXPECT_EQ(prompt->message(), "Would you like to save this contact (" + names[i] + ") in your address book?");
        alice.run([&] { EXPECT_TRUE(prompt->simulateTapButtonWithTitle(KVC::kSaveContactYesTitle)); });
        sim.advance(0.5);
        auto thumb = bubbles()[0]["Thumb"].objectAs<UIImage>();
        EXPECT_TRUE(sameImage(thumb, standIn)) << "the contact's bubble shows the default";
    }
    ASSERT_EQ(people().size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(PersonArchiver::contactNameFromPerson(people()[i]), names[i]);
    }

    Data movie(25000);
    for (std::size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::size_t albumBefore = album().size();
    CGImageDecodeRecordTakeOnThisThread();
    auto videoPackets = itemPackets(FileTypeVideo, hugest, movie);
    send({videoPackets[0]});
    sim.advance(0.05);
    EXPECT_TRUE(sameImage(panelThumb(), standIn));
    send({videoPackets.begin() + 1, videoPackets.end()});
    ASSERT_TRUE(sim.runUntil([&] { return album().size() == albumBefore + 1; }, 5));
    EXPECT_LE(CGImageDecodeRecordTakeOnThisThread().largestBytes, kThumbBitmapBound);
    EXPECT_TRUE(album().back()->isVideo);
    EXPECT_EQ(album().back()->fileData, movie);
    sim.advance(1.0);
    EXPECT_EQ(alertsUp().other + alertsUp().receiveError, 0);
    EXPECT_EQ(sentByAlice(PacketCancel), 0);
}

// A thumbnail between Kivvel's size and the bound is decoded and kept at
// Kivvel's size; one that does not decode is no thumbnail, as before.
TEST_F(HostilePeerTest, AThumbnailLargerThanKivvelsIsKeptAtKivvelsSize) {
    struct Case {
        const char* name;
        std::size_t w, h;
        bool standsIn;  // too large: the default takes its place
    };
    const Case cases[] = {
        {"Kivvel's own size", 320, 240, false},
        {"the bound", 640, 640, false},
        {"wide, within the bound", 640, 20, false},
        {"one pixel over", 641, 100, true},
        {"tall", 10, 5000, true},
    };
    std::shared_ptr<UIImage> standIn;
    alice.run([&] { standIn = UIImage::imageNamed(kStandInThumb); });
    unsigned seed = 7;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Data thumb, png;
        std::shared_ptr<UIImage> photo;
        mallory.run([&] {
            thumb = *UIImageJPEGRepresentation(speckled(c.w, c.h, ++seed), 0.5);
            photo = speckled(30, 20, ++seed);
            png = *UIImagePNGRepresentation(photo);
        });
        const std::size_t saved = album().size();
        CGImageDecodeRecordTakeOnThisThread();
        auto packets = itemPackets(FileTypeImage, thumb, png);
        send({packets[0]});
        sim.advance(0.05);
        auto shown = panelThumb();
        ASSERT_TRUE(shown);
        EXPECT_TRUE(keptSmall(shown));
        if (c.standsIn) {
            EXPECT_TRUE(sameImage(shown, standIn));
        } else {
            std::shared_ptr<UIImage> decoded;
            alice.run([&] { decoded = UIImage::imageWithData(thumb); });
            const bool larger = c.w > kKivvelThumbPixels || c.h > kKivvelThumbPixels;
            EXPECT_EQ(sameImage(shown, decoded), !larger);
            // The same picture, fitted into Kivvel's size.
            const CGFloat longest = std::max(shown->pixelSize().width, shown->pixelSize().height);
            EXPECT_EQ(longest, larger ? kKivvelThumbPixels : std::max<CGFloat>(c.w, c.h));
        }
        send({packets.begin() + 1, packets.end()});
        ASSERT_TRUE(sim.runUntil([&] { return album().size() == saved + 1; }, 5));
        EXPECT_LE(CGImageDecodeRecordTakeOnThisThread().largestBytes, kThumbBitmapBound);
        EXPECT_EQ(*UIImagePNGRepresentation(album().back()->image), png);
        EXPECT_TRUE(keptSmall(bubbles()[0]["Thumb"].objectAs<UIImage>()));
        sim.advance(0.5);
    }

    // A thumbnail that is no picture stays no thumbnail: the photo is
    // answered "Save Error", as it always was.
    const std::size_t saved = album().size(), shownBefore = alice.shownAlerts().size();
    Data png;
    mallory.run([&] { png = *UIImagePNGRepresentation(speckled(30, 20, 99)); });
    send(itemPackets(FileTypeImage, Data{'n', 'o', 'p', 'e'}, png));
    sim.advance(1.0);
    EXPECT_EQ(album().size(), saved);
    EXPECT_EQ(alertTextsSince(shownBefore),
              std::vector<std::string>{KVC::kSaveErrorTitle + "|" + KVC::kSaveImageErrorMessage});
    EXPECT_EQ(sentByAlice(PacketCancel), 1);
}

// ---------------------------------------------------------------------------
// 2. Alerts and prompts

TEST_F(HostilePeerTest, APeersPacketsPutUpOneAlertOfEachKindAndAFewContactPrompts) {
    // 500 cancels.
    std::size_t shownBefore = alice.shownAlerts().size();
    std::vector<Data> packets(500, *TransferPacket::encode(Value(), PacketCancel, 0));
    send(packets);
    AlertsUp most = runWatchingAlerts(2.0);
    EXPECT_EQ(most.cancelled, 1);
    EXPECT_EQ(most.other, 0);
    auto texts = alertTextsSince(shownBefore);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "|" + cancelledText) << "the first shows as it always has";
    EXPECT_EQ(alertsUp().cancelled, 1) << "the newest is up";
    EXPECT_EQ(sentByAlice(AckCancel), 500) << "each is still acknowledged";

    // 500 version replies, each of another version.
    shownBefore = alice.shownAlerts().size();
    packets.clear();
    for (int i = 0; i < 500; ++i) {
        packets.push_back(*TransferPacket::encode(Value(Dictionary{{"appVersion", Value("0." + std::to_string(i))}}),
                                                  AckData, kVersionSubtype));
    }
    send(packets);
    most = runWatchingAlerts(2.0);
    EXPECT_EQ(most.otherVersion, 1);
    EXPECT_EQ(most.cancelled, 1);
    EXPECT_EQ(most.other, 0);
    texts = alertTextsSince(shownBefore);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "|" + otherVersionText("0.0"));
    {
        std::vector<std::string> up;
        alice.run([&] {
            for (const auto& alert : UIAlertView::visibleAlerts()) up.push_back(alert->message());
        });
        EXPECT_EQ(std::count(up.begin(), up.end(), otherVersionText("0.499")), 1) << "the newest took the place";
    }

    // 500 old-version echoes: our own version check sent back.
    shownBefore = alice.shownAlerts().size();
    Data echo(8, 0);
    const std::int32_t check = PacketVersionCheck;
    std::memcpy(echo.data(), &check, 4);
    packets.assign(500, *TransferPacket::encode(Value(echo), AckData, 0));
    send(packets);
    most = runWatchingAlerts(2.0);
    EXPECT_EQ(most.oldVersion, 1);
    EXPECT_EQ(most.otherVersion, 1);
    EXPECT_EQ(most.cancelled, 1);
    EXPECT_EQ(most.other, 0);
    texts = alertTextsSince(shownBefore);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "|" + oldVersionText);

    // 100 contacts, whole, one after the other.
    shownBefore = alice.shownAlerts().size();
    std::vector<std::string> names;
    send(contactsInARow("Friend", 100, names));
    most = runWatchingAlerts(3.0);
    constexpr std::size_t kAsked = kPromptsUp + kWaiting;
    EXPECT_EQ(most.prompts, static_cast<int>(kPromptsUp));
    EXPECT_EQ(most.receiveError, 1);
    EXPECT_EQ(most.oldVersion + most.otherVersion + most.cancelled, 3);
    EXPECT_EQ(most.other, 0);
    // The first prompts show as they always have; the contacts beyond those
    // that wait are refused with the usual receive error.
    texts = alertTextsSince(shownBefore);
    std::vector<std::string> prompts;
    for (const auto& text : texts) {
        if (text.starts_with(KVC::kSaveContactTitle + "|")) prompts.push_back(text);
    }
    ASSERT_EQ(prompts.size(), kPromptsUp);
    for (std::size_t i = 0; i < prompts.size(); ++i) {
        EXPECT_EQ(prompts[i], KVC::kSaveContactTitle + "|Would you like to save this contact (" + names[i] +
                                  ") in your address book?");
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), KVC::kBluetoothErrorTitle + "|" + KVC::kReceiveErrorMessage),
              texts.end());
    EXPECT_EQ(sentByAlice(PacketCancel), static_cast<int>(names.size() - kAsked));
    EXPECT_TRUE(people().empty()) << "nothing is saved without a YES";

    // Disconnect: the peer's alerts go, the contacts' prompts stay.
    EXPECT_TRUE(alice.tap(alice.screen()->disconnect()));
    sim.advance(2.0);
    ASSERT_FALSE(alice.screen()->isConnected());
    AlertsUp left = alertsUp();
    EXPECT_EQ(left.cancelled + left.oldVersion + left.otherVersion + left.receiveError + left.other, 0);
    EXPECT_EQ(left.prompts, static_cast<int>(kPromptsUp));
    EXPECT_TRUE(people().empty());

    // Alice answers YES, oldest prompt first: the waiting contacts are asked
    // about in turn, and each YES saves its own contact.
    std::vector<std::string> asked;
    for (int turn = 0; turn < 20; ++turn) {
        auto prompt = oldestPrompt();
        if (!prompt) break;
        asked.push_back(prompt->message());
        alice.run([&] { EXPECT_TRUE(prompt->simulateTapButtonWithTitle(KVC::kSaveContactYesTitle)); });
        EXPECT_LE(runWatchingAlerts(0.5).prompts, static_cast<int>(kPromptsUp));
    }
    ASSERT_EQ(asked.size(), kAsked);
    auto saved = people();
    ASSERT_EQ(saved.size(), kAsked);
    for (std::size_t i = 0; i < kAsked; ++i) {
        EXPECT_EQ(asked[i], "Would you like to save this contact (" + names[i] + ") in your address book?");
        EXPECT_EQ(PersonArchiver::contactNameFromPerson(saved[i]), names[i]);
    }
    EXPECT_EQ(alertsUp().other, 0);
}

// A cancel from the peer right after a contact withdraws that contact, also
// while it still waits for a prompt; and NO saves nothing.
TEST_F(HostilePeerTest, ACancelWithdrawsAContactStillWaitingForItsPrompt) {
    std::vector<std::string> names;
    std::vector<Data> packets = contactsInARow("Caller", 6, names);
    packets.push_back(*TransferPacket::encode(Value(), PacketCancel, 0));  // about contact 6, still waiting
    send(packets);
    sim.advance(1.0);
    EXPECT_EQ(alertsUp().prompts, static_cast<int>(kPromptsUp));
    std::vector<std::string> asked;
    for (int turn = 0; turn < 10; ++turn) {
        auto prompt = oldestPrompt();
        if (!prompt) break;
        asked.push_back(prompt->message());
        // NO to the first, YES to the others.
        alice.run([&] {
            EXPECT_TRUE(prompt->simulateTapButtonWithTitle(turn == 0 ? KVC::kSaveContactNoTitle
                                                                     : KVC::kSaveContactYesTitle));
        });
        sim.advance(0.5);
    }
    ASSERT_EQ(asked.size(), 5u) << "contact 6 was withdrawn by the cancel";
    auto saved = people();
    ASSERT_EQ(saved.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(PersonArchiver::contactNameFromPerson(saved[i]), names[i + 1]);
}

// ---------------------------------------------------------------------------
// 3. Two Kivvel phones: as before

class KivvelPeersTest : public PairedDevicesTest {
protected:
    void SetUp() override {
        PairedDevicesTest::SetUp();
        if (HasFatalFailure()) return;
        allowAddressBooks();
    }

    // The thumbnail of the last item `from` announced, as the receiver has always decoded it.
    std::shared_ptr<UIImage> lastThumbAsToday(KivvelDriver& from, KivvelDriver& to) {
        std::optional<Data> jpeg;
        for (const auto& r : medium->transcript()) {
            if (r.fromDevice != from.device().index()) continue;
            auto p = TransferPacket::decode(r.bytes);
            if (p && p->packetID == PacketThumb && p->payload.data()) jpeg = *p->payload.data();
        }
        std::shared_ptr<UIImage> out;
        if (jpeg) to.run([&] { out = UIImage::imageWithData(*jpeg); });
        return out;
    }
    // Runs until `to` shows a receive panel and returns its thumbnail.
    std::shared_ptr<UIImage> receivePanelThumb(KivvelDriver& to) {
        std::shared_ptr<UIImage> thumb;
        sim.runUntil(
            [&] {
                if (auto panel = to.screen()->receiveProgress()) thumb = panel->thumbView()->image();
                return static_cast<bool>(thumb);
            },
            10);
        return thumb;
    }
    std::vector<std::shared_ptr<UIAlertView>> prompts(KivvelDriver& d) {
        std::vector<std::shared_ptr<UIAlertView>> out;
        d.run([&] {
            for (const auto& alert : UIAlertView::visibleAlerts()) {
                if (alert->title() == KVC::kSaveContactTitle) out.push_back(alert);
            }
        });
        return out;
    }
    // What a person holds of what its archive carries, multi-values as
    // their arrays; the dates the address book keeps for itself left out.
    static Dictionary archivedFields(const ABRecordRef& person) {
        Dictionary out;
        for (ABPropertyID property : PersonArchiver::archivedProperties()) {
            if (property == kABPersonCreationDateProperty || property == kABPersonModificationDateProperty) continue;
            Value value = ABRecordCopyValue(person, property);
            if (auto multiValue = value.objectAs<ABMultiValue>()) {
                value = PersonArchiver::arrayFromMultiValueRef(multiValue);
            }
            if (!value.isNull()) out[PersonArchiver::keyForProperty(property)] = value;
        }
        return out;
    }
    bool idle(KivvelDriver& d) {
        return !d.screen()->isSending() && !d.screen()->sendProgress() && !d.screen()->receiveProgress();
    }
    std::size_t albumSize(KivvelDriver& d) {
        std::size_t n = 0;
        d.run([&] { n = ALAssetsLibraryDatabase::current()->savedPhotos()->assets.size(); });
        return n;
    }
    // Runs until `to` holds `count` photos and videos and both sides are done.
    bool runUntilSaved(KivvelDriver& from, KivvelDriver& to, std::size_t count) {
        return sim.runUntil([&] { return albumSize(to) == count && idle(from) && idle(to); }, 30);
    }
};

TEST_F(KivvelPeersTest, PanelsThumbnailsAlertsAndPromptsAreAsBeforeAndEveryItemIsSavedAfterYes) {
    unsigned seed = 40;
    for (auto [fromPtr, toPtr] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
        KivvelDriver& from = *fromPtr;
        KivvelDriver& to = *toPtr;
        SCOPED_TRACE(from.name());
        medium->clearTranscript();
        const std::size_t fromAlerts = from.shownAlerts().size(), toAlerts = to.shownAlerts().size();
        const std::size_t albumBefore = albumSize(to);
        const std::size_t peopleBefore = [&] {
            std::size_t n = 0;
            to.run([&] { n = ABAddressBookDatabase::current()->savedPeople().size(); });
            return n;
        }();

        // A photo.
        std::shared_ptr<UIImage> photo;
        from.run([&] {
            photo = speckled(150, 100, ++seed);
            Array assets{Value(ALAssetsLibraryDatabase::current()->simulateSavedPhoto(photo))};
            from.screen()->myImagePickerControllerDidFinishPickingMediaWithArray(nullptr, assets);
        });
        auto panel = receivePanelThumb(to);
        ASSERT_TRUE(runUntilSaved(from, to, albumBefore + 1));
        auto expected = lastThumbAsToday(from, to);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(sameImage(panel, expected)) << "the receive panel's thumbnail";
        auto bubble = to.screen()->bubbleQueueController()->queueArray()[0];
        EXPECT_EQ(bubble["Type"].stringValue(), "Image");
        EXPECT_TRUE(sameImage(bubble["Thumb"].objectAs<UIImage>(), expected)) << "the bubble's thumbnail";
        to.run([&] {
            auto saved = ALAssetsLibraryDatabase::current()->savedPhotos()->assets.back();
            EXPECT_EQ(*UIImagePNGRepresentation(saved->image), *UIImagePNGRepresentation(photo));
        });

        // Two contacts in a row, the second with a picture of its own; their
        // archives name a label and a text more than once.
        std::vector<std::shared_ptr<UIImage>> contactThumbs;
        std::vector<std::string> names;
        std::vector<ABRecordRef> sent;
        for (int i = 0; i < 2; ++i) {
            ABRecordRef person;
            from.run([&] {
                person = ABPersonCreate();
                ABRecordSetValue(person, kABPersonFirstNameProperty, Value("Pat"));
                ABRecordSetValue(person, kABPersonLastNameProperty,
                                 Value(from.name().substr(0, 3) + std::to_string(i)));
                const std::string note = "Met at the harbour, " + std::string(300, i ? 'b' : 'a');
                ABRecordSetValue(person, kABPersonNoteProperty, Value(note));
                ABMutableMultiValueRef phones = ABMultiValueCreateMutable(kABMultiStringPropertyType);
                for (const char* number : {"555-0100", "555-0101", "555-0102"}) {
                    ABMultiValueAddValueAndLabel(phones, Value(number), kABPersonPhoneMobileLabel);
                }
                ABMultiValueAddValueAndLabel(phones, Value(note), std::nullopt);
                ABRecordSetValue(person, kABPersonPhoneProperty, Value(phones));
                ABMutableMultiValueRef addresses = ABMultiValueCreateMutable(kABMultiDictionaryPropertyType);
                const Dictionary home{{kABPersonAddressCityKey, "Harbour"}, {kABPersonAddressZIPKey, "0100"}};
                ABMultiValueAddValueAndLabel(addresses, Value(home), kABHomeLabel);
                ABRecordSetValue(person, kABPersonAddressProperty, Value(addresses));
                if (i == 1) ABPersonSetImageData(person, *UIImageJPEGRepresentation(speckled(90, 120, ++seed), 0.8));
                names.push_back(PersonArchiver::contactNameFromPerson(person));
                sent.push_back(person);
                from.screen()->sendContact(person);
            });
            auto shown = receivePanelThumb(to);
            const auto promptsNow = static_cast<std::size_t>(i + 1);
            ASSERT_TRUE(sim.runUntil([&] { return prompts(to).size() == promptsNow && idle(from) && idle(to); }, 30));
            contactThumbs.push_back(lastThumbAsToday(from, to));
            EXPECT_TRUE(sameImage(shown, contactThumbs.back())) << "contact " << i;
        }
        auto up = prompts(to);
        ASSERT_EQ(up.size(), 2u) << "two prompts, each for its own contact";
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(up[i]->message(), "Would you like to save this contact (" + names[i] + ") in your address book?");
        }
        // YES to each, the newer first: each saves its own.
        for (std::size_t i = 2; i-- > 0;) {
            to.run([&] { EXPECT_TRUE(up[i]->simulateTapButtonWithTitle(KVC::kSaveContactYesTitle)); });
            sim.advance(0.5);
            auto newest = to.screen()->bubbleQueueController()->queueArray()[0];
            EXPECT_EQ(newest["Type"].stringValue(), "Contact");
            EXPECT_EQ(newest["ContactName"].stringValue(), names[i]);
            EXPECT_TRUE(sameImage(newest["Thumb"].objectAs<UIImage>(), contactThumbs[i])) << "contact " << i;
        }
        std::vector<ABRecordRef> people;
        to.run([&] { people = ABAddressBookDatabase::current()->savedPeople(); });
        ASSERT_EQ(people.size(), peopleBefore + 2);
        EXPECT_EQ(PersonArchiver::contactNameFromPerson(people[peopleBefore]), names[1]);
        EXPECT_EQ(PersonArchiver::contactNameFromPerson(people[peopleBefore + 1]), names[0]);
        EXPECT_EQ(typed(archivedFields(people[peopleBefore])), typed(archivedFields(sent[1])));
        EXPECT_EQ(typed(archivedFields(people[peopleBefore + 1])), typed(archivedFields(sent[0])));

        // A video.
        Data movie(23000);
        for (std::size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<std::uint8_t>(i * 13 + seed);
        from.run([&] {
            std::string path = stringByAppendingPathComponent(NSTemporaryDirectory(), "clip.MOV");
            ASSERT_TRUE(writeToFile(movie, path, true));
            from.screen()->sendVideoWithImage(NSURL::fileURLWithPath(path), speckled(64, 36, ++seed));
        });
        auto videoPanel = receivePanelThumb(to);
        ASSERT_TRUE(runUntilSaved(from, to, albumBefore + 2));
        EXPECT_TRUE(sameImage(videoPanel, lastThumbAsToday(from, to))) << "the video's panel";
        to.run([&] {
            auto saved = ALAssetsLibraryDatabase::current()->savedPhotos()->assets.back();
            EXPECT_TRUE(saved->isVideo);
            EXPECT_EQ(saved->fileData, movie);
        });

        // No alert on either side but the two prompts.
        sim.advance(1.0);
        auto shown = to.shownAlerts();
        ASSERT_EQ(shown.size(), toAlerts + 2);
        EXPECT_EQ(shown[toAlerts]->title(), KVC::kSaveContactTitle);
        EXPECT_EQ(shown[toAlerts + 1]->title(), KVC::kSaveContactTitle);
        EXPECT_EQ(from.shownAlerts().size(), fromAlerts);
        to.run([&] { EXPECT_TRUE(UIAlertView::visibleAlerts().empty()); });
    }
}

}  // namespace hostilepeer
}  // namespace

// ---------------------------------------------------------------------------
// 4. Pictures whose files cost more than their pixels

namespace {
namespace hostilepeer {

// A thumbnail and a photo as small PNGs carry compressed text: ten chunks in
// the thumbnail and a hundred in the photo, each about 8 KB that inflate to
// 7.9 MB. They cost what the same pictures cost without it, and the photo is
// saved as it always was.
TEST_F(HostilePeerTest, CompressedTextInAThumbnailOrAPhotoCostsNothing) {
    Data thumb, photo;
    mallory.run([&] {
        thumb = *UIImagePNGRepresentation(speckled(64, 48, 61));
        photo = *UIImagePNGRepresentation(speckled(64, 48, 62));
    });
    const Data text = testsupport::compressedTextChunk(7'900'000);
    ASSERT_LT(text.size(), 9000u);
    const Data ladenThumb = testsupport::withChunksAfterHeader(thumb, text, 10);
    const Data ladenPhoto = testsupport::withChunksAfterHeader(photo, text, 100);
    std::shared_ptr<UIImage> thumbAsToday;
    alice.run([&] { thumbAsToday = UIImage::imageWithData(thumb); });

    struct Cost {
        CGImageDecodeRecord atThumb, atSave;
        std::int64_t heapGrowth = 0;
    };
    auto sendPhoto = [&](const Data& thumbnail, const Data& file) {
        Cost cost;
        const std::size_t albumBefore = album().size(), bubblesBefore = bubbles().size();
        auto packets = itemPackets(FileTypeImage, thumbnail, file);
        const std::size_t before = kivveltest::heapBytesInUse();
        std::size_t peak = before;
        auto sample = [&] { peak = std::max(peak, kivveltest::heapBytesInUse()); };
        CGImageDecodeRecordTakeOnThisThread();
        send({packets[0]});
        sim.advance(0.05);
        sample();
        cost.atThumb = CGImageDecodeRecordTakeOnThisThread();
        EXPECT_TRUE(sameImage(panelThumb(), thumbAsToday)) << "the panel shows the thumbnail";
        send({packets.begin() + 1, packets.end()});
        EXPECT_TRUE(sim.runUntil(
            [&] {
                sample();
                return album().size() == albumBefore + 1 && bubbles().size() == bubblesBefore + 1;
            },
            10));
        sim.advance(0.2);
        sample();
        cost.atSave = CGImageDecodeRecordTakeOnThisThread();
        EXPECT_TRUE(sameImage(bubbles()[0]["Thumb"].objectAs<UIImage>(), thumbAsToday)) << "the bubble's thumbnail";
        cost.heapGrowth = static_cast<std::int64_t>(peak) - static_cast<std::int64_t>(before);
        return cost;
    };

    const std::size_t albumBefore = album().size();
    const Cost plain = sendPhoto(thumb, photo);
    const Cost laden = sendPhoto(ladenThumb, ladenPhoto);
    ASSERT_GT(plain.atThumb.largestPngWorkingBytes, 0u);
    ASSERT_GT(plain.atSave.largestPngWorkingBytes, 0u);
    EXPECT_LE(laden.atThumb.largestPngWorkingBytes, plain.atThumb.largestPngWorkingBytes + 64 * 1024)
        << "the thumbnail without its text: " << plain.atThumb.largestPngWorkingBytes;
    EXPECT_LE(laden.atSave.largestPngWorkingBytes, plain.atSave.largestPngWorkingBytes + 64 * 1024)
        << "the photo without its text: " << plain.atSave.largestPngWorkingBytes;
    // Receiving the longer files costs a few times their bytes (the
    // medium's record of the packets, the received file), nothing of the text.
    const auto longer = static_cast<std::int64_t>(ladenThumb.size() + ladenPhoto.size() - thumb.size() - photo.size());
    EXPECT_LE(laden.heapGrowth, plain.heapGrowth + 4 * longer)
        << "the photo with text grew Alice's heap by " << laden.heapGrowth << " bytes, without it by "
        << plain.heapGrowth;

    // Each photo saved once, byte for byte, and acknowledged; no alert.
    auto saved = album();
    ASSERT_EQ(saved.size(), albumBefore + 2);
    EXPECT_EQ(*UIImagePNGRepresentation(saved[albumBefore]->image), photo);
    EXPECT_EQ(*UIImagePNGRepresentation(saved[albumBefore + 1]->image), photo);
    EXPECT_EQ(sentByAlice(AckItemSaved), 2);
    EXPECT_EQ(sentByAlice(PacketCancel), 0);
    EXPECT_EQ(alertsUp().other + alertsUp().receiveError, 0);
}

// A progressive JPEG photo whose last scan (a few hundred bytes) repeats four
// hundred times is refused within a few tens of passes over the picture, as a
// photo that does not decode is; the same photo with its own scans is saved.
TEST_F(HostilePeerTest, APhotoRepeatingItsLastScanIsRefusedWithinAFewTensOfPasses) {
    CGImageRef picture;
    Data thumb;
    mallory.run([&] {
        auto photo = speckled(160, 120, 71);
        picture = photo->CGImage();
        thumb = kivvelThumb(photo);
    });
    const Data progressive = testsupport::jpegWithScans(picture, testsupport::JpegScans::Progressive);
    const Data repeating = testsupport::withLastScanRepeated(progressive, 400);
    ASSERT_EQ(testsupport::jpegScanSpans(repeating).size(), 410u);

    const std::size_t albumBefore = album().size(), shownBefore = alice.shownAlerts().size();
    CGImageDecodeRecordTakeOnThisThread();
    send(itemPackets(FileTypeImage, thumb, repeating));
    sim.advance(2.0);
    EXPECT_LE(CGImageDecodeRecordTakeOnThisThread().jpegScans, 100u) << "a few tens of passes";
    EXPECT_EQ(album().size(), albumBefore);
    EXPECT_EQ(alertTextsSince(shownBefore),
              std::vector<std::string>{KVC::kSaveErrorTitle + "|" + KVC::kSaveImageErrorMessage});
    EXPECT_EQ(sentByAlice(PacketCancel), 1);

    // The pixels its scans hold: those of the same picture in one scan.
    send(itemPackets(FileTypeImage, thumb, progressive));
    ASSERT_TRUE(sim.runUntil([&] { return album().size() == albumBefore + 1; }, 5));
    auto expected = CGImageCreateWithJPEGData(testsupport::jpegWithScans(picture, testsupport::JpegScans::Baseline));
    EXPECT_TRUE(imagetest::samePixels(album().back()->image->CGImage(), expected));
    sim.advance(0.5);
    EXPECT_EQ(sentByAlice(AckItemSaved), 1);
    EXPECT_EQ(sentByAlice(PacketCancel), 1);
}

}  // namespace hostilepeer
}  // namespace

// ---------------------------------------------------------------------------
// 5. Archives that name one long string thousands of times
//
// The peer writes its archives compactly: every reference to the one long
// string is a byte. Read as copies, a few kilobytes would be hundreds of
// megabytes; such archives are refused as malformed ones are.

namespace {
namespace hostilepeer {
namespace repeatedreferences {

using plistdetail::makeUID;
using testsupport::CompactPlistWriter;
using testsupport::compactKeyedArchive;

Dictionary classOf(const char* name) { return {{"$classname", name}, {"$classes", Array{name, "NSObject"}}}; }

// An ordinary person whose e-mail multi-value has `entries` entries, each
// label and value naming one string of `length` bytes.
Data contactNamingOneString(std::size_t entries, std::size_t length) {
    Array emails{makeUID(3)};
    emails.insert(emails.end(), 2 * entries, makeUID(4));
    return compactKeyedArchive(
        {{PersonArchiver::keyForProperty(kABPersonFirstNameProperty), makeUID(5)},
         {PersonArchiver::keyForProperty(kABPersonEmailProperty), makeUID(1)}},
        {"$null", Dictionary{{"NS.objects", Value(std::move(emails))}, {"$class", makeUID(2)}}, classOf("NSArray"),
         Value(static_cast<std::int32_t>(ABPersonGetTypeOfProperty(kABPersonEmailProperty))),
         CompactPlistWriter::once(std::string(length, 'm')), "Eve"});
}

}  // namespace repeatedreferences

TEST_F(HostilePeerTest, ContactsNamingOneStringThousandsOfTimesAreNotAskedAboutAndCostAFewMegabytes) {
    using namespace repeatedreferences;
    Data thumb;
    mallory.run([&] { thumb = *UIImageJPEGRepresentation(speckled(16, 16, 5), 0.5); });
    // One contact of about 20 KB (5,000 entries naming a 10,000-byte string),
    // then eight of about 8 KB (2,100 entries, 4,000 bytes): as many as four
    // prompts up and four waiting.
    const Data one = contactNamingOneString(5000, 10000);
    const Data eighth = contactNamingOneString(2100, 4000);
    ASSERT_GT(one.size(), 20000u);
    ASSERT_LT(one.size(), 21000u);
    ASSERT_LT(eighth.size(), 8500u);
    struct Round {
        const char* name;
        std::size_t contacts;
        std::vector<Data> packets;
    };
    Round rounds[] = {{"one contact", 1, itemPackets(FileTypeContact, thumb, one)},
                      {"eight contacts", kPromptsUp + kWaiting, {}}};
    ASSERT_EQ(rounds[0].packets.size(), 5u) << "the thumbnail, the count and three chunks";
    for (std::size_t i = 0; i < rounds[1].contacts; ++i) {
        auto item = itemPackets(FileTypeContact, thumb, eighth);
        rounds[1].packets.insert(rounds[1].packets.end(), item.begin(), item.end());
    }

    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        const std::size_t heapBefore = kivveltest::heapBytesInUse();
        const kivveltest::ResidentPeak peak;
        ASSERT_TRUE(peak.measurable());
        send(round.packets);
        const AlertsUp most = runWatchingAlerts(3.0);
        EXPECT_EQ(most.prompts, 0) << "a contact that does not decode is not asked about";
        EXPECT_EQ(most.other + most.receiveError + most.cancelled, 0);
        // A few megabytes and a little more for each contact's transfer: the
        // sanitizer build keeps what was freed resident for a while.
        EXPECT_LT(peak.rise(), (4 + 2 * round.contacts) * kMiB)
            << "resident memory rose by " << peak.rise() << " bytes";
        const std::size_t heapAfter = kivveltest::heapBytesInUse();
        EXPECT_LT(heapAfter, heapBefore + kMiB) << "the heap grew by " << heapAfter - heapBefore << " bytes";
        EXPECT_TRUE(people().empty());
    }

    // Alice's phone goes on: still paired, the next ordinary contact is asked
    // about and saved after YES.
    ASSERT_TRUE(alice.screen()->isConnected());
    std::vector<std::string> names;
    send(contactsInARow("After", 1, names));
    EXPECT_EQ(runWatchingAlerts(1.0).prompts, 1);
    auto prompt = oldestPrompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->message(), "Would you like to save this contact (" + names[0] + ") in your address book?");
    alice.run([&] { EXPECT_TRUE(prompt->simulateTapButtonWithTitle(KVC::kSaveContactYesTitle)); });
    sim.advance(0.5);
    ASSERT_EQ(people().size(), 1u);
    EXPECT_EQ(PersonArchiver::contactNameFromPerson(people()[0]), names[0]);
}

// Every packet is read before its kind is looked at; a cancel is the plainest.
TEST_F(HostilePeerTest, PacketsNamingOneStringThousandsOfTimesAreDroppedAndCostAFewMegabytes) {
    using namespace repeatedreferences;
    const Value text = CompactPlistWriter::once(std::string(10000, 'p'));
    const Value cancelID(static_cast<std::int32_t>(PacketCancel));
    const Dictionary cancel{{"id", cancelID}, {"data", makeUID(1)}};
    struct Case {
        const char* name;
        Data packet;
    };
    const Case cases[] = {
        {"a dictionary whose keys and objects name one string 15,000 times each",
         compactKeyedArchive(cancel, {"$null",
                                      Dictionary{{"NS.keys", Array(15000, makeUID(2))},
                                                 {"NS.objects", Array(15000, makeUID(2))},
                                                 {"$class", makeUID(3)}},
                                      text, classOf("NSDictionary")})},
        // No reference of the archive is repeated: its property list lists
        // one string object under 5,000 indexes, none of them read.
        {"$objects listing one string object 5,000 times", compactKeyedArchive({{"id", cancelID}}, [&] {
             Array objects{"$null"};
             objects.insert(objects.end(), 5000, text);
             return objects;
         }())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GE(c.packet.size(), 15000u);
        EXPECT_LE(c.packet.size(), 41000u);
        medium->clearTranscript();
        const std::size_t heapBefore = kivveltest::heapBytesInUse();
        const kivveltest::ResidentPeak peak;
        ASSERT_TRUE(peak.measurable());
        send({c.packet});
        const AlertsUp most = runWatchingAlerts(1.0);
        EXPECT_LT(peak.rise(), 8 * kMiB) << "resident memory rose by " << peak.rise() << " bytes";
        const std::size_t heapAfter = kivveltest::heapBytesInUse();
        EXPECT_LT(heapAfter, heapBefore + kMiB) << "the heap grew by " << heapAfter - heapBefore << " bytes";
        // Dropped as a malformed packet is: no answer, no alert.
        EXPECT_EQ(sentByAlice(AckCancel), 0);
        EXPECT_EQ(most.cancelled + most.other, 0);
    }

    // The next cancel is read as ever.
    ASSERT_TRUE(alice.screen()->isConnected());
    medium->clearTranscript();
    send({*TransferPacket::encode(Value(), PacketCancel, 0)});
    EXPECT_EQ(runWatchingAlerts(1.0).cancelled, 1);
    EXPECT_EQ(sentByAlice(AckCancel), 1);
}

}  // namespace hostilepeer
}  // namespace
