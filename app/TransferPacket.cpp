#include "app/TransferPacket.h"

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
    NSKeyedArchiver archiver;
    archiver.encodeInt32ForKey(packetID, "id");
    if (!payload.isNull()) archiver.encodeObjectForKey(payload, "data");
    if (subtype != 0) archiver.encodeInt32ForKey(subtype, "subtype");
    archiver.finishEncoding();
    return archiver.encodedData();
}

std::optional<TransferPacket> TransferPacket::decode(const Data& bytes) {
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
