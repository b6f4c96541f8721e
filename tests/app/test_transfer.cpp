// Two paired devices send each other photos, contacts and videos over the
// nearby medium, as two people would; the medium plays the radio, drops,
// duplicates or damages packets, and carries a hostile peer's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "KivvelDriver.h"
#include "app/BubbleQueueController.h"
#include "app/PersonArchive.h"
#include "app/ProgressIndicator.h"
#include "app/TransferPacket.h"
#include "platform/addressbook/ABAddressBook.h"
#include "platform/addressbook/ABPerson.h"
#include "platform/assetslibrary/ALAsset.h"
#include "platform/assetslibrary/ALAssetsGroup.h"
#include "platform/assetslibrary/ALAssetsLibrary.h"
#include "platform/coregraphics/CGImage.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSURL.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"
#include "tests/platform/coregraphics/ImageTestSupport.h"
#include "tests/support/Finger.h"

namespace {

using KVC = KivvelViewController;

// ---------------------------------------------------------------------------
// Items of chosen payload sizes

using imagetest::noiseImage;

// A shape of noise whose PNG is exactly `size` bytes.
std::shared_ptr<UIImage> photoWithPNGSize(std::size_t size, unsigned seed) {
    // Searches for a fitting picture by trial. Noise hardly compresses, so the PNG is a little
    // larger than its raw pixels, and varying width, height and alpha shifts the size until it
    // matches exactly. Opaque pictures are tried first; if nothing fits, the result is null.
    for (bool alpha : {false, true}) {
        std::size_t bpp = alpha ? 4 : 3;
        for (std::size_t h = 1; h <= 16; ++h) {
            std::size_t w0 = size / (h * bpp);
            // The width is searched from 40 below to 2 above the estimate that ignores PNG
            // overhead. For 9,999 bytes, opaque and one row high, the estimate is 3,333 and the
            // range 3,293 to 3,335. The condition keeps the unsigned subtraction from wrapping at
            // small widths.
            for (std::size_t w = w0 > 40 ? w0 - 40 : 1; w <= w0 + 2; ++w) {
                auto image = noiseImage(w, h, alpha, seed);
                auto png = UIImagePNGRepresentation(image);
                if (png && png->size() == size) return image;
            }
        }
    }
    return nullptr;
}

ABRecordRef personWithArchiveSize(std::size_t size) {
    auto person = ABPersonCreate();
    ABRecordSetValue(person, kABPersonFirstNameProperty, Value("Ada"));
    ABRecordSetValue(person, kABPersonLastNameProperty, Value("Lovelace"));
    // The size without a note is the floor. A target below it can't be reached, and the result is
    // then null.
    std::size_t base = PersonArchiver::archivePerson(person).size();
    if (base > size) return nullptr;
    // The note fills the gap, but storing it costs some bytes as well, so the search starts 64
    // below the gap. With a base of 400 and a target of 15,000, for example, the lengths 14,536 to
    // 14,608 are tried. Each round replaces the note of the round before.
    for (std::size_t note = size - base > 64 ? size - base - 64 : 0; note <= size - base + 8; ++note) {
        ABRecordSetValue(person, kABPersonNoteProperty, Value(std::string(note, 'n')));
        if (PersonArchiver::archivePerson(person).size() == size) return person;
    }
    return nullptr;
}

Data noiseBytes(std::size_t size, unsigned seed) {
    // The standard fixes the output of this generator, so a seed gives the same bytes on every
    // platform. Each byte keeps the low eight bits of one draw.
    std::mt19937 rng(seed);
    Data data(size);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    return data;
}

// ---------------------------------------------------------------------------
// The packet transcript

std::string payloadClass(const Value& v) {
    // Names the kind of a payload without its content, so an expected transcript can be written by
    // hand and a mismatch stays readable.
    if (v.isNull()) return "none";
    if (v.isData()) return "data";
    if (v.isInteger()) return "number";
    if (v.isString()) return "string";
    if (v.isDictionary()) return "dictionary";
    return "other";
}

// One packet as the transcript tests see it: who sent it, its id and subtype, and the kind of
// payload. Equality covers all four, so a whole conversation can be compared in one step.
struct Seen {
    int from;  // device index
    std::int32_t id;
    std::int32_t subtype;
    std::string payload;
    friend bool operator==(const Seen&, const Seen&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Seen& s) {
        return os << "{" << s.from << ", " << s.id << ", " << s.subtype << ", " << s.payload << "}";
    }
};

std::optional<TransferPacket> decoded(const PacketRecord& r) { return TransferPacket::decode(r.bytes); }

// The helpers act on one device through its driver and read results from that device's album,
// address book, documents and alerts. Time moves only through `sim`, so nothing arrives until a
// test advances it or runs until a condition holds.
class TransferTest : public PairedDevicesTest {
protected:
    void SetUp() override {
        PairedDevicesTest::SetUp();
        if (HasFatalFailure()) return;
        // With access granted beforehand, a "YES" to the save question is enough to store a
        // contact, and acceptContact() has no access prompt to deal with.
        allowAddressBooks();
    }

    void setFileMode(bool asFile) {
        // Switches both devices together, so within a case the sender and the receiver work in the
        // same mode.
        for (auto* d : {&a, &b}) d->run([&] { d->screen()->setIsSendReceiveAsFile(asFile); });
    }

    // A photo from the library of `from`, chosen in the multi-photo picker.
    void sendPhotos(KivvelDriver& from, const std::vector<std::shared_ptr<UIImage>>& images) {
        from.run([&] {
            Array assets;
            for (const auto& image : images) {
                // The photo is first stored in the sender's own library and then passed on as that
                // asset. The sender's album therefore grows by one per photo, which tests that
                // count albums on a sending device must allow for.
                assets.push_back(Value(ALAssetsLibraryDatabase::current()->simulateSavedPhoto(image)));
            }
            from.screen()->myImagePickerControllerDidFinishPickingMediaWithArray(nullptr, assets);
        });
    }
    void sendContact(KivvelDriver& from, const ABRecordRef& person) {
        from.run([&] { from.screen()->sendContact(person); });
    }
    void sendVideo(KivvelDriver& from, const Data& movie) {
        from.run([&] {
            // The path is the same for every call, so each movie replaces the one before. The last
            // argument of writeToFile asks for an atomic write.
            std::string path = stringByAppendingPathComponent(NSTemporaryDirectory(), "capture.MOV");
            ASSERT_TRUE(writeToFile(movie, path, true));
            from.screen()->sendVideoWithImage(NSURL::fileURLWithPath(path), noiseImage(40, 30, false, 3));
        });
    }

    std::vector<std::shared_ptr<ALAssetRecord>> saved(KivvelDriver& d) {
        std::vector<std::shared_ptr<ALAssetRecord>> out;
        // current() stands for the device whose run() is active, so the list is read inside and
        // copied out.
        d.run([&] { out = ALAssetsLibraryDatabase::current()->savedPhotos()->assets; });
        return out;
    }
    // Photos saved by the transfer (the library also holds what was picked).
    std::vector<std::shared_ptr<ALAssetRecord>> received(KivvelDriver& d, std::size_t picked = 0) {
        auto all = saved(d);
        // Skips the first `picked` records, which relies on the device's own picks having been
        // stored before the received ones. The minimum keeps the start from passing the end, and a
        // number that is too large gives an empty list.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(picked, all.size())), all.end()};
    }
    std::vector<ABRecordRef> people(KivvelDriver& d) {
        std::vector<ABRecordRef> out;
        d.run([&] { out = ABAddressBookDatabase::current()->savedPeople(); });
        return out;
    }
    std::optional<Data> documentsFile(KivvelDriver& d, const std::string& name) {
        // Stays empty when the file doesn't exist, so callers can compare it with the expected
        // bytes or simply test for absence.
        std::optional<Data> out;
        d.run([&] {
            auto docs = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true).front();
            out = dataWithContentsOfFile(stringByAppendingPathComponent(docs, name));
        });
        return out;
    }
    std::vector<std::string> alertMessages(KivvelDriver& d) {
        std::vector<std::string> out;
        // Title and message are joined by a bar, so the text of an alert without a title begins
        // with "|".
        for (const auto& alert : d.shownAlerts()) out.push_back(alert->title() + "|" + alert->message());
        return out;
    }
    bool idle(KivvelDriver& d) {
        bool out = false;
        // Idle means that no item is being sent and that neither the sending nor the receiving
        // panel exists. Queued images are not looked at here.
        d.run([&] { out = !d.screen()->isSending() && !d.screen()->sendProgress() && !d.screen()->receiveProgress(); });
        return out;
    }
    std::vector<Seen> transcript() {
        std::vector<Seen> out;
        for (const auto& r : medium->transcript()) {
            auto p = decoded(r);
            // Packets that don't decode are left out, so a count made from this list covers only
            // well-formed ones.
            if (p) out.push_back({r.fromDevice, p->packetID, p->subtype, payloadClass(p->payload)});
        }
        return out;
    }
    int count(std::int32_t id, int from) {
        int n = 0;
        // The condition is worth 1 or 0 and is added directly. The transcript is decoded again on
        // each call, so the count is always up to date.
        for (const auto& s : transcript()) n += s.id == id && s.from == from;
        return n;
    }
    int ia() { return a.device().index(); }
    int ib() { return b.device().index(); }

    // Answers "Save Contact" with YES on `d`.
    bool acceptContact(KivvelDriver& d) {
        auto alert = d.topAlert();
        // Returns false if another alert, or none, is on top, so a test can't accept the wrong one
        // by accident.
        if (!alert || alert->title() != KVC::kSaveContactTitle) return false;
        bool tapped = false;
        d.run([&] { tapped = alert->simulateTapButtonWithTitle(KVC::kSaveContactYesTitle); });
        // Gives the alert time to go away and the contact time to be saved before the caller
        // looks.
        sim.advance(1.0);
        return tapped;
    }
};

// ---------------------------------------------------------------------------
// Every kind of item arrives intact, in both modes, around chunk boundaries.

TEST_F(TransferTest, ItemsArriveIntactInBothModesAroundChunkBoundaries) {
    struct Case {
        std::int32_t kind;
        std::size_t size;
        bool asFile;
    };
    std::vector<Case> cases;
    for (bool asFile : {true, false}) {
        for (std::int32_t kind : {FileTypeImage, FileTypeContact, FileTypeVideo}) {
            // The sizes lie around the chunk limit of 10,000 bytes: 9,999 and 10,000 need one
            // packet each, and 20,001 needs three, the last with a single byte.
            for (std::size_t size : {9999u, 10000u, 20001u}) cases.push_back({kind, size, asFile});
        }
        // For photos above 1,000,000 bytes the number only selects the large picture made below;
        // the PNG is not searched for an exact size.
        cases.push_back({FileTypeImage, 3'000'001, asFile});
    }
    // The devices keep what earlier cases saved, so these totals run on through the whole table.
    // Videos are counted in photosBefore as well, because they land in the same album.
    std::size_t photosBefore = 0;
    std::size_t peopleBefore = 0;
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " size " << c.size << (c.asFile ? " file" : " memory"));
        setFileMode(c.asFile);
        medium->clearTranscript();
        ++seed;
        std::int64_t expectedPackets = packetCountForSize(c.size);
        if (c.kind == FileTypeImage) {
            std::shared_ptr<UIImage> photo;
            a.run([&] {
                photo = c.size > 1'000'000 ? noiseImage(1000, 1000, false, seed, UIImageOrientation::Right)
                                           : photoWithPNGSize(c.size, seed);
            });
            ASSERT_TRUE(photo);
            Data png = *UIImagePNGRepresentation(photo);
            // Counted again from the real PNG, because the large photo's size differs from the
            // number in its table row.
            expectedPackets = packetCountForSize(png.size());
            sendPhotos(a, {photo});
            ASSERT_TRUE(sim.runUntil([&] { return received(b).size() == photosBefore + 1; }, 120));
            auto got = received(b).back()->image;
            // Both pictures are encoded in the same way, so equal bytes mean equal pixels. The
            // orientation is checked on its own in the next line.
            EXPECT_EQ(*UIImagePNGRepresentation(got), png);
            EXPECT_EQ(got->imageOrientation(), photo->imageOrientation());
            ++photosBefore;
            sim.advance(0.5);  // AckItemSaved
            EXPECT_EQ(count(AckItemSaved, ib()), 1);
        } else if (c.kind == FileTypeContact) {
            ABRecordRef person;
            a.run([&] { person = personWithArchiveSize(c.size); });
            ASSERT_TRUE(person);
            PersonArchive archive = PersonArchiver::archivePerson(person);
            sendContact(a, person);
            ASSERT_TRUE(sim.runUntil([&] { auto t = b.topAlert(); return t && t->title() == KVC::kSaveContactTitle; }, 60));
            // In file mode the archive is collected in a file, which must hold exactly the bytes
            // sent. This is checked before the question is answered.
            if (c.asFile) {
                EXPECT_EQ(documentsFile(b, KVC::kIncomingFile), archive);
            }
            ASSERT_TRUE(acceptContact(b));
            auto saved = people(b);
            // The total is raised inside the assertion; gtest evaluates the argument once, so it
            // grows by exactly one.
            ASSERT_EQ(saved.size(), ++peopleBefore);
            // Nearly all of the archive is padding in the note, so an equal note shows that the
            // bulk of the data arrived whole.
            EXPECT_EQ(ABRecordCopyValue(saved.back(), kABPersonNoteProperty), ABRecordCopyValue(person, kABPersonNoteProperty));
        } else {
            Data movie = noiseBytes(c.size, seed);
            sendVideo(a, movie);
            // A video is written to the documents folder in both modes, so comparing that file
            // works for either.
            ASSERT_TRUE(sim.runUntil([&] { return documentsFile(b, KVC::kIncomingVideoFile) == movie; }, 60));
            sim.advance(0.5);
            auto all = saved(b);
            ASSERT_FALSE(all.empty());
            EXPECT_TRUE(all.back()->isVideo);
            EXPECT_EQ(all.back()->fileData, movie);
            ++photosBefore;
        }
        sim.advance(1.0);
        EXPECT_TRUE(idle(a) && idle(b));
        // The clean radio loses nothing, so there is one answer for each chunk. More would point
        // to a chunk sent twice, fewer to one left unanswered.
        EXPECT_EQ(count(AckData, ib()), expectedPackets) << "one acknowledgement per chunk, no resends";
        EXPECT_EQ(count(PacketSyn, ia()), 0);
        for (const auto& r : medium->transcript()) {
            auto p = decoded(r);
            // Ids from 0 upwards are chunk numbers. Each chunk must hold between 1 and 10,000
            // bytes, so an exact multiple of the limit must not be followed by an empty chunk.
            if (p && p->packetID >= 0) {
                EXPECT_LE(p->payload.count(), 10000u);
                EXPECT_GT(p->payload.count(), 0u);
            }
        }
    }
}

// The packets of one photo and one contact, in order, as the protocol has them.
TEST_F(TransferTest, TranscriptFollowsTheProtocol) {
    std::shared_ptr<UIImage> photo;
    a.run([&] { photo = photoWithPNGSize(20001, 5); });
    ASSERT_TRUE(photo);
    sendPhotos(a, {photo});
    ASSERT_TRUE(sim.runUntil([&] { return received(b).size() == 1; }, 30));
    sim.advance(1.0);
    int A = ia(), B = ib();
    // Sender and receiver take turns: each packet waits for its answer before the next goes out.
    // After the last chunk's own acknowledgement comes a second answer, AckItemSaved, once the
    // photo is in the album.
    std::vector<Seen> expected = {
        {A, PacketThumb, FileTypeImage, "data"},
        {B, AckThumb, 0, "none"},
        {A, PacketTotalPacketsHeader, kHeaderSubtype, "data"},
        {B, AckTotalPacketsHeader, 0, "number"},
        {A, 0, 0, "data"},
        {B, AckData, 0, "number"},
        {A, 1, 0, "data"},
        {B, AckData, 0, "number"},
        {A, 2, 0, "data"},
        {B, AckData, 0, "number"},
        {B, AckItemSaved, 0, "none"},
    };
    EXPECT_EQ(transcript(), expected);
    // The header carries the count and the photo's MD5.
    for (const auto& r : medium->transcript()) {
        auto p = decoded(r);
        if (p && p->packetID == PacketTotalPacketsHeader) {
            // The header travels as raw bytes inside the data payload and has to be decoded a
            // second time.
            auto header = TotalPacketsHeader::decode(*p->payload.data());
            ASSERT_TRUE(header);
            // 20,001 bytes make two full chunks and one of a single byte, so three.
            EXPECT_EQ(header->totalPackets, 3);
            EXPECT_EQ(header->md5Sum, MD5fromData(*UIImagePNGRepresentation(photo)));
        }
    }

    medium->clearTranscript();
    ABRecordRef person;
    // 10,000 bytes fill exactly one chunk, so the contact is complete with chunk 0.
    a.run([&] { person = personWithArchiveSize(10000); });
    sendContact(a, person);
    sim.advance(2.0);
    // A contact is announced by a plain number instead of a header with a checksum. Its
    // conversation ends with the answer to the last chunk; no AckItemSaved follows, even though
    // the save question is still open.
    expected = {
        {A, PacketThumb, FileTypeContact, "data"}, {B, AckThumb, 0, "none"},
        {A, PacketTotalPacketsNumber, 0, "number"}, {B, AckTotalPacketsNumber, 0, "number"},
        {A, 0, 0, "data"},                          {B, AckData, 0, "number"},
    };
    EXPECT_EQ(transcript(), expected);
}

// The sender's mode decides where the outgoing payload lives: only file mode
// writes it to the caches folder (memory first, on a fresh disk).
TEST_F(TransferTest, OnlyAFileModeSenderWritesItsPayloadToDisk) {
    for (bool asFile : {false, true}) {
        SCOPED_TRACE(asFile ? "file" : "memory");
        setFileMode(asFile);
        std::shared_ptr<UIImage> photo;
        ABRecordRef person;
        a.run([&] {
            // The seeds differ between the two modes, so the photo of the first round can't be
            // taken for that of the second.
            photo = noiseImage(110, 90, false, asFile ? 51 : 52);
            person = personWithArchiveSize(15000);
        });
        std::size_t before = received(b).size();
        sendPhotos(a, {photo});
        // Waits for both ends: the photo must be in the album and the sender must have finished
        // before the contact is sent.
        ASSERT_TRUE(sim.runUntil([&] { return received(b).size() == before + 1 && idle(a); }, 10));
        EXPECT_EQ(*UIImagePNGRepresentation(received(b).back()->image), *UIImagePNGRepresentation(photo));
        sendContact(a, person);
        ASSERT_TRUE(sim.runUntil([&] { auto t = b.topAlert(); return t && t->title() == KVC::kSaveContactTitle; }, 10));
        EXPECT_TRUE(acceptContact(b));
        ASSERT_FALSE(people(b).empty());
        // The payload must arrive intact in either mode; otherwise the absence of a file would say
        // nothing about the memory path.
        EXPECT_EQ(ABRecordCopyValue(people(b).back(), kABPersonNoteProperty),
                  ABRecordCopyValue(person, kABPersonNoteProperty));
        a.run([&] {
            auto caches = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true).front();
            auto files = NSFileManager::defaultManager();
            // Compares existence with the mode itself, so in memory mode the file must be missing
            // and in file mode it must have been written.
            EXPECT_EQ(files->fileExistsAtPath(stringByAppendingPathComponent(caches, KVC::kOutgoingPhotoFile)), asFile);
            EXPECT_EQ(files->fileExistsAtPath(stringByAppendingPathComponent(caches, KVC::kOutgoingContactFile)), asFile);
        });
    }
}

TEST_F(TransferTest, ThreeQueuedPhotosGoLastFirstWithTheirPanelTexts) {
    std::vector<std::shared_ptr<UIImage>> photos;
    a.run([&] {
        // The widths are 60, 61 and 62, so each photo can be told from the others by its PNG.
        for (unsigned i = 0; i < 3; ++i) photos.push_back(noiseImage(60 + i, 40, false, 10 + i));
    });
    sendPhotos(a, photos);
    std::vector<std::string> texts;
    ASSERT_TRUE(sim.runUntil(
        [&] {
            a.run([&] {
                auto panel = a.screen()->sendProgress();
                // The condition of runUntil doubles as a recorder. It notes the panel's text only
                // when it differs from the last one noted, so each text appears once however often
                // the condition is evaluated.
                if (panel && (texts.empty() || texts.back() != panel->textLabel()->text())) {
                    texts.push_back(panel->textLabel()->text());
                }
            });
            return received(b).size() == 3;
        },
        60));
    // The second number is what is still left to send, not the size of the original pick, so it
    // falls from 3 to 2. The last photo has a text without numbers.
    EXPECT_EQ(texts, (std::vector<std::string>{"sending (1 of 3)...", "sending (1 of 2)...", "sending image..."}));
    auto got = received(b);
    for (std::size_t i = 0; i < 3; ++i) {
        // The queue is worked off from its end, so arrival i is photo 2 - i: 62 wide first, then
        // 61, then 60.
        EXPECT_EQ(*UIImagePNGRepresentation(got[i]->image), *UIImagePNGRepresentation(photos[2 - i])) << i;
    }
    sim.advance(1.0);
    EXPECT_TRUE(idle(a));
}

// ---------------------------------------------------------------------------
// Recovery

TEST_F(TransferTest, LostPacketsAreResentAfterTheProbeAndDuplicatesDoNoHarm) {
    struct Case {
        const char* name;
        // Left empty in the duplicate rows, so it has to be tested before it is called.
        std::function<bool(const TransferPacket&, int from)> lose;  // drop the first packet that matches
        bool duplicateAll;
        bool asFile;
    };
    std::vector<Case> cases = {
        {"data packet", [&](const TransferPacket& p, int from) { return from == ia() && p.packetID == 1; }, false, true},
        {"data ack",
         [&](const TransferPacket& p, int from) {
             // The acknowledgement carries the number of the chunk it answers, here chunk 1. The
             // type is checked first because AckData can also carry payloads that are no integers.
             return from == ib() && p.packetID == AckData && p.payload.isInteger() && p.payload.integerValue() == 1;
         },
         false, false},
        {"duplicates, file", {}, true, true},
        {"duplicates, memory", {}, true, false},
    };
    unsigned seed = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setFileMode(c.asFile);
        medium->clearTranscript();
        // Only the first match is dropped. Without this flag the resent packet would be lost as
        // well, and the transfer would never get past chunk 1.
        bool lost = false;
        std::optional<double> lostAt;
        medium->setPacketFilter([&](const PacketInfo& info) {
            auto p = TransferPacket::decode(info.bytes);
            // Every packet is delivered twice here, including acknowledgements and announcements,
            // so both sides must recognise a repetition.
            if (c.duplicateAll) return PacketVerdict::duplicate();
            if (!lost && p && c.lose && c.lose(*p, info.fromDevice)) {
                lost = true;
                lostAt = sim.now();
                return PacketVerdict::drop();
            }
            return PacketVerdict::deliver();
        });
        // 35,000 bytes make four chunks, numbered 0 to 3, so the lost one lies in the middle of
        // the transfer.
        Data movie = noiseBytes(35000, ++seed);
        sendVideo(a, movie);
        ASSERT_TRUE(sim.runUntil([&] { return documentsFile(b, KVC::kIncomingVideoFile) == movie; }, 30));
        sim.advance(1.0);
        // The filter holds references to variables of this round, so it is removed before they go
        // out of scope.
        medium->setPacketFilter({});
        EXPECT_TRUE(idle(a) && idle(b));
        if (!c.duplicateAll) {
            ASSERT_TRUE(lostAt);
            // One probe, 2.0 s of virtual time after the chunk went out, then chunk 1 again.
            std::vector<double> syns;
            int chunk1 = 0;
            for (const auto& r : medium->transcript()) {
                // The transcript also holds packets the radio dropped, so the lost chunk counts as
                // sent.
                auto p = decoded(r);
                if (p && r.fromDevice == ia() && p->packetID == PacketSyn) syns.push_back(r.sentAt);
                if (p && r.fromDevice == ia() && p->packetID == 1) ++chunk1;
            }
            // More than one probe would mean that the first was not answered or that the timer
            // kept running after the recovery.
            ASSERT_EQ(syns.size(), 1u);
            // Measured from the drop to the probe. In the lost-acknowledgement case the drop comes
            // slightly after the chunk left, which the tolerance of 0.02 s allows for.
            EXPECT_NEAR(syns[0] - *lostAt, KVC::kResendInterval, 0.02);
            // Twice in both cases. When only the acknowledgement was lost, the receiver already
            // has the chunk and gets it a second time, and the movie must still come out right.
            EXPECT_EQ(chunk1, 2);
        }
    }
}

// The receiver completes an item with its last chunk; when that chunk's
// AckData is lost, the probe's resend must still be answered.
TEST_F(TransferTest, ALostLastAckDataCostsOneProbeAndTheQueueGoesOn) {
    for (bool video : {false, true}) {
        SCOPED_TRACE(video ? "video, memory" : "two photos, file");
        setFileMode(!video);
        medium->clearTranscript();
        std::int64_t packets = 0;
        bool lost = false;
        medium->setPacketFilter([&](const PacketInfo& info) {
            auto p = TransferPacket::decode(info.bytes);
            if (!p) return PacketVerdict::deliver();
            // The count is learned from the announcement as it passes. Photos use the header,
            // videos the plain number, so both forms are read.
            if (info.fromDevice == ia() && p->packetID == PacketTotalPacketsHeader) {
                packets = TotalPacketsHeader::decode(*p->payload.data())->totalPackets;
            }
            if (info.fromDevice == ia() && p->packetID == PacketTotalPacketsNumber) packets = p->payload.integerValue();
            // A 25,000 byte video has 3 chunks, so the answer carrying 2 is dropped, once. Before
            // any announcement `packets` is 0 and the comparison is with -1, which is no chunk
            // number.
            if (!lost && info.fromDevice == ib() && p->packetID == AckData && p->payload.isInteger() &&
                p->payload.integerValue() == packets - 1) {
                lost = true;
                return PacketVerdict::drop();
            }
            return PacketVerdict::deliver();
        });
        std::size_t before = received(b).size();
        Data movie = noiseBytes(25000, 5);
        std::vector<std::shared_ptr<UIImage>> photos;
        if (video) {
            sendVideo(a, movie);
        } else {
            a.run([&] { photos = {noiseImage(70, 50, false, 31), noiseImage(80, 50, false, 32)}; });
            sendPhotos(a, photos);
        }
        // Both devices must also become idle. A sender left waiting for the lost answer would keep
        // its panel even though the data has arrived.
        EXPECT_TRUE(sim.runUntil(
            [&] { return (video ? documentsFile(b, KVC::kIncomingVideoFile) == movie : received(b).size() == before + 2) &&
                         idle(a) && idle(b); },
            10));
        medium->setPacketFilter({});
        // Shows that the filter really caught the acknowledgement; without this the test could
        // pass on an undisturbed transfer.
        EXPECT_TRUE(lost);
        // One probe is the whole price of the loss. In the photo case it also covers the second
        // photo, which must follow without a probe of its own.
        EXPECT_EQ(count(PacketSyn, ia()), 1);
        if (!video) {
            auto got = received(b);
            ASSERT_EQ(got.size(), before + 2);
            EXPECT_EQ(*UIImagePNGRepresentation(got[before]->image), *UIImagePNGRepresentation(photos[1]));
            EXPECT_EQ(*UIImagePNGRepresentation(got[before + 1]->image), *UIImagePNGRepresentation(photos[0]));
        }
    }
}

// Photos picked after an item's last AckData but before its AckItemSaved:
// that answer arrives in the middle of the new item.
TEST_F(TransferTest, PhotosPickedBeforeTheLastOneIsSavedAllArriveOnce) {
    std::vector<std::shared_ptr<UIImage>> photos;
    a.run([&] { photos = {noiseImage(70, 50, false, 41), noiseImage(80, 50, false, 42), noiseImage(90, 50, false, 43)}; });
    sendPhotos(a, {photos[0]});
    // Waiting for chunk 0 first makes sure that the transfer has begun; the next wait would
    // otherwise be satisfied by a sender that hasn't started.
    ASSERT_TRUE(sim.runUntil([&] { return count(0, ia()) > 0; }, 5));
    // The sender stops counting as sending once its last chunk is acknowledged, before the
    // receiver reports the photo as saved.
    ASSERT_TRUE(sim.runUntil([&] { return !a.screen()->isSending(); }, 5));
    // Guards the premise of the test. If the save were answered by now, the late AckItemSaved
    // would not fall into the new item.
    ASSERT_EQ(count(AckItemSaved, ib()), 0) << "the pick falls between the two answers";
    sendPhotos(a, {photos[1], photos[2]});
    ASSERT_TRUE(sim.runUntil([&] { return received(b).size() == 3 && idle(a); }, 30));
    // Longer than the resend interval of 2 seconds, so a leftover timer or a photo sent again
    // would show up before the counts are checked.
    sim.advance(3.0);
    auto got = received(b);
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The first pick arrives first, then the second pick from its end, so the arrivals are
        // photos 0, 2 and 1.
        EXPECT_EQ(*UIImagePNGRepresentation(got[i]->image), *UIImagePNGRepresentation(photos[i == 0 ? 0 : 3 - i])) << i;
    }
    // One opening packet for each photo. A fourth would mean that the late answer had set the
    // queue off a second time.
    EXPECT_EQ(count(PacketThumb, ia()), 3);
    EXPECT_TRUE(idle(a) && idle(b));
}

TEST_F(TransferTest, ChecksumMismatchRejectsThePhoto) {
    for (bool asFile : {true, false}) {
        SCOPED_TRACE(asFile ? "file" : "memory");
        setFileMode(asFile);
        medium->clearTranscript();
        // One byte of chunk 0 changes on the way; the packet still decodes.
        medium->setPacketFilter([&](const PacketInfo& info) {
            auto p = TransferPacket::decode(info.bytes);
            // There is no once-only flag, so chunk 0 would be damaged again if it were sent again.
            // The photo can never pass in this test.
            if (p && info.fromDevice == ia() && p->packetID == 0) {
                return PacketVerdict::corrupt([](Data& bytes) {
                    auto p = TransferPacket::decode(bytes);
                    Data chunk = *p->payload.data();
                    // Flipping all eight bits guarantees that the byte changes. The chunk keeps
                    // its length.
                    chunk[chunk.size() / 2] ^= 0xFF;
                    // Packed again under the same id and subtype, so the packet itself is well
                    // formed and only the checksum of the complete photo can reveal the change.
                    bytes = *TransferPacket::encode(Value(chunk), 0, 0);
                });
            }
            return PacketVerdict::deliver();
        });
        std::shared_ptr<UIImage> photo;
        a.run([&] { photo = noiseImage(90, 60, false, asFile ? 1 : 2); });
        sendPhotos(a, {photo});
        sim.advance(5.0);
        medium->setPacketFilter({});
        EXPECT_TRUE(received(b).empty());
        // The receiver cancels and the sender confirms with AckCancel. One of each shows that the
        // two don't answer one another in circles.
        EXPECT_EQ(count(PacketCancel, ib()), 1);
        EXPECT_EQ(count(AckCancel, ia()), 1);
        auto bAlerts = alertMessages(b);
        ASSERT_FALSE(bAlerts.empty());
        EXPECT_EQ(bAlerts.back(), KVC::kBluetoothErrorTitle + "|" + KVC::kReceiveErrorMessage);
        // The sender learns only that the other side cancelled; the reason appears on the
        // receiver's screen alone.
        EXPECT_EQ(alertMessages(a).back(), "|Bob's iPhone has cancelled the transfer");
        EXPECT_TRUE(idle(a) && idle(b));
    }
}

TEST_F(TransferTest, APanelsCancelStopsTheTransferOnBothSidesAndSavesNothing) {
    struct Case {
        const char* name;
        bool senderCancels;
        bool video;      // else two queued photos
        bool lastChunk;  // the cancel comes while the item's last chunk is on its way
    };
    const Case cases[] = {
        {"sender, video", true, true, false},
        {"receiver, video", false, true, false},
        {"sender, photos", true, false, false},
        {"receiver, photos", false, false, false},
        {"receiver, last chunk in flight", false, false, true},
    };
    unsigned seed = 60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KivvelDriver& canceller = c.senderCancels ? a : b;
        KivvelDriver& other = c.senderCancels ? b : a;
        medium->clearTranscript();
        // The devices carry their alerts and albums from case to case, so both are compared with
        // their size at the start of the case.
        std::size_t otherAlerts = alertMessages(other).size(), savedBefore = saved(b).size();
        std::int64_t packets = 0;
        bool lastSent = false;
        medium->setPacketFilter([&](const PacketInfo& info) {
            auto p = TransferPacket::decode(info.bytes);
            if (p && info.fromDevice == ia() && p->packetID == PacketTotalPacketsHeader) {
                // Only the header is read, so for videos, which announce a plain number, the count
                // stays 0. That does no harm, as the last-chunk case sends photos.
                packets = TotalPacketsHeader::decode(*p->payload.data())->totalPackets;
            }
            // Without the test for a known count, the comparison would be with -1 until the header
            // has passed, which is not a chunk number.
            if (p && info.fromDevice == ia() && packets > 0 && p->packetID == packets - 1) lastSent = true;
            return PacketVerdict::deliver();
        });
        if (c.video) {
            // 500,000 bytes make 50 chunks, so the transfer is far from finished when the cancel
            // comes.
            sendVideo(a, noiseBytes(500000, ++seed));
        } else {
            std::vector<std::shared_ptr<UIImage>> photos;
            // Two photos, so that one is still in the queue. The elements of a braced list are
            // evaluated from left to right, so the two seeds are distinct and in order.
            a.run([&] { photos = {noiseImage(150, 150, false, ++seed), noiseImage(150, 150, false, ++seed)}; });
            sendPhotos(a, photos);
        }
        // Either the last chunk has just left, or chunk 1 has been sent and the transfer is
        // somewhere in its course.
        ASSERT_TRUE(sim.runUntil([&] { return c.lastChunk ? lastSent : count(1, ia()) > 0; }, 10))
            << "the transfer is under way";
        canceller.run([&] {
            // The sender cancels on its sending panel, the receiver on its receiving panel; both
            // buttons must lead to the same end.
            auto panel = c.senderCancels ? a.screen()->sendProgress() : b.screen()->receiveProgress();
            ASSERT_TRUE(panel);
            // A view laid over the cancel button keeps the person's finger from it.
            tapWhereSeenUnderACover(panel->myCancelButton());
            EXPECT_TRUE(panel->window()) << "the panel stays up";
            tapWhereSeen(panel->myCancelButton());
            EXPECT_FALSE(panel->window());
        });
        // Longer than the resend interval, so a timer that survived the cancel would have fired
        // and restarted the traffic by now.
        sim.advance(3.0);
        medium->setPacketFilter({});

        EXPECT_EQ(count(PacketCancel, canceller.device().index()), 1);
        auto alerts = alertMessages(other);
        // Cuts off the alerts of earlier cases. Exactly one new one remains, and it names the side
        // that cancelled.
        EXPECT_EQ(std::vector<std::string>(alerts.begin() + static_cast<std::ptrdiff_t>(otherAlerts), alerts.end()),
                  std::vector<std::string>{"|" + canceller.name() + " has cancelled the transfer"});
        EXPECT_TRUE(idle(a) && idle(b));
        // The queue must be emptied too, or the next send would bring up the photo that was given
        // up.
        a.run([&] { EXPECT_TRUE(a.screen()->imagesToSend().empty()); });
        // Counts the receiver's whole album, so a photo saved in spite of the cancel would be
        // seen, even when its last chunk was already on its way.
        EXPECT_EQ(saved(b).size(), savedBefore);
        EXPECT_EQ(count(AckItemSaved, ib()), 0);
        EXPECT_EQ(count(PacketThumb, ia()), 1) << "the queued photo is not sent";
        EXPECT_FALSE(documentsFile(b, KVC::kIncomingVideoFile)) << "nothing was completed";
    }
}

// The sender cancels in the few milliseconds after its item's last chunk
// left: the receiver may already have completed the item. A contact still
// waits for the receiver's yes, so it is abandoned with its prompt; a photo or
// video already handed to the album stays there. A cancel that is about a
// later item, or comes over a later pairing, leaves the contact's prompt alone.
TEST_F(TransferTest, ACancelRightAfterTheLastChunkAbandonsAContactNotYetSaved) {
    enum class Cancel {
        AfterLastChunk,  // Alice's send panel, `cancelAfter` after the last chunk left
        AfterYes,        // Alice's send panel, once Bob has said YES
        AlicesNextItem,  // Alice's send panel, of an item she sends after the contact
        BobsItem,        // Alice's receive panel, of an item Bob sends after the contact
        PairedAgain,     // a stray cancel from Alice once the two have paired again
    };
    struct Case {
        const char* name;
        std::int32_t kind;
        Cancel cancel;
        double cancelAfter;  // seconds
        bool kept;           // the item ends up saved on Bob's phone
    };
    const Case cases[] = {
        {"contact, T+1 ms", FileTypeContact, Cancel::AfterLastChunk, 0.001, false},
        {"contact, T+5 ms", FileTypeContact, Cancel::AfterLastChunk, 0.005, false},
        {"contact, T+10 ms", FileTypeContact, Cancel::AfterLastChunk, 0.010, false},
        {"contact, after YES", FileTypeContact, Cancel::AfterYes, 0, true},
        {"contact, Alice's next item cancelled", FileTypeContact, Cancel::AlicesNextItem, 0, true},
        {"contact, Bob's item cancelled", FileTypeContact, Cancel::BobsItem, 0, true},
        {"photo, T+5 ms", FileTypeImage, Cancel::AfterLastChunk, 0.005, true},
        {"video, T+5 ms", FileTypeVideo, Cancel::AfterLastChunk, 0.005, true},
        // Last: after a drop the pickers only show photos until the send sheet
        // is used again, and sendPhotos() goes round the sheet.
        {"contact, a cancel after pairing again", FileTypeContact, Cancel::PairedAgain, 0, true},
    };
    // 6 ms each way: the last chunk's acknowledgement is back at T+12 ms, so
    // every cancel of the table leaves while Alice's panel is still up.
    medium->setLatency(0.006);
    const std::string cancelled = "|" + a.name() + " has cancelled the transfer";
    auto savePromptUp = [](KivvelDriver& d) {
        auto top = d.topAlert();
        return top && top->title() == KVC::kSaveContactTitle;
    };
    // Up and drawn: the person sees it (and its cancel button) once the
    // layout pass has put it together.
    auto receivePanelUp = [](KivvelDriver& d) {
        bool up = false;
        d.run([&] {
            auto panel = d.screen()->receiveProgress();
            up = panel && !panel->needsLayout();
        });
        return up;
    };
    // The question is up on Bob's phone and Alice has nothing left open, so whatever she cancels
    // next can't be about the contact.
    auto contactOnScreen = [&] { return savePromptUp(b) && idle(a); };
    auto tapCancel = [&](bool sendPanel) {
        a.run([&] {
            auto panel = sendPanel ? a.screen()->sendProgress() : a.screen()->receiveProgress();
            ASSERT_TRUE(panel) << "the panel is still up";
            tapWhereSeen(panel->myCancelButton());
        });
    };
    unsigned seed = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        medium->clearTranscript();
        std::size_t peopleBefore = people(b).size(), albumBefore = saved(b).size();
        std::size_t bubblesBefore = b.screen()->bubbleQueueController()->queueArray().size();
        std::size_t bAlertsBefore = alertMessages(b).size(), aAlertsBefore = alertMessages(a).size();
        std::int64_t packets = 0;
        std::optional<double> lastChunkAt;
        medium->setPacketFilter([&](const PacketInfo& info) {
            auto p = TransferPacket::decode(info.bytes);
            // Alice's packets are examined only until her last chunk has left. After that the
            // count stays fixed, so a later item can't change which acknowledgement is treated as
            // the last one.
            if (!p || info.fromDevice != ia() || lastChunkAt) {
                // Holding the last acknowledgement back keeps Alice's panel
                // up while Bob answers.
                bool lastAck = p && info.fromDevice == ib() && p->packetID == AckData && p->payload.isInteger() &&
                               p->payload.integerValue() == packets - 1;
                // Only the case of the early "YES" delays anything, and only the final
                // acknowledgement. Half a second is well below the resend interval, so no probe
                // goes out in the meantime.
                return c.cancel == Cancel::AfterYes && lastAck ? PacketVerdict::delay(0.5) : PacketVerdict::deliver();
            }
            if (p->packetID == PacketTotalPacketsHeader) {
                packets = TotalPacketsHeader::decode(*p->payload.data())->totalPackets;
            }
            if (p->packetID == PacketTotalPacketsNumber) packets = p->payload.integerValue();
            // 15,000 bytes make two chunks, so this is the moment chunk 1 leaves.
            if (packets > 0 && p->packetID == packets - 1) lastChunkAt = sim.now();
            return PacketVerdict::deliver();
        });
        if (c.kind == FileTypeContact) {
            ABRecordRef person;
            a.run([&] { person = personWithArchiveSize(15000); });
            sendContact(a, person);
        } else if (c.kind == FileTypeImage) {
            std::shared_ptr<UIImage> photo;
            a.run([&] { photo = photoWithPNGSize(15000, ++seed); });
            ASSERT_TRUE(photo);
            // The same photo twice: the first is on its way, and the second waits in the queue and
            // must never be sent.
            sendPhotos(a, {photo, photo});
        } else {
            sendVideo(a, noiseBytes(15000, ++seed));
        }
        ASSERT_TRUE(sim.runUntil([&] { return lastChunkAt.has_value(); }, 10));
        ASSERT_EQ(packets, 2) << "two chunks";
        switch (c.cancel) {
        case Cancel::AfterLastChunk:
            // Advances only by what is still missing, so the cancel falls at the planned offset
            // from the last chunk even if runUntil stopped a little later.
            sim.advance(*lastChunkAt + c.cancelAfter - sim.now());
            tapCancel(true);
            break;
        case Cancel::AfterYes: {
            ASSERT_TRUE(sim.runUntil([&] { return savePromptUp(b); }, 1));
            auto prompt = b.topAlert();
            b.run([&] { EXPECT_TRUE(prompt->simulateTapButtonWithTitle(KVC::kSaveContactYesTitle)); });
            // Bob's answer takes effect, but Alice's panel still waits for the delayed
            // acknowledgement, so it can be cancelled.
            sim.advance(0.01);
            tapCancel(true);
            break;
        }
        case Cancel::AlicesNextItem:
            ASSERT_TRUE(sim.runUntil(contactOnScreen, 1));
            // 25,000 bytes make three chunks, which keeps the new item open long enough for its
            // panel to be seen on Bob's phone and cancelled on Alice's.
            sendVideo(a, noiseBytes(25000, ++seed));
            ASSERT_TRUE(sim.runUntil([&] { return receivePanelUp(b); }, 1));
            tapCancel(true);
            break;
        case Cancel::BobsItem: {
            ASSERT_TRUE(sim.runUntil(contactOnScreen, 1));
            std::shared_ptr<UIImage> photo;
            b.run([&] { photo = noiseImage(150, 150, false, ++seed); });
            // Bob's photo first goes into his own library, which is why his album grows by one in
            // this case although nothing is received.
            sendPhotos(b, {photo});
            ASSERT_TRUE(sim.runUntil([&] { return receivePanelUp(a); }, 1));
            tapCancel(false);
            break;
        }
        case Cancel::PairedAgain:
            ASSERT_TRUE(sim.runUntil(contactOnScreen, 1));
            // The session is dropped directly, without the Disconnect button, and both must be
            // connected again before the stray cancel is sent.
            a.run([&] { a.screen()->gkSession()->disconnectFromAllPeers(); });
            sim.advance(2.0);
            a.pairWith(b);
            sim.advance(1.0);
            ASSERT_TRUE(a.screen()->isConnected() && b.screen()->isConnected());
            // Sent as a bare packet, because the new pairing has no transfer and so no panel whose
            // button could be tapped.
            a.run([&] { a.screen()->sendAck(PacketCancel); });
            break;
        }
        sim.advance(3.0);
        medium->setPacketFilter({});
        auto alerts = alertMessages(b);
        ASSERT_GT(alerts.size(), bAlertsBefore);
        // In every case Bob is told of the cancel, whether or not it takes anything away from him.
        EXPECT_EQ(alerts.back(), cancelled);
        if (c.kind == FileTypeContact) {
            // The first new alert must be the save question, compared by its title and the
            // separating bar. This proves that the cancel met a finished contact and not one still
            // arriving.
            EXPECT_EQ(alerts[bAlertsBefore].substr(0, KVC::kSaveContactTitle.size() + 1), KVC::kSaveContactTitle + "|")
                << "the contact had completed before the cancel arrived";
        }
        // Bob says YES to whatever prompt is still up, as he would.
        std::size_t promptsLeft = 0;
        b.run([&] {
            for (const auto& alert : UIAlertView::visibleAlerts()) {
                if (alert->title() != KVC::kSaveContactTitle) continue;
                ++promptsLeft;
                alert->simulateTapButtonWithTitle(KVC::kSaveContactYesTitle);
            }
        });
        sim.advance(1.0);
        bool promptStays = c.cancel == Cancel::AlicesNextItem || c.cancel == Cancel::BobsItem ||
                           c.cancel == Cancel::PairedAgain;
        // None is left if the cancel withdrew the question or Bob has already answered it. One is
        // left if the cancel was about something else, and his "YES" just above then saves the
        // contact.
        EXPECT_EQ(promptsLeft, promptStays ? 1u : 0u);

        EXPECT_EQ(people(b).size(), peopleBefore + (c.kind == FileTypeContact && c.kept ? 1 : 0));
        EXPECT_EQ(saved(b).size(), albumBefore + (c.kind != FileTypeContact && c.kept ? 1 : 0) +
                                       (c.cancel == Cancel::BobsItem ? 1 : 0) /* Bob's own pick */);
        // Contacts and photos that are kept add a bubble, videos don't. An abandoned contact must
        // leave no bubble behind either.
        EXPECT_EQ(b.screen()->bubbleQueueController()->queueArray().size(),
                  bubblesBefore + (c.kind != FileTypeVideo && c.kept ? 1 : 0));
        EXPECT_EQ(alertMessages(a).size(), aAlertsBefore) << "Alice hears only her cancel's acknowledgement";
        // Two only where Alice really began a second item. With photos, a second one would be the
        // queued copy setting off after the cancel.
        EXPECT_EQ(count(PacketThumb, ia()), c.cancel == Cancel::AlicesNextItem ? 2 : 1) << "a queued photo is not sent";
        EXPECT_TRUE(idle(a) && idle(b));

        // Both sides send again: a contact each way.
        for (auto* d : {&a, &b}) {
            d->run([] {
                // Clears the cancel notices from both screens, so that the next question is the
                // alert on top.
                for (const auto& alert : UIAlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
            });
        }
        for (const auto& [sender, receiver] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
            // Plain pointers: lambdas below take them by reference.
            auto* from = sender;
            auto* to = receiver;
            ABRecordRef next;
            // Shows that the cancel left no half-open state: a fresh contact of two chunks must
            // pass in each direction, with the roles of sender and receiver exchanged.
            from->run([&] { next = personWithArchiveSize(12000); });
            std::size_t peopleNow = people(*to).size();
            sendContact(*from, next);
            ASSERT_TRUE(sim.runUntil([&] { return savePromptUp(*to); }, 10));
            EXPECT_TRUE(acceptContact(*to));
            ASSERT_EQ(people(*to).size(), peopleNow + 1);
            EXPECT_EQ(ABRecordCopyValue(people(*to).back(), kABPersonNoteProperty),
                      ABRecordCopyValue(next, kABPersonNoteProperty));
            EXPECT_TRUE(idle(a) && idle(b));
        }
        sim.advance(1.0);
    }
}

TEST_F(TransferTest, SimultaneousSendsSettleByTheYieldingRule) {
    bool aYields = false;
    // Each device is asked on its own. The two must reach opposite answers without talking to each
    // other, or both would give up or both would insist.
    a.run([&] { aYields = a.screen()->isYieldingPeer(); });
    bool bYields = false;
    b.run([&] { bYields = b.screen()->isYieldingPeer(); });
    ASSERT_NE(aYields, bYields) << "exactly one side gives way";
    KivvelDriver& yielder = aYields ? a : b;
    KivvelDriver& keeper = aYields ? b : a;
    // Both at once, or the keeper starts while the yielder's item is already
    // open on its screen (the yielder stops without a notice).
    for (double keeperLater : {0.0, 0.05}) {
        SCOPED_TRACE(keeperLater);
        std::size_t yielderBefore = saved(yielder).size(), keeperBefore = saved(keeper).size();
        std::shared_ptr<UIImage> fromYielder, fromKeeper;
        // The yielder's photo has 180,000 bytes of raw pixels against 39,000 for the keeper's, so
        // it is still being sent when the keeper starts 0.05 s later.
        a.run([&] { fromYielder = noiseImage(300, 200, false, 21); fromKeeper = noiseImage(130, 100, false, 22); });
        sendPhotos(yielder, {fromYielder});
        if (keeperLater > 0) {
            sim.advance(keeperLater);
            // Confirms that the yielder's item has really opened on the keeper; otherwise the
            // second round would repeat the first.
            keeper.run([&] { ASSERT_TRUE(keeper.screen()->receiveProgress()); });
        }
        sendPhotos(keeper, {fromKeeper});
        // The yielder stored its own pick first, so the received photo comes after the earlier
        // contents and that one extra record.
        ASSERT_TRUE(sim.runUntil([&] { return received(yielder, yielderBefore + 1).size() == 1; }, 30));
        sim.advance(3.0);
        EXPECT_EQ(*UIImagePNGRepresentation(received(yielder, yielderBefore + 1).front()->image),
                  *UIImagePNGRepresentation(fromKeeper));
        // The single addition is the keeper's own pick. A total of two more would mean that the
        // yielder's photo had also been received.
        EXPECT_EQ(saved(keeper).size(), keeperBefore + 1) << "the yielding side gave its photo up";
        EXPECT_TRUE(idle(a) && idle(b));
    }
}

// Builds its own simulator instead of using the fixture, because the peer ids have to be chosen
// before the apps are launched.
TEST(TransferYield, PeersEqualAsNumbersStillHaveExactlyOneYielder) {
    Simulator sim;
    auto medium = NearbyMedium::of(sim);
    KivvelDriver a{sim, sim.addDevice(kivvelPhone("Alice's iPhone"))};
    KivvelDriver b{sim, sim.addDevice(kivvelPhone("Bob's iPhone"))};
    // As text "0042" and "42" differ, but as numbers both are 42. A rule that compared only the
    // numbers would find no difference and give both sides the same role.
    medium->setNextPeerID(a.device(), "0042");  // the sessions made at launch
    medium->setNextPeerID(b.device(), "42");
    a.launch();
    b.launch();
    a.pairWith(b);
    bool aYields = false, bYields = false;
    a.run([&] { aYields = a.screen()->isYieldingPeer(); });
    b.run([&] { bYields = b.screen()->isYieldingPeer(); });
    EXPECT_NE(aYields, bYields);
}

TEST_F(TransferTest, VersionRepliesThatDoNotMatchAreShown) {
    std::string mine;
    // The expected texts are built from the version in the app's own bundle, so they follow it
    // when it changes.
    a.run([&] { mine = NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion").stringValue(); });
    ASSERT_FALSE(mine.empty());
    EXPECT_TRUE(alertMessages(a).empty()) << "same version: no alert on pairing";
    auto mismatch = [&](const std::string& theirs) {
        return "|Bob's iPhone has version " + theirs + " of this App, and you have version " + mine +
               "!  In order for this App to function properly, please make sure that you are both updated to the "
               "latest version.";
    };
    // A peer too old to answer sends the check's own bytes back.
    Data old(8, 0);
    std::int32_t check = PacketVersionCheck;
    std::memcpy(old.data(), &check, 4);
    struct Case {
        const char* name;
        Value payload;
        // A version reply uses the same id as a chunk acknowledgement, AckData, and only this
        // subtype marks it as a reply. The old peer's echo has subtype 0 and is recognised by its
        // bytes.
        std::int32_t subtype;
        std::optional<std::string> alert;
    };
    // A reply of the wrong class, or one without the version key, counts as a mismatch with an
    // empty version. A version given as the number 1 is shown as "1".
    const Case cases[] = {
        {"same version", Value(Dictionary{{"appVersion", Value(mine)}}), kVersionSubtype, std::nullopt},
        {"older version", Value(Dictionary{{"appVersion", Value("0.9")}}), kVersionSubtype, mismatch("0.9")},
        {"version as a number", Value(Dictionary{{"appVersion", Value(1)}}), kVersionSubtype, mismatch("1")},
        {"no version", Value(Dictionary{}), kVersionSubtype, mismatch("")},
        {"a string", Value(mine), kVersionSubtype, mismatch("")},
        {"a number", Value(7), kVersionSubtype, mismatch("")},
        {"no payload", Value(), kVersionSubtype, mismatch("")},
        {"an old peer", Value(old), 0,
         "|Bob's iPhone has an old version of the App!  In order for this App to function properly, please make sure "
         "that you are both updated to the latest version."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t before = alertMessages(a).size();
        // Bob sends the reply unasked, so each form can be tried without pairing again.
        b.run([&] { b.screen()->sendPacketWithPayloadTypeSubType(c.payload, AckData, c.subtype); });
        sim.advance(0.1);
        auto alerts = alertMessages(a);
        ASSERT_EQ(alerts.size(), before + (c.alert ? 1 : 0));
        if (c.alert) {
            EXPECT_EQ(alerts.back(), *c.alert);
        }
    }
    // A mismatch is only reported; the pairing must survive all eight replies.
    EXPECT_TRUE(a.screen()->isConnected());
}

TEST_F(TransferTest, DisconnectEndsBothHalves) {
    std::vector<std::shared_ptr<UIImage>> photos;
    a.run([&] { photos = {noiseImage(300, 200, false, 1), noiseImage(300, 200, false, 2)}; });
    sendPhotos(a, photos);
    // Two photos of 180,000 raw bytes each are far from finished after 0.2 s, so the disconnect
    // falls in the middle of the first.
    sim.advance(0.2);
    ASSERT_TRUE(a.screen()->isSending());
    a.run([&] { a.screen()->gkSession()->disconnectFromAllPeers(); });
    sim.advance(2.0);
    a.run([&] {
        EXPECT_FALSE(a.screen()->isSending());
        EXPECT_TRUE(a.screen()->imagesToSend().empty());
        // A timer left running would later try to probe a peer that is no longer there.
        EXPECT_FALSE(a.screen()->resendTimer());
    });
    EXPECT_TRUE(idle(a) && idle(b));
}

// ---------------------------------------------------------------------------
// A hostile peer

TEST_F(TransferTest, HostilePacketsAreRefusedAndBothDevicesKeepWorking) {
    auto packet = [](const Value& payload, std::int32_t id, std::int32_t subtype = 0) {
        return *TransferPacket::encode(payload, id, subtype);
    };
    Data thumb;
    a.run([&] { thumb = *UIImageJPEGRepresentation(noiseImage(8, 8, false, 1), 0.5); });
    // Opens an item of the photo kind, which is announced by a header. The contact thumbnail below
    // opens one that is announced by a plain number, so between them the rows reach both forms.
    Data thumbPacket = packet(Value(thumb), PacketThumb, FileTypeImage);
    Data contactThumb = packet(Value(thumb), PacketThumb, FileTypeContact);
    struct Case {
        const char* name;
        std::vector<Data> packets;
        // Rows with neither this nor saveError are to be ignored without any answer, apart from
        // the cancel count of 0 checked below.
        bool refused;  // answered with PacketCancel and the error alert
        bool inMemory;
        bool saveError = false;  // reaches saving, which refuses it and cancels
    };
    // The rows follow the life of an item: undecodable bytes, payloads of the wrong class, data
    // without an announcement, impossible counts, a chunk of 10,001 bytes, one over the limit, and
    // complete items whose content can't be read. The unreadable photo carries a matching MD5, so
    // it passes the checksum and fails only on saving.
    std::vector<Case> cases = {
        {"garbage", {Data{1, 2, 3, 4, 5}, Data(100, 0xFF), Data()}, false, false},
        {"wrong classes",
         {packet(Value(7), PacketThumb, FileTypeImage), packet(Value("x"), PacketTotalPacketsNumber),
          packet(Value("x"), AckData), packet(Value(5), PacketTotalPacketsHeader), packet(Value("x"), 0)},
         false, false},
        {"short ack", {packet(Value(Data{0x38}), AckData)}, false, false},
        {"data before a header", {packet(Value(Data(100, 1)), 0)}, false, false},
        {"data after a thumb only", {thumbPacket, packet(Value(Data(100, 1)), 0)}, false, false},
        {"zero count", {contactThumb, packet(Value(0), PacketTotalPacketsNumber)}, true, false},
        {"negative count", {contactThumb, packet(Value(-5), PacketTotalPacketsNumber)}, true, false},
        {"huge count, file", {contactThumb, packet(Value(std::numeric_limits<std::int32_t>::max()), PacketTotalPacketsNumber)}, true, false},
        {"huge count, memory", {contactThumb, packet(Value(7000), PacketTotalPacketsNumber)}, true, true},
        {"huge unsigned count", {contactThumb, packet(Value(std::numeric_limits<std::uint64_t>::max()), PacketTotalPacketsNumber)}, true, false},
        {"negative header count",
         {thumbPacket, packet(Value(TotalPacketsHeader{-1, "x", 0}.encode()), PacketTotalPacketsHeader, kHeaderSubtype)},
         true, false},
        {"oversized chunk", {contactThumb, packet(Value(1), PacketTotalPacketsNumber), packet(Value(Data(10001, 1)), 0)}, true, false},
        {"unreadable photo",
         {thumbPacket, packet(Value(TotalPacketsHeader{1, MD5fromData(Data(50, 9)), 0}.encode()), PacketTotalPacketsHeader,
                              kHeaderSubtype),
          packet(Value(Data(50, 9)), 0)},
         false, false, true},
        {"unreadable contact", {contactThumb, packet(Value(1), PacketTotalPacketsNumber), packet(Value(Data(50, 9)), 0)}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The mode matters for the counts: 7,000 chunks of up to 10,000 bytes would be 70 million
        // bytes, and the row expects that to be refused when the item is kept in memory.
        setFileMode(!c.inMemory);
        medium->clearTranscript();
        std::size_t alertsBefore = alertMessages(a).size();
        for (const auto& bytes : c.packets) {
            // The bytes go straight to the session, so they arrive exactly as written in the
            // table, even where the app would never build such a packet.
            b.run([&] { b.screen()->gkSession()->sendDataToAllPeers(bytes, GKSendDataReliable); });
        }
        sim.advance(1.0);
        // The condition covers both kinds of failure, so each gives exactly one cancel and every
        // other row gives none.
        EXPECT_EQ(count(PacketCancel, ia()), c.refused || c.saveError ? 1 : 0);
        auto alerts = alertMessages(a);
        if (c.refused || c.saveError) {
            ASSERT_EQ(alerts.size(), alertsBefore + 1);
            // The texts tell the two apart: a refused transfer is reported as a receiving error,
            // content that can't be saved as a saving error.
            EXPECT_EQ(alerts.back(), c.refused ? KVC::kBluetoothErrorTitle + "|" + KVC::kReceiveErrorMessage
                                               : KVC::kSaveErrorTitle + "|" + KVC::kSaveImageErrorMessage);
        }
        EXPECT_TRUE(received(a).empty()) << "nothing saved";
        EXPECT_TRUE(people(a).empty());
        // Dismiss whatever the hostile peer left on screen.
        a.run([&] {
            for (const auto& alert : UIAlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        });
        // Both still work: a real contact goes through afterwards.
        medium->clearTranscript();
        ABRecordRef person;
        // The contact comes from the same peer over the same pairing, so any state left over from
        // the bad packets would get in its way.
        b.run([&] { person = personWithArchiveSize(12000); });
        sendContact(b, person);
        ASSERT_TRUE(sim.runUntil([&] { auto t = a.topAlert(); return t && t->title() == KVC::kSaveContactTitle; }, 30));
        // Index 1 is the "NO" button. The contact is not saved, which keeps the address book empty
        // for the check in the next round.
        a.run([&] { a.topAlert()->dismissWithClickedButtonIndex(1, false); });
        sim.advance(1.0);
        EXPECT_TRUE(idle(a) && idle(b));
    }
}

}  // namespace
