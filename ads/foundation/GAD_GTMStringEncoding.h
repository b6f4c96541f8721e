#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// One encoder and decoder for any alphabet whose size is a power of two
// (2 to 128 ASCII characters): character i stands for the value i. Decoding
// takes untrusted text: anything outside the alphabet fails it. Configure
// first; a configured encoder may then be shared.
class GAD_GTMStringEncoding : public NSObject {
public:
    static std::shared_ptr<GAD_GTMStringEncoding> binaryStringEncoding();
    static std::shared_ptr<GAD_GTMStringEncoding> hexStringEncoding();
    static std::shared_ptr<GAD_GTMStringEncoding> rfc4648Base32StringEncoding();
    static std::shared_ptr<GAD_GTMStringEncoding> rfc4648Base32HexStringEncoding();
    static std::shared_ptr<GAD_GTMStringEncoding> crockfordBase32StringEncoding();
    static std::shared_ptr<GAD_GTMStringEncoding> rfc4648Base64StringEncoding();
    static std::shared_ptr<GAD_GTMStringEncoding> rfc4648Base64WebsafeStringEncoding();
    // initWithString:; nullptr for an alphabet that is not ASCII, not a power
    // of two long, or repeats a character.
    static std::shared_ptr<GAD_GTMStringEncoding> stringEncodingWithString(std::string_view alphabet);

    std::string className() const override { return "GAD_GTMStringEncoding"; }
    // "<Base<size> StringEncoder: <alphabet bytes>>".
    std::string description() const override;

    std::string encode(const Data& data) const;
    std::string encodeString(std::string_view text) const;
    // Nothing for non-ASCII text, a character outside the encoding, an
    // alphabet character after padding, or leftover bits that are not zero.
    std::optional<Data> decode(std::string_view text) const;
    // The decoded bytes as UTF-8 text; nothing when they are not.
    std::optional<std::string> stringByDecoding(std::string_view text) const;

    // Each character that decodes to nothing decodes like the last one
    // before it that decodes to a value. Non-ASCII characters are ignored
    // here and below: they have no place in the 128-entry map.
    void addDecodeSynonyms(std::string_view synonyms);
    void ignoreCharacters(std::string_view characters);
    void setPaddingChar(char c);
    bool doPad() const { return doPad_; }
    void setDoPad(bool doPad) { doPad_ = doPad; }

    struct PrivateTag {};
    GAD_GTMStringEncoding(PrivateTag, std::string_view alphabet);

private:
    static constexpr int kUnknown = -1;
    static constexpr int kPadding = -2;
    static constexpr int kIgnore = -3;

    static std::shared_ptr<GAD_GTMStringEncoding> padded(std::string_view alphabet);

    Data charMapData_;
    std::array<std::int32_t, 128> reverseCharMap_;
    int shift_ = 0;
    int mask_ = 0;
    bool doPad_ = false;
    std::optional<char> paddingChar_;
    int padLen_ = 0;
};
