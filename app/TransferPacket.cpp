#include "app/TransferPacket.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/CommonDigest.h"
#include "platform/foundation/NSKeyedArchiver.h"

namespace {

// Everything a packet can carry. An empty registry makes sure that no class
// registered on the device can be built from a peer's bytes.
const std::set<std::string, std::less<>> kPacketClasses = {"NSString", "NSNumber", "NSData", "NSDictionary", "NSNull"};

// An integer key that fits 32 bits; nothing for anything else.
std::optional<std::int32_t> int32For(NSKeyedUnarchiver& unarchiver, std::string_view key) {
    auto i = unarchiver.decodeIntegerIfPresent(key);
    if (!i || *i < std::numeric_limits<std::int32_t>::min() || *i > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*i);
}

}  // namespace

std::optional<Data> TransferPacket::encode(const Value& payload, std::int32_t packetID, std::int32_t subtype) {
    if (auto bytes = encodeDirect(payload, packetID, subtype)) return bytes;
    return encodeArchive(payload, packetID, subtype);
}

std::optional<Data> TransferPacket::encodeArchive(const Value& payload, std::int32_t packetID, std::int32_t subtype) {
    NSKeyedArchiver archiver;
    archiver.encodeInt32ForKey(packetID, "id");
    if (!payload.isNull()) archiver.encodeObjectForKey(payload, "data");
    if (subtype != 0) archiver.encodeInt32ForKey(subtype, "subtype");
    archiver.finishEncoding();
    return archiver.encodedData();
}

std::optional<TransferPacket> TransferPacket::decode(const Data& bytes) {
    if (auto packet = decodeDirect(bytes)) return packet;
    return decodeArchive(bytes);
}

std::optional<TransferPacket> TransferPacket::decodeArchive(const Data& bytes) {
    ClassRegistry none;
    NSKeyedUnarchiver unarchiver(bytes, &none);
    unarchiver.setAllowedClasses(kPacketClasses);
    TransferPacket packet;
    auto id = int32For(unarchiver, "id");
    if (!id) return std::nullopt;
    packet.packetID = *id;
    packet.payload = unarchiver.decodeObjectForKey("data");
    if (unarchiver.containsValueForKey("subtype")) {
        auto subtype = int32For(unarchiver, "subtype");
        if (!subtype) return std::nullopt;
        packet.subtype = *subtype;
    }
    if (unarchiver.failed()) return std::nullopt;
    return packet;
}

// ---------------------------------------------------------------------------
// The direct path. Every chunk and every acknowledgement is a packet, and
// building and parsing a keyed archive for each cost more than moving its
// bytes, so packets whose payload is none, data or an integer are written
// straight as the archive's binary property list, byte for byte what the
// keyed archiver writes:
//   0 root {$archiver, $objects, $top, $version}  1-4 its keys
//   5 "NSKeyedArchiver"  6 $objects ["$null", payload]  7 "$null"  (8 payload)
//   T $top {data: UID 1, id, subtype}  then its keys, its integers, 100000.
// Reading takes bytes this way only when they are exactly what writing the
// packet read from them gives; anything else goes through the unarchiver,
// so the peer's bytes get the same treatment either way.

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::int64_t kArchiveVersion = 100000;

int bytesFor(std::uint64_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFFu ? 4 : 8; }

void putBE(Data& out, std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// 1, 2 and 4-byte integers are unsigned, 8-byte ones signed.
void putInteger(Data& out, std::int64_t v) {
    int n = v < 0 ? 8 : bytesFor(static_cast<std::uint64_t>(v));
    out.push_back(static_cast<std::uint8_t>(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
    putBE(out, static_cast<std::uint64_t>(v), n);
}
void putMarker(Data& out, std::uint8_t type, std::uint64_t count) {
    if (count < 15) {
        out.push_back(static_cast<std::uint8_t>(type << 4 | count));
        return;
    }
    out.push_back(static_cast<std::uint8_t>(type << 4 | 0xF));
    putInteger(out, static_cast<std::int64_t>(count));
}
void putString(Data& out, std::string_view s) {
    putMarker(out, 0x5, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

std::uint64_t readBE(const Data& in, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | in[at + static_cast<std::size_t>(i)];
    return v;
}

}  // namespace

// A payload the direct path writes. Without `bytes`, a data payload's bytes
// are left out of the writing (their room still counted), so that a reader
// can hold what it received against the rest without copying the chunk.
namespace {

struct DirectPayload {
    enum class Kind { None, Bytes, Integer } kind = Kind::None;
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    std::int64_t integer = 0;
};

// Writes the packet into `out`; `dataAt` is where a data payload's bytes
// start (or would start).
void writeDirect(Data& out, const DirectPayload& payload, std::int32_t packetID, std::int32_t subtype,
                 std::size_t& dataAt) {
    const bool hasPayload = payload.kind != DirectPayload::Kind::None;
    const bool hasSubtype = subtype != 0;
    const int keys = (hasPayload ? 1 : 0) + 1 + (hasSubtype ? 1 : 0);
    const std::uint64_t top = 8 + (hasPayload ? 1 : 0);
    const std::uint64_t version = top + 2 * static_cast<std::uint64_t>(keys) + 1;

    std::size_t skipped = 0;  // data bytes left out
    out.clear();
    out.reserve((payload.bytes ? payload.length : 0) + 200);
    out.insert(out.end(), kBinaryMagic.begin(), kBinaryMagic.end());
    std::vector<std::uint64_t> offsets;
    offsets.reserve(version + 1);
    auto next = [&] { offsets.push_back(out.size() + skipped); };

    next();  // the root
    out.insert(out.end(), {0xD4, 1, 2, 3, 4, 5, 6, static_cast<std::uint8_t>(top), static_cast<std::uint8_t>(version)});
    for (std::string_view key : {"$archiver", "$objects", "$top", "$version", "NSKeyedArchiver"}) {
        next();
        putString(out, key);
    }
    next();  // $objects
    if (hasPayload) {
        out.insert(out.end(), {0xA2, 7, 8});
    } else {
        out.insert(out.end(), {0xA1, 7});
    }
    next();
    putString(out, "$null");
    if (payload.kind == DirectPayload::Kind::Bytes) {
        next();
        putMarker(out, 0x4, payload.length);
        dataAt = out.size();
        if (payload.bytes) {
            out.insert(out.end(), payload.bytes, payload.bytes + payload.length);
        } else {
            skipped = payload.length;
        }
    } else if (payload.kind == DirectPayload::Kind::Integer) {
        next();
        putInteger(out, payload.integer);
    }
    next();  // $top: its keys, then its values
    putMarker(out, 0xD, static_cast<std::uint64_t>(keys));
    for (int i = 1; i <= 2 * keys; ++i) out.push_back(static_cast<std::uint8_t>(top + static_cast<std::uint64_t>(i)));
    if (hasPayload) {
        next();
        putString(out, "data");
    }
    next();
    putString(out, "id");
    if (hasSubtype) {
        next();
        putString(out, "subtype");
    }
    if (hasPayload) {
        next();
        out.insert(out.end(), {0x80, 0x01});  // UID 1: the payload's place in $objects
    }
    next();
    putInteger(out, packetID);
    if (hasSubtype) {
        next();
        putInteger(out, subtype);
    }
    next();
    putInteger(out, kArchiveVersion);

    const std::uint64_t table = out.size() + skipped;
    const int offsetSize = bytesFor(table);
    for (std::uint64_t at : offsets) putBE(out, at, offsetSize);
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<std::uint8_t>(offsetSize));
    out.push_back(1);
    putBE(out, offsets.size(), 8);
    putBE(out, 0, 8);
    putBE(out, table, 8);
}

}  // namespace

std::optional<Data> TransferPacket::encodeDirect(const Value& payload, std::int32_t packetID, std::int32_t subtype) {
    DirectPayload direct;
    if (const Data* bytes = payload.data()) {
        direct = {DirectPayload::Kind::Bytes, bytes->data(), bytes->size(), 0};
    } else if (payload.type() == Value::Type::Int) {
        direct = {DirectPayload::Kind::Integer, nullptr, 0, payload.integerValue()};
    } else if (!payload.isNull()) {
        return std::nullopt;
    }
    Data out;
    std::size_t dataAt = 0;
    writeDirect(out, direct, packetID, subtype, dataAt);
    return out;
}

std::optional<TransferPacket> TransferPacket::decodeDirect(const Data& bytes) {
    constexpr std::size_t kTrailer = 32;
    if (bytes.size() < kBinaryMagic.size() + kTrailer ||
        !std::equal(kBinaryMagic.begin(), kBinaryMagic.end(), bytes.begin())) {
        return std::nullopt;
    }
    const std::size_t trailer = bytes.size() - kTrailer;
    const int offsetSize = bytes[trailer + 6];
    const std::uint64_t count = readBE(bytes, trailer + 8, 8);
    const std::uint64_t table = readBE(bytes, trailer + 24, 8);
    const bool hasPayload = count == 15 || count == 17;
    const bool hasSubtype = count == 14 || count == 17;
    if (offsetSize < 1 || offsetSize > 8 || bytes[trailer + 7] != 1 || !(hasPayload || hasSubtype || count == 12) ||
        table > trailer || (trailer - table) != count * static_cast<std::uint64_t>(offsetSize)) {
        return std::nullopt;
    }
    // Where object `index` starts, and that `length` bytes from there stay
    // before the offset table.
    auto object = [&](std::uint64_t index, std::size_t length, std::size_t& at) {
        at = static_cast<std::size_t>(readBE(bytes, static_cast<std::size_t>(table + index * offsetSize), offsetSize));
        return at < table && length <= table - at;
    };
    auto integer = [&](std::uint64_t index) -> std::optional<std::int64_t> {
        std::size_t at = 0;
        if (!object(index, 1, at) || (bytes[at] & 0xF0) != 0x10 || (bytes[at] & 0x0F) > 3) return std::nullopt;
        const int n = 1 << (bytes[at] & 0x0F);
        if (!object(index, 1 + static_cast<std::size_t>(n), at)) return std::nullopt;
        return static_cast<std::int64_t>(readBE(bytes, at + 1, n));
    };
    const std::uint64_t top = 8 + (hasPayload ? 1 : 0);
    const std::uint64_t keys = (hasPayload ? 1 : 0) + 1 + (hasSubtype ? 1 : 0);
    const std::uint64_t idIndex = top + keys + 1 + (hasPayload ? 1 : 0);
    auto id = integer(idIndex);
    auto subtype = hasSubtype ? integer(idIndex + 1) : std::optional<std::int64_t>(0);
    if (!id || !subtype || *id != static_cast<std::int32_t>(*id) || *subtype != static_cast<std::int32_t>(*subtype)) {
        return std::nullopt;
    }
    DirectPayload payload;
    if (hasPayload) {
        std::size_t at = 0;
        if (!object(8, 1, at)) return std::nullopt;
        if ((bytes[at] & 0xF0) == 0x40) {
            std::uint64_t length = bytes[at] & 0x0F;
            std::size_t start = at + 1;
            if (length == 15) {
                if (start >= table || (bytes[start] & 0xF0) != 0x10 || (bytes[start] & 0x0F) > 3) return std::nullopt;
                const int size = 1 << (bytes[start] & 0x0F);
                if (size > static_cast<int>(table - start - 1)) return std::nullopt;
                length = readBE(bytes, start + 1, size);
                start += 1 + static_cast<std::size_t>(size);
            }
            if (start > table || length > table - start) return std::nullopt;
            payload = {DirectPayload::Kind::Bytes, nullptr, static_cast<std::size_t>(length), 0};
        } else if (auto value = integer(8)) {
            payload = {DirectPayload::Kind::Integer, nullptr, 0, *value};
        } else {
            return std::nullopt;
        }
    }
    // Taken only when the bytes are exactly this packet's own writing; the
    // chunk's bytes themselves are what they are.
    Data expected;
    std::size_t dataAt = 0;
    writeDirect(expected, payload, static_cast<std::int32_t>(*id), static_cast<std::int32_t>(*subtype), dataAt);
    const std::size_t data = payload.kind == DirectPayload::Kind::Bytes ? payload.length : 0;
    if (bytes.size() != expected.size() + data ||
        !std::equal(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(data ? dataAt : expected.size()),
                    bytes.begin()) ||
        (data && !std::equal(expected.begin() + static_cast<std::ptrdiff_t>(dataAt), expected.end(),
                             bytes.begin() + static_cast<std::ptrdiff_t>(dataAt + data)))) {
        return std::nullopt;
    }
    TransferPacket packet;
    packet.packetID = static_cast<std::int32_t>(*id);
    packet.subtype = static_cast<std::int32_t>(*subtype);
    if (payload.kind == DirectPayload::Kind::Bytes) {
        packet.payload = Value(Data(bytes.begin() + static_cast<std::ptrdiff_t>(dataAt),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(dataAt + data)));
    } else if (payload.kind == DirectPayload::Kind::Integer) {
        packet.payload = Value(payload.integer);
    }
    return packet;
}

bool TransferPacket::payloadFitsKind() const {
    const Value& p = payload;
    auto integerOrNone = [&] { return p.isNull() || (p.isInteger() && !p.isBool()); };
    switch (packetID) {
    case PacketVersionCheck:  // also PacketSyn
        return subtype == kVersionSubtype ? p.isString() : p.isNull();
    case PacketCancel:
    case AckCancel:
    case AckThumb:
    case AckItemSaved:
        return true;  // no payload is read
    case PacketThumb:
    case PacketTotalPacketsHeader:
        return p.isData();
    case PacketTotalPacketsNumber:
        return p.isInteger() && !p.isBool();
    case AckTotalPacketsNumber:
    case AckTotalPacketsHeader:
        return integerOrNone();
    case AckData:
        // A version reply of any shape is read: one that is not our version is a mismatch.
        return subtype == kVersionSubtype || integerOrNone() || p.isData();
    default:
        return p.isData();  // a data packet
    }
}

Data TotalPacketsHeader::encode() const {
    NSKeyedArchiver archiver;
    archiver.encodeInt32ForKey(totalPackets, "TOTAL_PACKETS");
    archiver.encodeObjectForKey(Value(md5Sum), "MD5SUM");
    archiver.encodeInt32ForKey(orientation, "ORIENTATION");
    archiver.finishEncoding();
    return archiver.encodedData().value_or(Data());
}

std::optional<TotalPacketsHeader> TotalPacketsHeader::decode(const Data& bytes) {
    ClassRegistry none;
    NSKeyedUnarchiver unarchiver(bytes, &none);
    unarchiver.setAllowedClasses(kPacketClasses);
    auto total = int32For(unarchiver, "TOTAL_PACKETS");
    Value md5 = unarchiver.decodeObjectForKey("MD5SUM");
    auto orientation = unarchiver.containsValueForKey("ORIENTATION") ? int32For(unarchiver, "ORIENTATION")
                                                                      : std::optional<std::int32_t>(0);
    if (unarchiver.failed() || !total || !orientation || !(md5.isString() || md5.isNull())) return std::nullopt;
    return TotalPacketsHeader{*total, md5.stringValue(), *orientation};
}

std::int64_t packetCountForSize(std::uint64_t size) {
    return static_cast<std::int64_t>((size + kPacketDataSize - 1) / kPacketDataSize);
}

std::int64_t chunkLength(std::uint64_t size, std::int64_t index) {
    if (index < 0) return 0;
    std::uint64_t offset = static_cast<std::uint64_t>(index) * kPacketDataSize;
    if (offset >= size) return 0;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(kPacketDataSize, size - offset));
}

std::string MD5fromData(const Data& data) { return md5Hex(data); }

std::optional<std::string> fileMD5HexString(const std::string& path, std::size_t chunkSize) {
    if (path.empty()) return std::nullopt;
    if (chunkSize == 0) chunkSize = 4096;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::nullopt;
    MD5Context md5;
    std::vector<unsigned char> buffer(chunkSize);
    for (;;) {
        std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        if (n > 0) md5.update(buffer.data(), n);
        if (n < buffer.size()) {
            if (std::ferror(file.get())) return std::nullopt;
            break;
        }
    }
    return hexString(md5.finish());
}
