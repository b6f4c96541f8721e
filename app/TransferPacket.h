#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// Packet kinds: the value of a packet's "id" (data packets count up from 0).
enum : std::int32_t {
    PacketVersionCheck = -200,
    PacketSyn = -200,
    PacketCancel = -1,
    PacketThumb = -2,
    PacketTotalPacketsNumber = -3,
    PacketTotalPacketsHeader = -4,
    AckData = -100,
    AckCancel = -101,
    AckThumb = -102,
    AckTotalPacketsNumber = -103,
    AckItemSaved = -104,
    AckTotalPacketsHeader = -105,
};

// What an item is: the subtype of PacketThumb and the sender's `filetype`.
enum : std::int32_t {
    FileTypeImage = -2,
    FileTypeContact = -3,
    FileTypeVideo = -4,
};

// Subtype of the version check and of its reply; subtype of the photo header.
inline constexpr std::int32_t kVersionSubtype = -1;
inline constexpr std::int32_t kHeaderSubtype = -2;
inline constexpr std::int64_t kPacketDataSize = 10000;
inline constexpr const char* kVersionCheckText = "don't send this string back";

// One packet of the transfer protocol: a keyed archive with "id", "data"
// (absent without a payload) and "subtype" (written only when not 0).
struct TransferPacket {
    std::int32_t packetID = 0;
    Value payload;
    std::int32_t subtype = 0;

    // Writes one packet; nothing when the payload cannot be archived.
    static std::optional<Data> encode(const Value& payload, std::int32_t packetID, std::int32_t subtype);

    // Reads a packet from the peer. The bytes are untrusted: anything that is
    // not a keyed archive of plain values with an integer "id" (and, when
    // present, an integer "subtype") that fits 32 bits gives nothing.
    static std::optional<TransferPacket> decode(const Data& bytes);

    // The two ways a packet is written and read, for the tests that hold them
    // side by side: as a keyed archive (any payload), and directly for a
    // payload of none, data or an integer (nothing for any other payload, or
    // for bytes that are not exactly such a packet's writing).
    static std::optional<Data> encodeArchive(const Value& payload, std::int32_t packetID, std::int32_t subtype);
    static std::optional<TransferPacket> decodeArchive(const Data& bytes);
    static std::optional<Data> encodeDirect(const Value& payload, std::int32_t packetID, std::int32_t subtype);
    static std::optional<TransferPacket> decodeDirect(const Data& bytes);

    // Whether the payload has the class this kind of packet carries; a packet
    // whose payload is of another class is ignored by the receiver.
    bool payloadFitsKind() const;
};

// The header of a photo: the payload of PacketTotalPacketsHeader.
struct TotalPacketsHeader {
    std::int32_t totalPackets = 0;
    std::string md5Sum;
    std::int32_t orientation = 0;

    Data encode() const;
    static std::optional<TotalPacketsHeader> decode(const Data& bytes);
};

// Number of 10000-byte chunks of a payload (the last one holds the rest).
std::int64_t packetCountForSize(std::uint64_t size);
// Length of chunk `index` of a payload of `size` bytes.
std::int64_t chunkLength(std::uint64_t size, std::int64_t index);

// MD5 as 32 lowercase hexadecimal digits.
std::string MD5fromData(const Data& data);
// MD5 of a file read in chunks of `chunkSize` bytes (4096 when 0); nothing
// when the file cannot be opened or a read fails.
std::optional<std::string> fileMD5HexString(const std::string& path, std::size_t chunkSize);
