/*
 * Converts bytes to text and back by pushing bits through a small accumulator, shift_ bits per
 * character. The constructor derives the bit width, mask and padding group from the alphabet's
 * size; the factories check the alphabet first and then add synonyms or padding. Encoding reads
 * the alphabet itself, decoding the reverse map, in which values from 0 up are digits and negative
 * ones are markers. The setters write that map without a lock, so they belong before any sharing.
 */
#include "ads/foundation/GAD_GTMStringEncoding.h"

#include <numeric>

#include "platform/foundation/NSString.h"
#include "platform/foundation/NSStringFormat.h"

namespace {

bool isASCII(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 128) return false;
    }
    return true;
}

}  // namespace

GAD_GTMStringEncoding::GAD_GTMStringEncoding(PrivateTag, std::string_view alphabet)
    : charMapData_(alphabet.begin(), alphabet.end()) {
    reverseCharMap_.fill(kUnknown);
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        reverseCharMap_[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int32_t>(i);
    }
    while ((1u << shift_) < alphabet.size()) ++shift_;
    mask_ = (1 << shift_) - 1;
    // Characters in the smallest group that fills whole bytes. For 64 characters shift_ is 6,
    // lcm(8, 6) is 24 and the group is 4; for 32 characters it is 5, 40 and 8.
    padLen_ = std::lcm(8, shift_) / shift_;
}

std::shared_ptr<GAD_GTMStringEncoding> GAD_GTMStringEncoding::stringEncodingWithString(std::string_view alphabet) {
    if (!isASCII(alphabet)) return nullptr;
    std::size_t n = alphabet.size();
    // n & (n - 1) clears the lowest set bit, which leaves zero just for a power of two. A single
    // character would give a shift_ of 0, and the constructor divides by shift_.
    if (n < 2 || n > 128 || (n & (n - 1)) != 0) return nullptr;
    std::array<bool, 128> seen{};
    for (unsigned char c : alphabet) {
        if (seen[c]) return nullptr;
        seen[c] = true;
    }
    return std::make_shared<GAD_GTMStringEncoding>(PrivateTag{}, alphabet);
}

std::shared_ptr<GAD_GTMStringEncoding> GAD_GTMStringEncoding::padded(std::string_view alphabet) {
    // The result is used without a null check, so the alphabet must be a valid one, and it must
    // not contain "=", whose map entry is overwritten here.
    auto e = stringEncodingWithString(alphabet);
    e->setPaddingChar('=');
    e->setDoPad(true);
    return e;
}

std::shared_ptr<GAD_GTMStringEncoding> GAD_GTMStringEncoding::binaryStringEncoding() {
    return stringEncodingWithString("01");
}

std::shared_ptr<GAD_GTMStringEncoding> GAD_GTMStringEncoding::hexStringEncoding() {
    auto e = stringEncodingWithString("0123456789ABCDEF");
    // "A" makes 10 the current value and the unknown "a" after it takes 10, so both cases decode.
    e->addDecodeSynonyms("AaBbCcDdEeFf");
    return e;
}

std::shared_ptr<GAD_GTMStringEncoding> GAD_GTMStringEncoding::rfc4648Base32StringEncoding() {
    return padded("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
}

std::shared_ptr<GAD_GTMStringEncoding> GAD_GTMStringEncoding::rfc4648Base32HexStringEncoding() {
    return padded("0123456789ABCDEFGHIJKLMNOPQRSTUV");
}

std::shared_ptr<GAD_GTMStringEncoding> GAD_GTMStringEncoding::crockfordBase32StringEncoding() {
    auto e = stringEncodingWithString("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
    // "o" and "O" follow "0" and decode as 0; "i", "I", "l" and "L" follow "1" and decode as 1.
    // "U" is in neither string, so it still fails decoding.
    e->addDecodeSynonyms("0oO1iIlLAaBbCcDdEeFfGgHhJjKkMmNnPpQqRrSsTtVvWwXxYyZz");
    return e;
}

std::shared_ptr<GAD_GTMStringEncoding> GAD_GTMStringEncoding::rfc4648Base64StringEncoding() {
    return padded("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
}

std::shared_ptr<GAD_GTMStringEncoding> GAD_GTMStringEncoding::rfc4648Base64WebsafeStringEncoding() {
    return padded("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
}

std::string GAD_GTMStringEncoding::description() const {
    return stringWithFormat("<Base%d StringEncoder: %@>", static_cast<int>(charMapData_.size()), Value(charMapData_));
}

std::string GAD_GTMStringEncoding::encode(const Data& data) const {
    if (data.empty()) return {};
    // Rounded up so that leftover bits get a character: one byte at 6 bits each needs (8 + 5) / 6
    // = 2 characters, which padding then raises to 4.
    std::size_t length = (data.size() * 8 + static_cast<std::size_t>(shift_) - 1) / static_cast<std::size_t>(shift_);
    if (doPad_ && paddingChar_) {
        auto group = static_cast<std::size_t>(padLen_);
        length = (length + group - 1) / group * group;
    }
    std::string out;
    out.reserve(length);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::uint8_t byte : data) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= shift_) {
            bits -= shift_;
            out += static_cast<char>(charMapData_[(buffer >> bits) & static_cast<std::uint32_t>(mask_)]);
        }
        // Drops the bits already written. At most 6 bits stay behind, so the buffer never holds
        // more than 14 and the shift by 8 cannot overflow.
        buffer &= (1u << bits) - 1;
    }
    // The last bits are moved to the top of their character and filled up with zeros. In Base64
    // the byte 0x66 gives 25 ("Z") and leaves binary 10, which becomes 100000, or 32 ("g"): "Zg=="
    // with padding.
    if (bits > 0) out += static_cast<char>(charMapData_[(buffer << (shift_ - bits)) & static_cast<std::uint32_t>(mask_)]);
    if (doPad_ && paddingChar_) out.append(length - out.size(), *paddingChar_);
    return out;
}

std::string GAD_GTMStringEncoding::encodeString(std::string_view text) const {
    return encode(Data(text.begin(), text.end()));
}

std::optional<Data> GAD_GTMStringEncoding::decode(std::string_view text) const {
    if (!isASCII(text)) return std::nullopt;
    Data out;
    out.reserve(text.size() * static_cast<std::size_t>(shift_) / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    bool padding = false;
    for (unsigned char c : text) {
        std::int32_t value = reverseCharMap_[c];
        // Tested before the padding rule, so ignored characters may also stand between or after
        // padding characters.
        if (value == kIgnore) continue;
        if (value == kUnknown) return std::nullopt;
        if (value == kPadding) {
            padding = true;
            continue;
        }
        // Padding may be absent and its length is not checked, but no digit may follow it.
        if (padding) return std::nullopt;
        buffer = (buffer << shift_) | static_cast<std::uint32_t>(value);
        bits += shift_;
        // One test is enough: at most 7 bits were waiting and at most 7 were added, so no more
        // than one byte is complete.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(buffer >> bits));
        }
        buffer &= (1u << bits) - 1;
    }
    // In Base64 "Zg" leaves four zero bits after its byte and passes, while "Zh" leaves 0001 and
    // fails, so two texts cannot differ in unused bits alone and give the same byte.
    if (buffer != 0) return std::nullopt;
    return out;
}

std::optional<std::string> GAD_GTMStringEncoding::stringByDecoding(std::string_view text) const {
    auto data = decode(text);
    if (!data) return std::nullopt;
    std::string s(data->begin(), data->end());
    if (!isValidUTF8(s)) return std::nullopt;
    return s;
}

void GAD_GTMStringEncoding::addDecodeSynonyms(std::string_view synonyms) {
    std::int32_t current = kUnknown;
    for (unsigned char c : synonyms) {
        if (c >= 128) continue;
        std::int32_t& entry = reverseCharMap_[c];
        // Characters before the first one with a value stay unknown. Entries marked as padding or
        // ignored are neither changed nor taken as the current value.
        if (entry == kUnknown) entry = current;
        else if (entry >= 0) current = entry;
    }
}

void GAD_GTMStringEncoding::ignoreCharacters(std::string_view characters) {
    for (unsigned char c : characters) {
        // Replaces any earlier meaning: a character of the alphabet would be skipped by decode
        // while encode still writes it.
        if (c < 128) reverseCharMap_[c] = kIgnore;
    }
}

void GAD_GTMStringEncoding::setPaddingChar(char c) {
    auto code = static_cast<unsigned char>(c);
    if (code >= 128) return;
    paddingChar_ = c;
    reverseCharMap_[code] = kPadding;
}
