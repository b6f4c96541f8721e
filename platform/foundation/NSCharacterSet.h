#pragma once

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

struct USet;

// An immutable set of Unicode code points. The named sets follow the platform's
// definitions by general category, taken from ICU's property data. Copies share
// one frozen set, so they are cheap and safe to use from several threads.
class NSCharacterSet {
public:
    // Zs plus U+0009.
    static const NSCharacterSet& whitespaceCharacterSet();
    // Unicode White_Space: Z*, U+0009-U+000D and U+0085.
    static const NSCharacterSet& whitespaceAndNewlineCharacterSet();
    // U+000A-U+000D, U+0085, U+2028, U+2029.
    static const NSCharacterSet& newlineCharacterSet();
    // L*, M*, N*.
    static const NSCharacterSet& alphanumericCharacterSet();
    // L*, M*.
    static const NSCharacterSet& letterCharacterSet();
    // Nd.
    static const NSCharacterSet& decimalDigitCharacterSet();
    // P*.
    static const NSCharacterSet& punctuationCharacterSet();
    // S*.
    static const NSCharacterSet& symbolCharacterSet();
    // Cc, Cf.
    static const NSCharacterSet& controlCharacterSet();
    // Lu, Lt.
    static const NSCharacterSet& uppercaseLetterCharacterSet();
    // Ll.
    static const NSCharacterSet& lowercaseLetterCharacterSet();

    // The characters left unescaped in each part of a URL.
    static const NSCharacterSet& URLUserAllowedCharacterSet();
    static const NSCharacterSet& URLPasswordAllowedCharacterSet();
    static const NSCharacterSet& URLHostAllowedCharacterSet();
    static const NSCharacterSet& URLPathAllowedCharacterSet();
    static const NSCharacterSet& URLQueryAllowedCharacterSet();
    static const NSCharacterSet& URLFragmentAllowedCharacterSet();

    // The code points of a UTF-8 string (malformed bytes are skipped).
    static NSCharacterSet characterSetWithCharactersInString(std::string_view utf8);
    // An ICU set pattern such as "[a-z[:Nd:]]"; an empty set when the pattern is invalid.
    static NSCharacterSet characterSetWithPattern(std::string_view icuPattern);
    // The union of closed code point ranges [first, last]; parts beyond
    // U+10FFFF and ranges whose first is above their last are left out.
    static NSCharacterSet characterSetWithRanges(const std::vector<std::pair<char32_t, char32_t>>& ranges);

    NSCharacterSet invertedSet() const;
    NSCharacterSet setByFormingUnionWithCharacterSet(const NSCharacterSet& other) const;
    bool characterIsMember(char32_t c) const;

private:
    explicit NSCharacterSet(std::shared_ptr<const USet> set) : set_(std::move(set)) {}
    std::shared_ptr<const USet> set_;
};

// Per-code-point classes, by the sets above.
bool isWhitespace(char32_t c);
bool isWhitespaceOrNewline(char32_t c);
bool isNewline(char32_t c);
bool isAlphanumeric(char32_t c);
bool isLetter(char32_t c);
bool isDecimalDigit(char32_t c);
bool isPunctuation(char32_t c);
bool isSymbol(char32_t c);
bool isControl(char32_t c);
bool isUppercase(char32_t c);
bool isLowercase(char32_t c);
