/*
 * Reads JSON text into arrays, dictionaries and scalar objects by recursive descent. json_parse_it
 * takes the first token, and parseValueOfToken then either asks the cache for an object or opens a
 * container, whose loop pulls further tokens and calls back for nested values. They share one
 * JKParseState: the scanners advance atIndex and overwrite the single current token, so what a
 * token holds must be used before the next is read. Finished elements wait on a common object
 * stack, which a container hands back at the height it found. Failure travels up as a null object
 * or a non-zero result.
 */
#include "util/json/JKParser.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "util/json/JKCollections.h"

namespace {

constexpr const char* kTokenMessage =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";

// Adds the source position that the two trailing conversions expect; text must be a string
// literal, since it is joined to its neighbours at compile time.
#define JK_INTERNAL(state, text) \
    jk_error(state, "Internal error: " text " %s line #%ld", jk_fileName(__FILE__), static_cast<long>(__LINE__))

const unsigned char* inputEnd(const JKParseState* s) { return s->stringBuffer.ptr + s->stringBuffer.length; }
const unsigned char* atPtr(const JKParseState* s) { return s->stringBuffer.ptr + s->atIndex; }
bool atEnd(const JKParseState* s) { return s->atIndex >= s->stringBuffer.length; }

// The last two code points of a plane match the mask: 0x1FFFF & 0xFFFE is 0xFFFE. The block from
// 0xFDD0 to 0xFDEF has to be tested by range.
bool isNoncharacter(std::uint32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }
bool isIllegalCodePoint(std::uint32_t c) {
    return c == 0 || (c >= 0xD800 && c <= 0xDFFF) || isNoncharacter(c) || c > 0x10FFFF;
}

// ---- strings ----

enum StringState {
    // The order matters: hex digits advance with st + 1, and the four surrogate digit states are
    // told from the first four by a >= comparison.
    JSONStringStateParsing,
    JSONStringStateEscape,
    JSONStringStateEscapedUnicode1,
    JSONStringStateEscapedUnicode2,
    JSONStringStateEscapedUnicode3,
    JSONStringStateEscapedUnicode4,
    JSONStringStateEscapedUnicodeSurrogate1,
    JSONStringStateEscapedUnicodeSurrogate2,
    JSONStringStateEscapedUnicodeSurrogate3,
    JSONStringStateEscapedUnicodeSurrogate4,
    JSONStringStateEscapedNeedEscapeForSurrogate,
    JSONStringStateEscapedNeedEscapedUForSurrogate,
    JSONStringStateFinished,
    JSONStringStateError,
};

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends bytes to the token buffer, which the caller has grown to hold them.
struct TokenSink {
    JKParseState* state;
    std::uint32_t used = 0;
    std::uint32_t hash = JKHashInitial;
    NSStringFacts facts;

    // Room for the next n bytes, and no more, so that a string that fits the
    // inline storage exactly stays there.
    bool room(std::uint32_t n) {
        JKManagedBuffer& b = state->token.tokenBuffer;
        // used doesn't pass length, so the unsigned difference can't wrap. Growing to used + 1024
        // covers the requests made here, which are four bytes at most.
        if (b.length - used >= n) return true;
        if (!jk_managedBuffer_resize(&b, static_cast<std::uint64_t>(used) + 1024)) {
            JK_INTERNAL(state, "Unable to resize temporary buffer.");
            return false;
        }
        return true;
    }
    void put(unsigned char c) {
        // No check here: room() must have succeeded for this byte. The hashes and facts move on
        // byte by byte with the same folds as the fast scan, so equal text gets equal hashes
        // whichever path read it.
        state->token.tokenBuffer.ptr[used++] = c;
        hash = jk_hash_fold(hash, c);
        facts.hash = NSStringHashFold(facts.hash, c);
        // Continuation bytes add nothing, a lead byte adds one unit, and a four-byte lead adds two
        // for its surrogate pair: E2 82 AC counts 1, F0 9F 98 80 counts 2.
        facts.utf16Length += ((c & 0xC0) != 0x80) + (c >= 0xF0);
        facts.cString = facts.cString && c != 0 && c < 0x80;
    }
    bool putCodePoint(std::uint32_t c) {
        // Example: 0x20AC takes three bytes, 0xE0 | 0x02, 0x80 | 0x02 and 0x80 | 0x2C, that is E2
        // 82 AC. Surrogates aren't tested here; callers pass checked code points or 0xFFFD.
        const std::uint32_t n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (state->token.tokenBuffer.length - used < n && !room(n)) {
            JK_INTERNAL(state, "Unable to add UTF8 sequence to internal string buffer.");
            return false;
        }
        if (c < 0x80) {
            put(static_cast<unsigned char>(c));
        } else if (c < 0x800) {
            put(static_cast<unsigned char>(0xC0 | (c >> 6)));
            put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            put(static_cast<unsigned char>(0xE0 | (c >> 12)));
            put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
            put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        } else {
            put(static_cast<unsigned char>(0xF0 | (c >> 18)));
            put(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
            put(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
            put(static_cast<unsigned char>(0x80 | (c & 0x3F)));
        }
        return true;
    }
};

// Goes on from `from` with what the fast scan found for the bytes before it,
// so those are copied but not hashed again.
int stringSlowPath(JKParseState* state, const unsigned char* contentStart, const unsigned char* from,
                   std::uint32_t hashSoFar, const NSStringFacts& factsSoFar, const unsigned char** closing) {
    const bool replace = state->parseOptionFlags & JKParseOptionReplaceBadUnicode;
    const unsigned char* end = inputEnd(state);
    TokenSink sink{state, 0, JKHashInitial, NSStringFacts{}};
    auto scanned = static_cast<std::uint64_t>(from - contentStart);
    JKManagedBuffer& b = state->token.tokenBuffer;
    // The token buffer is reused from string to string, so it may already be large enough. The
    // prefix is copied because the finished string must lie in one piece, and from here on it can
    // differ from the input.
    if (b.length < scanned && !jk_managedBuffer_resize(&b, scanned + 1024)) {
        JK_INTERNAL(state, "Unable to resize temporary buffer.");
        return 1;
    }
    if (scanned) std::memcpy(b.ptr, contentStart, scanned);
    sink.used = static_cast<std::uint32_t>(scanned);
    sink.hash = hashSoFar;
    sink.facts = factsSoFar;

    StringState st = JSONStringStateParsing;
    std::uint32_t escaped = 0, low = 0;
    const unsigned char* p = from;
    while (p < end) {
        const unsigned char c = *p;
        std::uint32_t codePoint = 0;
        bool haveCodePoint = false;
        switch (st) {
        case JSONStringStateParsing:
            if (c < 0x20) {
                jk_error(state, "Invalid character < 0x20 found in string: 0x%2.2x.", c);
                return 1;
            }
            if (c == '"') {
                *closing = p;
                // The range points into the token buffer, which the next string to take this path
                // overwrites, so the object must be made before then.
                state->token.value.ptrRange = {b.ptr, sink.used};
                state->token.value.hash = sink.hash;
                state->token.value.stringFacts = sink.facts;
                return 0;
            }
            if (c == '\\') {
                st = JSONStringStateEscape;
                ++p;
                continue;
            }
            if (c < 0x80) {
                if (!sink.room(1)) return 1;
                sink.put(c);
                ++p;
                continue;
            }
            {
                const unsigned char* next = nullptr;
                std::uint32_t cp = 0;
                ConversionResult r = ConvertSingleCodePointInUTF8(p, end, &next, &cp);
                if (r == conversionOK) {
                    if (!sink.room(static_cast<std::uint32_t>(next - p))) return 1;
                    for (; p < next; ++p) sink.put(*p);
                    continue;
                }
                // A sequence cut off by the end of input is an error even with replacement on, as
                // no closing quotation mark can follow it.
                if (r == sourceExhausted) {
                    jk_error(state, "End of buffer reached while parsing UTF8 in \"\" string.");
                    return 1;
                }
                if (!replace) {
                    jk_error(state, "Illegal UTF8 sequence found in \"\" string.");
                    return 1;
                }
                // One U+FFFD stands for the whole bad sequence, and next lies at least one byte
                // on, so the loop makes progress.
                if (!sink.putCodePoint(0xFFFD)) return 1;
                p = next;
                continue;
            }
        case JSONStringStateEscape:
            if (c != 'u' && !sink.room(1)) return 1;
            switch (c) {
            case 'b': sink.put(0x08); break;
            case 'f': sink.put(0x0C); break;
            case 'n': sink.put(0x0A); break;
            case 'r': sink.put(0x0D); break;
            case 't': sink.put(0x09); break;
            case '\\':
            case '/':
            case '"': sink.put(c); break;
            case 'u':
                escaped = 0;
                st = JSONStringStateEscapedUnicode1;
                ++p;
                continue;
            default:
                jk_error(state, "Invalid escape sequence found in \"\" string.");
                return 1;
            }
            st = JSONStringStateParsing;
            ++p;
            continue;
        case JSONStringStateEscapedUnicode1:
        case JSONStringStateEscapedUnicode2:
        case JSONStringStateEscapedUnicode3:
        case JSONStringStateEscapedUnicode4:
        case JSONStringStateEscapedUnicodeSurrogate1:
        case JSONStringStateEscapedUnicodeSurrogate2:
        case JSONStringStateEscapedUnicodeSurrogate3:
        case JSONStringStateEscapedUnicodeSurrogate4: {
            int h = hexValue(c);
            // A bad hex digit is refused even when bad Unicode is to be replaced.
            if (h < 0) {
                jk_error(state, "Unexpected character found in \\u Unicode escape sequence.  Found '%c', expected [0-9a-fA-F].",
                         c);
                return 1;
            }
            ++p;
            const bool second = st >= JSONStringStateEscapedUnicodeSurrogate1;
            std::uint32_t& acc = second ? low : escaped;
            acc = (acc << 4) | static_cast<std::uint32_t>(h);
            if (st != JSONStringStateEscapedUnicode4 && st != JSONStringStateEscapedUnicodeSurrogate4) {
                st = static_cast<StringState>(st + 1);
                continue;
            }
            if (!second) {
                // A high surrogate is only half a character: it stays in escaped while the next
                // two states look for a backslash and a 'u'.
                if (escaped >= 0xD800 && escaped <= 0xDBFF) {
                    st = JSONStringStateEscapedNeedEscapeForSurrogate;
                    continue;
                }
                codePoint = escaped >= 0xDC00 && escaped <= 0xDFFF ? 0xD800 : escaped;  // the check below refuses it
            } else if (low >= 0xDC00 && low <= 0xDFFF) {
                codePoint = (escaped - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
            } else {
                // 0xD800 serves as a value that the check after the switch is sure to refuse.
                codePoint = 0xD800;
            }
            haveCodePoint = true;
            break;
        }
        case JSONStringStateEscapedNeedEscapeForSurrogate:
            if (c == '\\') {
                st = JSONStringStateEscapedNeedEscapedUForSurrogate;
                ++p;
                continue;
            }
            if (!replace) {
                jk_error(state, "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence.");
                return 1;
            }
            if (!sink.putCodePoint(0xFFFD)) return 1;
            st = JSONStringStateParsing;
            continue;  // the same byte again, as ordinary text
        case JSONStringStateEscapedNeedEscapedUForSurrogate:
            if (c == 'u') {
                low = 0;
                st = JSONStringStateEscapedUnicodeSurrogate1;
                ++p;
                continue;
            }
            if (!replace) {
                jk_error(state, "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence.");
                return 1;
            }
            if (!sink.putCodePoint(0xFFFD)) return 1;
            st = JSONStringStateEscape;  // the backslash already read starts an escape
            continue;
        default:
            JK_INTERNAL(state, "Unknown stringState.");
            return 1;
        }
        if (haveCodePoint) {
            if (isIllegalCodePoint(codePoint)) {
                if (!replace) {
                    jk_error(state, "Illegal \\u Unicode escape sequence.");
                    return 1;
                }
                codePoint = 0xFFFD;
            }
            if (!sink.putCodePoint(codePoint)) return 1;
            st = JSONStringStateParsing;
        }
    }
    // No error is recorded here; jk_parse_string reports the failure.
    return 1;  // the input ended before the closing mark
}

int jk_parse_string(JKParseState* state) {
    // atIndex stands on the opening quotation mark and moves only on success, so errors give the
    // start of the string as their position.
    const unsigned char* open = atPtr(state);
    const unsigned char* end = inputEnd(state);
    const unsigned char* p = open + 1;
    std::uint32_t hash = JKHashInitial, platformHash = NSStringHashInitial;
    // Bytes that add no UTF-16 code unit of their own.
    std::uint32_t surplusBytes = 0;
    const unsigned char* closing = nullptr;
    // What the scan has found for the bytes before p.
    auto factsSoFar = [&] {
        const auto bytes = static_cast<std::uint32_t>(p - open - 1);
        return NSStringFacts{platformHash, bytes - surplusBytes, surplusBytes == 0};
    };
    // Counts as failed until a closing mark is found, which covers running out of input.
    int failed = 1;
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (p < end) {
        // Eight plain bytes at a time: none is a quotation mark, a
        // backslash, a control byte or the start of a UTF-8 sequence.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            // XOR turns a matching byte into zero, and (x - 1) & ~x sets the high bit of a zero
            // byte. Subtracting 0x20 makes a control byte borrow and so sets its high bit, and w
            // itself carries the high bit of bytes from 0x80 up.
            std::uint64_t quote = w ^ (ones * '"'), slash = w ^ (ones * '\\');
            std::uint64_t special = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | (w - ones * 0x20) | w;
            if (const std::uint64_t hits = special & highs) {
                // Borrows only run upwards, so the lowest hit is the first
                // special byte: the bytes before it are plain.
                if constexpr (std::endian::native == std::endian::little) {
                    // A quotation mark in the third byte sets bit 23, and 23 >> 3 = 2 plain bytes
                    // are hashed before it. On a big-endian machine the byte steps below do this
                    // work.
                    for (const unsigned char* stop = p + (__builtin_ctzll(hits) >> 3); p < stop; ++p) {
                        hash = jk_hash_fold(hash, *p);
                        platformHash = NSStringHashFold(platformHash, *p);
                    }
                }
                break;
            }
            hash = jk_hash_fold8(hash, p);
            for (int i = 0; i < 8; ++i) platformHash = NSStringHashFold(platformHash, p[i]);
            p += 8;
        }
        if (p >= end) break;
        const unsigned char c = *p;
        if (c == '"') {
            closing = p;
            // Without escapes the value is the input itself between the marks, so nothing is
            // copied.
            state->token.value.ptrRange = {open + 1, static_cast<std::uint32_t>(p - open - 1)};
            state->token.value.hash = hash;
            state->token.value.stringFacts = factsSoFar();
            failed = 0;
            break;
        }
        if (c == '\\') {
            // From here the text differs from the input, so the slow path takes over with the
            // results so far and runs to the closing mark.
            failed = stringSlowPath(state, open + 1, p, hash, factsSoFar(), &closing);
            break;
        }
        if (c < 0x20) {
            jk_error(state, "Invalid character < 0x20 found in string: 0x%2.2x.", c);
            break;
        }
        if (c >= 0x80) {
            // Two-byte sequences, and three-byte ones whose lead admits every
            // continuation and no noncharacter, are well-formed as they stand.
            if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
                hash = jk_hash_fold(jk_hash_fold(hash, c), p[1]);
                platformHash = NSStringHashFold(NSStringHashFold(platformHash, c), p[1]);
                // Two bytes for one UTF-16 unit leave one surplus byte; the three-byte case leaves
                // two. factsSoFar subtracts them, so an 'h' and a two-byte letter give 3 - 1 = 2
                // units.
                surplusBytes += 1;
                p += 2;
                continue;
            }
            if (((c >= 0xE1 && c <= 0xEC) || c == 0xEE) && end - p >= 3 && (p[1] & 0xC0) == 0x80 &&
                (p[2] & 0xC0) == 0x80) {
                hash = jk_hash_fold(jk_hash_fold(jk_hash_fold(hash, c), p[1]), p[2]);
                platformHash = NSStringHashFold(NSStringHashFold(NSStringHashFold(platformHash, c), p[1]), p[2]);
                surplusBytes += 2;
                p += 3;
                continue;
            }
            const unsigned char* next = nullptr;
            std::uint32_t cp = 0;
            // Takes the leads whose second byte is restricted and the four-byte ones. On failure
            // the slow path decodes the same bytes again and decides between an error and U+FFFD.
            if (ConvertSingleCodePointInUTF8(p, end, &next, &cp) != conversionOK) {
                failed = stringSlowPath(state, open + 1, p, hash, factsSoFar(), &closing);
                break;
            }
            // Four bytes make a surrogate pair, fewer one code unit.
            surplusBytes += static_cast<std::uint32_t>(next - p) - (next - p == 4 ? 2 : 1);
            for (; p < next; ++p) {
                hash = jk_hash_fold(hash, *p);
                platformHash = NSStringHashFold(platformHash, *p);
            }
            continue;
        }
        hash = jk_hash_fold(hash, c);
        platformHash = NSStringHashFold(platformHash, c);
        ++p;
    }
    if (failed) {
        jk_error(state, "Invalid string.");
        return 1;
    }
    // The token's range includes both marks, unlike value.ptrRange, and the parse goes on behind
    // the closing one.
    state->token.tokenPtrRange = {open, static_cast<std::uint32_t>(closing + 1 - open)};
    state->token.type = JKTokenTypeString;
    state->token.value.type = JKValueTypeString;
    state->atIndex = static_cast<std::uint32_t>(closing + 1 - state->stringBuffer.ptr);
    return 0;
}

// ---- numbers ----

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Whether a number that is out of range was too small rather than too large,
// from its decimal exponent.
bool tooSmall(std::string_view text) {
    // text must not be empty. The estimate is the decimal exponent of the first non-zero digit:
    // 123e400 gives 2 + 400, so too large, and 0.00123e-400 gives -3 - 400, so too small.
    std::size_t i = text[0] == '-' ? 1 : 0;
    long long intDigits = 0, fracZeros = 0;
    bool seenNonZero = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        if (text[i] != '0' || seenNonZero) {
            seenNonZero = true;
            ++intDigits;
        }
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i) {
            if (!seenNonZero) {
                if (text[i] == '0') ++fracZeros;
                else seenNonZero = true;
            }
        }
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        for (; i < text.size() && isDigit(text[i]); ++i) {
            // Further digits are read but no longer added, so a long exponent can't overflow.
            if (exponent < 1000000000) exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    long long magnitude = intDigits > 0 ? intDigits - 1 : -(fracZeros + 1);
    return magnitude + exponent < 0;
}

// Powers of ten that double holds exactly (5^22 < 2^53).
constexpr double kExactPow10Double[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

using JKUInt128 = unsigned __int128;

// 5^q for q = 0..27, exact in 64 bits (5^27 < 2^63).
constexpr std::array<std::uint64_t, 28> kPow5 = [] {
    std::array<std::uint64_t, 28> t{};
    t[0] = 1;
    for (std::size_t q = 1; q < t.size(); ++q) t[q] = t[q - 1] * 5;
    return t;
}();

// floor(2^(127 + b) / 5^q) for q = 1..27, b the bit length of 5^q: the
// reciprocal's leading 128 bits (the top one set), by long division.
constexpr std::array<JKUInt128, 28> kInversePow5 = [] {
    std::array<JKUInt128, 28> t{};
    // Entry 0 stays zero; exactDouble looks entries up with q from 1 up.
    for (std::size_t q = 1; q < t.size(); ++q) {
        const std::uint64_t d = kPow5[q];
        const int b = 64 - std::countl_zero(d);
        JKUInt128 quotient = 0, remainder = 1;  // the numerator's leading 1, below d
        // Brings down the 127 + b zero bits behind the leading 1. For q = 1, d is 5 and b is 3, so
        // the quotient is floor(2^130 / 5), whose top bit is bit 127.
        for (int bit = 127 + b - 1; bit >= 0; --bit) {
            remainder <<= 1;
            quotient <<= 1;
            if (remainder >= d) {
                remainder -= d;
                quotient |= 1;
            }
        }
        t[q] = quotient;
    }
    return t;
}();

// The value of eight ASCII digits (first digit in the lowest byte): pairs,
// then quads, then the whole, each step one multiply.
inline std::uint32_t eightDigitsValue(std::uint64_t w) {
    // For 12345678 the first step leaves 12, 34, 56 and 78 in every other byte. The upper half of
    // the sum is then 12 * 1000000 + 56 * 100 + 34 * 10000 + 78 = 12345678. The input must be
    // eight digits; other bytes give a meaningless result.
    w -= 0x3030303030303030ull;
    w = (w * 10) + (w >> 8);
    w = (((w & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((w >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    return static_cast<std::uint32_t>(w);
}

constexpr std::uint64_t kDigitPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Takes the run of digits at p and returns its end, with *value * 10^n plus
// the run's n digits in *value (modulo 2^64: meaningful for short runs only).
// Eight bytes at a time: a byte is a digit when its high nibble is 3 and
// adding 6 keeps it so; a carry out of a byte only comes from a non-digit,
// so it can't hide the first one.
inline const unsigned char* digitRun(const unsigned char* p, const unsigned char* end, std::uint64_t* value) {
    std::uint64_t m = *value;
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            // ':' is 0x3A, whose high nibble passes the first test; adding 6 gives 0x40, and the
            // second test catches it.
            const std::uint64_t other = ((w & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull) |
                                        (((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull);
            if (other == 0) {
                m = m * 100000000u + eightDigitsValue(w);
                p += 8;
                continue;
            }
            const int n = __builtin_ctzll(other) >> 3;
            // With n = 0 the shift below would be by 64 bits, which C++ leaves undefined, and
            // there is nothing to add.
            if (n) {
                // The n digits moved to the end of the word behind '0's.
                const std::uint64_t padded = (w << (8 * (8 - n))) | (0x3030303030303030ull >> (8 * n));
                // For "123," and more, n is 3: the padded word reads "00000123", and m becomes m *
                // 1000 + 123.
                m = m * kDigitPow10[n] + eightDigitsValue(padded);
                p += n;
            }
            *value = m;
            return p;
        }
    }
    // Finishes the last seven bytes or fewer of the input, and does the whole run on big-endian
    // machines.
    for (; p < end && isDigit(*p); ++p) m = m * 10 + static_cast<unsigned>(*p - '0');
    *value = m;
    return p;
}

// The correctly rounded double of m * 10^scale for a significand m of at
// most 19 digits and a scale within +-27, without the general conversion.
// Small exact cases are one double operation. Otherwise the value is formed
// in 128-bit integers: m * 5^scale exactly for a positive scale; for a
// negative one m times the truncated 128-bit reciprocal of 5^-scale, which
// falls short of the exact quotient by less than two units of its last bit,
// so only a result within that of a halfway point between two doubles is
// left to the general conversion (false). Either is then rounded once to 53
// bits, half to even; every such value is a normal double.
bool exactDouble(bool negative, std::uint64_t m, long scale, double* out) {
    // Zero has no leading bit to normalise by, and any scale leaves it zero, so it is settled
    // before the scale is checked. The sign is kept.
    if (m == 0) {
        *out = negative ? -0.0 : 0.0;
        return true;
    }
    // The tables of powers of five end at 27; larger scales go to the general conversion.
    if (scale < -27 || scale > 27) return false;
    // Integers up to 2^53 and powers up to 10^22 are exact doubles, so 1.5 comes from 15 / 10 with
    // a single rounding.
    if (m <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
        // Both exact as doubles already: one correctly rounded operation.
        const double y = static_cast<double>(m);
        const double d = scale < 0 ? y / kExactPow10Double[-scale] : y * kExactPow10Double[scale];
        *out = negative ? -d : d;
        return true;
    }
    std::uint64_t significand;
    long exponent;  // of the leading bit of the rounded value
    if (scale < 0) {
        const auto q = static_cast<std::size_t>(-scale);
        const int lz = std::countl_zero(m);
        const std::uint64_t normal = m << lz;
        const JKUInt128 r = kInversePow5[q];
        // The top 128 bits of the 192-bit product normal * r: at least 2^126.
        const JKUInt128 x = static_cast<JKUInt128>(normal) * static_cast<std::uint64_t>(r >> 64) +
                            ((static_cast<JKUInt128>(normal) * static_cast<std::uint64_t>(r)) >> 64);
        const auto hi = static_cast<std::uint64_t>(x >> 64), lo = static_cast<std::uint64_t>(x);
        // x is at least 2^126, so hi has 63 or 64 bits in use; dropping 10 or 11 leaves the 53 a
        // double holds.
        const int shift = 10 + static_cast<int>(hi >> 63);  // bits of hi below the 53 kept
        const std::uint64_t half = std::uint64_t{1} << (shift - 1), tail = hi & ((half << 1) - 1);
        // The exact product lies below x + 2 (in units of lo): a tail of
        // half, or one below it, can't tell which side of halfway it is.
        if ((tail == half && lo == 0) || (tail == half - 1 && lo == ~std::uint64_t{0})) return false;
        // After the check above, a tail equal to half has something beneath it, so rounding up is
        // right without the even rule.
        significand = (hi >> shift) + (tail >= half ? 1 : 0);
        // value = x * 2^(64 - 127 - bits(5^q) - lz + scale); x's top bit is 126 + (hi >> 63).
        exponent = 126 + static_cast<long>(hi >> 63) + 64 - 127 - (64 - std::countl_zero(kPow5[q])) - lz + scale;
    } else {
        // m * 5^scale exactly, below 2^127, and at least 2^53 here.
        const JKUInt128 x = static_cast<JKUInt128>(m) * kPow5[static_cast<std::size_t>(scale)];
        const auto hi = static_cast<std::uint64_t>(x >> 64);
        // top is the position of the leading bit. Keeping 53 bits from there means dropping top -
        // 52, which is at least 1 once top has reached 53, as the half below needs.
        const int top = hi ? 127 - std::countl_zero(hi) : 63 - std::countl_zero(static_cast<std::uint64_t>(x));
        if (top < 53) return false;  // not reached: such values took the double path
        const int shift = top - 52;
        const JKUInt128 tail = x & ((static_cast<JKUInt128>(1) << shift) - 1);
        const JKUInt128 half = static_cast<JKUInt128>(1) << (shift - 1);
        significand = static_cast<std::uint64_t>(x >> shift);
        // This product is exact, so a tie is a real one and goes to the even neighbour.
        if (tail > half || (tail == half && (significand & 1))) ++significand;
        // 10^scale is 5^scale * 2^scale; the power of two goes straight into the exponent.
        exponent = top + scale;
    }
    // Rounding up a significand of 53 ones carries to 2^53, which is halved to fit again.
    if (significand == (std::uint64_t{1} << 53)) {
        significand >>= 1;
        ++exponent;
    }
    // IEEE 754 layout: the sign, the exponent plus 1023, and 52 bits of significand without the
    // leading one. Exponent 0 with a bare leading one would give 0x3FF0000000000000, which is 1.0.
    const std::uint64_t bits = (static_cast<std::uint64_t>(exponent + 1023) << 52) |
                               (significand & ((std::uint64_t{1} << 52) - 1)) | (negative ? 1ull << 63 : 0);
    std::memcpy(out, &bits, sizeof bits);
    return true;
}

int jk_parse_number(JKParseState* state) {
    // Expects at least one byte, a minus sign or a digit, as jk_parse_next_token has checked.
    const unsigned char* start = atPtr(state);
    const unsigned char* end = inputEnd(state);
    const unsigned char* p = start;
    bool isFloat = false, isNegative = false;
    // The states of the number grammar as straight-line code: each step
    // either takes its bytes or ends in "finished" (a byte that can't continue
    // the number, not taken) or "error"; running out of input mid-way is an
    // error too, since nothing finished the number.
    bool finished = false;
    // The digits as one integer (integer part, then fraction), valid while
    // they are few enough; the exponent's value, capped.
    std::uint64_t m = 0;
    long exponentValue = 0;
    const unsigned char *integer = nullptr, *integerEnd = nullptr, *fraction = nullptr, *fractionEnd = nullptr;
    do {
        if (*p == '-') {
            isNegative = true;
            if (++p == end) break;
        }
        integer = p;
        // A leading zero stands alone: 012 ends after the 0, and the container then refuses 12, as
        // it expects a comma or its end.
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            p = digitRun(p, end, &m);
        } else {
            break;
        }
        // Without a fraction the two fraction pointers stay equal, so its digit count comes out as
        // 0.
        integerEnd = fraction = fractionEnd = p;
        if (p == end) break;
        if (*p == '.') {
            isFloat = true;
            if (++p == end || !isDigit(*p)) break;
            fraction = p;
            // Goes on in the same integer: 12.5 makes m = 125, with one fraction digit to take off
            // the exponent later.
            p = digitRun(p, end, &m);
            fractionEnd = p;
            if (p == end) break;
        }
        if (*p == 'e' || *p == 'E') {
            isFloat = true;
            if (++p == end) break;
            bool negativeExponent = false;
            if (*p == '+' || *p == '-') {
                negativeExponent = *p == '-';
                if (++p == end) break;
            }
            if (!isDigit(*p)) break;
            for (; p < end && isDigit(*p); ++p) {
                // Once it reaches 100000 the value stops growing while the digits are still taken,
                // so a long exponent can't overflow.
                if (exponentValue < 100000) exponentValue = exponentValue * 10 + (*p - '0');
            }
            if (negativeExponent) exponentValue = -exponentValue;
            if (p == end) break;
        }
        finished = true;
    } while (false);
    auto length = static_cast<std::uint32_t>(p - start);
    state->token.tokenPtrRange = {start, length};
    // Moves on even when the number is bad, so the error position is the byte that stopped it.
    state->atIndex += length;
    if (!finished) {
        jk_error(state, "Invalid number.");
        return 1;
    }

    JKTokenValue& v = state->token.value;
    // The text is converted in place: the conversions take a length, so a
    // token of any size is safe, and none of them looks at the locale.
    const char* text = reinterpret_cast<const char*>(start);
    const char* textEnd = text + length;
    std::from_chars_result r{};
    // Integers of up to 18 digits (19 without a sign) can't overflow.
    const std::uint32_t integerDigits = length - (isNegative ? 1 : 0);
    // -0 is kept out because an integer has no negative zero; it becomes the double -0.0. Nineteen
    // digits reach 9999999999999999999, which is below 2^64 but beyond the signed range, hence the
    // lower limit with a sign.
    if (!isFloat && integerDigits <= (isNegative ? 18u : 19u) && !(isNegative && length == 2 && text[1] == '0')) {
        if (isNegative) {
            v.type = JKValueTypeLongLong;
            v.number.longLongValue = -static_cast<long long>(m);
        } else {
            v.type = JKValueTypeUnsignedLongLong;
            v.number.unsignedLongLongValue = m;
        }
        // r.ec is still clear from its initialisation, so the common checks further down pass.
        r.ptr = textEnd;
    } else if (isFloat || (length == 2 && text[0] == '-' && text[1] == '0')) {
        v.type = JKValueTypeDouble;
        double d = 0;
        // Up to 19 significant digits are exact in m; leading zeros (only
        // after a lone "0") carry none.
        std::size_t significant = static_cast<std::size_t>((integerEnd - integer) + (fractionEnd - fraction));
        // For a "0." followed by 20 zeros and 5 other digits, the count of 26 shrinks to 5, so m
        // is exact after all.
        if (significant > 19 && integerEnd - integer == 1 && *integer == '0') {
            const unsigned char* q = fraction;
            while (q < fractionEnd && *q == '0') ++q;
            significant = static_cast<std::size_t>(fractionEnd - q);
        }
        // 12.5e3 gives m = 125 and scale 3 - 1 = 2, hence 12500. When exactDouble can't decide,
        // from_chars converts the text instead.
        if (significant <= 19 &&
            exactDouble(isNegative, m, exponentValue - static_cast<long>(fractionEnd - fraction), &d)) {
            r.ptr = textEnd;
        } else {
            r = std::from_chars(text, textEnd, d);
        }
        if (r.ec == std::errc::result_out_of_range) {
            std::string copy(text, length);
            jk_error(state, "The value '%s' could not be represented as a 'double' due to %s.", copy.c_str(),
                     tooSmall(copy) ? "underflow" : "overflow");
            jk_error(state, "Invalid number.");
            return 1;
        }
        v.number.doubleValue = d;
    } else if (isNegative) {
        // A negative integer of 19 digits or more: -9223372036854775808 still fits, and one less
        // is reported as out of range.
        v.type = JKValueTypeLongLong;
        long long ll = 0;
        r = std::from_chars(text, textEnd, ll, 10);
        if (r.ec == std::errc::result_out_of_range) {
            std::string copy(text, length);
            jk_error(state, "The value '%s' exceeded the minimum value that could be represented: %lld.", copy.c_str(),
                     static_cast<long long>(INT64_MIN));
            jk_error(state, "Invalid number.");
            return 1;
        }
        v.number.longLongValue = ll;
    } else {
        v.type = JKValueTypeUnsignedLongLong;
        unsigned long long ull = 0;
        r = std::from_chars(text, textEnd, ull, 10);
        if (r.ec == std::errc::result_out_of_range) {
            std::string copy(text, length);
            jk_error(state, "The value '%s' exceeded the maximum value that could be represented: %llu.", copy.c_str(),
                     static_cast<unsigned long long>(UINT64_MAX));
            jk_error(state, "Invalid number.");
            return 1;
        }
        v.number.unsignedLongLongValue = ull;
    }
    if (r.ec != std::errc()) {
        jk_error(state, "Invalid number.");
        return 1;
    }
    if (r.ptr != textEnd) {
        jk_error(state, "The conversion function did not consume all of the number tokens characters.");
        jk_error(state, "Invalid number.");
        return 1;
    }
    // Hashes the value, not the text, with the type mixed in. 1.0 and 1.00 can then share one
    // cached object, while 1 stays apart from 1.0.
    std::uint32_t h = JKHashInitial + v.type;
    if (v.type != JKValueTypeDouble) h += static_cast<std::uint32_t>(v.number.unsignedLongLongValue);
    unsigned char b[8];
    std::memcpy(b, &v.number, 8);
    h = jk_hash_fold8(h, b);
    v.hash = h;
    // Points into the token itself, so the cache compares and stores the eight value bytes; the
    // next number overwrites them.
    v.ptrRange = {reinterpret_cast<const unsigned char*>(&v.number), 8};
    state->token.type = JKTokenTypeNumber;
    return 0;
}

// ---- containers ----

JKObject parseValueOfToken(JKParseState* state);

// containerState holds the kValueAllowed, kCommaAllowed and kEndAllowed bits. At the start of an
// array it is 1 | 4, which yields "Expected a value or a ']'".
void expectedAlternatives(JKParseState* state, unsigned containerState, const char* first, const char* closing) {
    const char* words[3];
    int n = 0;
    if (containerState & 1) words[n++] = first;
    if (containerState & 2) words[n++] = "a comma";
    if (containerState & 4) words[n++] = closing;
    int len = static_cast<int>(state->token.tokenPtrRange.length);
    const char* text = reinterpret_cast<const char*>(state->token.tokenPtrRange.ptr);
    if (n == 1) jk_error(state, "Expected %s, not '%*.*s'", words[0], len, len, text);
    else if (n == 2) jk_error(state, "Expected %s or %s, not '%*.*s'", words[0], words[1], len, len, text);
    else if (n == 3) jk_error(state, "Expected %s, %s, or %s, not '%*.*s", words[0], words[1], words[2], len, len, text);
}

bool isValueStart(JKTokenType t) {
    switch (t) {
    case JKTokenTypeNumber:
    case JKTokenTypeString:
    case JKTokenTypeObjectBegin:
    case JKTokenTypeArrayBegin:
    case JKTokenTypeTrue:
    case JKTokenTypeFalse:
    case JKTokenTypeNull: return true;
    default: return false;
    }
}

constexpr unsigned kValueAllowed = 1, kCommaAllowed = 2, kEndAllowed = 4;

// Runs before a slot is written and keeps four free; count is tested first because count - 4 would
// wrap below four. Growth replaces the arrays, so the containers keep positions rather than
// pointers across nested values.
bool growStack(JKParseState* state) {
    JKObjectStack& s = state->objectStack;
    if (s.count >= 4 && s.index <= s.count - 4) return true;
    return jk_objectStack_resize(&s, static_cast<std::uint64_t>(s.count) + 128) == 0;
}

// Releases what a failed container left on the stack.
void unwind(JKParseState* state, std::uint32_t start) {
    JKObjectStack& s = state->objectStack;
    for (std::uint32_t i = start; i < s.index; ++i) {
        s.objects[i].reset();
        s.keys[i].reset();
        s.keyHashes[i] = 0;
    }
    s.index = start;
}

JKObject jk_parse_array(JKParseState* state) {
    JKObjectStack& s = state->objectStack;
    // Enclosing containers have their elements below start; this array uses the slots from there
    // up and puts index back to start whether it succeeds or fails.
    const std::uint32_t start = s.index;
    unsigned st = kValueAllowed | kEndAllowed;
    JKObject array;
    // Falling out at the end of input records no error here; the null result makes the caller
    // report one.
    while (!atEnd(state)) {
        if (!growStack(state)) {
            jk_error(state, "Internal error: [array] objectsIndex > %zu, resize failed? %s line %ld",
                     static_cast<std::size_t>(s.count >= 4 ? s.count - 4 : 0), jk_fileName(__FILE__),
                     static_cast<long>(__LINE__));
            break;
        }
        if (jk_parse_next_token(state)) break;
        s.objects[s.index].reset();
        JKTokenType t = state->token.type;
        if (isValueStart(t)) {
            if (!(st & kValueAllowed)) {
                jk_error(state, "Unexpected value.");
                break;
            }
            // A nested container uses the slots from index up and gives them back before its own
            // value is stored in the first of them.
            JKObject value = parseValueOfToken(state);
            if (!value) {
                jk_error(state, "Internal error: Object == NULL");
                break;
            }
            s.objects[s.index++] = std::move(value);
            st = kCommaAllowed | kEndAllowed;
        } else if (t == JKTokenTypeArrayEnd) {
            if (!(st & kEndAllowed)) {
                jk_error(state, "Unexpected ']'.");
                break;
            }
            array = _JKArrayCreate(s.objects + start, s.index - start, state->mutableCollections, state->arena);
            break;
        } else if (t == JKTokenTypeComma) {
            if (!(st & kCommaAllowed)) {
                jk_error(state, "Unexpected ','.");
                break;
            }
            // Only a value may follow a comma, so [1,] is refused at the bracket.
            st = kValueAllowed;
        } else {
            expectedAlternatives(state, st, "a value", "a ']'");
            break;
        }
    }
    // A made collection took every reference of its slots already.
    if (array) s.index = start;
    else unwind(state, start);
    return array;
}

JKObject jk_parse_dictionary(JKParseState* state) {
    JKObjectStack& s = state->objectStack;
    const std::uint32_t start = s.index;
    unsigned st = kValueAllowed | kEndAllowed;
    JKObject dictionary;
    while (!atEnd(state)) {
        if (!growStack(state)) {
            jk_error(state, "Internal error: [dictionary] objectsIndex > %zu, resize failed? %s line #%ld",
                     static_cast<std::size_t>(s.count >= 4 ? s.count - 4 : 0), jk_fileName(__FILE__),
                     static_cast<long>(__LINE__));
            break;
        }
        // The slot is taken before its token is known, so a failure half-way lies inside the range
        // that unwind clears, and nested values land above the pending key.
        const std::uint32_t entry = s.index++;
        s.keys[entry].reset();
        s.objects[entry].reset();
        s.keyHashes[entry] = 0;
        if (jk_parse_next_token(state)) break;
        JKTokenType t = state->token.type;
        if (t == JKTokenTypeObjectEnd) {
            if (!(st & kEndAllowed)) {
                jk_error(state, "Unexpected '}'.");
                break;
            }
            // Gives back the slot reserved for this token: with two entries from start 10, index
            // falls from 13 to 12 and count is 2.
            --s.index;
            auto count = s.index - start;
            // Repeated keys aren't looked for here; the pairs are handed over in source order.
            dictionary = _JKDictionaryCreate(s.keys + start, s.keyHashes + start, s.objects + start, count,
                                             state->mutableCollections, state->arena);
            break;
        }
        if (t == JKTokenTypeComma) {
            if (!(st & kCommaAllowed)) {
                jk_error(state, "Unexpected ','.");
                break;
            }
            st = kValueAllowed;
            // No entry came with the comma; the next round reserves the same slot again.
            --s.index;
            continue;
        }
        if (t != JKTokenTypeString) {
            expectedAlternatives(state, st, "a \"STRING\"", "a '}'");
            break;
        }
        if (!(st & kValueAllowed)) {
            jk_error(state, "Unexpected string.");
            break;
        }
        // The key must become an object now, as the separator and value tokens overwrite the
        // string token.
        JKObject key = parseValueOfToken(state);
        if (!key) {
            jk_error(state, "Internal error: Key == NULL.");
            break;
        }
        // The key's platform hash was found by the scan (and kept by the
        // cache for the key's later sightings): never hashed again here.
        const JKTokenCacheItem* item = state->token.value.cacheItem;
        // There is no item when the key is empty or wasn't cached; the token's own facts then
        // supply the hash.
        s.keyHashes[entry] = item ? item->objectHash : state->token.value.stringFacts.hash;
        s.keys[entry] = std::move(key);
        if (jk_parse_next_token(state)) break;
        if (state->token.type != JKTokenTypeSeparator) {
            jk_error(state, "Expected ':'.");
            break;
        }
        if (jk_parse_next_token(state)) break;
        if (!isValueStart(state->token.type)) {
            expectedAlternatives(state, st, "a value", "a '}'");
            break;
        }
        JKObject value = parseValueOfToken(state);
        if (!value) {
            jk_error(state, "Internal error: Object == NULL.");
            break;
        }
        // index is already past this entry, so the value goes to the saved position beside its
        // key.
        s.objects[entry] = std::move(value);
        st = kCommaAllowed | kEndAllowed;
    }
    if (dictionary) s.index = start;
    else unwind(state, start);
    return dictionary;
}

JKObject parseContainer(JKParseState* state, bool array) {
    // With 512 containers open the next is refused, which bounds the recursion through
    // parseValueOfToken.
    if (state->depth >= JKMaxDepth) {
        jk_error(state, "Arrays and objects are nested more than %u levels deep.", JKMaxDepth);
        return nullptr;
    }
    ++state->depth;
    JKObject result = array ? jk_parse_array(state) : jk_parse_dictionary(state);
    --state->depth;
    return result;
}

JKObject parseValueOfToken(JKParseState* state) {
    // Cleared so that a dictionary key can't pick up the item of an earlier token when the lookup
    // sets none.
    state->token.value.cacheItem = nullptr;
    switch (state->token.type) {
    case JKTokenTypeString:
    case JKTokenTypeNumber: return jk_cachedObjects(state);
    case JKTokenTypeArrayBegin: return parseContainer(state, true);
    case JKTokenTypeObjectBegin: return parseContainer(state, false);
    case JKTokenTypeTrue: return kCFBooleanTrue;
    case JKTokenTypeFalse: return kCFBooleanFalse;
    // JSON null is an object of its own, so the containers can take a null pointer to mean
    // failure.
    case JKTokenTypeNull: return kCFNull;
    default:
        JK_INTERNAL(state, "Unknown token type.");
        return nullptr;
    }
}

}  // namespace

// Decodes one sequence at start, which must lie before end. nextUTF8 is set on every outcome and
// lies past start, so a caller can go on after a bad sequence.
ConversionResult ConvertSingleCodePointInUTF8(const unsigned char* start, const unsigned char* end,
                                              const unsigned char** nextUTF8, std::uint32_t* convertedCodePoint) {
    const unsigned char lead = *start;
    unsigned extra;
    if (lead < 0x80) extra = 0;
    else if (lead < 0xC0) extra = 0;
    else if (lead < 0xE0) extra = 1;
    else if (lead < 0xF0) extra = 2;
    else if (lead < 0xF8) extra = 3;
    else if (lead < 0xFC) extra = 4;
    else if (lead < 0xFE) extra = 5;
    else if (lead == 0xFE) extra = 6;
    else extra = 32;

    // Skips the continuation bytes the lead called for and stops at the first other byte: E2 82
    // followed by 'A' skips two and leaves the 'A'.
    auto illegal = [&]() {
        const unsigned char* p = start + 1;
        for (unsigned i = 0; i < extra && p < end && *p >= 0x80 && *p <= 0xBF; ++i) ++p;
        *nextUTF8 = p;
        *convertedCodePoint = 0xFFFD;
        return sourceIllegal;
    };

    // Too few bytes count as exhausted only if those present could still be continued; another
    // kind of byte among them makes the sequence illegal.
    if (static_cast<std::size_t>(end - start) < extra + 1ull) {
        for (const unsigned char* p = start + 1; p < end; ++p) {
            if (*p < 0x80 || *p > 0xBF) return illegal();
        }
        *nextUTF8 = end;
        *convertedCodePoint = 0xFFFD;
        return sourceExhausted;
    }
    // A continuation byte can't lead, C0 and C1 could only encode values below 0x80 in two bytes,
    // and leads above F4 go beyond 0x10FFFF.
    if ((lead >= 0x80 && lead <= 0xC1) || lead > 0xF4) return illegal();
    if (extra == 0) {
        *nextUTF8 = start + 1;
        *convertedCodePoint = lead;
        return lead == 0 ? sourceIllegal : conversionOK;
    }
    for (unsigned i = 1; i <= extra; ++i) {
        if (start[i] < 0x80 || start[i] > 0xBF) return illegal();
    }
    const unsigned char second = start[1];
    // These second bytes mean an overlong form after E0 or F0, a surrogate after ED, or a value
    // above 0x10FFFF after F4.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F)) {
        return illegal();
    }
    // The mask drops the lead's length bits: E2 82 AC gives 2, then 2 << 6 | 2 = 0x82, then 0x82
    // << 6 | 0x2C = 0x20AC.
    std::uint32_t c = lead & (0x3F >> extra);
    for (unsigned i = 1; i <= extra; ++i) c = (c << 6) | (start[i] & 0x3F);
    // Noncharacters have well-formed bytes, so they get this far and are refused here.
    if (isIllegalCodePoint(c)) return illegal();
    *nextUTF8 = start + extra + 1;
    *convertedCodePoint = c;
    return conversionOK;
}

// Returns the length in bytes of the line break at p, or 0 for none. CR LF is one break of two
// bytes, so the line number rises once for it.
std::uint32_t jk_parse_is_newline(const JKParseState* state, const unsigned char* p) {
    const unsigned char* end = inputEnd(state);
    if (p >= end) return 0;
    if (*p == '\n') return 1;
    if (*p == '\r') return p + 1 < end && p[1] == '\n' ? 2 : 1;
    if (state->parseOptionFlags & JKParseOptionUnicodeLineBreaks) {
        if (*p == 0xC2 && p + 1 < end && p[1] == 0x85) return 2;
        if (*p == 0xE2 && p + 2 < end && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) return 3;
    }
    return 0;
}

// Moves atIndex past blanks, line breaks and, where allowed, comments, and reports nothing itself:
// a block comment left open runs to the end of input, which the caller then sees.
void jk_parse_skip_whitespace(JKParseState* state) {
    const unsigned char* end = inputEnd(state);
    const JKParseOptionFlags options = state->parseOptionFlags;
    const bool comments = options & JKParseOptionAllowComments;
    const auto base = state->stringBuffer.ptr;
    const unsigned char* p = atPtr(state);
    std::uint32_t lines = 0;
    while (p < end) {
        const unsigned char c = *p;
        if (c == ' ') {
            // Indentation comes in runs: take eight spaces at a time.
            while (end - p >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p, 8);
                if (w != 0x2020202020202020ull) break;
                p += 8;
            }
            while (p < end && *p == ' ') ++p;
            continue;
        }
        if (c == '\t') {
            ++p;
            continue;
        }
        if (c == '\n') {
            ++p;
            ++lines;
            continue;
        }
        if (c == '\r') {
            p += p + 1 < end && p[1] == '\n' ? 2 : 1;
            ++lines;
            continue;
        }
        // Quick way out for bytes that can begin neither a comment nor a line break; the optional
        // Unicode breaks start with C2 or E2.
        if (c > ' ' && c != '/' && c < 0xC2) break;
        if (std::uint32_t n = (options & JKParseOptionUnicodeLineBreaks) ? jk_parse_is_newline(state, p) : 0) {
            p += n;
            ++lines;
            continue;
        }
        if (comments && c == '/' && p + 1 < end && (p[1] == '/' || p[1] == '*')) {
            if (p[1] == '/') {
                p += 2;
                while (p < end) {
                    if (std::uint32_t n = jk_parse_is_newline(state, p)) {
                        p += n;
                        ++lines;
                        break;
                    }
                    ++p;
                }
            } else {
                p += 2;
                while (p < end) {
                    if (*p == '*' && p + 1 < end && p[1] == '/') {
                        p += 2;
                        break;
                    }
                    if (std::uint32_t n = jk_parse_is_newline(state, p)) {
                        p += n;
                        ++lines;
                        continue;
                    }
                    ++p;
                }
            }
            continue;
        }
        break;
    }
    state->lineNumber += lines;
    state->atIndex = static_cast<std::uint32_t>(p - base);
}

int jk_parse_next_token(JKParseState* state) {
    // Most tokens follow the previous one directly.
    if (atEnd(state) || *atPtr(state) <= ' ' || *atPtr(state) == '/' || *atPtr(state) >= 0xC2) {
        jk_parse_skip_whitespace(state);
    }
    if (atEnd(state)) {
        jk_error(state, "%s", kTokenMessage);
        return 1;
    }
    const unsigned char* p = atPtr(state);
    const unsigned char* end = inputEnd(state);
    const unsigned char c = *p;
    JKTokenType type = JKTokenTypeInvalid;
    std::uint32_t length = 1;
    switch (c) {
    case '"':
        // Strings and numbers fill in the token and move atIndex themselves, so they return
        // without the common ending.
        if (jk_parse_string(state)) {
            jk_error(state, "%s", kTokenMessage);
            return 1;
        }
        return 0;
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
        if (jk_parse_number(state)) {
            jk_error(state, "%s", kTokenMessage);
            return 1;
        }
        return 0;
    case '{': type = JKTokenTypeObjectBegin; break;
    case '}': type = JKTokenTypeObjectEnd; break;
    case '[': type = JKTokenTypeArrayBegin; break;
    case ']': type = JKTokenTypeArrayEnd; break;
    case ':': type = JKTokenTypeSeparator; break;
    case ',': type = JKTokenTypeComma; break;
    case 't':
    case 'f':
    case 'n': {
        const char* word = c == 't' ? "true" : c == 'f' ? "false" : "null";
        std::uint32_t n = c == 'f' ? 5 : 4;
        // The literal must be followed by at least one more byte.
        if (static_cast<std::size_t>(end - p) > n && std::memcmp(p, word, n) == 0) {
            type = c == 't' ? JKTokenTypeTrue : c == 'f' ? JKTokenTypeFalse : JKTokenTypeNull;
            length = n;
        }
        break;
    }
    default: break;
    }
    // Covers bytes that start no token, misspelt literals and a literal at the very end of input.
    if (type == JKTokenTypeInvalid) {
        jk_error(state, "%s", kTokenMessage);
        return 1;
    }
    state->token.type = type;
    state->token.tokenPtrRange = {p, length};
    state->atIndex += length;
    return 0;
}

JKObject json_parse_it(JKParseState* state) {
    JKObject value;
    state->depth = 0;
    if (!atEnd(state) && jk_parse_next_token(state) == 0) {
        if (state->token.type == JKTokenTypeArrayBegin || state->token.type == JKTokenTypeObjectBegin) {
            value = parseValueOfToken(state);
        } else {
            jk_error(state, "Expected either '[' or '{'.");
        }
    }
    // Containers put index back on success and failure alike, so a leftover slot means a broken
    // invariant, and this throws.
    JK_ASSERT(state->objectStack.index == 0);
    if (!value) {
        // These record something only if no earlier error did; the null result is what tells the
        // caller.
        if (atEnd(state)) jk_error(state, "Reached the end of the buffer.");
        jk_error(state, "Unable to parse JSON.");
        return nullptr;
    }
    // Blanks and allowed comments after the value don't count as trailing text. With trailing text
    // allowed, atIndex is left on its first byte.
    jk_parse_skip_whitespace(state);
    if (!atEnd(state) && !(state->parseOptionFlags & JKParseOptionAllowTrailingText)) {
        jk_error(state, "A valid JSON object was parsed but there were additional non-white-space characters remaining.");
        return nullptr;
    }
    return value;
}
