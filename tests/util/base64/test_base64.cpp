/*
 * Checks the base64 encoder and decoder against fixed vectors, against OpenSSL's encoder and by
 * round trips over random bytes. The local encode and decode wrap the raw buffer calls: they take
 * ownership of the returned memory, check it and copy it into a string or Data, so the tests can
 * compare plain values. Tests of null or impossible input call the raw functions directly, because
 * there the returned pointer is itself the result. The random generators have fixed seeds, so a
 * failure repeats on the next run.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "util/base64/Base64.h"
#include "util/base64/NSData+Base64.h"
#include "tests/support/DataText.h"

namespace {

// The raw calls hand over buffers that the caller must release with free, so the default delete of
// unique_ptr would not match.
struct FreeBuffer {
    void operator()(void* p) const { std::free(p); }
};

// The text and its reported length; the text must end in a NUL just past it.
std::string encode(const Data& bytes, bool separateLines) {
    // Starts at a length no case here produces, so an encoder that never writes it cannot pass
    // unnoticed.
    std::size_t length = 12345;
    std::unique_ptr<char, FreeBuffer> text(base64EncodeBytes(bytes.data(), bytes.size(), separateLines, &length));
    EXPECT_NE(text, nullptr);
    // EXPECT_NE records a failure but carries on, so a null buffer has to be turned away before it
    // is read.
    if (!text) return {};
    EXPECT_EQ(text.get()[length], '\0');
    return std::string(text.get(), length);
}

// The length is separate from the view's own size so that a test can pass kBase64NulTerminated;
// only the view's pointer is used.
Data decode(std::string_view text, std::size_t length) {
    std::size_t count = 12345;
    std::unique_ptr<void, FreeBuffer> bytes(base64DecodeBytes(text.data(), length, &count));
    EXPECT_NE(bytes, nullptr);
    if (!bytes) return {};
    const auto* first = static_cast<const std::uint8_t*>(bytes.get());
    return Data(first, first + count);
}
Data decode(std::string_view text) { return decode(text, text.size()); }

using testsupport::bytes;

Data randomBytes(std::size_t n, std::mt19937& rng) {
    Data d(n);
    // The generator yields 32 bits a call; the cast keeps the low eight.
    for (auto& b : d) b = static_cast<std::uint8_t>(rng());
    return d;
}

// An encoder that is not ours: one line, the standard alphabet and padding.
std::string referenceEncode(const Data& bytes) {
    // Four characters for each started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. For 49 bytes that is 4 * 17 + 1 = 69; the returned count leaves out
    // the NUL, so the resize below cuts it to 68.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

TEST(Base64, TextbookVectorsBothWays) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
        {"ab", "YWI="},   {"a", "YQ=="},
    };
    for (const auto& [plain, text] : cases) {
        // These inputs are far shorter than one line, so asking for separate lines must not change
        // the text.
        for (bool lines : {false, true}) {
            EXPECT_EQ(encode(bytes(plain), lines), text) << plain << " lines " << lines;
        }
        EXPECT_EQ(decode(text), bytes(plain)) << text;
    }
}

// A line is 48 bytes; a CR LF follows every line but the last, and the final
// group stays on the last line.
TEST(Base64, LinesOf64CharactersBreakOnlyBetweenLines) {
    struct Case {
        std::size_t bytes;
        std::vector<std::size_t> lineLengths;
    };
    // 47 bytes already fill a line, since their 16 groups with padding make 64 characters. 97
    // bytes are 48 + 48 + 1, giving 64, 64 and 4. Empty input counts as one line of length 0.
    const Case cases[] = {
        {0, {0}},       {47, {64}},         {48, {64}},         {49, {64, 4}},
        {50, {64, 4}},  {95, {64, 64}},     {96, {64, 64}},     {97, {64, 64, 4}},
        {144, {64, 64, 64}},
    };
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        const Data bytes = randomBytes(c.bytes, rng);
        const std::string text = encode(bytes, true);
        std::vector<std::size_t> lines;
        std::string joined;
        for (std::size_t start = 0;;) {
            const std::size_t br = text.find("\r\n", start);
            const std::string line = text.substr(start, br == std::string::npos ? std::string::npos : br - start);
            lines.push_back(line.size());
            joined += line;
            if (br == std::string::npos) break;
            start = br + 2;
        }
        EXPECT_EQ(lines, c.lineLengths) << c.bytes << " bytes";
        // The split above removes CR LF pairs, so a lone CR or LF would still be in the joined
        // text and is caught here.
        EXPECT_EQ(joined.find_first_of("\r\n"), std::string::npos) << c.bytes << " bytes";
        EXPECT_EQ(joined, referenceEncode(bytes)) << c.bytes << " bytes";
        EXPECT_EQ(encode(bytes, false), joined) << c.bytes << " bytes";
        EXPECT_EQ(decode(text), bytes) << c.bytes << " bytes";
    }
    const std::string fortyNine = encode(Data(49, 'a'), true);
    // The first 48 bytes fill 64 characters, the last four being YWFh; the 49th byte starts the
    // next line as YQ==.
    EXPECT_EQ(fortyNine.substr(60), "YWFh\r\nYQ==");
}

TEST(Base64, EveryLengthMatchesAnotherEncoderAndRoundTrips) {
    std::mt19937 rng(11);
    for (std::size_t n = 0; n <= 300; ++n) {
        const Data bytes = randomBytes(n, rng);
        const std::string text = encode(bytes, false);
        ASSERT_EQ(text, referenceEncode(bytes)) << n << " bytes";
        ASSERT_EQ(decode(text), bytes) << n << " bytes";
        ASSERT_EQ(decode(encode(bytes, true)), bytes) << n << " bytes";
    }
}

TEST(Base64, DecoderSkipsEveryByteOutsideTheAlphabet) {
    using namespace std::string_literals;
    // A lone Q holds six bits, too few for a byte, so it decodes to nothing, while YQ holds twelve
    // and gives one byte. The s suffix keeps the text after an embedded NUL.
    const std::pair<std::string, Data> cases[] = {
        {"YWJj", bytes("abc")},
        {"YWJj\n", bytes("abc")},
        {"YW Jj", bytes("abc")},
        {"\r\n\tY-W.J*j\xff\x80", bytes("abc")},
        {"YW\0Jj"s, bytes("abc")},
        {"YWI=", bytes("ab")},
        {"YQ", bytes("a")},
        {"Q", {}},
        {"Q===", {}},
        {"", {}},
        {" !=\r\n\x80", {}},
        // Padding mid-text is skipped too: the four characters YQYQ.
        {"YQ==YQ==", {0x61, 0x06, 0x10}},
        {"=Y=Q=Y=Q=", {0x61, 0x06, 0x10}},
        {"//+/", {0xFF, 0xFF, 0xBF}},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(decode(text), bytes) << text;
}

// Junk scattered through the text at every offset makes the decoder leave and
// rejoin its run of whole groups anywhere in a group.
TEST(Base64, ScatteredJunkDecodesToTheSameBytes) {
    std::mt19937 rng(3);
    const char junk[] = " \r\n\t=.\x80\xff";
    for (int round = 0; round < 200; ++round) {
        const Data bytes = randomBytes(rng() % 120, rng);
        // Odd rounds start from text with line breaks, even rounds from a single line.
        const std::string clean = encode(bytes, round % 2);
        std::string noisy;
        for (char c : clean) {
            while (rng() % 5 == 0) noisy += junk[rng() % (sizeof junk - 1)];
            noisy += c;
        }
        ASSERT_EQ(decode(noisy), bytes) << noisy;
    }
}

TEST(Base64, TextLengthAllBitsSetMeansUpToTheNul) {
    const char text[] = "YWJj\0YWJj";
    EXPECT_EQ(decode(text, kBase64NulTerminated), bytes("abc"));
    // With an explicit length the inner NUL is just another skipped byte, so both halves decode.
    EXPECT_EQ(decode(std::string_view(text, sizeof text - 1)), bytes("abcabc"));
    EXPECT_EQ(decode("", kBase64NulTerminated), Data{});
}

TEST(Base64, NoInputGivesEmptyBuffersAndImpossibleInputNone) {
    std::size_t length = 99;
    // Null text counts as no input even with a length of 10: the result is an allocated empty
    // buffer, not null.
    std::unique_ptr<void, FreeBuffer> none(base64DecodeBytes(nullptr, 10, &length));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(length, 0u);
    std::unique_ptr<char, FreeBuffer> empty(base64EncodeBytes(nullptr, 0, true, &length));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(empty.get()[0], '\0');

    // No buffer can hold these texts: a null result, never a short buffer.
    const std::uint8_t byte = 0;
    length = 99;
    // Only one byte exists behind the pointer, so the size must be refused before any input is
    // read.
    EXPECT_EQ(base64EncodeBytes(&byte, SIZE_MAX - 1, false, &length), nullptr);
    EXPECT_EQ(length, 0u);
    // Here the characters and NUL alone would still fit in size_t; the line breaks push the total
    // past it. A null length pointer is accepted too.
    EXPECT_EQ(base64EncodeBytes(&byte, SIZE_MAX / 4 * 3, true, nullptr), nullptr);
    EXPECT_EQ(base64EncodeBytes(nullptr, 3, false, nullptr), nullptr);
}

TEST(Base64Data, StringFormsUseLinesAndAsciiOnly) {
    EXPECT_EQ(dataFromBase64String("YWJj"), bytes("abc"));
    EXPECT_EQ(dataFromBase64String("YW Jj\r\n"), bytes("abc"));
    EXPECT_EQ(dataFromBase64String(""), Data{});
    // A character outside ASCII leaves the string without an ASCII form.
    EXPECT_EQ(dataFromBase64String("YW\u00e9Jj"), Data{});
    // The text before the separator is complete, yet the whole string gives nothing, whereas the
    // byte decoder would skip those bytes.
    EXPECT_EQ(dataFromBase64String("YWJj\u2028"), Data{});

    EXPECT_EQ(base64EncodedString({}), "");
    EXPECT_EQ(base64EncodedString(bytes("abc")), "YWJj");
    const Data fortyNine(49, 0);
    EXPECT_EQ(base64EncodedString(fortyNine), std::string(64, 'A') + "\r\nAA==");
    EXPECT_EQ(dataFromBase64String(*base64EncodedString(fortyNine)), fortyNine);
}

}  // namespace
