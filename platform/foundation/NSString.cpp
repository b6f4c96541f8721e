/*
 * Works on UTF-8 text while giving lengths, offsets and ranges in UTF-16 code units. The free
 * functions decode with ICU and mostly read ill-formed bytes as U+FFFD; comparison and case
 * mapping convert to UTF-16 first, and searching works on arrays of code points. Localized
 * comparison uses collators held per thread and falls back to plain comparison when ICU fails.
 * NSString objects are checked, repaired or encoded by their factories, and carry a hash, a UTF-16
 * length and an ASCII flag gathered in one pass over the bytes.
 */
#include "platform/foundation/NSString.h"

#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>
#include <vector>

#include "platform/foundation/ICUText.h"
#include "platform/foundation/NSError.h"

namespace {

int32_t len32(std::size_t n) { return static_cast<int32_t>(n); }

NSComparisonResult sign(int v) { return v < 0 ? NSOrderedAscending : v > 0 ? NSOrderedDescending : NSOrderedSame; }

std::u16string foldCase(const std::u16string& s) {
    // Folding can lengthen text ("ß" becomes "ss"), so the buffer starts with some room to spare.
    std::u16string out(s.size() + 8, u'\0');
    for (;;) {
        UErrorCode err = U_ZERO_ERROR;
        int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), len32(out.size()), icuChars(s),
                                  len32(s.size()), U_FOLD_CASE_DEFAULT, &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU reports the length it needs, so the next round fits. An exact fit
            // only gives a warning about the missing terminator, which counts as success.
            out.resize(static_cast<std::size_t>(n));
            continue;
        }
        // A failure other than overflow yields an empty string.
        out.resize(U_SUCCESS(err) ? static_cast<std::size_t>(n) : 0);
        return out;
    }
}

bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Runs of digits compare by value (leading zeros ignored); everything else by code unit.
int numericCompare(const std::u16string& a, const std::u16string& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            // Find the end of both digit runs, then step over leading zeros but keep the last
            // digit, so that "0" and "000" come out equal.
            std::size_t ie = i, je = j;
            while (ie < a.size() && isAsciiDigit(a[ie])) ++ie;
            while (je < b.size() && isAsciiDigit(b[je])) ++je;
            while (i + 1 < ie && a[i] == u'0') ++i;
            while (j + 1 < je && b[j] == u'0') ++j;
            // Without leading zeros the longer run is the larger number: in "file10" and "file9"
            // the runs have 2 and 1 digits. Nothing is converted to an integer, so long runs
            // cannot overflow.
            if (ie - i != je - j) return ie - i < je - j ? -1 : 1;
            for (; i < ie; ++i, ++j) {
                if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
            }
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
        ++i;
        ++j;
    }
    // At most one string has text left here, and the one that ran out sorts first: "a" before
    // "a1".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// Code points of a string with the UTF-16 offset at which each one starts
// (plus one final entry for the end).
struct CodePoints {
    std::vector<UChar32> cps;
    std::vector<std::uint64_t> offsets;
};

CodePoints codePoints(std::string_view s, bool fold) {
    CodePoints out;
    std::uint64_t off = 0;
    for (std::size_t i = 0; i < s.size();) {
        UChar32 c;
        U8_NEXT(s.data(), i, s.size(), c);
        if (c < 0) c = 0xFFFD;
        out.offsets.push_back(off);
        // Simple folding maps one code point to one, which keeps cps and offsets in step. Unlike
        // foldCase, it does not turn "ß" into "ss".
        out.cps.push_back(fold ? u_foldCase(c, U_FOLD_CASE_DEFAULT) : c);
        // Uses the width of the unfolded character, so the offsets refer to the source text: "a😀b"
        // gives 0, 1, 3 and the end, 4.
        off += U16_LENGTH(c);
    }
    out.offsets.push_back(off);
    return out;
}

std::string mapCase(std::string_view s, bool upper) {
    std::u16string src = toUTF16(s);
    std::u16string out(src.size() + 8, u'\0');
    for (;;) {
        UErrorCode err = U_ZERO_ERROR;
        auto dst = reinterpret_cast<UChar*>(out.data());
        // The empty locale name selects ICU's root locale, so the result does not depend on the
        // default locale of the process. As in foldCase, the text may grow: "ß" in upper case is
        // "SS".
        int32_t n = upper ? u_strToUpper(dst, len32(out.size()), icuChars(src), len32(src.size()), "", &err)
                          : u_strToLower(dst, len32(out.size()), icuChars(src), len32(src.size()), "", &err);
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(n));
            continue;
        }
        // If ICU fails for another reason, the text comes back unchanged.
        if (U_FAILURE(err)) return std::string(s);
        out.resize(static_cast<std::size_t>(n));
        return fromUTF16(out);
    }
}

struct CollatorDeleter {
    void operator()(UCollator* c) const { ucol_close(c); }
};
using CollatorPtr = std::unique_ptr<UCollator, CollatorDeleter>;

// A collator is not safe to share between threads, so each thread opens its own.
UCollator* rootCollator(bool caseInsensitive) {
    thread_local CollatorPtr plain, folded;
    CollatorPtr& slot = caseInsensitive ? folded : plain;
    // Opened on a thread's first use and then reused; the unique_ptr closes it when the thread
    // ends.
    if (!slot) {
        UErrorCode err = U_ZERO_ERROR;
        slot.reset(ucol_open("", &err));
        if (U_FAILURE(err)) {
            // The empty slot makes the next call try again, and the null result sends collate to
            // its fallback.
            slot.reset();
            return nullptr;
        }
        // Secondary strength ignores case but still tells accents apart: "a" equals "A" and
        // differs from "á".
        if (caseInsensitive) ucol_setStrength(slot.get(), UCOL_SECONDARY);
    }
    return slot.get();
}

NSComparisonResult collate(std::string_view a, std::string_view b, bool caseInsensitive) {
    UCollator* c = rootCollator(caseInsensitive);
    if (!c) return compare(a, b, caseInsensitive ? NSCaseInsensitiveSearch : 0);
    UErrorCode err = U_ZERO_ERROR;
    UCollationResult r = ucol_strcollUTF8(c, a.data(), len32(a.size()), b.data(), len32(b.size()), &err);
    if (U_FAILURE(err)) return compare(a, b, caseInsensitive ? NSCaseInsensitiveSearch : 0);
    return r == UCOL_LESS ? NSOrderedAscending : r == UCOL_GREATER ? NSOrderedDescending : NSOrderedSame;
}

}  // namespace

std::u16string toUTF16(std::string_view s) {
    std::u16string out;
    // Enough for any input, as a character takes at least as many UTF-8 bytes as UTF-16 units.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        UChar32 c;
        U8_NEXT(s.data(), i, s.size(), c);
        // U8_NEXT gives a negative value for ill-formed bytes and has already moved past them, so
        // the loop goes on.
        if (c < 0) c = 0xFFFD;
        if (U_IS_BMP(c)) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(U16_LEAD(c));
            out += static_cast<char16_t>(U16_TRAIL(c));
        }
    }
    return out;
}

std::string fromUTF16(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        UChar32 c;
        U16_NEXT(s.data(), i, s.size(), c);
        // U16_NEXT joins proper pairs, so a surrogate seen here is unpaired and has no valid UTF-8
        // form.
        if (U_IS_SURROGATE(c)) c = 0xFFFD;
        char buf[4];
        int32_t n = 0;
        U8_APPEND_UNSAFE(buf, n, c);
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::size_t utf16Length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        UChar32 c;
        U8_NEXT(s.data(), i, s.size(), c);
        // An ill-formed sequence counts as one unit, as toUTF16 writes one U+FFFD for it; the two
        // must agree.
        n += c < 0 ? 1 : U16_LENGTH(c);
    }
    return n;
}

bool isValidUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        UChar32 c;
        U8_NEXT(s.data(), i, s.size(), c);
        if (c < 0) return false;
    }
    return true;
}

std::uint64_t utf8OffsetForUTF16Offset(std::string_view s, std::uint64_t utf16Offset) {
    std::uint64_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        UChar32 c;
        U8_NEXT(s.data(), i, s.size(), c);
        std::uint64_t w = c < 0 ? 1 : U16_LENGTH(c);
        // An offset inside a surrogate pair maps to the start of its character. In "a😀b", offsets
        // 1 and 2 both give byte 1, and 3 gives byte 5.
        if (utf16Offset < units + w) return start;
        units += w;
    }
    // The offset just past the last unit is valid and maps to the end; anything beyond it is
    // NSNotFound.
    return utf16Offset == units ? s.size() : NSNotFound;
}

std::string substringWithRange(std::string_view s, NSRange r) {
    std::uint64_t begin = utf8OffsetForUTF16Offset(s, r.location);
    // The length is tested against the room left below NSNotFound, so that a huge one is rejected
    // without adding it to the location.
    std::uint64_t end = r.length > NSNotFound - r.location ? NSNotFound : utf8OffsetForUTF16Offset(s, NSMaxRange(r));
    if (begin == NSNotFound || end == NSNotFound) {
        throw NSException(NSRangeException, "Range {" + std::to_string(r.location) + ", " + std::to_string(r.length) +
                                                "} out of bounds; string length " + std::to_string(utf16Length(s)));
    }
    return std::string(s.substr(begin, end - begin));
}

std::string substringFromIndex(std::string_view s, std::uint64_t index) {
    std::uint64_t n = utf16Length(s);
    // Checked first, since n - index would wrap for a larger index. An index equal to the length
    // gives an empty string.
    if (index > n) throw NSException(NSRangeException, "Index " + std::to_string(index) + " out of bounds");
    return substringWithRange(s, {index, n - index});
}

std::string substringToIndex(std::string_view s, std::uint64_t index) { return substringWithRange(s, {0, index}); }

NSComparisonResult compare(std::string_view a, std::string_view b, NSStringCompareOptions options) {
    std::u16string ua = toUTF16(a), ub = toUTF16(b);
    // Folding comes before the choice of comparison, so case-insensitive and numeric search can be
    // combined.
    if (options & NSCaseInsensitiveSearch) {
        ua = foldCase(ua);
        ub = foldCase(ub);
    }
    if (options & NSNumericSearch) return sign(numericCompare(ua, ub));
    return sign(ua.compare(ub));
}

NSComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b) {
    return compare(a, b, NSCaseInsensitiveSearch);
}

NSComparisonResult compareNumeric(std::string_view a, std::string_view b) { return compare(a, b, NSNumericSearch); }

NSComparisonResult localizedCompare(std::string_view a, std::string_view b) { return collate(a, b, false); }

NSComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    return collate(a, b, true);
}

// Compares bytes without folding. substr stops at the end of s, so a prefix longer than s does not
// match.
bool hasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool hasSuffix(std::string_view s, std::string_view suffix) {
    // The size test must come first, or the subtraction would wrap and substr would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool hasPrefixCaseInsensitive(std::string_view s, std::string_view prefix) {
    // rangeOfString finds nothing for an empty string, so the empty prefix, which fits any text,
    // is handled here.
    return prefix.empty() || rangeOfString(s, prefix, NSCaseInsensitiveSearch | NSAnchoredSearch).location != NSNotFound;
}

bool hasSuffixCaseInsensitive(std::string_view s, std::string_view suffix) {
    return suffix.empty() ||
           rangeOfString(s, suffix, NSCaseInsensitiveSearch | NSAnchoredSearch | NSBackwardsSearch).location !=
               NSNotFound;
}

NSRange rangeOfString(std::string_view s, std::string_view find, NSStringCompareOptions options) {
    const NSRange none{NSNotFound, 0};
    bool fold = options & NSCaseInsensitiveSearch;
    CodePoints hay = codePoints(s, fold), needle = codePoints(find, fold);
    std::size_t n = hay.cps.size(), m = needle.cps.size();
    // This test also keeps n - m below from wrapping.
    if (m == 0 || m > n) return none;
    auto matchesAt = [&](std::size_t i) {
        for (std::size_t k = 0; k < m; ++k) {
            if (hay.cps[i + k] != needle.cps[k]) return false;
        }
        return true;
    };
    // The extra end entry in offsets makes i + m valid for a match at the very end. Finding "😀" in
    // "a😀b" gives {1, 2}.
    auto found = [&](std::size_t i) { return NSRange{hay.offsets[i], hay.offsets[i + m] - hay.offsets[i]}; };
    bool backwards = options & NSBackwardsSearch, anchored = options & NSAnchoredSearch;
    if (anchored) {
        // An anchored search tries a single position: the start, or the last place the text fits
        // when searching backwards.
        std::size_t i = backwards ? n - m : 0;
        return matchesAt(i) ? found(i) : none;
    }
    if (backwards) {
        // The test comes before the decrement, so the unsigned index runs from n - m down to 0
        // inclusive.
        for (std::size_t i = n - m + 1; i-- > 0;) {
            if (matchesAt(i)) return found(i);
        }
        return none;
    }
    for (std::size_t i = 0; i + m <= n; ++i) {
        if (matchesAt(i)) return found(i);
    }
    return none;
}

bool containsString(std::string_view s, std::string_view find) { return rangeOfString(s, find).location != NSNotFound; }

std::string lowercaseString(std::string_view s) { return mapCase(s, false); }
std::string uppercaseString(std::string_view s) { return mapCase(s, true); }

std::string stringByTrimmingCharactersInSet(std::string_view s, const NSCharacterSet& set) {
    // Keep from the first character outside the set to the end of the last one.
    std::size_t begin = s.size(), end = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        UChar32 c;
        U8_NEXT(s.data(), i, s.size(), c);
        // Ill-formed bytes count as outside the set and are therefore kept.
        if (c < 0 || !set.characterIsMember(static_cast<char32_t>(c))) {
            // begin equal to the size means nothing was kept yet. For " a b " with a space in the
            // set, begin becomes 1 and end 4, giving "a b"; if every character is in the set, the
            // result is empty.
            if (begin == s.size()) begin = start;
            end = i;
        }
    }
    return begin < end ? std::string(s.substr(begin, end - begin)) : std::string();
}

std::string trimWhitespaceAndNewlines(std::string_view s) {
    return stringByTrimmingCharactersInSet(s, NSCharacterSet::whitespaceAndNewlineCharacterSet());
}

// --- String objects ---

namespace {

// Length of the well-formed UTF-8 sequence at p (RFC 3629), 0 when ill-formed.
std::size_t wellFormedLength(const unsigned char* p, const unsigned char* end) {
    // Reads p[0] straight away, so callers must make sure that p is before end.
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    std::size_t n;
    // These bounds apply to the second byte only. They narrow after E0 and F0 to exclude overlong
    // forms, after ED to exclude surrogates, and after F4 to stay within U+10FFFF: ED A0 80, which
    // would be U+D800, gives 0.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Rejects a sequence cut off by the end before its later bytes are read.
    if (static_cast<std::size_t>(end - p) < n) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    }
    return n;
}

// Counts, per thread, the strings built by the constructor that scans its text; the one that takes
// ready-made facts does not add to it.
thread_local std::uint64_t tHashPasses = 0;

const std::shared_ptr<NSString> kEmptyString = std::make_shared<NSString>(NSString::Token{}, std::string(), false);

}  // namespace

NSString::NSString(Token, std::string text, bool loneSurrogate) : text_(std::move(text)), loneSurrogate_(loneSurrogate) {
    ++tHashPasses;
    std::uint32_t h = NSStringHashInitial;
    std::uint64_t units = 0;
    bool ascii = true;
    for (unsigned char c : text_) {
        h = NSStringHashFold(h, c);
        // Bytes other than continuation bytes number the code points, and a lead byte from F0 up
        // adds the second half of a surrogate pair. "é" (C3 A9) counts 1 and "😀" (F0 9F 98 80)
        // counts 2.
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
        // A zero byte clears the flag too, so cString_ means pure ASCII with no embedded NUL.
        if (c >= 0x80 || c == 0) ascii = false;
    }
    hash_ = h;
    utf16Length_ = units;
    cString_ = ascii;
}

// Takes the facts as given without looking at the text, so the caller must pass those that belong
// to exactly these bytes.
NSString::NSString(Token, std::string text, const NSStringFacts& facts)
    : text_(std::move(text)), utf16Length_(facts.utf16Length), hash_(facts.hash), cString_(facts.cString) {}

std::uint64_t NSString::hashPassesOnThisThread() { return tHashPasses; }

std::shared_ptr<NSString> NSString::stringWithUTF8(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto end = p + bytes.size();
    while (p < end) {
        std::size_t n = wellFormedLength(p, end);
        // The strict counterpart of string(): one ill-formed sequence rejects the whole input with
        // a null pointer.
        if (n == 0) return nullptr;
        p += n;
    }
    return std::make_shared<NSString>(Token{}, std::string(bytes), false);
}

std::shared_ptr<NSString> NSString::string(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto p = reinterpret_cast<const unsigned char*>(text.data());
    auto end = p + text.size();
    while (p < end) {
        std::size_t n = wellFormedLength(p, end);
        if (n == 0) {
            // Each bad byte is replaced by its own U+FFFD and the scan resumes at the next byte:
            // "a" followed by E2 82 becomes "a" and two replacements.
            out += "\xEF\xBF\xBD";
            ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(p), n);
        p += n;
    }
    return std::make_shared<NSString>(Token{}, std::move(out), false);
}

std::shared_ptr<NSString> NSString::stringWithCharacters(std::u16string_view utf16) {
    std::string out;
    bool lone = false;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            // Joins the pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. The second unit
            // is then skipped.
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // An unpaired surrogate is still encoded, as three bytes, so it is not lost; the flag
            // records that the text is no longer valid UTF-8.
            lone = true;
        }
        appendUTF8(out, c);
    }
    return std::make_shared<NSString>(Token{}, std::move(out), lone);
}

const std::shared_ptr<NSString>& NSString::emptyString() { return kEmptyString; }

std::optional<std::string> NSString::UTF8String() const {
    // Text holding a lone surrogate has no valid UTF-8 form, so nothing is returned.
    if (loneSurrogate_) return std::nullopt;
    return text_;
}

NSComparisonResult NSString::compare(const NSString& other) const {
    // Byte order of UTF-8 is code point order; UTF-16 order differs only
    // where a supplementary character meets U+E000..U+FFFF.
    if (cString_ && other.cString_) {
        int r = text_.compare(other.text_);
        return r < 0 ? NSOrderedAscending : r > 0 ? NSOrderedDescending : NSOrderedSame;
    }
    // The leading :: selects the free function, as the member would hide it. U+1F600 sorts before
    // U+FF5E here because its first unit is D83D, though its UTF-8 bytes are greater.
    return ::compare(text_, other.text_, NSLiteralSearch);
}

// Encodes without checking: a surrogate gets a three-byte form, which stringWithCharacters relies
// on, and c must not exceed U+10FFFF.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Four, six and six bits: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Three bits, then three groups of six: U+1F600 becomes F0 9F 98 80.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}
