/*
 * Checks the wire format of transfer packets from both ends: values are encoded to keyed-archive
 * bytes, decoded again and compared, and malformed or mismatched input has to be turned away.
 * Decoding and judging the payload's class are separate steps, so a packet can decode and still be
 * refused for its kind. A faster direct codec is held to the archive codec byte for byte and
 * result for result. The rest covers what surrounds the packets: the header that announces a file,
 * the split of a file into chunks, and its MD5 digest.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "app/TransferPacket.h"
#include "platform/foundation/NSKeyedArchiver.h"

namespace {

TEST(TransferPacketTest, EveryKindRoundTripsWithItsPayloadAndSubtype) {
    struct Case {
        // The fields follow the argument order of encode. A file chunk has no named kind: it
        // travels under a plain number, 1999 in the full-size case below.
        Value payload;
        std::int32_t id;
        std::int32_t subtype;
    };
    const Case cases[] = {
        {Value(kVersionCheckText), PacketVersionCheck, kVersionSubtype},
        {Value(), PacketSyn, 0},
        {Value(), PacketCancel, 0},
        {Value(Data{0xff, 0xd8, 0xff}), PacketThumb, FileTypeContact},
        {Value(3), PacketTotalPacketsNumber, 6},
        {Value(TotalPacketsHeader{2, "00112233445566778899aabbccddeeff", 3}.encode()), PacketTotalPacketsHeader,
         kHeaderSubtype},
        {Value(Data(kPacketDataSize, 7)), 1999, 0},
        {Value(41), AckData, 0},
        {Value(Dictionary{{"appVersion", Value("1.0")}, {"systemVersion", Value("6.1")}}), AckData, kVersionSubtype},
        {Value(), AckItemSaved, 0},
        {Value(2001), AckTotalPacketsHeader, 0},
    };
    for (const auto& c : cases) {
        auto bytes = TransferPacket::encode(c.payload, c.id, c.subtype);
        ASSERT_TRUE(bytes) << c.id;
        auto packet = TransferPacket::decode(*bytes);
        // ASSERT rather than EXPECT, because the lines below dereference the result.
        ASSERT_TRUE(packet) << c.id;
        EXPECT_EQ(packet->packetID, c.id);
        EXPECT_EQ(packet->subtype, c.subtype);
        EXPECT_EQ(packet->payload, c.payload);
        EXPECT_TRUE(packet->payloadFitsKind()) << c.id;
    }
}

TEST(TransferPacketTest, SubtypeZeroAndAbsentPayloadAreNotWritten) {
    auto bytes = TransferPacket::encode(Value(), AckThumb, 0);
    ASSERT_TRUE(bytes);
    // Read with the plain unarchiver, since a decoded packet reports subtype 0 and an empty
    // payload whether or not the keys were written.
    NSKeyedUnarchiver reader(*bytes);
    EXPECT_TRUE(reader.containsValueForKey("id"));
    EXPECT_FALSE(reader.containsValueForKey("data"));
    EXPECT_FALSE(reader.containsValueForKey("subtype"));
}

TEST(TransferPacketTest, HostilePacketsDecodeToNothingOrAreRefusedByKind) {
    auto archive = [](const std::function<void(NSKeyedArchiver&)>& fill) {
        NSKeyedArchiver a;
        fill(a);
        return a.encodedData().value();
    };
    // Bytes that must not decode at all.
    const Data undecodable[] = {
        Data{},
        Data{'g', 'a', 'r', 'b', 'a', 'g', 'e'},
        archive([](NSKeyedArchiver& a) { a.encodeObjectForKey(Value(Data{1}), "data"); }),   // no id
        archive([](NSKeyedArchiver& a) { a.encodeObjectForKey(Value("-1"), "id"); }),        // id of text
        archive([](NSKeyedArchiver& a) { a.encodeInt64ForKey(1ll << 40, "id"); }),           // beyond 32 bits
        archive([](NSKeyedArchiver& a) {
            // The id is valid here, so only the fractional subtype can be the cause of the
            // refusal.
            a.encodeInt32ForKey(5, "id");
            a.encodeDoubleForKey(1.5, "subtype");
        }),
        archive([](NSKeyedArchiver& a) {
            a.encodeInt32ForKey(5, "id");
            a.encodeObjectForKey(Value(Date{0}), "data");  // a class packets never carry
        }),
    };
    for (const auto& bytes : undecodable) EXPECT_FALSE(TransferPacket::decode(bytes)) << bytes.size();

    // Packets that decode but carry the wrong class for their kind.
    const TransferPacket wrongClass[] = {
        {PacketThumb, Value("not an image"), FileTypeImage},
        {PacketTotalPacketsNumber, Value("12"), 0},
        {PacketTotalPacketsNumber, Value(true), 0},
        {PacketTotalPacketsHeader, Value(12), kHeaderSubtype},
        {7, Value(7), 0},
        {AckData, Value("3"), 0},
        {PacketVersionCheck, Value(Data{1}), kVersionSubtype},
    };
    for (const auto& p : wrongClass) EXPECT_FALSE(p.payloadFitsKind()) << p.packetID;
}

// Chunks and acknowledgements skip the keyed archiver both ways: what they
// write must be the archiver's bytes, and what they read from any bytes
// (also damaged ones) what the unarchiver reads.
TEST(TransferPacketTest, TheDirectPathWritesAndReadsWhatTheArchiverDoes) {
    std::vector<Value> payloads = {Value(), Value(0), Value(1), Value(255), Value(256), Value(65536),
                                   Value(-1), Value(std::numeric_limits<std::int64_t>::min())};
    // Sizes sit on both sides of the points where an encoded length needs more room: 14 is the
    // largest a binary property list keeps in the marker byte, 255 the largest in one byte, 65535
    // in two.
    for (std::size_t size : {0u, 1u, 14u, 15u, 255u, 256u, 10000u, 65535u, 65536u, 70000u}) {
        // The fill byte is the size modulo 256, so 255 bytes hold 0xFF, 256 hold 0 and 10000 hold
        // 16.
        payloads.push_back(Value(Data(size, static_cast<std::uint8_t>(size))));
    }
    const std::int32_t ids[] = {0, 255, 256, 70000, AckData, std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max()};
    const std::int32_t subtypes[] = {0, kVersionSubtype, 7, 70000};
    for (std::size_t p = 0; p < payloads.size(); ++p) {
        const Value& payload = payloads[p];
        for (std::int32_t id : ids) {
            for (std::int32_t subtype : subtypes) {
                // Names the payload by its index, as printing one could mean 70000 bytes. The
                // loops cover 18 payloads, 7 ids and 4 subtypes, 504 packets in all.
                SCOPED_TRACE(testing::Message() << "payload " << p << ", id " << id << ", subtype " << subtype);
                auto direct = TransferPacket::encodeDirect(payload, id, subtype);
                ASSERT_TRUE(direct);
                // Equal bytes are demanded, not just an equal decoded packet, so a reader cannot
                // tell which path wrote them.
                EXPECT_EQ(*direct, TransferPacket::encodeArchive(payload, id, subtype).value());
                auto read = TransferPacket::decodeDirect(*direct);
                ASSERT_TRUE(read);
                EXPECT_EQ(read->packetID, id);
                EXPECT_EQ(read->subtype, subtype);
                EXPECT_EQ(read->payload, payload);
            }
        }
    }
    // Other payloads take the archive; so do bytes the direct path did not write.
    EXPECT_FALSE(TransferPacket::encodeDirect(Value("x"), AckData, kVersionSubtype));
    // A boolean is not taken for the integer 1, which the direct path does accept above.
    EXPECT_FALSE(TransferPacket::encodeDirect(Value(true), AckData, 0));
    EXPECT_FALSE(TransferPacket::decodeDirect(*TransferPacket::encode(Value("x"), AckData, 0)));

    // Every byte of a chunk and of an acknowledgement damaged in turn: both
    // readers agree on each result.
    for (const Data& original : {TransferPacket::encode(Value(Data(20, 3)), 4, 0).value(),
                                 TransferPacket::encode(Value(4), AckData, kVersionSubtype).value()}) {
        for (std::size_t at = 0; at < original.size(); ++at) {
            // Flips the lowest bit, the lowest bit of the upper half, the top bit, then all eight:
            // 0x03 becomes 0x02, 0x13, 0x83 and 0xFC.
            for (std::uint8_t flip : {0x01, 0x10, 0x80, 0xFF}) {
                // A fresh copy each time keeps the damage to a single byte.
                Data damaged = original;
                damaged[at] ^= flip;
                auto fast = TransferPacket::decode(damaged);
                auto slow = TransferPacket::decodeArchive(damaged);
                ASSERT_EQ(fast.has_value(), slow.has_value()) << at << " " << int(flip);
                // Damage need not make a packet unreadable: a changed content byte can still give
                // a valid packet, so the fields are compared too.
                if (fast) {
                    EXPECT_EQ(fast->packetID, slow->packetID);
                    EXPECT_EQ(fast->subtype, slow->subtype);
                    EXPECT_EQ(fast->payload, slow->payload);
                }
            }
        }
    }
}

TEST(TransferPacketTest, HeaderRoundTripsAndRefusesWrongTypes) {
    TotalPacketsHeader h{2001, "d41d8cd98f00b204e9800998ecf8427e", 6};
    auto back = TotalPacketsHeader::decode(h.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->totalPackets, 2001);
    EXPECT_EQ(back->md5Sum, h.md5Sum);
    EXPECT_EQ(back->orientation, 6);

    // A well-formed archive with text where the count belongs; the three loose bytes further down
    // are no archive at all.
    NSKeyedArchiver bad;
    bad.encodeObjectForKey(Value("many"), "TOTAL_PACKETS");
    EXPECT_FALSE(TotalPacketsHeader::decode(bad.encodedData().value()));
    EXPECT_FALSE(TotalPacketsHeader::decode(Data{1, 2, 3}));
}

TEST(TransferPacketTest, ChunkArithmetic) {
    struct Case {
        std::uint64_t size;
        std::int64_t count;
        std::int64_t lastLength;
    };
    const Case cases[] = {
        {1, 1, 1},
        {9999, 1, 9999},
        {10000, 1, 10000},
        {20000, 2, 10000},
        {20001, 3, 1},
        {2000ull * 10000 + 1, 2001, 1},
        {5000000000ull, 500000, 10000},  // beyond 32-bit offsets
    };
    for (const auto& c : cases) {
        // The count rounds up: 20001 bytes make two full chunks of 10000 and a third of 1 byte.
        EXPECT_EQ(packetCountForSize(c.size), c.count) << c.size;
        EXPECT_EQ(chunkLength(c.size, c.count - 1), c.lastLength) << c.size;
        // Chunk indexes start at 0, so the count itself is one past the last chunk and has length
        // 0.
        EXPECT_EQ(chunkLength(c.size, c.count), 0) << c.size;
        // With a single chunk, chunk 0 is also the last and may be short, as with 9999 bytes.
        if (c.count > 1) {
            EXPECT_EQ(chunkLength(c.size, 0), kPacketDataSize);
        }
    }
    EXPECT_EQ(packetCountForSize(0), 0);
}

TEST(TransferPacketTest, FileDigestMatchesTheDataDigestForAnyChunkSize) {
    Data bytes(25013);
    // Neighbouring bytes differ (7, 38, 69 and so on), so a read that slips by one byte changes
    // the digest.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    auto path = (std::filesystem::temp_directory_path() / "kivvel-md5-test.bin").string();
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the digest reads them.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    std::string expected = MD5fromData(bytes);
    EXPECT_EQ(expected.size(), 32u);
    // 64 and 4096 leave a partial last read of 53 and 437 bytes, 100000 exceeds the file, and 0
    // must still give the same digest.
    for (std::size_t chunk : {0, 1, 64, 4096, 100000}) EXPECT_EQ(fileMD5HexString(path, chunk), expected) << chunk;
    std::remove(path.c_str());
    // A missing file yields no digest, whereas empty data has one, as the last check shows.
    EXPECT_FALSE(fileMD5HexString(path, 4096));
    EXPECT_FALSE(fileMD5HexString("", 4096));
    EXPECT_EQ(MD5fromData(Data{}), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
