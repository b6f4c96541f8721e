/*
 * Pins the exact results of the string encoders, the MD5 and MurmurHash3 digests, and the text
 * made from flags and floats. The encoders are checked in both directions against fixed vectors,
 * then with input they must refuse and with custom alphabets. Float text is compared with a table
 * of edge cases and then with `snprintf` over a repeatable run of bit patterns.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ads/foundation/GADMurmurHash3.h"
#include "ads/foundation/GADStringFromValue.h"
#include "ads/foundation/GAD_GTMStringEncoding.h"
#include "ads/foundation/NSString+GADAdditions.h"

namespace {

using Encoding = std::shared_ptr<GAD_GTMStringEncoding>;

TEST(StringEncoding, RFC4648VectorsRoundTrip) {
    struct Case {
        Encoding encoding;
        std::vector<std::string> encoded;  // of "", "f", "fo", ..., "foobar"
    };
    const std::vector<Case> cases{
        {GAD_GTMStringEncoding::rfc4648Base64StringEncoding(),
         {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"}},
        {GAD_GTMStringEncoding::rfc4648Base32StringEncoding(),
         {"", "MY======", "MZXQ====", "MZXW6===", "MZXW6YQ=", "MZXW6YTB", "MZXW6YTBOI======"}},
        {GAD_GTMStringEncoding::rfc4648Base32HexStringEncoding(),
         {"", "CO======", "CPNG====", "CPNMU===", "CPNMUOG=", "CPNMUOJ1", "CPNMUOJ1E8======"}},
        {GAD_GTMStringEncoding::hexStringEncoding(), {"", "66", "666F", "666F6F", "666F6F62", "666F6F6261", "666F6F626172"}},
        {GAD_GTMStringEncoding::binaryStringEncoding(),
         {"", "01100110", "0110011001101111", "011001100110111101101111", "01100110011011110110111101100010",
          "0110011001101111011011110110001001100001", "011001100110111101101111011000100110000101110010"}},
    };
    const std::string plain = "foobar";
    for (const auto& c : cases) {
        // `n` is both the length of the prefix and the index of its encoded form, so every list
        // needs seven entries, from the empty text to "foobar".
        for (std::size_t n = 0; n <= plain.size(); ++n) {
            std::string text = plain.substr(0, n);
            EXPECT_EQ(c.encoding->encodeString(text), c.encoded[n]) << c.encoding->description();
            EXPECT_EQ(c.encoding->stringByDecoding(c.encoded[n]), text) << c.encoded[n];
        }
    }
    // The bits of 0xfb 0xff split into 62, 63 and 60. The first two are the digits where the
    // web-safe alphabet differs, "-" and "_" in place of "+" and "/".
    EXPECT_EQ(GAD_GTMStringEncoding::rfc4648Base64WebsafeStringEncoding()->encode(Data{0xfb, 0xff}), "-_8=");
    // The description shows the alphabet as hex bytes: 30 and 31 are the characters "0" and "1".
    EXPECT_EQ(GAD_GTMStringEncoding::binaryStringEncoding()->description(), "<Base2 StringEncoder: <3031>>");
}

TEST(StringEncoding, PaddingSynonymsAndFailures) {
    auto base64 = GAD_GTMStringEncoding::rfc4648Base64StringEncoding();
    // 0x41 is 01000001, which splits into 010000 and 01 filled up with four zero bits. Both are
    // 16, the digit "Q", and two padding characters complete the group of four.
    EXPECT_EQ(base64->encode(Data{0x41}), "QQ==");
    EXPECT_EQ(base64->decode("QQ=="), Data{0x41});
    EXPECT_EQ(base64->decode("QQ"), Data{0x41});  // padding is never required
    base64->setDoPad(false);
    EXPECT_EQ(base64->encode(Data{0x41}), "QQ");
    // In "QR" the second digit is 17, or 010001, so the four bits beyond the first byte are 0001.
    // Accepting it would let two texts stand for the same byte.
    const std::vector<std::string> refused{
        "QR",        // leftover bits that are not zero
        "QQ==QQ==",  // data after padding
        "Q!==",      // outside the alphabet
        "Zm9v\xc3\xa9",  // not ASCII
    };
    for (const auto& text : refused) EXPECT_EQ(base64->decode(text), std::nullopt) << text;
    // Empty text decodes to empty data, which callers can tell apart from the `nullopt` of a
    // failure.
    EXPECT_EQ(base64->decode(""), Data{});
    EXPECT_EQ(base64->stringByDecoding("/w=="), std::nullopt);  // 0xff is no UTF-8

    auto hex = GAD_GTMStringEncoding::hexStringEncoding();
    // Decoding takes either case, but encoding writes capitals.
    EXPECT_EQ(hex->decode("ff"), Data{0xff});
    EXPECT_EQ(hex->decode("FF"), Data{0xff});
    EXPECT_EQ(hex->encode(Data{0xab}), "AB");

    auto crockford = GAD_GTMStringEncoding::crockfordBase32StringEncoding();
    for (const char* zero : {"00", "0O", "oo"}) EXPECT_EQ(crockford->decode(zero), Data{0x00}) << zero;
    for (const char* one : {"14", "I4", "i4", "L4", "l4"}) EXPECT_EQ(crockford->decode(one), Data{0x09}) << one;

    auto custom = GAD_GTMStringEncoding::stringEncodingWithString("0123456789ABCDEF");
    custom->ignoreCharacters(" -");
    // Spaces and hyphens are skipped wherever they stand, so the eight remaining digits make four
    // bytes.
    EXPECT_EQ(custom->decode("DE AD-BE EF"), (Data{0xde, 0xad, 0xbe, 0xef}));
    // Non-ASCII characters have no place in the map and change nothing.
    custom->ignoreCharacters("\xc3\xa9");
    // The first character is the digit and those after it are read as that digit, so "a" still
    // becomes a synonym of "A" past the ignored character. The literal is split because "a" would
    // otherwise be taken as part of the hex escape.
    custom->addDecodeSynonyms("A\xc3\xa9" "a");
    custom->setPaddingChar(static_cast<char>(0xe9));
    EXPECT_EQ(custom->decode("aa"), Data{0xaa});
}

TEST(StringEncoding, AlphabetsMustBeAPowerOfTwoOfDistinctASCIICharacters) {
    // A single character carries no bits, so "0" is refused as well. "0120" has four characters
    // but repeats one, and the last entry also has four characters, of which one is not ASCII.
    for (const char* alphabet : {"", "0", "012", "0123456789ABCDEFG", "0120", "01\xc3\xa9\x01"}) {
        EXPECT_EQ(GAD_GTMStringEncoding::stringEncodingWithString(alphabet), nullptr) << alphabet;
    }
    EXPECT_NE(GAD_GTMStringEncoding::stringEncodingWithString("ab"), nullptr);
    std::string ascii;
    for (int c = 0; c < 128; ++c) ascii += static_cast<char>(c);
    // With 128 characters each digit holds seven bits, so digits straddle byte boundaries. The
    // first digit of this data is the zero character, so the round trip also needs text that is
    // not cut off at a zero byte.
    auto widest = GAD_GTMStringEncoding::stringEncodingWithString(ascii);
    ASSERT_NE(widest, nullptr);
    Data bytes{0x00, 0x7f, 0x80, 0xff, 0x12};
    EXPECT_EQ(widest->decode(widest->encode(bytes)), bytes);
}

TEST(Digests, MD5AndMurmurHash3MatchTheirReferences) {
    EXPECT_EQ(gad_MD5String(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(gad_MD5String("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    // The data form returns the 16 raw bytes, the string form their 32 hex digits. Input that is
    // not valid UTF-8 has no digest.
    EXPECT_EQ(gad_MD5Data("abc")->size(), 16u);
    EXPECT_EQ(gad_MD5Data("\xff"), std::nullopt);

    struct Case {
        std::string input;
        std::uint32_t seed;
        std::uint32_t hash;
    };
    const std::vector<Case> cases{
        {"", 0, 0},
        {"", 1, 0x514E28B7},
        {"", 0xffffffff, 0x81F16F39},
        {std::string(4, '\0'), 0, 0x2362F9DE},
        {"a", 0x9747b28c, 0x7FA09EA6},
        {"ab", 0x9747b28c, 0x74875592},
        {"abc", 0x9747b28c, 0xC84A62DD},
        {"abcd", 0x9747b28c, 0xF0478627},
        {"aaaa", 0x9747b28c, 0x5A97808A},
        {"Hello, world!", 0x9747b28c, 0x24884CBA},
        {"The quick brown fox jumps over the lazy dog", 0x9747b28c, 0x2FA826CD},
    };
    // The length is passed explicitly, which the input of four zero bytes needs: read as a C
    // string it would be empty and hash to 0 with this seed.
    for (const auto& c : cases) EXPECT_EQ(GADMurmurHash3(c.input.data(), c.input.size(), c.seed), c.hash) << c.input;
}

TEST(ParameterText, FlagsAndFloats) {
    EXPECT_EQ(GADStringFromBOOL(true), "1");
    EXPECT_EQ(GADStringFromBOOL(false), "0");
    // Six decimals are the limit, so 1e-7 prints as "0.000000" and shrinks to "0". 16777217 has no
    // exact float and is already 16777216 before it is formatted.
    const std::vector<std::pair<float, std::string>> cases{
        {320.0f, "320"}, {0.5f, "0.5"}, {0.0f, "0"},   {2.0000001f, "2"},      {100.0f, "100"},
        {-1.25f, "-1.25"}, {0.1f, "0.1"}, {1e-7f, "0"}, {1.0f / 0.0f, "inf"},
        // Halfway at the sixth decimal rounds to even, as printf does.
        {0.0078125f, "0.007812"}, {0.0234375f, "0.023438"}, {-0.0f, "-0"}, {-1.0f / 0.0f, "-inf"},
        {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"}, {16777217.0f, "16777216"}, {0.3333333f, "0.333333"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(GADStringFromFloat(value), text) << value;

    // The text is "%f"'s without its trailing zeros, over floats of every magnitude.
    std::uint32_t bits = 12345;
    for (int i = 0; i < 20000; ++i) {
        // The fixed start value and unsigned wraparound give the same 20000 bit patterns on every
        // run.
        bits = bits * 1664525u + 1013904223u;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // The longest text needs 48 bytes: a sign, 39 digits, the point, six decimals and the
        // terminator.
        char printed[80];
        std::snprintf(printed, sizeof printed, "%f", static_cast<double>(value));
        std::string expected = printed;
        // Infinities and NaNs print without a point and are compared as they are.
        if (expected.find('.') != std::string::npos) {
            while (expected.back() == '0') expected.pop_back();
            // "2.000000" has become "2." by now and must lose its point as well.
            if (expected.back() == '.') expected.pop_back();
        }
        // Stops at the first mismatch and prints the bit pattern, which is enough to rebuild the
        // failing float.
        ASSERT_EQ(GADStringFromFloat(value), expected) << bits;
    }
}

}  // namespace
