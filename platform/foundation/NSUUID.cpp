/*
 * Makes random identifiers and converts them to and from their 36-character text. Parsing and
 * printing use the same byte order, so text that parses prints back the same, but in upper case.
 */
#include "platform/foundation/NSUUID.h"

#include "platform/foundation/ASCII.h"
#include "platform/foundation/SecRandom.h"

NSUUID::NSUUID() {
    if (SecRandomCopyBytes(bytes_.size(), bytes_.data()) != 0) bytes_.fill(0);
    // The high half of byte 6 carries the version: 0xAB becomes 0x4B.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 carry the variant: 0xFF becomes 0xBF.
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

namespace {
bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }
}  // namespace

std::shared_ptr<NSUUID> NSUUID::UUIDWithString(std::string_view text) {
    if (text.size() != 36) return nullptr;
    Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isDashPosition(i)) {
            if (text[i] != '-') return nullptr;
            continue;
        }
        const int v = asciiHexValue(text[i]);
        if (v < 0) return nullptr;
        // Even nibbles fill the high half: "E6" gives 0xE0, then 0xE6.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 ? v : v << 4));
        ++nibble;
    }
    return std::make_shared<NSUUID>(bytes);
}

std::string NSUUID::UUIDString() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kDigits[bytes_[i] >> 4];
        out += kDigits[bytes_[i] & 0x0F];
    }
    return out;
}
