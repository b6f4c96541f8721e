/*
 * Checks the string helpers, character classes and regular expressions. Text is held as UTF-8 in
 * std::string, while positions and lengths are counted in UTF-16 units, so many inputs place an
 * emoji or accented letter before the part being measured to tell the two counts apart. Most tests
 * loop over a table of cases, and the failure message or trace names the case. Bad ranges are
 * expected to throw, whereas bad patterns yield null and fill in an error.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/foundation/NSCharacterSet.h"
#include "platform/foundation/NSRegularExpression.h"
#include "platform/foundation/NSString.h"

namespace {

// Four bytes in UTF-8 against two units in UTF-16, so any confusion of the two counts moves later
// positions by two.
const char* const kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

TEST(StringUTF16, LengthsOffsetsAndSubstrings) {
    EXPECT_EQ(utf16Length(""), 0u);
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("caf\u00e9"), 4u);
    // 1 + 2 + 1 units, though the string has six bytes.
    EXPECT_EQ(utf16Length(std::string("a") + kEmoji + "b"), 4u);
    EXPECT_EQ(utf16Length("\xFF\xFE"), 2u);  // each malformed byte reads as one U+FFFD

    const std::string s = std::string("x") + kEmoji + "\u00e9y";  // x, 2 units, é, y
    EXPECT_EQ(substringWithRange(s, {1, 2}), kEmoji);
    EXPECT_EQ(substringWithRange(s, {3, 2}), "\u00e9y");
    // An empty range right at the end is valid; the string is five units long.
    EXPECT_EQ(substringWithRange(s, {5, 0}), "");
    EXPECT_EQ(substringFromIndex(s, 3), "\u00e9y");
    EXPECT_EQ(substringToIndex(s, 1), "x");
    // Unit 3 is where é starts: one byte for x and four for the emoji come before it.
    EXPECT_EQ(utf8OffsetForUTF16Offset(s, 3), 5u);
    // One past the end (5) is out of range, and this function reports that by value, while the
    // substring calls below throw.
    EXPECT_EQ(utf8OffsetForUTF16Offset(s, 6), NSNotFound);
    // Starts inside the string but would end at 6, past the length of 5.
    EXPECT_THROW(substringWithRange(s, {4, 2}), NSException);
    EXPECT_THROW(substringWithRange(s, {1, NSNotFound}), NSException);

    EXPECT_EQ(fromUTF16(toUTF16(s)), s);
    // A surrogate without its partner has no UTF-8 form and becomes U+FFFD, so such input does not
    // survive a round trip.
    EXPECT_EQ(fromUTF16(u"a\xD800"), "a\uFFFD");
    EXPECT_TRUE(isValidUTF8(s));
    // In order: an overlong form, an encoded surrogate, a sequence cut short and a code point
    // above U+10FFFF.
    for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80"}) EXPECT_FALSE(isValidUTF8(bad));
}

TEST(StringCompare, OrderingTable) {
    // Several pairs appear under more than one option to show what the option changes. "10"
    // against "9" is ascending by character, since '1' comes before '9', but descending as
    // numbers. Numeric comparison takes each run of digits as one number, so "1.10" is after "1.9"
    // and "007" equals "7". Case folding may change the length: ß matches SS.
    struct Case {
        const char* a;
        const char* b;
        NSStringCompareOptions options;
        NSComparisonResult expected;
    } cases[] = {
        {"abc", "abd", 0, NSOrderedAscending},
        {"abc", "ABC", 0, NSOrderedDescending},
        {"abc", "ABC", NSCaseInsensitiveSearch, NSOrderedSame},
        {"Stra\u00dfe", "STRASSE", NSCaseInsensitiveSearch, NSOrderedSame},
        {"a", "B", NSCaseInsensitiveSearch, NSOrderedAscending},
        {"6.0", "6.0.1", NSNumericSearch, NSOrderedAscending},
        {"10", "9", NSNumericSearch, NSOrderedDescending},
        {"10", "9", 0, NSOrderedAscending},
        {"file2.txt", "file10.txt", NSNumericSearch, NSOrderedAscending},
        {"1.10", "1.9", NSNumericSearch, NSOrderedDescending},
        {"007", "7", NSNumericSearch, NSOrderedSame},
        {"v2", "V10", NSNumericSearch | NSCaseInsensitiveSearch, NSOrderedAscending},
        {"", "", 0, NSOrderedSame},
        {"", "a", 0, NSOrderedAscending},
        // UTF-16 order puts a surrogate pair (U+1F600) before U+FF5E.
        {kEmoji, "\uFF5E", 0, NSOrderedAscending},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare(c.a, c.b, c.options), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must reverse the answer. Negation works because the ascending and
        // descending results are opposite numbers and "same" is zero.
        EXPECT_EQ(compare(c.b, c.a, c.options), static_cast<NSComparisonResult>(-c.expected)) << c.b << " vs " << c.a;
    }
    EXPECT_EQ(caseInsensitiveCompare("HeLLo", "hello"), NSOrderedSame);
    EXPECT_EQ(compareNumeric("2.10", "2.9"), NSOrderedDescending);
}

TEST(StringCompare, LocalizedCollation) {
    // Accents and case come after the base letters: "côte" sorts before "coter".
    EXPECT_EQ(localizedCompare("c\u00f4te", "coter"), NSOrderedAscending);
    // Without collation the second character decides: ô has a higher code than o, so the order is
    // the opposite of the localized one.
    EXPECT_EQ(compare("c\u00f4te", "coter"), NSOrderedDescending);
    EXPECT_EQ(localizedCompare("a", "B"), NSOrderedAscending);
    // The letters are equal, so case breaks the tie, with lower case first.
    EXPECT_EQ(localizedCompare("a", "A"), NSOrderedAscending);
    EXPECT_EQ(localizedCaseInsensitiveCompare("a", "A"), NSOrderedSame);
    // Ignoring case does not ignore accents, so é still sorts after E.
    EXPECT_EQ(localizedCaseInsensitiveCompare("\u00e9", "E"), NSOrderedDescending);
}

TEST(StringSearch, PrefixSuffixAndRanges) {
    EXPECT_TRUE(hasPrefix("Document.PDF", "Doc"));
    EXPECT_FALSE(hasPrefix("Doc", "Document"));
    EXPECT_TRUE(hasSuffix("Document.PDF", ".PDF"));
    EXPECT_FALSE(hasSuffix("Document.PDF", ".pdf"));
    EXPECT_TRUE(hasSuffixCaseInsensitive("Document.PDF", ".pdf"));
    EXPECT_TRUE(hasPrefixCaseInsensitive("\u00c9COLE", "\u00e9c"));
    // The suffix is longer than the string, which must give false and not read before the start.
    EXPECT_FALSE(hasSuffixCaseInsensitive("pdf", "x.pdf"));
    EXPECT_TRUE(hasPrefix("abc", ""));

    // The emoji takes units 0 and 1, so a, b, c are at 2, 3, 4 and A, B, C at 5, 6, 7.
    const std::string s = std::string(kEmoji) + "abcABC";
    EXPECT_EQ(rangeOfString(s, "bc"), NSMakeRange(3, 2));
    EXPECT_EQ(rangeOfString(s, "BC", NSCaseInsensitiveSearch), NSMakeRange(3, 2));
    // Searching backwards finds the last match, BC at 6, where the forward search above stops at
    // 3.
    EXPECT_EQ(rangeOfString(s, "bc", NSCaseInsensitiveSearch | NSBackwardsSearch), NSMakeRange(6, 2));
    // Anchored means the match must begin at the start of the string; abc is present, but at unit
    // 2.
    EXPECT_EQ(rangeOfString(s, "abc", NSAnchoredSearch).location, NSNotFound);
    EXPECT_EQ(rangeOfString(s, kEmoji, NSAnchoredSearch), NSMakeRange(0, 2));
    // An empty needle is not found anywhere, although an empty prefix counts as present above.
    EXPECT_EQ(rangeOfString(s, "").location, NSNotFound);
    EXPECT_TRUE(containsString(s, "cA"));
    EXPECT_FALSE(containsString(s, "ca"));
}

TEST(StringCase, RootLocaleMappings) {
    // Case mapping can change the length, here from one letter to two, so positions measured
    // before the call may not fit the result.
    EXPECT_EQ(uppercaseString("stra\u00dfe"), "STRASSE");
    EXPECT_EQ(lowercaseString("\u0130STANBUL"), "i\u0307stanbul");  // root, not Turkish, rules
    EXPECT_EQ(uppercaseString("\u00e9t\u00e9 \u03c3"), "\u00c9T\u00c9 \u03a3");
    EXPECT_EQ(lowercaseString("MiXeD 123"), "mixed 123");
}

TEST(StringTrim, WhitespaceAndNewlines) {
    // Covers tabs, line breaks and Unicode spaces at both ends, while the space between a and b
    // has to stay.
    EXPECT_EQ(trimWhitespaceAndNewlines(" \t\r\n\u00a0\u2028\u0085\u3000 a b \u2029\u000b"), "a b");
    EXPECT_EQ(trimWhitespaceAndNewlines("\u200bx\u200b"), "\u200bx\u200b");  // zero-width space is not White_Space
    EXPECT_EQ(trimWhitespaceAndNewlines(" \n "), "");
    EXPECT_EQ(stringByTrimmingCharactersInSet("xxaxbxx", NSCharacterSet::characterSetWithCharactersInString("x")),
              "axb");
}

TEST(CharacterSets, ClassesByCodePoint) {
    // Columns follow the order of the checks below. Whitespace and newline exclude each other in
    // this table: a line feed is a newline but not whitespace. The alphanumeric class is wider
    // than letters and digits, as ½ and a combining accent belong to it, yet ½ is not a decimal
    // digit.
    struct Case {
        char32_t c;
        bool whitespace, newline, alnum, punct, symbol, digit, upper, lower;
    } cases[] = {
        {U' ', true, false, false, false, false, false, false, false},
        {U'\t', true, false, false, false, false, false, false, false},
        {U'\n', false, true, false, false, false, false, false, false},
        {0x00A0, true, false, false, false, false, false, false, false},
        {0x2028, false, true, false, false, false, false, false, false},
        {0x0085, false, true, false, false, false, false, false, false},
        {U'A', false, false, true, false, false, false, true, false},
        {U'\u00e9', false, false, true, false, false, false, false, true},
        {U'\u0663', false, false, true, false, false, true, false, false},  // Arabic-Indic three
        {U'\u00bd', false, false, true, false, false, false, false, false},  // ½ is a number (No)
        {U'\u0301', false, false, true, false, false, false, false, false},  // combining acute (Mn)
        {U'!', false, false, false, true, false, false, false, false},
        {U'\u00bf', false, false, false, true, false, false, false, false},
        {U'+', false, false, false, false, true, false, false, false},
        {U'$', false, false, false, false, true, false, false, false},
        {0x1F600, false, false, false, false, true, false, false, false},
    };
    for (const auto& c : cases) {
        // The cast makes the trace print the code point as a number.
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(isWhitespace(c.c), c.whitespace);
        EXPECT_EQ(isNewline(c.c), c.newline);
        EXPECT_EQ(isWhitespaceOrNewline(c.c), c.whitespace || c.newline);
        EXPECT_EQ(isAlphanumeric(c.c), c.alnum);
        EXPECT_EQ(isPunctuation(c.c), c.punct);
        EXPECT_EQ(isSymbol(c.c), c.symbol);
        EXPECT_EQ(isDecimalDigit(c.c), c.digit);
        EXPECT_EQ(isUppercase(c.c), c.upper);
        EXPECT_EQ(isLowercase(c.c), c.lower);
    }
    EXPECT_TRUE(isControl(0x200E));  // left-to-right mark (Cf)
    EXPECT_TRUE(isLetter(U'\u4e2d'));
    EXPECT_FALSE(isLetter(U'1'));

    NSCharacterSet vowels = NSCharacterSet::characterSetWithCharactersInString("aeiou\u00e9");
    EXPECT_TRUE(vowels.characterIsMember(U'\u00e9'));
    EXPECT_FALSE(vowels.characterIsMember(U'b'));
    EXPECT_TRUE(vowels.invertedSet().characterIsMember(U'b'));
    EXPECT_FALSE(vowels.invertedSet().characterIsMember(U'a'));
    EXPECT_TRUE(vowels.setByFormingUnionWithCharacterSet(NSCharacterSet::decimalDigitCharacterSet())
                    .characterIsMember(U'7'));
    // The first value past the Unicode range is accepted as an argument and is simply not a
    // member.
    EXPECT_FALSE(vowels.characterIsMember(0x110000));

    // Ranges are closed; a reversed one is empty; the part past U+10FFFF is cut off.
    NSCharacterSet ranges = NSCharacterSet::characterSetWithRanges({{0x41, 0x43}, {0x60, 0x50}, {0x10FFFE, 0x7FFFFFFF}});
    EXPECT_TRUE(ranges.characterIsMember(U'A'));
    EXPECT_TRUE(ranges.characterIsMember(U'C'));
    EXPECT_FALSE(ranges.characterIsMember(U'D'));
    // 0x55 lies between the ends of the reversed range, so it would be a member if the ends were
    // swapped instead of the range being dropped.
    EXPECT_FALSE(ranges.characterIsMember(0x55));
    EXPECT_TRUE(ranges.characterIsMember(0x10FFFF));
}

TEST(RegularExpression, MatchesWithGroupsInUTF16Ranges) {
    auto re = NSRegularExpression::create("(\\w+)@(\\w+)(\\.org)?");
    ASSERT_TRUE(re);
    EXPECT_EQ(re->numberOfCaptureGroups(), 3u);
    // The emoji and the space take units 0 to 2, so "ann" starts at 3. "ann@example" has 3 + 1 + 7
    // = 11 units.
    const std::string text = std::string(kEmoji) + " ann@example, bob@site.org";
    auto matches = re->matchesInString(text);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].range(), NSMakeRange(3, 11));
    EXPECT_EQ(matches[0].rangeAtIndex(1), NSMakeRange(3, 3));
    // The optional third group took no part in this match. It keeps its index, with NSNotFound as
    // its location, so callers must test for that before taking a substring.
    EXPECT_EQ(matches[0].rangeAtIndex(3), NSMakeRange(NSNotFound, 0));
    EXPECT_EQ(substringWithRange(text, matches[1].rangeAtIndex(2)), "site");
    EXPECT_EQ(substringWithRange(text, matches[1].rangeAtIndex(3)), ".org");
    EXPECT_EQ(re->numberOfMatchesInString(text), 2u);
    // Starts at unit 7, just after the first @, so only the second address can still match.
    EXPECT_EQ(re->numberOfMatchesInString(text, NSMakeRange(7, utf16Length(text) - 7)), 1u);
    EXPECT_EQ(re->rangeOfFirstMatchInString(text), NSMakeRange(3, 11));
    EXPECT_FALSE(re->firstMatchInString("no address"));
    EXPECT_EQ(re->rangeOfFirstMatchInString("none").location, NSNotFound);
    // The text has three units and the range would end at 7.
    EXPECT_THROW(re->matchesInString("abc", NSMakeRange(2, 5)), NSException);
}

TEST(RegularExpression, OptionsAndLookBehind) {
    // Each option is paired with the same or a similar pattern without it. In the second case \b
    // is needed: without it the 2 of $12 would match too, since the character before it is 1 and
    // not a dollar sign. With comments and whitespace allowed, "a b # comment" means just ab,
    // which occurs once.
    struct Case {
        const char* pattern;
        NSRegularExpressionOptions options;
        const char* text;
        std::size_t matches;
    } cases[] = {
        {"(?<=\\$)\\d+", 0, "$12 and 34 and $5", 2},
        {"(?<!\\$)\\b\\d+", 0, "$12 and 34 and $5", 1},
        {"hello", NSRegularExpressionCaseInsensitive, "Hello HELLO", 2},
        {"hello", 0, "Hello HELLO", 0},
        {"a.b", 0, "a\nb", 0},
        {"a.b", NSRegularExpressionDotMatchesLineSeparators, "a\nb", 1},
        {"^x", 0, "x\nx", 1},
        {"^x", NSRegularExpressionAnchorsMatchLines, "x\nx", 2},
        {"a.c", NSRegularExpressionIgnoreMetacharacters, "abc a.c", 1},
        {"a b # comment", NSRegularExpressionAllowCommentsAndWhitespace, "ab a b", 1},
        {"\\p{Lu}", 0, "\u00c9t\u00c9", 2},
        {"x*", 0, "ab", 3},  // empty matches at each position
    };
    for (const auto& c : cases) {
        auto re = NSRegularExpression::create(c.pattern, c.options);
        ASSERT_TRUE(re) << c.pattern;
        EXPECT_EQ(re->numberOfMatchesInString(c.text), c.matches) << c.pattern << " in " << c.text;
    }
}

TEST(RegularExpression, InvalidPatternsReportAnError) {
    // Unclosed group, reversed repeat bounds, reversed character range, look-behind of unlimited
    // length, and a repeat with nothing to repeat.
    for (const char* pattern : {"(", "a{2,1}", "[z-a]", "(?<=a+)b", "*"}) {
        NSError error;
        EXPECT_EQ(NSRegularExpression::create(pattern, 0, &error), nullptr) << pattern;
        EXPECT_EQ(error.domain, NSCocoaErrorDomain);
        EXPECT_EQ(error.code, 2048);
        // The error carries the rejected pattern, so a caller can show which one failed.
        EXPECT_EQ(error.userInfo["NSInvalidValue"], Value(pattern));
    }
}

TEST(RegularExpression, ReplacementTemplates) {
    // A backslash makes the dollar sign literal, and a dollar with no digit after it stays as it
    // is. A group that took no part inserts nothing. With one group, $12 is group 1 followed by
    // the character 2; with ten groups, $10 is the tenth.
    struct Case {
        const char* pattern;
        const char* text;
        const char* templ;
        const char* expected;
    } cases[] = {
        {"(\\w+) (\\w+)", "hello world", "$2 $1", "world hello"},
        {"o", "foo", "0", "f00"},
        {"(a)", "a", "\\$1=$1$", "$1=a$"},
        {"(a)(b)?", "a", "[$2]", "[]"},
        {"(a)", "a", "$12", "a2"},  // only digits that still name a group belong to the reference
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "abcdefghij", "$10", "j"},
        {"\u00e9", "\u00e9t\u00e9", "e", "ete"},
        {"x", "none", "y", "none"},
    };
    for (const auto& c : cases) {
        auto re = NSRegularExpression::create(c.pattern);
        ASSERT_TRUE(re) << c.pattern;
        EXPECT_EQ(re->stringByReplacingMatchesInString(c.text, c.templ), c.expected) << c.pattern;
    }
    auto digits = NSRegularExpression::create("\\d");
    // Units 1 and 2 are replaced, and the text outside the range is kept in the result, not cut
    // off.
    EXPECT_EQ(digits->stringByReplacingMatchesInString("1234", "#", NSMakeRange(1, 2)), "1##4");

    std::string literal = "a.b*c$1";
    auto escaped = NSRegularExpression::create(NSRegularExpression::escapedPatternForString(literal));
    ASSERT_TRUE(escaped);
    // "aXbbc" would also match if the dot and the star kept their special meaning, so a count of
    // one shows they were escaped.
    EXPECT_EQ(escaped->numberOfMatchesInString("xa.b*c$1 aXbbc$1"), 1u);
    // Unescaped, $0 would insert the whole match and the trailing backslash would act as an
    // escape.
    EXPECT_EQ(escaped->stringByReplacingMatchesInString(literal, NSRegularExpression::escapedTemplateForString("$0\\")),
              "$0\\");
}

TEST(RegularExpression, OneInstanceServesSeveralThreads) {
    auto re = NSRegularExpression::create("(\\d+)-(\\d+)");
    ASSERT_TRUE(re);
    std::vector<std::thread> threads;
    // One slot per thread, allocated before any thread starts, so the counters need no lock.
    std::vector<int> good(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                std::string text = std::to_string(t) + "-" + std::to_string(i) + " x 1-2";
                auto m = re->matchesInString(text);
                // Each text holds two matches, "t-i" and "1-2". Checking that group 2 of the first
                // equals i would reveal results mixed up between threads.
                if (m.size() == 2 && substringWithRange(text, m[0].rangeAtIndex(2)) == std::to_string(i)) ++good[t];
            }
        });
    }
    // The counters may be read only after all threads have finished.
    for (auto& th : threads) th.join();
    EXPECT_EQ(good, std::vector<int>(4, 200));
}

}  // namespace
