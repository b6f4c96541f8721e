#include "util/json/JKSerializer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <typeinfo>

#include "util/json/JKParser.h"

struct JKEncodeCache {
    const NSObject* object = nullptr;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct JKFastClassLookup {
    const std::type_info* stringClass = nullptr;
    const std::type_info* numberClass = nullptr;
    const std::type_info* arrayClass = nullptr;
    const std::type_info* dictionaryClass = nullptr;
    const std::type_info* nullClass = nullptr;
};

inline constexpr std::uint32_t JKEncodeCacheSize = 1024;
inline constexpr std::uint32_t JKEncodeInlineSize = 4096;
inline constexpr std::uint32_t JKEncodeGranule = 32768;
// The largest output: 32-bit lengths, in whole heap granules.
inline constexpr std::uint64_t JKEncodeMaxOutput = UINT32_MAX / JKEncodeGranule * JKEncodeGranule;
// Strings are escaped a stretch of this many bytes at a time.
inline constexpr std::uint64_t JKEncodeStringStretch = 65536;
inline constexpr std::size_t JKEncodeWalkInline = 512;

struct JKEncodeState {
    JKManagedBuffer stringBuffer;
    std::uint32_t atIndex = 0;
    JKFastClassLookup fastClassLookup;
    JKEncodeCache cache[JKEncodeCacheSize];
    JKSerializeOptionFlags serializeOptionFlags = 0;
    JKEncodeOptionType encodeOption = 0;
    std::uint32_t depth = 0;
    std::optional<NSError> error;
    JKFormatterDelegate* classFormatterDelegate = nullptr;
    const char* classFormatterSelector = nullptr;
    JKFormatterBlock classFormatterIMP;
    JKFormatterBlock classFormatterBlock;
    // The cache is keyed by address: formatter results stay alive until the
    // call ends so that no address is reused for another object meanwhile.
    std::vector<JKObject> formatterResults;
    // Formatter calls so far; a walk checks its collection after any.
    std::uint64_t formatterCalls = 0;
    bool hasFormatter = false;
    // Open arrays and dictionaries, bounded whatever the output mode.
    std::uint32_t nesting = 0;
    std::uint64_t outputLimit = JKEncodeMaxOutput;
    // The elements (and keys) of the collections being walked, each
    // collection's above its parent's: read in one call per collection
    // without a buffer in every level's stack frame. Entries are written
    // before they are read, so growth copies only those below the top.
    NSObject** walk = walkInline;
    std::size_t walkTop = 0;
    std::size_t walkCapacity = JKEncodeWalkInline;
    std::unique_ptr<NSObject*[]> walkHeap;
    NSObject* walkInline[JKEncodeWalkInline];
    unsigned char inlineBuffer[JKEncodeInlineSize];
};

namespace {

enum class Kind { Unknown, String, Number, Array, Dictionary, Null };

void jk_encode_error(JKEncodeState* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void jk_encode_error(JKEncodeState* s, const char* format, ...) {
    if (s->error) return;
    char buf[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    std::string message = n < 0 ? std::string() : std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
    s->error = NSError::make(JKErrorDomain, -1, std::move(message));
}

// Room for `need` more bytes; when fewer than `low` remain, grow to
// atIndex + `grow`. Sizes are 64-bit so a 4 GiB output fails, never wraps.
inline bool room(JKEncodeState* s, std::uint64_t low, std::uint64_t grow) {
    if (static_cast<std::uint64_t>(s->stringBuffer.length) - s->atIndex >= low) return true;
    // At least double a heap buffer, so a long output is not copied over and
    // over by steps of one granule; near the limit take what is left.
    std::uint64_t target = std::max<std::uint64_t>(static_cast<std::uint64_t>(s->atIndex) + grow,
                                    (s->stringBuffer.flags & JKManagedBufferOnHeap) ? 2ull * s->stringBuffer.length : 0ull);
    target = std::min(target, s->outputLimit);
    if (target < static_cast<std::uint64_t>(s->atIndex) + low || !jk_managedBuffer_resize(&s->stringBuffer, target)) {
        jk_encode_error(s, "Unable to resize temporary buffer.");
        return false;
    }
    return true;
}

inline unsigned char* out(JKEncodeState* s) { return s->stringBuffer.ptr + s->atIndex; }

bool jk_encode_writen(JKEncodeState* s, JKEncodeCache* slot, const void* bytes, std::uint64_t length) {
    if (!room(s, length + 4, length + 4096)) return false;
    std::memcpy(out(s), bytes, length);
    if (slot) {
        slot->offset = s->atIndex;
        slot->length = static_cast<std::uint32_t>(length);
    }
    s->atIndex += static_cast<std::uint32_t>(length);
    return true;
}

bool jk_encode_writePrettyPrintWhiteSpace(JKEncodeState* s) {
    std::uint64_t n = 2ull * s->depth;
    if (!room(s, n + 18, n + 4098)) return false;
    unsigned char* p = out(s);
    *p++ = '\n';
    std::memset(p, ' ', n);
    s->atIndex += static_cast<std::uint32_t>(n + 1);
    return true;
}

bool jk_encode_write1slow(JKEncodeState* s, int depthChange, unsigned char c) {
    if (!room(s, 2ull * s->depth + 18, 2ull * s->depth + 4098)) return false;
    s->depth += static_cast<std::uint32_t>(depthChange);
    if (c == ':') {
        out(s)[0] = ':';
        out(s)[1] = ' ';
        s->atIndex += 2;
        return true;
    }
    if (depthChange == -1) {
        if (!jk_encode_writePrettyPrintWhiteSpace(s)) return false;
        *out(s) = c;
        s->atIndex += 1;
        return true;
    }
    *out(s) = c;
    s->atIndex += 1;
    return jk_encode_writePrettyPrintWhiteSpace(s);
}

inline bool jk_encode_write1(JKEncodeState* s, int depthChange, unsigned char c) {
    if (s->serializeOptionFlags & JKSerializeOptionPretty) return jk_encode_write1slow(s, depthChange, c);
    if (static_cast<std::uint64_t>(s->atIndex) + 4 < s->stringBuffer.length) {
        s->stringBuffer.ptr[s->atIndex++] = c;
        return true;
    }
    if (!room(s, 256, 1025)) return false;
    s->stringBuffer.ptr[s->atIndex++] = c;
    return true;
}

Kind kindOf(JKEncodeState* s, const NSObject* o) {
    const std::type_info* t = &typeid(*o);
    JKFastClassLookup& f = s->fastClassLookup;
    if (t == f.stringClass) return Kind::String;
    if (t == f.numberClass) return Kind::Number;
    if (t == f.dictionaryClass) return Kind::Dictionary;
    if (t == f.arrayClass) return Kind::Array;
    if (t == f.nullClass) return Kind::Null;
    if (dynamic_cast<const NSString*>(o)) return f.stringClass = t, Kind::String;
    if (dynamic_cast<const NSNumber*>(o)) return f.numberClass = t, Kind::Number;
    if (dynamic_cast<const NSDictionary*>(o)) return f.dictionaryClass = t, Kind::Dictionary;
    if (dynamic_cast<const NSArray*>(o)) return f.arrayClass = t, Kind::Array;
    if (dynamic_cast<const NSNull*>(o)) return f.nullClass = t, Kind::Null;
    return Kind::Unknown;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

namespace {
constexpr std::uint64_t kPow10[] = {1ull,
                                               10ull,
                                               100ull,
                                               1000ull,
                                               10000ull,
                                               100000ull,
                                               1000000ull,
                                               10000000ull,
                                               100000000ull,
                                               1000000000ull,
                                               10000000000ull,
                                               100000000000ull,
                                               1000000000000ull,
                                               10000000000000ull,
                                               100000000000000ull,
                                               1000000000000000ull,
                                               10000000000000000ull,
                                               100000000000000000ull,
                                               1000000000000000000ull,
                                               10000000000000000000ull};
// Two decimal digits per entry, for writing digits in pairs.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Eight digits of v < 10^8, zero-padded.
inline void writeEightDigits(char* o, std::uint32_t v) {
    const std::uint32_t high = v / 10000, low = v % 10000;
    std::memcpy(o, kDigitPairs + 2 * (high / 100), 2);
    std::memcpy(o + 2, kDigitPairs + 2 * (high % 100), 2);
    std::memcpy(o + 4, kDigitPairs + 2 * (low / 100), 2);
    std::memcpy(o + 6, kDigitPairs + 2 * (low % 100), 2);
}

}  // namespace

// "%.17g" without the process locale. The decimal exponent is one of two
// neighbours known from the binary exponent; for the usual magnitudes the 17 digits are then the exact
// value m / 2^shift times 10^(16 - E), rounded half to even, in 128-bit integers.
// Other values take the general fixed-precision conversion.
char* jk_format_double17(char* out, double d) {
    auto general = [&] { return std::to_chars(out, out + 64, d, std::chars_format::general, 17).ptr; };
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    // 2^binary <= |d| < 2^(binary+1); zeros, subnormals, infinities, NaNs and
    // magnitudes far outside the exact range take the general path.
    const int binary = biased - 1023;
    if (biased == 0 || binary < -40 || binary > 80) return general();
    const std::uint64_t m = (bits & ((1ull << 52) - 1)) | (1ull << 52);
    const int shift = 52 - binary;  // |d| = m / 2^shift
    using u128 = unsigned __int128;
    // n = |d| * 10^(16 - E) rounded half to even; `whole` is it unrounded.
    auto digitsAt = [&](int E, std::uint64_t* n, std::uint64_t* whole) {
        int scale = 16 - E;
        if (scale < 0 || scale > 22 || shift < 1 || shift > 127) return false;
        // m < 2^53, so m * 10^3 still fits in 64 bits: one 64x64 product either way.
        u128 product = scale <= 19 ? u128(m) * kPow10[scale] : u128(m * kPow10[scale - 19]) * kPow10[19];
        u128 q = product >> shift, rem = product & ((u128(1) << shift) - 1), half = u128(1) << (shift - 1);
        // q < 10^17 * 10 for the two candidate exponents, well inside 64 bits.
        *whole = static_cast<std::uint64_t>(q);
        if (rem > half || (rem == half && (q & 1))) ++q;
        *n = static_cast<std::uint64_t>(q);
        return true;
    };
    // floor(binary * log10 2) + 1: the larger of the two candidates
    // (exact for these binary exponents).
    int exponent = ((binary * 78913) >> 18) + 1;
    std::uint64_t n = 0, whole = 0;
    if (!digitsAt(exponent, &n, &whole)) return general();
    if (whole < kPow10[16]) {
        --exponent;
        if (!digitsAt(exponent, &n, &whole)) return general();
    }
    if (n >= kPow10[17]) {  // the 17-digit rounding carried into a new digit
        ++exponent;
        n = kPow10[16];
    }
    // 17 digits, then slack so the block copies below never read past it.
    char digits[40] = {};
    digits[0] = static_cast<char>('0' + n / kPow10[16]);
    const std::uint64_t rest = n % kPow10[16];
    writeEightDigits(digits + 1, static_cast<std::uint32_t>(rest / 100000000));
    writeEightDigits(digits + 9, static_cast<std::uint32_t>(rest % 100000000));
    int last = 16;
    while (last > 0 && digits[last] == '0') --last;  // %g drops trailing zeros

    char* o = out;
    if (d < 0) *o++ = '-';
    if (exponent < -4 || exponent >= 17) {
        *o++ = digits[0];
        if (last > 0) {
            *o++ = '.';
            std::memcpy(o, digits + 1, static_cast<std::size_t>(last));
            o += last;
        }
        *o++ = 'e';
        *o++ = exponent < 0 ? '-' : '+';
        int a = exponent < 0 ? -exponent : exponent;
        if (a < 10) *o++ = '0';
        o = std::to_chars(o, o + 8, a).ptr;
    } else if (exponent >= 0) {
        // Whole blocks of digits are copied (the caller's 64 bytes have room
        // for them) and the end is then set where the digits stop.
        std::memcpy(o, digits, 17);
        o += exponent + 1;
        if (last > exponent) {
            *o++ = '.';
            std::memcpy(o, digits + exponent + 1, 16);
            o += last - exponent;
        }
    } else {
        *o++ = '0';
        *o++ = '.';
        for (int i = -1; i > exponent; --i) *o++ = '0';
        std::memcpy(o, digits, 17);
        o += last + 1;
    }
    return o;
}

namespace {

// Escapes one byte below 0x80 (or copies a byte above); returns bytes written.
inline std::uint32_t escapeByte(unsigned char c, bool escapeSlash, unsigned char* p) {
    if (c >= 0x20 && c != '"' && c != '\\' && (c != '/' || !escapeSlash)) {
        *p = c;
        return 1;
    }
    p[0] = '\\';
    switch (c) {
    case '"':
    case '\\':
    case '/': p[1] = c; return 2;
    case 0x08: p[1] = 'b'; return 2;
    case 0x09: p[1] = 't'; return 2;
    case 0x0A: p[1] = 'n'; return 2;
    case 0x0C: p[1] = 'f'; return 2;
    case 0x0D: p[1] = 'r'; return 2;
    default:
        p[1] = 'u';
        p[2] = '0';
        p[3] = '0';
        p[4] = static_cast<unsigned char>(kHex[c >> 4]);
        p[5] = static_cast<unsigned char>(kHex[c & 0xF]);
        return 6;
    }
}

void writeU16Escape(unsigned char* p, std::uint32_t u) {
    p[0] = '\\';
    p[1] = 'u';
    p[2] = static_cast<unsigned char>(kHex[(u >> 12) & 0xF]);
    p[3] = static_cast<unsigned char>(kHex[(u >> 8) & 0xF]);
    p[4] = static_cast<unsigned char>(kHex[(u >> 4) & 0xF]);
    p[5] = static_cast<unsigned char>(kHex[u & 0xF]);
}

bool encodeString(JKEncodeState* s, const NSString& string, JKEncodeCache* slot) {
    const bool quotes = !(s->encodeOption & JKEncodeOptionStringObjTrimQuotes);
    const bool escapeSlash = s->serializeOptionFlags & JKSerializeOptionEscapeSlash;
    const bool escapeNonASCII = s->serializeOptionFlags & JKSerializeOptionEscapeNonASCII;
    if (!string.hasFaithfulUTF8()) {
        jk_encode_error(s, "An error occurred converting the contents of a NSString to UTF8.");
        return false;
    }
    const std::string& text = string.storage();
    const std::uint32_t start = s->atIndex;
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const e = b + text.size();
    const bool plain = string.cStringPtr() || !escapeNonASCII;
    // Every byte may become a six-byte escape, so room is made for that, but
    // a stretch of the string at a time: reserving six bytes per byte of a
    // long string at once would refuse strings whose text fits the output.
    bool first = true;
    do {
        const unsigned char* const stop = static_cast<std::uint64_t>(e - b) > JKEncodeStringStretch ? b + JKEncodeStringStretch : e;
        // 64 bytes of slack: the quotation marks, and a UTF-8 sequence that
        // starts in this stretch and ends in the next.
        const std::uint64_t worst = 6ull * static_cast<std::uint64_t>(stop - b) + 64;
        if (!room(s, worst + 256, worst + 1024)) return false;
        unsigned char* p = out(s);
        unsigned char* const begin = p;
        if (first && quotes) *p++ = '"';
        first = false;
        if (plain) {
            constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
            const std::uint64_t slashes = escapeSlash ? ones * '/' : ones * '"';
            while (b < stop) {
                // Eight bytes that need no escape are copied as they stand. The
                // tests flag every quotation mark, backslash, control byte (and
                // slash when escaped); borrows only run upwards, so the lowest
                // flag is the first byte to escape.
                if (stop - b >= 8) {
                    std::uint64_t w;
                    std::memcpy(&w, b, 8);
                    const std::uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\'), slash = w ^ slashes;
                    const std::uint64_t hits = (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) |
                                                ((slash - ones) & ~slash) | ((w - ones * 0x20) & ~w)) &
                                               highs;
                    if (!hits) {
                        std::memcpy(p, b, 8);
                        p += 8;
                        b += 8;
                        continue;
                    }
                    if constexpr (std::endian::native == std::endian::little) {
                        for (const unsigned char* run = b + (__builtin_ctzll(hits) >> 3); b < run; ++b) *p++ = *b;
                    }
                }
                p += escapeByte(*b++, escapeSlash, p);
            }
        } else {
            while (b < stop) {
                if (*b < 0x80) {
                    p += escapeByte(*b++, escapeSlash, p);
                    continue;
                }
                const unsigned char* next = nullptr;
                std::uint32_t c = 0;
                if (ConvertSingleCodePointInUTF8(b, e, &next, &c) != conversionOK) {
                    jk_encode_error(s, "Error converting UTF8.");
                    return false;
                }
                b = next;
                if (c <= 0xFFFF) {
                    writeU16Escape(p, c);
                    p += 6;
                } else {
                    writeU16Escape(p, 0xD800 + ((c - 0x10000) >> 10));
                    writeU16Escape(p + 6, 0xDC00 + (c & 0x3FF));
                    p += 12;
                }
            }
        }
        // The last stretch's room holds the closing quotation mark.
        if (b == e && quotes) *p++ = '"';
        s->atIndex += static_cast<std::uint32_t>(p - begin);
    } while (b < e);
    if (slot) {
        slot->offset = start;
        slot->length = s->atIndex - start;
    }
    return true;
}

bool encodeNumber(JKEncodeState* s, const NSNumber& number, JKEncodeCache* slot) {
    if (&number == kCFBooleanTrue.get()) return jk_encode_writen(s, slot, "true", 4);
    if (&number == kCFBooleanFalse.get()) return jk_encode_writen(s, slot, "false", 5);
    const char* type = number.objCType();
    if (!type || !type[0] || type[1]) {
        jk_encode_error(s, "NSNumber conversion error, unknown type.  Type: '%s'", type ? type : "<NULL>");
        return false;
    }
    char buf[64];
    char* end = buf;
    switch (type[0]) {
    case 'c':
    case 'i':
    case 'l':
    case 'q':
    case 's':
    case 'B':
    case 'C':
    case 'I':
    case 'L':
    case 'Q':
    case 'S': {
        long long v = 0;
        if (!number.getValue(&v)) {
            jk_encode_error(s, "Unable to get scalar value from number object.");
            return false;
        }
        const bool isSigned = type[0] >= 'a';
        if (isSigned) end = std::to_chars(buf, buf + sizeof buf, v).ptr;
        else end = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned long long>(v)).ptr;
        break;
    }
    case 'd':
    case 'f': {
        double d = 0;
        if (!number.getValue(&d)) {
            jk_encode_error(s, "Unable to get floating point value from number object.");
            return false;
        }
        if (!std::isfinite(d)) {
            jk_encode_error(s, "Floating point values must be finite.  JSON does not support NaN or Infinity.");
            return false;
        }
        end = jk_format_double17(buf, d);
        break;
    }
    default:
        jk_encode_error(s, "NSNumber conversion error, unknown type.  Type: '%c' / 0x%2.2x", type[0],
                        static_cast<unsigned char>(type[0]));
        return false;
    }
    return jk_encode_writen(s, slot, buf, static_cast<std::uint64_t>(end - buf));
}

inline int encodeObject(JKEncodeState* s, const NSObject* object);

[[gnu::noinline]] void growWalk(JKEncodeState* s, std::size_t n) {
    const std::size_t capacity = std::max(2 * s->walkCapacity, s->walkTop + n);
    auto grown = std::make_unique_for_overwrite<NSObject*[]>(capacity);
    std::memcpy(grown.get(), s->walk, s->walkTop * sizeof(NSObject*));
    s->walkHeap = std::move(grown);
    s->walk = s->walkHeap.get();
    s->walkCapacity = capacity;
}

// Takes n entries above the walk's top; their first index.
inline std::size_t walkPush(JKEncodeState* s, std::size_t n) {
    if (n > s->walkCapacity - s->walkTop) growWalk(s, n);
    const std::size_t base = s->walkTop;
    s->walkTop = base + n;
    return base;
}

// A walk holds a collection's elements (and a dictionary's keys) by plain
// pointers, taken before they are written. Only a formatter can change the
// collection meanwhile, which writing forbids: after every element whose
// writing called one, the collection's mutations counter is compared with
// its value at the start, and a change raises the platform's enumeration
// exception before any pointer taken earlier is read. The collection is held
// for the walk, in case the formatter dropped every other reference to it.
// Without a formatter nothing is held or checked.
class MutationWatch {
public:
    MutationWatch(JKEncodeState* s, NSFastEnumeration& collection, NSObject& object) : s_(s) {
        if (!s->hasFormatter) return;
        held_ = object.shared_from_this();
        NSFastEnumerationState state;
        NSObject* unused[1] = {};
        collection.countByEnumeratingWithState(&state, unused, 0);
        counter_ = state.mutationsPtr;
        start_ = counter_ ? *counter_ : 0;
        calls_ = s->formatterCalls;
    }
    void check() const {
        if (counter_ && s_->formatterCalls != calls_ && *counter_ != start_) {
            throw NSException(NSGenericException, "*** Collection was mutated while being enumerated.");
        }
    }

private:
    JKEncodeState* s_;
    JKObject held_;
    const std::uint32_t* counter_ = nullptr;
    std::uint32_t start_ = 0;
    std::uint64_t calls_ = 0;
};

[[gnu::noinline]] bool encodeArray(JKEncodeState* s, NSArray& array) {
    if (!jk_encode_write1(s, 1, '[')) return false;
    const MutationWatch watch(s, array, array);
    const std::uint64_t count = array.count();
    bool ok = true;
    if (count > 1020) {
        std::uint64_t i = 0;
        NSForIn(array, [&](NSObject* element) {
            if (!ok) return;
            if (i++ && !jk_encode_write1(s, 0, ',')) ok = false;
            else if (encodeObject(s, element)) ok = false;
            watch.check();
        });
    } else {
        const std::size_t base = walkPush(s, count);
        array.getObjectsRange(s->walk + base, NSMakeRange(0, count));
        for (std::uint64_t i = 0; i < count && ok; ++i) {
            if (i && !jk_encode_write1(s, 0, ',')) ok = false;
            else if (encodeObject(s, s->walk[base + i])) ok = false;
            else watch.check();
        }
        s->walkTop = base;
    }
    return ok && jk_encode_write1(s, -1, ']');
}

bool encodeEntry(JKEncodeState* s, bool first, NSObject* key, NSObject* value) {
    if (!first && !jk_encode_write1(s, 0, ',')) return false;
    // Keys are nearly always of the string class met last: test that here.
    if (&typeid(*key) != s->fastClassLookup.stringClass && kindOf(s, key) != Kind::String) {
        jk_encode_error(s, "Key must be a string object.");
        return false;
    }
    if (encodeObject(s, key)) return false;
    if (!jk_encode_write1(s, 0, ':')) return false;
    return encodeObject(s, value) == 0;
}

[[gnu::noinline]] bool encodeDictionary(JKEncodeState* s, NSDictionary& dictionary) {
    if (!jk_encode_write1(s, 1, '{')) return false;
    const MutationWatch watch(s, dictionary, dictionary);
    const std::uint64_t count = dictionary.count();
    if (s->serializeOptionFlags & JKSerializeOptionPretty) {
        std::vector<NSObject*> keys(count);
        dictionary.getObjectsAndKeys(nullptr, keys.data());
        // Keys are checked before they are sorted: only strings can be compared.
        for (NSObject* k : keys) {
            if (kindOf(s, k) != Kind::String) {
                jk_encode_error(s, "Key must be a string object.");
                return false;
            }
        }
        std::sort(keys.begin(), keys.end(), [](NSObject* a, NSObject* b) {
            return static_cast<const NSString*>(a)->compare(*static_cast<const NSString*>(b)) == NSOrderedAscending;
        });
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!encodeEntry(s, i == 0, keys[i], dictionary.objectForKey(keys[i]))) return false;
            watch.check();
        }
    } else if (count > 1020) {
        bool ok = true, first = true;
        NSForIn(dictionary, [&](NSObject* key) {
            if (!ok) return;
            ok = encodeEntry(s, first, key, dictionary.objectForKey(key));
            first = false;
            watch.check();
        });
        if (!ok) return false;
    } else {
        const std::size_t base = walkPush(s, 2 * count);
        dictionary.getObjectsAndKeys(s->walk + base + count, s->walk + base);
        bool ok = true;
        for (std::uint64_t i = 0; i < count && ok; ++i) {
            // The writer reads each value's class first; start that load while
            // this entry is written.
            if (i + 1 < count) __builtin_prefetch(s->walk[base + count + i + 1]);
            ok = encodeEntry(s, i == 0, s->walk[base + i], s->walk[base + count + i]);
            if (ok) watch.check();
        }
        s->walkTop = base;
        if (!ok) return false;
    }
    return jk_encode_write1(s, -1, '}');
}

// An object not found in the cache. Kept apart from encodeObject so that a
// cache hit (a repeated key, above all) runs without this path's stack frame
// and saved registers.
[[gnu::noinline]] int encodeUncached(JKEncodeState* s, const NSObject* object, JKEncodeCache* slot) {
    const NSObject* original = object;
    Kind kind = kindOf(s, object);
    if (kind == Kind::Unknown) {
        const JKFormatterBlock& formatter = s->classFormatterBlock ? s->classFormatterBlock : s->classFormatterIMP;
        if (!formatter) {
            jk_encode_error(s, "Unable to serialize object class %s.", object->className().c_str());
            return 1;
        }
        // The unsupported object is held too: a formatter that drops it from
        // its collection must neither free what is read below nor free its
        // address for another object to hit in the cache.
        JKObject unsupported = const_cast<NSObject*>(object)->shared_from_this();
        s->formatterResults.push_back(unsupported);
        ++s->formatterCalls;
        JKObject replacement = formatter(unsupported);
        if (!replacement) {
            jk_encode_error(s, "Unable to serialize object class %s.", object->className().c_str());
            return 1;
        }
        s->formatterResults.push_back(replacement);
        object = replacement.get();
        kind = kindOf(s, object);
        if (kind == Kind::Unknown) {
            jk_encode_error(s,
                            "Unable to serialize object class %s that was returned by the unsupported class formatter.  "
                            "Original object class was %s.",
                            object->className().c_str(), original->className().c_str());
            return 1;
        }
    }
    switch (kind) {
    case Kind::Null:
        if (!jk_encode_writen(s, slot, "null", 4)) return 1;
        break;
    case Kind::Number:
        if (!encodeNumber(s, *static_cast<const NSNumber*>(object), slot)) return 1;
        break;
    case Kind::String:
        if (!encodeString(s, *static_cast<const NSString*>(object), slot)) return 1;
        break;
    case Kind::Array:
    case Kind::Dictionary: {
        if (s->nesting >= JKMaxDepth) {
            jk_encode_error(s, "Arrays and objects are nested more than %u levels deep.", JKMaxDepth);
            return 1;
        }
        ++s->nesting;
        auto* mutableObject = const_cast<NSObject*>(object);
        // kindOf has proved the class, so no second class test is needed.
        bool ok = kind == Kind::Array ? encodeArray(s, *static_cast<NSArray*>(mutableObject))
                                      : encodeDictionary(s, *static_cast<NSDictionary*>(mutableObject));
        --s->nesting;
        return ok ? 0 : 1;
    }
    case Kind::Unknown: return 1;
    }
    slot->object = original;
    return 0;
}

// 0 on success, 1 after recording an error.
inline int encodeObject(JKEncodeState* s, const NSObject* object) {
    auto p = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object));
    JKEncodeCache* slot = &s->cache[(((p >> 21) ^ (p >> 9)) + (p >> 4)) & (JKEncodeCacheSize - 1)];
    if (slot->object != object) return encodeUncached(s, object, slot);
    const std::uint64_t length = slot->length;
    if (static_cast<std::uint64_t>(s->stringBuffer.length) - s->atIndex < length + 256 &&
        !room(s, length + 256, length + 1024)) {
        return 1;
    }
    const unsigned char* from = s->stringBuffer.ptr + slot->offset;
    if (length <= 32) {
        // Most repeated texts are short keys: copy 32 bytes whatever their
        // length (the room above leaves 256 spare), every word read before
        // any is written in case the text ends where this one starts.
        std::uint64_t w[4];
        std::memcpy(w, from, sizeof w);
        std::memcpy(out(s), w, sizeof w);
    } else {
        std::memcpy(out(s), from, length);
    }
    s->atIndex += static_cast<std::uint32_t>(length);
    return 0;
}

}  // namespace

JKSerializer::JKSerializer() : outputLimit_(JKEncodeMaxOutput) {}

void JKSerializer::setOutputLimitForTesting(std::uint64_t bytes) {
    outputLimit_ = std::min(bytes, JKEncodeMaxOutput) / JKEncodeGranule * JKEncodeGranule;
}
JKSerializer::~JKSerializer() { releaseState(); }

void JKSerializer::releaseState() {
    if (!encodeState_) return;
    const JKManagedBuffer& output = encodeState_->stringBuffer;
    lastHeapBlocks_ = output.heapAllocations;
    lastHeapSize_ = (output.flags & JKManagedBufferLocationMask) == JKManagedBufferOnHeap ? output.length : 0;
    jk_managedBuffer_release(&encodeState_->stringBuffer);
    encodeState_.reset();
}

JKSerializerResult JKSerializer::serializeObject(const NSObject* object, JKSerializeOptionFlags options,
                                                 JKEncodeOptionType encodeOption, const JKFormatterBlock& block,
                                                 JKFormatterDelegate* delegate, const char* selector, NSError* error) {
    JKSerializer serializer;
    return serializer.serialize(object, options, encodeOption, block, delegate, selector, error);
}

JKSerializerResult JKSerializer::serialize(const NSObject* object, JKSerializeOptionFlags options,
                                           JKEncodeOptionType encodeOption, const JKFormatterBlock& block,
                                           JKFormatterDelegate* delegate, const char* selector, NSError* error) {
    JK_ASSERT(object != nullptr);
    JK_ASSERT(encodeState_ == nullptr);
    JK_ASSERT(!(block && delegate));
    JK_ASSERT(!((encodeOption & JKEncodeOptionCollectionObj) &&
                (encodeOption & (JKEncodeOptionStringObj | JKEncodeOptionStringObjTrimQuotes))));
    encodeState_ = std::unique_ptr<JKEncodeState>(new (std::nothrow) JKEncodeState());
    if (!encodeState_) throw NSException(NSMallocException, "Unable to allocate state structure.");
    if (error) *error = NSError{};
    JKEncodeState* s = encodeState_.get();
    // Release the state however this call ends.
    struct Release {
        JKSerializer* self;
        ~Release() { self->releaseState(); }
    } release{this};

    if (delegate) {
        if (!selector) {
            throw NSException(NSInvalidArgumentException,
                              "The delegate argument is not NULL, but the selector argument is NULL.");
        }
        s->classFormatterIMP = delegate->methodForSelector(selector);
        if (!s->classFormatterIMP) {
            throw NSException(NSInvalidArgumentException,
                              "The serializeUnsupportedClassesUsingDelegate: delegate does not respond to the selector argument.");
        }
        s->classFormatterDelegate = delegate;
        s->classFormatterSelector = selector;
    }
    s->classFormatterBlock = block;
    s->hasFormatter = s->classFormatterBlock || s->classFormatterIMP;
    s->serializeOptionFlags = options;
    s->encodeOption = encodeOption;
    jk_managedBuffer_setToStackBuffer(&s->stringBuffer, s->inlineBuffer, JKEncodeInlineSize);
    s->stringBuffer.roundSizeUpToMultipleOf = JKEncodeGranule;
    s->outputLimit = outputLimit_;

    if ((encodeOption & JKEncodeOptionCollectionObj) && !dynamic_cast<const NSArray*>(object) &&
        !dynamic_cast<const NSDictionary*>(object)) {
        jk_encode_error(s, "Unable to serialize object class %s, expected a NSArray or NSDictionary.",
                        object->className().c_str());
    } else if ((encodeOption & JKEncodeOptionStringObj) && !dynamic_cast<const NSString*>(object)) {
        jk_encode_error(s, "Unable to serialize object class %s, expected a NSString.", object->className().c_str());
    }

    JKSerializerResult result;
    if (!s->error && encodeObject(s, object) == 0 && !s->error) {
        const char* bytes = reinterpret_cast<const char*>(s->stringBuffer.ptr);
        switch (encodeOption & JKEncodeOptionResultMask) {
        case JKEncodeOptionResultString:
            // Our own output: well-formed UTF-8 by construction.
            result = std::make_shared<NSString>(NSString::Token{}, std::string(bytes, s->atIndex), false);
            break;
        case JKEncodeOptionResultData:
            // Same element type on both sides: one block copy, not a byte loop.
            result = Data(s->stringBuffer.ptr, s->stringBuffer.ptr + s->atIndex);
            break;
        default: jk_encode_error(s, "Unknown encode as type."); break;
        }
    }
    if (s->error) {
        if (error) *error = *s->error;
        return std::monostate{};
    }
    return result;
}

// --- the writing operations ---

namespace {

std::shared_ptr<NSString> asString(JKSerializerResult r) {
    auto* s = std::get_if<std::shared_ptr<NSString>>(&r);
    return s ? *s : nullptr;
}

std::optional<Data> asData(JKSerializerResult r) {
    auto* d = std::get_if<Data>(&r);
    if (!d) return std::nullopt;
    return std::move(*d);
}

JKSerializerResult write(const NSObject& o, JKSerializeOptionFlags options, JKEncodeOptionType encode,
                         const JKFormatterBlock& block, JKFormatterDelegate* delegate, const char* selector,
                         NSError* error) {
    return JKSerializer::serializeObject(&o, options, encode, block, delegate, selector, error);
}

JKEncodeOptionType stringOption(JKEncodeOptionType as, bool includeQuotes) {
    return as | JKEncodeOptionStringObj | (includeQuotes ? 0 : JKEncodeOptionStringObjTrimQuotes);
}

}  // namespace

std::shared_ptr<NSString> JSONString(const NSString& string) { return JSONString(string, 0, true, nullptr); }
std::shared_ptr<NSString> JSONString(const NSString& string, JKSerializeOptionFlags options, bool includeQuotes,
                                     NSError* error) {
    return asString(write(string, options, stringOption(JKEncodeOptionResultString, includeQuotes), {}, nullptr, nullptr, error));
}
std::optional<Data> JSONData(const NSString& string) { return JSONData(string, 0, true, nullptr); }
std::optional<Data> JSONData(const NSString& string, JKSerializeOptionFlags options, bool includeQuotes,
                             NSError* error) {
    return asData(write(string, options, stringOption(JKEncodeOptionResultData, includeQuotes), {}, nullptr, nullptr, error));
}

std::shared_ptr<NSString> JSONString(const NSObject& c, JKSerializeOptionFlags options, NSError* error) {
    return asString(write(c, options, JKEncodeOptionResultString | JKEncodeOptionCollectionObj, {}, nullptr, nullptr, error));
}
std::shared_ptr<NSString> JSONString(const NSObject& c, JKSerializeOptionFlags options, JKFormatterDelegate* delegate,
                                     const char* selector, NSError* error) {
    return asString(write(c, options, JKEncodeOptionResultString | JKEncodeOptionCollectionObj, {}, delegate, selector, error));
}
std::shared_ptr<NSString> JSONString(const NSObject& c, JKSerializeOptionFlags options, const JKFormatterBlock& block,
                                     NSError* error) {
    return asString(write(c, options, JKEncodeOptionResultString | JKEncodeOptionCollectionObj, block, nullptr, nullptr, error));
}
std::optional<Data> JSONData(const NSObject& c, JKSerializeOptionFlags options, NSError* error) {
    return asData(write(c, options, JKEncodeOptionResultData | JKEncodeOptionCollectionObj, {}, nullptr, nullptr, error));
}
std::optional<Data> JSONData(const NSObject& c, JKSerializeOptionFlags options, JKFormatterDelegate* delegate,
                             const char* selector, NSError* error) {
    return asData(write(c, options, JKEncodeOptionResultData | JKEncodeOptionCollectionObj, {}, delegate, selector, error));
}
std::optional<Data> JSONData(const NSObject& c, JKSerializeOptionFlags options, const JKFormatterBlock& block,
                             NSError* error) {
    return asData(write(c, options, JKEncodeOptionResultData | JKEncodeOptionCollectionObj, block, nullptr, nullptr, error));
}
