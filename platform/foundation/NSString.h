#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSObject.h"

// Strings are UTF-8 std::string throughout. The platform counts, indexes and
// ranges strings in UTF-16 code units, so every NSRange here and in
// NSRegularExpression is a UTF-16 range; use substringWithRange() and the
// offset helpers to get back to UTF-8. Malformed UTF-8 reads as U+FFFD.

struct NSRange {
    std::uint64_t location = 0;
    std::uint64_t length = 0;
    friend bool operator==(const NSRange&, const NSRange&) = default;
};

inline constexpr std::uint64_t NSNotFound = 0x7FFFFFFFFFFFFFFFull;

constexpr NSRange NSMakeRange(std::uint64_t location, std::uint64_t length) { return {location, length}; }
constexpr std::uint64_t NSMaxRange(NSRange r) { return r.location + r.length; }

enum NSComparisonResult { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

// Options of compare() and rangeOfString(), with the platform's values.
using NSStringCompareOptions = unsigned;
inline constexpr NSStringCompareOptions NSCaseInsensitiveSearch = 1u << 0;
inline constexpr NSStringCompareOptions NSLiteralSearch = 1u << 1;
inline constexpr NSStringCompareOptions NSBackwardsSearch = 1u << 2;
inline constexpr NSStringCompareOptions NSAnchoredSearch = 1u << 3;
inline constexpr NSStringCompareOptions NSNumericSearch = 1u << 6;

// --- UTF-16 view of UTF-8 text ---
std::size_t utf16Length(std::string_view utf8);
std::u16string toUTF16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string fromUTF16(std::u16string_view utf16);
// Appends the UTF-8 form of one Unicode scalar value.
void appendUTF8(std::string& out, char32_t c);
bool isValidUTF8(std::string_view s);
// Byte offset of a UTF-16 offset; NSNotFound past the end. An offset inside a
// surrogate pair maps to the start of that character.
std::uint64_t utf8OffsetForUTF16Offset(std::string_view utf8, std::uint64_t utf16Offset);
// The UTF-16 range as UTF-8. Throws NSException(NSRangeException) when the
// range runs past the end, as the platform does.
std::string substringWithRange(std::string_view utf8, NSRange utf16Range);
std::string substringFromIndex(std::string_view utf8, std::uint64_t utf16Index);
std::string substringToIndex(std::string_view utf8, std::uint64_t utf16Index);

// --- Comparison ---
// UTF-16 code unit order, optionally case-folded and/or with runs of ASCII
// digits compared by numeric value ("6.0" < "6.0.1", "9" < "10").
NSComparisonResult compare(std::string_view a, std::string_view b, NSStringCompareOptions options = 0);
NSComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b);
NSComparisonResult compareNumeric(std::string_view a, std::string_view b);
// Collation by ICU's root locale rules (accents and case after base letters).
NSComparisonResult localizedCompare(std::string_view a, std::string_view b);
NSComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);
bool hasPrefixCaseInsensitive(std::string_view s, std::string_view prefix);
bool hasSuffixCaseInsensitive(std::string_view s, std::string_view suffix);

// First (or with NSBackwardsSearch, last) occurrence as a UTF-16 range;
// {NSNotFound, 0} when absent or when `find` is empty. NSAnchoredSearch only
// looks at the start (or end, when searching backwards).
NSRange rangeOfString(std::string_view s, std::string_view find, NSStringCompareOptions options = 0);
bool containsString(std::string_view s, std::string_view find);

// --- Case mapping (ICU root locale: full mappings, "ß" upper-cases to "SS") ---
std::string lowercaseString(std::string_view s);
std::string uppercaseString(std::string_view s);

// --- Trimming ---
std::string stringByTrimmingCharactersInSet(std::string_view s, const NSCharacterSet& set);
// Trims Unicode White_Space (spaces, tabs, line breaks, U+00A0, U+2028, U+0085...).
std::string trimWhitespaceAndNewlines(std::string_view s);

// --- String objects ---
// The string hash (what CFHash gives for a string), byte by byte, for a
// scanner that walks the bytes anyway and so need not walk them twice.
inline constexpr std::uint32_t NSStringHashInitial = 2166136261u;
constexpr std::uint32_t NSStringHashFold(std::uint32_t h, unsigned char byte) { return (h ^ byte) * 16777619u; }

// What a scanner that has read every byte of well-formed UTF-8 text knows
// about it: its string hash, its length in UTF-16 code units, and whether
// every byte is ASCII other than NUL.
struct NSStringFacts {
    std::uint32_t hash = NSStringHashInitial;
    std::uint64_t utf16Length = 0;
    bool cString = true;
};

// The platform's immutable string object, for code that lives on object
// identity (caches keyed by the object, collections of objects). Text is kept
// as UTF-8; a string made from UTF-16 that holds an unpaired surrogate keeps
// it (encoded on its own), so such a string has no faithful UTF-8 form.
class NSString final : public NSObject {
public:
    // Bytes that are not well-formed UTF-8 give nullptr, as the platform's
    // byte constructor does.
    static std::shared_ptr<NSString> stringWithUTF8(std::string_view bytes);
    // Ill-formed UTF-8 becomes U+FFFD; for literals and trusted text.
    static std::shared_ptr<NSString> string(std::string_view text);
    static std::shared_ptr<NSString> stringWithCharacters(std::u16string_view utf16);
    // One shared empty string for the whole process.
    static const std::shared_ptr<NSString>& emptyString();

    std::string className() const override { return "NSString"; }
    std::string description() const override { return text_; }

    // UTF-16 code units.
    std::uint64_t length() const { return utf16Length_; }
    // The stored bytes (UTF-8, with lone surrogates encoded on their own).
    const std::string& storage() const { return text_; }
    // The UTF-8 form; empty when there is no faithful one.
    std::optional<std::string> UTF8String() const;
    bool hasFaithfulUTF8() const { return !loneSurrogate_; }
    // The text as a one-byte C string, only when every character is ASCII
    // (and no NUL is inside); nullptr otherwise.
    const char* cStringPtr() const { return cString_ ? text_.c_str() : nullptr; }

    std::uint32_t hash() const { return hash_; }
    bool isEqualToString(const NSString& other) const { return this == &other || text_ == other.text_; }
    // UTF-16 code unit order.
    NSComparisonResult compare(const NSString& other) const;

    // Strings this thread has hashed byte by byte: for drivers checking that
    // a reader which already knows the facts does not hash again.
    static std::uint64_t hashPassesOnThisThread();

    // Use the factories; public only for make_shared.
    struct Token {};
    NSString(Token, std::string text, bool loneSurrogate);
    // Takes the facts as given: `text` must be well-formed UTF-8 that they
    // describe, as the JSON reader's scan has found it.
    NSString(Token, std::string text, const NSStringFacts& facts);

private:
    std::string text_;
    std::uint64_t utf16Length_ = 0;
    std::uint32_t hash_ = 0;
    bool loneSurrogate_ = false;
    bool cString_ = false;
};
