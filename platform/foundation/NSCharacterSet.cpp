/*
 * Builds immutable code point sets on top of ICU and answers membership questions about them. Each
 * construction path fills a private, still editable USet and then passes it through frozen(),
 * which ends editing and hands it to shared ownership; operations on an existing set thaw a clone
 * first. The named and URL sets are function-local statics built on first use, and the free
 * predicates at the end are lookups in those statics.
 */
#include "platform/foundation/NSCharacterSet.h"

#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <string>

#include "platform/foundation/NSString.h"

namespace {

struct USetDeleter {
    void operator()(const USet* s) const { uset_close(const_cast<USet*>(s)); }
};

// Takes ownership of s. Freezing has to come after the last edit, since ICU ignores changes to a
// frozen set; from then on lookups can be shared between threads.
std::shared_ptr<const USet> frozen(USet* s) {
    uset_freeze(s);
    return std::shared_ptr<const USet>(s, USetDeleter{});
}

USet* openPattern(std::string_view pattern) {
    std::u16string p = toUTF16(pattern);
    UErrorCode err = U_ZERO_ERROR;
    USet* s = uset_openPattern(reinterpret_cast<const UChar*>(p.data()), static_cast<int32_t>(p.size()), &err);
    if (U_FAILURE(err)) {
        if (s) uset_close(s);
        // A bad pattern becomes a set that matches nothing, so the caller has a set to freeze
        // rather than a null pointer.
        return uset_openEmpty();
    }
    return s;
}

// ASCII letters and digits plus the listed ASCII characters.
NSCharacterSet urlSet(std::string_view extra) {
    // None of the lists passed in contains '%', so a percent sign is not a member of these sets,
    // and neither is any non-ASCII character.
    std::string chars(extra);
    for (char c = 'a'; c <= 'z'; ++c) chars += c;
    for (char c = 'A'; c <= 'Z'; ++c) chars += c;
    for (char c = '0'; c <= '9'; ++c) chars += c;
    return NSCharacterSet::characterSetWithCharactersInString(chars);
}

}  // namespace

NSCharacterSet NSCharacterSet::characterSetWithPattern(std::string_view icuPattern) {
    return NSCharacterSet(frozen(openPattern(icuPattern)));
}

NSCharacterSet NSCharacterSet::characterSetWithCharactersInString(std::string_view utf8) {
    USet* s = uset_openEmpty();
    for (std::size_t i = 0; i < utf8.size();) {
        UChar32 c;
        U8_NEXT(utf8.data(), i, utf8.size(), c);
        // U8_NEXT moves i forward even over malformed bytes and gives a negative c for them, so
        // the loop ends and only real code points are added.
        if (c >= 0) uset_add(s, c);
    }
    return NSCharacterSet(frozen(s));
}

NSCharacterSet NSCharacterSet::characterSetWithRanges(const std::vector<std::pair<char32_t, char32_t>>& ranges) {
    USet* s = uset_openEmpty();
    for (auto [first, last] : ranges) {
        if (first > 0x10FFFF || first > last) continue;
        // Only the upper end is clamped: 0x10FFF0 to 0x110000 becomes 0x10FFF0 to 0x10FFFF. A
        // first beyond the limit was already skipped above.
        uset_addRange(s, static_cast<UChar32>(first), static_cast<UChar32>(last > 0x10FFFF ? 0x10FFFF : last));
    }
    return NSCharacterSet(frozen(s));
}

NSCharacterSet NSCharacterSet::invertedSet() const {
    // A frozen set can't be edited, so the change is made on a thawed clone and this set, with its
    // copies, stays as it was.
    USet* s = uset_cloneAsThawed(set_.get());
    uset_complement(s);
    return NSCharacterSet(frozen(s));
}

NSCharacterSet NSCharacterSet::setByFormingUnionWithCharacterSet(const NSCharacterSet& other) const {
    USet* s = uset_cloneAsThawed(set_.get());
    uset_addAll(s, other.set_.get());
    return NSCharacterSet(frozen(s));
}

bool NSCharacterSet::characterIsMember(char32_t c) const {
    // The range test runs before the cast, which would turn values from 0x80000000 up into
    // negative code points.
    return c <= 0x10FFFF && uset_contains(set_.get(), static_cast<UChar32>(c));
}

// The named sets are built once and shared; a frozen set is read-only.
#define NAMED_SET(name, pattern)                                                   \
    const NSCharacterSet& NSCharacterSet::name() {                                        \
        static const NSCharacterSet set = characterSetWithPattern(pattern);        \
        return set;                                                                \
    }

NAMED_SET(whitespaceCharacterSet, "[[:Zs:]\\u0009]")
NAMED_SET(whitespaceAndNewlineCharacterSet, "[[:Z:]\\u0009-\\u000D\\u0085]")
NAMED_SET(newlineCharacterSet, "[\\u000A-\\u000D\\u0085\\u2028\\u2029]")
NAMED_SET(alphanumericCharacterSet, "[[:L:][:M:][:N:]]")
NAMED_SET(letterCharacterSet, "[[:L:][:M:]]")
NAMED_SET(decimalDigitCharacterSet, "[:Nd:]")
NAMED_SET(punctuationCharacterSet, "[:P:]")
NAMED_SET(symbolCharacterSet, "[:S:]")
NAMED_SET(controlCharacterSet, "[[:Cc:][:Cf:]]")
NAMED_SET(uppercaseLetterCharacterSet, "[[:Lu:][:Lt:]]")
NAMED_SET(lowercaseLetterCharacterSet, "[:Ll:]")
#undef NAMED_SET

#define URL_SET(name, extra)                              \
    const NSCharacterSet& NSCharacterSet::name() {               \
        static const NSCharacterSet set = urlSet(extra);  \
        return set;                                       \
    }

URL_SET(URLUserAllowedCharacterSet, "!$&'()*+,-.;=_~")
URL_SET(URLPasswordAllowedCharacterSet, "!$&'()*+,-.;=_~")
URL_SET(URLHostAllowedCharacterSet, "!$&'()*+,-.:;=[]_~")
URL_SET(URLPathAllowedCharacterSet, "!$&'()*+,-./:=@_~")
URL_SET(URLQueryAllowedCharacterSet, "!$&'()*+,-./:;=?@_~")
URL_SET(URLFragmentAllowedCharacterSet, "!$&'()*+,-./:;=?@_~")
#undef URL_SET

bool isWhitespace(char32_t c) { return NSCharacterSet::whitespaceCharacterSet().characterIsMember(c); }
bool isWhitespaceOrNewline(char32_t c) { return NSCharacterSet::whitespaceAndNewlineCharacterSet().characterIsMember(c); }
bool isNewline(char32_t c) { return NSCharacterSet::newlineCharacterSet().characterIsMember(c); }
// Combining marks count as alphanumeric and as letters, so U+0301 passes both tests. U+00BD, a
// number but not a decimal digit, is alphanumeric yet fails isDecimalDigit.
bool isAlphanumeric(char32_t c) { return NSCharacterSet::alphanumericCharacterSet().characterIsMember(c); }
bool isLetter(char32_t c) { return NSCharacterSet::letterCharacterSet().characterIsMember(c); }
bool isDecimalDigit(char32_t c) { return NSCharacterSet::decimalDigitCharacterSet().characterIsMember(c); }
bool isPunctuation(char32_t c) { return NSCharacterSet::punctuationCharacterSet().characterIsMember(c); }
bool isSymbol(char32_t c) { return NSCharacterSet::symbolCharacterSet().characterIsMember(c); }
bool isControl(char32_t c) { return NSCharacterSet::controlCharacterSet().characterIsMember(c); }
bool isUppercase(char32_t c) { return NSCharacterSet::uppercaseLetterCharacterSet().characterIsMember(c); }
bool isLowercase(char32_t c) { return NSCharacterSet::lowercaseLetterCharacterSet().characterIsMember(c); }
