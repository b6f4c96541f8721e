#include "util/base64/Base64.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 48 input bytes make one 64-character line.
constexpr std::size_t kLineBytes = 48;
constexpr std::size_t kLineChars = 64;

// Two characters for every 12 bits, so a 3-byte group costs two lookups.
struct CharPair {
    char c[2];
};
struct PairTable {
    CharPair pair[4096];
};
constexpr PairTable makePairTable() {
    PairTable t{};
    for (int i = 0; i < 4096; ++i) t.pair[i] = {{kAlphabet[i >> 6], kAlphabet[i & 63]}};
    return t;
}
constexpr PairTable kPairs = makePairTable();

// Each character's 6 bits already shifted into place for its position in a
// group of four; bytes outside the alphabet carry kInvalid, which no OR of
// valid values can produce, so one test vets a whole group.
constexpr std::uint32_t kInvalid = 0x80000000u;
struct DecodeTables {
    std::uint32_t at[4][256];
};
constexpr DecodeTables makeDecodeTables() {
    DecodeTables t{};
    for (int pos = 0; pos < 4; ++pos) {
        for (int c = 0; c < 256; ++c) t.at[pos][c] = kInvalid;
        for (std::uint32_t v = 0; v < 64; ++v) {
            t.at[pos][static_cast<unsigned char>(kAlphabet[v])] = v << (6 * (3 - pos));
        }
    }
    return t;
}
constexpr DecodeTables kDecode = makeDecodeTables();

inline char* encodeGroups(const std::uint8_t* in, std::size_t groups, char* out) {
    for (std::size_t g = 0; g < groups; ++g, in += 3, out += 4) {
        const std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
        std::memcpy(out, kPairs.pair[v >> 12].c, 2);
        std::memcpy(out + 2, kPairs.pair[v & 0xFFF].c, 2);
    }
    return out;
}

inline void put3(std::uint8_t* out, std::uint32_t v) {
    out[0] = static_cast<std::uint8_t>(v >> 16);
    out[1] = static_cast<std::uint8_t>(v >> 8);
    out[2] = static_cast<std::uint8_t>(v);
}

}  // namespace

char* base64EncodeBytes(const void* bytes, std::size_t length, bool separateLines, std::size_t* outputLength) {
    if (outputLength) *outputLength = 0;
    // No buffer could hold the text of more than half the address space, and
    // refusing it here keeps the size arithmetic below from wrapping.
    if ((!bytes && length) || length > SIZE_MAX / 2) return nullptr;
    const std::size_t chars = (length / 3 + (length % 3 != 0)) * 4;
    const std::size_t capacity = chars + (separateLines ? chars / kLineChars * 2 : 0) + 1;
    char* text = static_cast<char*>(std::malloc(capacity));
    if (!text) return nullptr;

    const auto* in = static_cast<const std::uint8_t*>(bytes);
    const std::uint8_t* const end = in + length;
    char* out = text;
    if (separateLines) {
        while (static_cast<std::size_t>(end - in) >= kLineBytes) {
            out = encodeGroups(in, kLineBytes / 3, out);
            in += kLineBytes;
            if (in != end) {
                *out++ = '\r';
                *out++ = '\n';
            }
        }
    }
    const std::size_t groups = static_cast<std::size_t>(end - in) / 3;
    out = encodeGroups(in, groups, out);
    in += groups * 3;
    if (end - in == 2) {
        const std::uint32_t v = std::uint32_t{in[0]} << 8 | in[1];
        *out++ = kAlphabet[v >> 10];
        *out++ = kAlphabet[(v >> 4) & 63];
        *out++ = kAlphabet[(v << 2) & 63];
        *out++ = '=';
    } else if (end - in == 1) {
        *out++ = kAlphabet[in[0] >> 2];
        *out++ = kAlphabet[(in[0] << 4) & 63];
        *out++ = '=';
        *out++ = '=';
    }
    *out = '\0';
    if (outputLength) *outputLength = static_cast<std::size_t>(out - text);
    return text;
}

void* base64DecodeBytes(const char* text, std::size_t length, std::size_t* outputLength) {
    if (outputLength) *outputLength = 0;
    if (!text) length = 0;
    else if (length == kBase64NulTerminated) length = std::strlen(text);
    // Four characters give at most three bytes; written so that no length
    // can wrap the sum. One byte at least, so that null means failure only.
    const std::size_t capacity = length / 4 * 3 + (length % 4 ? 3 : 0);
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(capacity ? capacity : 1));
    if (!bytes) return nullptr;

    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = in + length;
    std::uint8_t* out = bytes;
    std::uint32_t group = 0;
    int have = 0;
    while (in != end) {
        if (have == 0) {
            // Whole groups of alphabet characters, the common case, four at a
            // time; the first group holding anything else goes the slow way.
            while (end - in >= 4) {
                const std::uint32_t v =
                    kDecode.at[0][in[0]] | kDecode.at[1][in[1]] | kDecode.at[2][in[2]] | kDecode.at[3][in[3]];
                if (v & kInvalid) break;
                put3(out, v);
                out += 3;
                in += 4;
            }
            if (in == end) break;
        }
        const std::uint32_t v = kDecode.at[3][*in++];
        if (v & kInvalid) continue;
        group = group << 6 | v;
        if (++have == 4) {
            put3(out, group);
            out += 3;
            group = 0;
            have = 0;
        }
    }
    if (have == 3) {
        *out++ = static_cast<std::uint8_t>(group >> 10);
        *out++ = static_cast<std::uint8_t>(group >> 2);
    } else if (have == 2) {
        *out++ = static_cast<std::uint8_t>(group >> 4);
    }
    if (outputLength) *outputLength = static_cast<std::size_t>(out - bytes);
    return bytes;
}
