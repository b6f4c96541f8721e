/*
 * Feeds JSON texts to the reader and checks what comes back: values, their kinds and object
 * identity, or an error with its message, byte position and line. Most tests loop over a table of
 * cases and stream the case into the assertion, so a failure names its input. Tests that need just
 * one result go through the parse helpers. Those about state kept between parses hold a
 * JSONDecoder themselves and call it repeatedly, because the atom cache and the work stores are
 * reached through that decoder. The later tests also look into the decoder's parse state, rebuild
 * its value hash and count hash passes, so they depend on internals as well as on results.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "JsonTestSupport.h"

using namespace jsontest;

namespace {

// The message for text that does not form a token at all, shared by the tables below and the
// line-break test. A well-formed token in the wrong place gets a more specific message instead.
constexpr const char* kToken =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";

// RFC 8259 documents, accepted or refused in strict mode. Where this reader
// departs from the RFC on purpose the case says so.
TEST(JsonConformance, AcceptsAndRefusesAsTheGrammarSays) {
    // The third field is not compared with anything; it is printed on failure together with the
    // input and the reader's message. A departure from the RFC has to say so there, or a later
    // reader will take the expected refusal for a mistake.
    struct Case {
        const char* json;
        bool accepted;
        const char* why;
    } cases[] = {
        {R"({})", true, "empty object"},
        {R"([])", true, "empty array"},
        {" \t\r\n[ 1 ,\r\n2 ] \n", true, "the four whitespace bytes"},
        {"[1]\f", false, "form feed is not whitespace"},
        {"\xC2\xA0[1]", false, "no-break space is not whitespace"},
        {R"(["\"\\\/\b\f\n\r\t"])", true, "every short escape"},
        {R"(["\a"])", false, "unknown escape"},
        {R"(["\u00e9\u00E9"])", true, "hex digits in either case"},
        {R"(["\u00g9"])", false, "bad hex digit"},
        {R"(["\ud83d\ude00"])", true, "surrogate pair"},
        {R"(["\ud83d"])", false, "departure: a lone high surrogate escape is refused"},
        {R"(["\ude00"])", false, "departure: a lone low surrogate escape is refused"},
        {R"(["\ud83d\u0041"])", false, "departure: high surrogate followed by a non-surrogate"},
        {R"(["\u0000"])", false, "departure: the escape for U+0000 is refused"},
        {R"(["\uffff"])", false, "departure: noncharacter escapes are refused"},
        {R"(["\ufdd0"])", false, "departure: noncharacter escapes are refused"},
        {"[\"\xEF\xBF\xBF\"]", false, "departure: raw noncharacters are refused"},
        {"[\"\x01\"]", false, "raw control byte"},
        {"[\"\x7F\"]", true, "DEL is not a control byte in JSON"},
        {"[\"caf\xC3\xA9 \xF0\x9F\x98\x80\"]", true, "raw UTF-8"},
        {"[\"\xC3\"]", false, "truncated sequence"},
        {"[\"\xC0\x80\"]", false, "overlong NUL"},
        {"[\"\xE0\x80\xAF\"]", false, "overlong three-byte form"},
        {"[\"\xED\xA0\x80\"]", false, "encoded surrogate"},
        {"[\"\xF4\x90\x80\x80\"]", false, "above U+10FFFF"},
        {"[\"\xF8\x88\x80\x80\x80\"]", false, "five-byte form"},
        {"[\"\xFF\"]", false, "byte 0xFF"},
        {"[\"\x80\"]", false, "lone continuation byte"},
        {"\xEF\xBB\xBF[1]", false, "a byte-order mark is not whitespace"},
        {R"([0, -0, 1, -1, 0.5, -0.5, 1e5, 1E+5, 1e-5, 123.456e-7])", true, "number forms"},
        {R"([01])", false, "leading zero"},
        {R"([+1])", false, "plus sign"},
        {R"([.5])", false, "no integer part"},
        {R"([1.])", false, "no fraction digits"},
        {R"([1e])", false, "no exponent digits"},
        {R"([-])", false, "lone minus"},
        {R"([0x10])", false, "hexadecimal"},
        {R"([NaN])", false, "NaN"},
        {R"([Infinity])", false, "Infinity"},
        {R"([true, false, null])", true, "literals"},
        {R"([True])", false, "literals are lower case"},
        {R"([1,])", false, "trailing comma in an array"},
        {R"({"a":1,})", false, "trailing comma in an object"},
        {R"([1,,2])", false, "double comma"},
        {R"({'a':1})", false, "single quotes"},
        {R"({a:1})", false, "unquoted key"},
        {R"({"a" 1})", false, "missing colon"},
        {R"([1] [2])", false, "two documents"},
        {R"("text")", false, "departure: a top-level scalar is refused"},
        {R"(1)", false, "departure: a top-level number is refused"},
        {R"(null)", false, "departure: a top-level literal is refused"},
        {"[1] // c", false, "no comments without the option"},
        {R"({"a":{"b":[{"c":[]}]}})", true, "nesting"},
    };
    // Acceptance is judged by a non-null result alone, so this table does not show that an
    // accepted text was read correctly; the value tests further down do that. Options are 0, which
    // is strict mode.
    for (const Case& c : cases) {
        NSError error;
        JKObject v = parse(c.json, 0, &error);
        EXPECT_EQ(v != nullptr, c.accepted) << c.why << ": " << c.json << " -> " << message(error);
    }
}

// Message, position and line of the errors the reader reports.
TEST(JsonParseErrors, ReportMessagePositionAndLine) {
    struct Case {
        std::string json;
        std::string message;
        std::uint64_t at;
        std::uint64_t line;
    } cases[] = {
        {"", "Reached the end of the buffer.", 0, 1},
        {"   ", kToken, 3, 1},
        {"[", "Reached the end of the buffer.", 1, 1},
        {"[1", "Invalid number.", 2, 1},
        {"[1,]", "Unexpected ']'.", 4, 1},
        {"[,1]", "Unexpected ','.", 2, 1},
        {"[1,,2]", "Unexpected ','.", 4, 1},
        {R"({"a":1,})", "Unexpected '}'.", 8, 1},
        {"\"s\"", "Expected either '[' or '{'.", 3, 1},
        {"[1 2]", "Unexpected value.", 4, 1},
        {R"({"a" 1})", "Expected ':'.", 6, 1},
        {"{1:2}", "Expected a \"STRING\" or a '}', not '1'", 2, 1},
        {R"({"a":])", "Expected a value or a '}', not ']'", 6, 1},
        {R"({"a":1,"b":])", "Expected a value, not ']'", 12, 1},
        {"[1:2]", "Expected a comma or a ']', not ':'", 3, 1},
        {R"({"a":1 "b":2})", "Unexpected string.", 10, 1},
        {"[true", kToken, 1, 1},
        {"[01]", "Unexpected value.", 3, 1},
        {"[18446744073709551616]",
         "The value '18446744073709551616' exceeded the maximum value that could be represented: 18446744073709551615.", 21,
         1},
        {"[-9223372036854775809]",
         "The value '-9223372036854775809' exceeded the minimum value that could be represented: -9223372036854775808.",
         21, 1},
        {"[1e400]", "The value '1e400' could not be represented as a 'double' due to overflow.", 6, 1},
        {"[-1e400]", "The value '-1e400' could not be represented as a 'double' due to overflow.", 7, 1},
        {"[1e-400]", "The value '1e-400' could not be represented as a 'double' due to underflow.", 7, 1},
        {"[0.0000001e-330]", "The value '0.0000001e-330' could not be represented as a 'double' due to underflow.", 15, 1},
        {"[\"a\x1F\"]", "Invalid character < 0x20 found in string: 0x1f.", 1, 1},
        {"[\"a\tb\"]", "Invalid character < 0x20 found in string: 0x09.", 1, 1},
        {R"(["\u0000"])", "Illegal \\u Unicode escape sequence.", 1, 1},
        {R"(["\ude00"])", "Illegal \\u Unicode escape sequence.", 1, 1},
        {R"(["\ud83dx"])",
         "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence.", 1, 1},
        {R"(["\ud83d\n"])",
         "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence.", 1, 1},
        {R"(["\u12G4"])", "Unexpected character found in \\u Unicode escape sequence.  Found 'G', expected [0-9a-fA-F].",
         1, 1},
        {R"(["\q"])", "Invalid escape sequence found in \"\" string.", 1, 1},
        {"[\"\xC0\x80\"]", "Illegal UTF8 sequence found in \"\" string.", 1, 1},
        {"[\"\xE2\x82", "End of buffer reached while parsing UTF8 in \"\" string.", 1, 1},
        {"[\"abc", "Invalid string.", 1, 1},
        {"[1] x", "A valid JSON object was parsed but there were additional non-white-space characters remaining.", 4, 1},
        {"[1,\n2,\r3,\r\n4,\n\n x]", kToken, 16, 6},
        {"[\n\n/", kToken, 3, 3},
    };
    // A new error object for each case means that domain, code and position must come from this
    // parse and cannot be left over from the previous one.
    for (const Case& c : cases) {
        NSError error;
        EXPECT_EQ(parse(c.json, 0, &error), nullptr) << c.json;
        EXPECT_EQ(error.domain, "JKErrorDomain");
        EXPECT_EQ(error.code, -1);
        EXPECT_EQ(message(error), c.message) << c.json;
        EXPECT_EQ(atIndex(error), c.at) << c.json;
        EXPECT_EQ(lineNumber(error), c.line) << c.json;
    }
}

// The list of alternatives in the message depends on where the reader stands. The first value of
// an object is reported with '}' as an alternative, while after a comma in an array just a value
// is named, without ']'.
TEST(JsonParseErrors, AlternativesFollowTheContainerState) {
    NSError error;
    EXPECT_EQ(parse(R"({"a":,})", 0, &error), nullptr);
    EXPECT_EQ(message(error), "Expected a value or a '}', not ','");
    EXPECT_EQ(parse("[1,:]", 0, &error), nullptr);
    EXPECT_EQ(message(error), "Expected a value, not ':'");
}

TEST(JsonParse, BuildsValuesOfTheRightKinds) {
    // The static type is a base object, so the cast doubles as a check that the top level became a
    // JKArray. The assertion after it has to stop the test, since each later line dereferences the
    // result.
    auto v = std::dynamic_pointer_cast<JKArray>(
        parse(R"([-0, 0, 1e2, 18446744073709551615, 9223372036854775807, -9223372036854775808, 0.1, true, false,
                   null, "s", 4.9e-324, 1e-310, 9223372036854775808])"));
    ASSERT_TRUE(v);
    // A cast to the wrong class gives null here, and the calls below dereference it unchecked, so
    // an element of another class ends the test program instead of failing one expectation.
    auto num = [&](std::size_t i) { return std::dynamic_pointer_cast<NSNumber>(v->objectAtIndex(i)); };
    // Minus zero becomes a double because an integer cannot keep its sign. Equality would not
    // notice a lost sign, as -0.0 == 0.0, hence the signbit check on the next line.
    EXPECT_STREQ(num(0)->objCType(), "d");
    EXPECT_TRUE(std::signbit(num(0)->doubleValue()));
    EXPECT_STREQ(num(1)->objCType(), "q");
    EXPECT_EQ(num(1)->longLongValue(), 0);
    // The spelling decides the kind, not the value: 1e2 is a whole number, but its exponent makes
    // it a double. Integers without fraction or exponent are "q" while they fit in a signed 64-bit
    // value.
    EXPECT_STREQ(num(2)->objCType(), "d");
    EXPECT_EQ(num(2)->doubleValue(), 100.0);
    EXPECT_STREQ(num(3)->objCType(), "Q");
    EXPECT_EQ(num(3)->unsignedLongLongValue(), UINT64_MAX);
    EXPECT_STREQ(num(4)->objCType(), "q");
    EXPECT_EQ(num(4)->longLongValue(), INT64_MAX);
    EXPECT_EQ(num(5)->longLongValue(), INT64_MIN);
    EXPECT_EQ(num(6)->doubleValue(), 0.1);
    // Pointers are compared here, not contents: true, false and null must be the shared constants
    // themselves.
    EXPECT_EQ(v->objectAtIndex(7), kCFBooleanTrue);
    EXPECT_EQ(v->objectAtIndex(8), kCFBooleanFalse);
    EXPECT_EQ(v->objectAtIndex(9), kCFNull);
    EXPECT_EQ(text(v->objectAtIndex(10).get()), "s");
    EXPECT_EQ(num(11)->doubleValue(), 4.9e-324) << "the smallest subnormal parses as itself";
    EXPECT_EQ(num(12)->doubleValue(), 1e-310);
    // 9223372036854775808 is INT64_MAX + 1, the smallest integer that needs the unsigned kind.
    // Together with element 4 it pins both sides of the switch from "q" to "Q".
    EXPECT_STREQ(num(13)->objCType(), "Q");
    EXPECT_EQ(num(13)->unsignedLongLongValue(), 9223372036854775808ull);
}

TEST(JsonParse, NumbersReadAsTheCLibraryReadsThem) {
    // Decimal texts of every shape the reader converts itself and of those it
    // leaves to the general conversion (more than 19 digits, large scales,
    // values at or near halfway between two doubles), each against strtod.
    std::mt19937_64 random(8259);
    // JSON refuses a leading zero, so a first digit of 0 is turned into 1: "0382" becomes "1382".
    // This also keeps all n digits significant. The generator has a constant seed, so a failing
    // text can be produced again.
    auto digits = [&](int n) {
        std::string d;
        for (int i = 0; i < n; ++i) d += static_cast<char>('0' + random() % 10);
        if (d[0] == '0') d[0] = '1';
        return d;
    };
    // Fixed texts at known edges: 9007199254740993 is 2^53 + 1, the first integer a double cannot
    // hold; 1e22 is the largest power of ten that is exact in a double and 1e23 the first that is
    // not; 2.2250738585072014e-308 is the smallest normal double.
    std::vector<std::string> texts = {"0.0", "-0.0", "0e5", "1.5", "-65.613616999999977", "0.30000000000000004",
                                      "9007199254740993.0", "9007199254740992.5", "1e22", "1e23", "1e-27", "1e-28",
                                      "123456789012345678.9", "1234567890123456789.0", "0.0000000000000000000001",
                                      "0.00000000000000000000000000012345678901234567891", "2.2250738585072014e-308"};
    for (int i = 0; i < 3000; ++i) {
        const char* sign = random() % 2 ? "-" : "";
        texts.push_back(sign + std::to_string(random() % 1000) + "." + digits(1 + static_cast<int>(random() % 22)));
        // Exponents run from -35 to 34, so together with 1 to 20 digits the texts fall on both
        // sides of 19 digits and of the powers of ten that a double holds exactly.
        texts.push_back(sign + digits(1 + static_cast<int>(random() % 20)) + "e" + std::to_string(int(random() % 70) - 35));
        texts.push_back(sign + ("0." + std::string(random() % 25, '0')) + digits(1 + static_cast<int>(random() % 19)));
        // Exactly halfway between two doubles, in few digits and in many.
        const unsigned shift = static_cast<unsigned>(random() % 10);
        // From 2^(53+shift) up, doubles lie 2^(shift+1) apart, so an odd multiple of 2^shift added
        // to that power falls in the middle of two of them. With shift 0 and a random part of 0
        // this gives 9007199254740993, between ...992 and ...994.
        texts.push_back(std::to_string((1ull << (53 + shift)) + ((2 * (random() % 100000) + 1) << shift)));
        // Shifting right by 11 leaves 53 bits, as many as a double's significand holds, so the
        // conversion loses nothing and ldexp merely moves the binary point.
        const double low = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 60) - 70);
        char halfway[80];
        // The middle of two neighbouring doubles needs one significand bit more than a double has,
        // so the average is taken in long double. In plain double it would round to one of the two
        // neighbours and the text would no longer test a tie.
        std::snprintf(halfway, sizeof halfway, "%.60Lg", (static_cast<long double>(low) + std::nextafter(low, 1.0)) / 2);
        texts.push_back(halfway);
        // Doubles as "%.17g" and "%.16g" write them (16 or 17 significant
        // digits, the reader's 128-bit path), and 19-digit texts within a
        // unit of their last digit of a halfway point.
        const double any = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 150) - 110);
        char buf[80];
        for (const char* format : {"%.17g", "%.16g"}) {
            std::snprintf(buf, sizeof buf, format, any);
            texts.push_back(buf);
        }
        std::snprintf(buf, sizeof buf, "%.18Le", (static_cast<long double>(any) + std::nextafter(any, 1e300)) / 2);
        texts.push_back(buf);
        // Exactly halfway, in at most 19 digits with a negative scale: ties to even.
        const long double odd = static_cast<long double>((1ull << 53) + 2 * (random() % 1000000) + 1);
        // The divisor is 2, 4 or 8, so the quotient has at most three decimal places and "%.3Lf"
        // writes it exactly: (2^53 + 1) / 2 is 4503599627370496.500. That is 16 digits before the
        // point and 3 after it, 19 in all.
        std::snprintf(buf, sizeof buf, "%.3Lf", odd / (2 << (random() % 3)));
        texts.push_back(buf);
    }
    std::string json = "[";
    // A text without point or exponent would be read as an integer, and a long one refused for
    // overflow. Adding ".0" sends it through the conversion to double without changing its value,
    // so strtod can still be given the original text.
    for (const std::string& t : texts) json += t + (t.find_first_of(".e") == std::string::npos ? ".0," : ",");
    // Turns the comma after the last element into the closing bracket; left in place it would be a
    // trailing comma, which the reader refuses.
    json.back() = ']';
    auto v = std::dynamic_pointer_cast<NSArray>(parse(json));
    ASSERT_TRUE(v);
    ASSERT_EQ(v->count(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const double expected = std::strtod(texts[i].c_str(), nullptr);
        const double got = std::dynamic_pointer_cast<NSNumber>(v->objectAtIndex(i))->doubleValue();
        // The bytes are compared instead of the values, so a result must match to the last bit and
        // -0.0 does not pass for 0.0. The assertion stops at the first mismatch, which keeps one
        // conversion error from printing thousands of lines.
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << texts[i];
    }
}

TEST(JsonParse, ParsedObjectsOutliveTheirDecoderOnAnyThread) {
    // Values are released after their decoder is gone, some on another
    // thread, while the decoder's cache still shares the strings.
    std::vector<JKObject> trees;
    {
        auto decoder = JSONDecoder::decoder();
        // The key "k" and the strings "v0" to "v299" recur in all 50 trees, so trees released on
        // different threads can have string objects in common. The numbers differ from tree to
        // tree.
        for (int i = 0; i < 50; ++i) {
            std::string json = "[";
            for (int j = 0; j < 300; ++j) json += "{\"k\":[" + std::to_string(i * 1000 + j) + ".5,\"v" + std::to_string(j) + "\"]},";
            json.back() = ']';
            Data data(json.begin(), json.end());
            trees.push_back(decoder->objectWithData(&data));
            ASSERT_TRUE(trees.back());
        }
    }
    // The closure owns a copy of the first 25 pointers, made before the thread starts, so the two
    // threads never touch the same vector. The main thread drops its own pointers to these trees
    // at the same time, so either thread may be the one that releases a tree last.
    std::thread other([half = std::vector<JKObject>(trees.begin(), trees.begin() + 25)]() mutable { half.clear(); });
    trees.erase(trees.begin(), trees.begin() + 25);
    // Joining before the checks makes sure that the other thread's releases are done, so the tree
    // read below has survived all of them.
    other.join();
    auto last = std::dynamic_pointer_cast<NSArray>(trees.back());
    ASSERT_EQ(last->count(), 300u);
    // The last tree was built with i = 49 and its last element with j = 299, so its number is 49 *
    // 1000 + 299 = 49299, with .5 appended.
    EXPECT_EQ(write(*last->objectAtIndex(299)), R"({"k":[49299.5,"v299"]})");
}

TEST(JsonParse, UnescapesStrings) {
    auto v = std::dynamic_pointer_cast<NSArray>(
        parse(R"(["\ud83d\ude00", "a\u0061", "\"\\\/\b\f\n\r\t", "caf\u00e9", ""])"));
    ASSERT_TRUE(v);
    EXPECT_EQ(text(v->objectAtIndex(0).get()), "\xF0\x9F\x98\x80");
    EXPECT_EQ(text(v->objectAtIndex(1).get()), "aa");
    EXPECT_EQ(text(v->objectAtIndex(2).get()), "\"\\/\b\f\n\r\t");
    EXPECT_EQ(text(v->objectAtIndex(3).get()), "caf\xC3\xA9");
    // An identity check: an empty JSON string yields the one shared empty string object, not
    // merely an equal one.
    EXPECT_EQ(v->objectAtIndex(4), NSString::emptyString());
}

TEST(JsonParse, LongTokensNeverOverrunAndStoresMoveToTheHeap) {
    // A 100000-digit number, a string longer than the token buffer's inline
    // storage that needs unescaping, and more open values than the object
    // stack holds inline.
    std::string digits = "[" + std::string(100000, '1') + "]";
    NSError error;
    EXPECT_EQ(parse(digits, 0, &error), nullptr);
    // The full message quotes the number, as the error table shows for shorter ones, so only its
    // fixed part is looked for here.
    EXPECT_NE(message(error).find("exceeded the maximum value"), std::string::npos);
    std::string fraction = "[0." + std::string(100000, '3') + "]";
    // Unlike the long integer, a long fraction is accepted, because surplus digits affect just the
    // rounding. EXPECT_DOUBLE_EQ allows a few units in the last place.
    auto f = std::dynamic_pointer_cast<NSArray>(parse(fraction));
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<NSNumber>(f->objectAtIndex(0))->doubleValue(), 1.0 / 3);

    // The escape at the front is what sends this string through the token buffer. Without it the
    // text would count as plain, and plain strings need no buffer however long they are.
    std::string longString = "[\"\\n" + std::string(10000, 'x') + "\"]";
    auto s = std::dynamic_pointer_cast<NSArray>(parse(longString));
    ASSERT_TRUE(s);
    EXPECT_EQ(text(s->objectAtIndex(0).get()), "\n" + std::string(10000, 'x'));

    std::string many = "[[";
    // The loop leaves a trailing comma and the 0 appended after it completes the list, so the
    // inner array has 3001 values. They are all still open when the last one is read.
    for (int i = 0; i < 3000; ++i) many += std::to_string(i) + ",";
    many += "0],[1]]";
    auto m = std::dynamic_pointer_cast<NSArray>(parse(many));
    ASSERT_TRUE(m);
    EXPECT_EQ(std::dynamic_pointer_cast<NSArray>(m->objectAtIndex(0))->count(), 3001u);
}

TEST(JsonParse, NestingIsBoundedAt512Levels) {
    std::string ok = std::string(512, '[') + std::string(512, ']');
    EXPECT_TRUE(parse(ok));
    std::string deep = std::string(513, '[') + std::string(513, ']');
    NSError error;
    EXPECT_EQ(parse(deep, 0, &error), nullptr);
    EXPECT_EQ(error.domain, "JKErrorDomain");
    EXPECT_EQ(message(error), "Arrays and objects are nested more than 512 levels deep.");
    // This text never closes its brackets, so it would be refused even without a limit. What
    // matters is that the call returns with an error instead of descending a million levels.
    std::string hostile(1000000, '[');
    EXPECT_EQ(parse(hostile, 0, &error), nullptr);
}

// ---- options ----

TEST(JsonParseOptions, EachExtensionAloneAndAllTogether) {
    const std::string comments = "[1 /* note */, 2] // end";
    // The three breaks are U+2028, U+0085 and U+2029. The x after them makes the text fail with or
    // without the option, so the reported line shows how many of the breaks were counted.
    const std::string lineBreaks = "[1,\xE2\x80\xA8 2,\xC2\x85 3,\xE2\x80\xA9 x]";
    const std::string badUnicode = "[\"\xC0\x80\"]";
    const std::string trailing = "[1] x";
    struct Case {
        JKParseOptionFlags options;
        bool comments, badUnicode, trailing;
    } cases[] = {
        {0, false, false, false},
        {JKParseOptionAllowComments, true, false, false},
        {JKParseOptionReplaceBadUnicode, false, true, false},
        {JKParseOptionAllowTrailingText, false, false, true},
        {0xF, true, true, true},
    };
    // Each text is tried under each set of options, so a flag that does nothing fails, and so does
    // a flag that also switches on another extension.
    for (const Case& c : cases) {
        EXPECT_EQ(parse(comments, c.options) != nullptr, c.comments) << c.options;
        EXPECT_EQ(parse(badUnicode, c.options) != nullptr, c.badUnicode) << c.options;
        EXPECT_EQ(parse(trailing, c.options) != nullptr, c.trailing) << c.options;
    }
    // Unicode line breaks count as whitespace and as lines only with 0x2.
    NSError error;
    EXPECT_EQ(parse(lineBreaks, JKParseOptionUnicodeLineBreaks, &error), nullptr);
    EXPECT_EQ(message(error), kToken);
    EXPECT_EQ(lineNumber(error), 4u);
    EXPECT_EQ(parse(lineBreaks, 0, &error), nullptr);
    EXPECT_EQ(lineNumber(error), 1u);
    EXPECT_EQ(atIndex(error), 3u);

    // 16 is the lowest bit outside the mask 0xF. An unknown option raises when the decoder is
    // made, before there is any input, instead of being reported through an error object.
    EXPECT_THROW(JSONDecoder::decoderWithParseOptions(16), NSException);
    EXPECT_EQ(raised([] { JSONDecoder::decoderWithParseOptions(16); }),
              "NSInvalidArgumentException: Invalid parse options.");
    EXPECT_NO_THROW(JSONDecoder::decoderWithParseOptions(15));
}

TEST(JsonParseOptions, CommentsAreWhitespace) {
    // A line comment may run to the end of the input, whereas a block comment must be closed. A
    // slash that opens neither kind is refused even with the option on.
    struct Case {
        const char* json;
        bool accepted;
    } cases[] = {
        {"[1 /* a */ , 2] // end without a line break", true},
        {"// first\n[1]", true},
        {"[1 /* open", false},
        {"[1 / 2]", false},
        {"[1]/", false},
        {"[1 /* \n */, /* \r\n */ 2]", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.json, JKParseOptionAllowComments) != nullptr, c.accepted) << c.json;
    }
    NSError error;
    EXPECT_EQ(parse("[1,\n/* \n\n */ x]", JKParseOptionAllowComments, &error), nullptr);
    EXPECT_EQ(lineNumber(error), 4u);
}

TEST(JsonParseOptions, ReplacementOfBadUnicode) {
    struct Case {
        const char* json;
        const char* value;
    } cases[] = {
        {R"(["\u0000"])", "\xEF\xBF\xBD"},
        {R"(["\ude00a"])", "\xEF\xBF\xBD" "a"},
        {R"(["\ud83dx"])", "\xEF\xBF\xBD" "x"},
        {R"(["\ud83d\n"])", "\xEF\xBF\xBD\n"},
        {R"(["\ud83d"])", "\xEF\xBF\xBD"},
        {R"(["\ud83d\u0041"])", "\xEF\xBF\xBD"},
        {R"(["\uffff"])", "\xEF\xBF\xBD"},
        {"[\"a\xC0\x80z\"]", "a\xEF\xBF\xBDz"},
        {"[\"\xFF\"]", "\xEF\xBF\xBD"},
        {"[\"\xE2\x82x\"]", "\xEF\xBF\xBDx"},
        {"[\"\xEF\xBF\xBE\"]", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        NSError error;
        auto v = std::dynamic_pointer_cast<NSArray>(parse(c.json, JKParseOptionReplaceBadUnicode, &error));
        ASSERT_TRUE(v) << c.json << ": " << message(error);
        EXPECT_EQ(text(v->objectAtIndex(0).get()), c.value) << c.json;
    }
    // A sequence cut off by the end of the input still fails.
    NSError error;
    // E2 82 begins a three-byte sequence and the input ends there. Replacement would not help,
    // since the string has no closing quote either.
    EXPECT_EQ(parse("[\"\xE2\x82", JKParseOptionReplaceBadUnicode, &error), nullptr);
    EXPECT_EQ(message(error), "End of buffer reached while parsing UTF8 in \"\" string.");
}

// ---- the decoder ----

TEST(JsonDecoder, MisuseRaises) {
    auto decoder = JSONDecoder::decoder();
    EXPECT_EQ(raised([&] { decoder->objectWithData(nullptr); }),
              "NSInvalidArgumentException: The jsonData argument is NULL.");
    EXPECT_EQ(raised([&] { decoder->objectWithUTF8String(nullptr, 0); }),
              "NSInvalidArgumentException: The string argument is NULL.");
    // The decoder object outlives tearDown but has no parse state afterwards, so a parse raises
    // instead of returning an error. This step comes last because the decoder cannot be used
    // again.
    decoder->tearDown();
    const unsigned char bytes[] = "[]";
    EXPECT_EQ(raised([&] { decoder->objectWithUTF8String(bytes, 2); }),
              "NSInternalInconsistencyException: parseState is NULL.");
}

TEST(JsonDecoder, ErrorVariableIsTouchedOnlyOnFailure) {
    auto decoder = JSONDecoder::decoder();
    // Filled with recognisable values first, so that a successful parse which cleared or rewrote
    // the error would show up in the domain check.
    NSError error = NSError::make("Mine", 7, "kept");
    const unsigned char good[] = "[1]";
    EXPECT_TRUE(decoder->objectWithUTF8String(good, 3, &error));
    EXPECT_EQ(error.domain, "Mine");
    const unsigned char bad[] = "[1,]";
    EXPECT_FALSE(decoder->objectWithUTF8String(bad, 4, &error));
    EXPECT_EQ(message(error), "Unexpected ']'.");
    // A failed parse leaves nothing behind: the next one works.
    EXPECT_TRUE(decoder->objectWithUTF8String(good, 3, &error));
    // Both counters must be back at zero after a failure and a later success. A leftover would
    // mean that values of the broken "[1," were still on the stack.
    EXPECT_EQ(decoder->parseState()->objectStack.index, 0u);
    EXPECT_EQ(decoder->parseState()->objectStack.count, 0u);
}

TEST(JsonDecoder, InputPast4GiBIsRefusedWhole) {
    auto decoder = JSONDecoder::decoder();
    // The low 32 bits of the length passed below are 3, exactly the size of this text. A reader
    // that cut the length down to 32 bits would therefore parse "[1]" and succeed, which is why
    // null proves that the full length was checked.
    const unsigned char bytes[] = "[1]";
    NSError error;
    // The length is checked before a byte is read.
    EXPECT_EQ(decoder->objectWithUTF8String(bytes, (1ull << 32) + 3, &error), nullptr);
    EXPECT_EQ(error.domain, "JKErrorDomain");
}

TEST(JsonDecoder, MutabilityFollowsTheCallAllTheWayDown) {
    auto immutable = std::dynamic_pointer_cast<JKDictionary>(parse(R"({"a":[1],"d":{}})"));
    auto mutableTree = std::dynamic_pointer_cast<JKDictionary>(parseMutable(R"({"a":[1],"d":{}})"));
    ASSERT_TRUE(immutable && mutableTree);
    EXPECT_FALSE(immutable->isMutable());
    EXPECT_FALSE(dynamic_cast<JKArray*>(immutable->objectForKey("a"))->isMutable());
    EXPECT_FALSE(dynamic_cast<JKDictionary*>(immutable->objectForKey("d"))->isMutable());
    EXPECT_TRUE(mutableTree->isMutable());
    // Goes beyond the flag: adding to the nested array and setting a key in the nested dictionary
    // show that the inner containers really accept changes.
    auto inner = dynamic_cast<JKArray*>(mutableTree->objectForKey("a"));
    inner->addObject(kCFNull);
    EXPECT_EQ(inner->count(), 2u);
    dynamic_cast<JKDictionary*>(mutableTree->objectForKey("d"))->setObjectForKey(kCFNull, str("k"));
    EXPECT_EQ(raised([&] { immutable->setObjectForKey(kCFNull, str("k")); }),
              "NSInternalInconsistencyException: *** -[JKDictionary setObject:forKey:]: mutating method sent to "
              "immutable object");
}

TEST(JsonDecoder, AtomCacheSharesObjectsAcrossParsesUntilCleared) {
    auto decoder = JSONDecoder::decoder();
    std::string json = R"([{"key":"a","n":1},{"key":"\u0061","n":1.0,"m":-1},"",""])";
    auto first = std::dynamic_pointer_cast<NSArray>(
        decoder->objectWithUTF8String(reinterpret_cast<const unsigned char*>(json.data()), json.size()));
    // The same text goes through the same decoder again, so any object shared between the two
    // results has to come from the cache that outlives a parse.
    auto second = std::dynamic_pointer_cast<NSArray>(
        decoder->objectWithUTF8String(reinterpret_cast<const unsigned char*>(json.data()), json.size()));
    ASSERT_TRUE(first && second);
    auto d0 = std::dynamic_pointer_cast<NSDictionary>(first->objectAtIndex(0));
    auto d1 = std::dynamic_pointer_cast<NSDictionary>(first->objectAtIndex(1));
    auto e0 = std::dynamic_pointer_cast<NSDictionary>(second->objectAtIndex(0));
    // "a" and its escaped form unescape to the same bytes: one object.
    EXPECT_EQ(d0->objectForKey("key"), d1->objectForKey("key"));
    EXPECT_EQ(d0->objectForKey("key"), e0->objectForKey("key"));
    EXPECT_EQ(d0->objectForKey("n"), e0->objectForKey("n"));
    // 1, 1.0 and -1 are different kinds.
    EXPECT_NE(d0->objectForKey("n"), d1->objectForKey("n"));
    EXPECT_STREQ(dynamic_cast<NSNumber*>(d1->objectForKey("m"))->objCType(), "q");
    EXPECT_EQ(first->objectAtIndex(2), NSString::emptyString());
    // Long plain strings are hashed eight bytes at a time, escaped ones byte
    // by byte: equal contents must still meet in one entry.
    const std::string longer = R"(["abcdefghijklmnopqrstu","abcdefghijklmnopqrstu"])";
    // The text is 21 bytes long, so an eight-byte scan takes two full steps and has five bytes
    // left over; both parts must enter the hash the same way each time.
    auto pair = std::dynamic_pointer_cast<NSArray>(
        decoder->objectWithUTF8String(reinterpret_cast<const unsigned char*>(longer.data()), longer.size()));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->objectAtIndex(0), pair->objectAtIndex(1));
    decoder->clearCache();
    auto third = std::dynamic_pointer_cast<NSArray>(
        decoder->objectWithUTF8String(reinterpret_cast<const unsigned char*>(json.data()), json.size()));
    // The first result still holds the old string, so its address cannot have been reused for the
    // new one. A different pointer therefore does prove that a new object was made.
    EXPECT_NE(std::dynamic_pointer_cast<NSDictionary>(third->objectAtIndex(0))->objectForKey("key"),
              d0->objectForKey("key"));
}

// The string a reader made beside one made from its text: same bytes, hash,
// UTF-16 length and ASCII flag.
std::string factsOf(const NSObject* o) {
    // Anything that is not a string turns into a marker text, which makes the comparison fail
    // readably instead of dereferencing null.
    auto s = dynamic_cast<const NSString*>(o);
    if (!s) return "<not a string>";
    // All the facts are joined in one text, so a single comparison covers them and a failure
    // prints which one differs. A non-null cStringPtr stands for the ASCII flag.
    return s->storage() + " hash " + std::to_string(s->hash()) + " length " + std::to_string(s->length()) +
           (s->cStringPtr() ? " ascii" : "");
}

// The reader makes its strings with the platform hash, UTF-16 length and
// ASCII flag that its scan found, not by walking their bytes again: each must
// be what the platform finds for the same text, for plain, multi-byte,
// escaped and repaired text, on either side of the eight-byte scan and of a
// change from the plain scan to unescaping.
TEST(JsonParse, StringsCarryThePlatformsFactsFoundByTheScan) {
    // The field json is the text as written between the quotes and text is what it should unescape
    // to. Byte count and UTF-16 length part company early: x, an emoji and y take 6 bytes but 4
    // units, because the emoji is a surrogate pair.
    struct Case {
        std::string json, text;
        JKParseOptionFlags options = 0;
    };
    const Case cases[] = {
        {"", ""},  // the shared empty string, never cached
        {"a", "a"},
        {"abcdefghijklmnopq", "abcdefghijklmnopq"},
        {"caf\xC3\xA9 au lait, deux", "caf\xC3\xA9 au lait, deux"},
        {"\xE3\x81\x82\xE3\x82\x8A\xE3\x81\x8C\xE3\x81\xA8\xE3\x81\x86", "\xE3\x81\x82\xE3\x82\x8A\xE3\x81\x8C\xE3\x81\xA8\xE3\x81\x86"},
        {"\xE0\xA4\xB9\xED\x9F\xBB\xEF\xBF\xBD", "\xE0\xA4\xB9\xED\x9F\xBB\xEF\xBF\xBD"},
        {"x\xF0\x9F\x98\x80y", "x\xF0\x9F\x98\x80y"},
        {"line\\nbreak", "line\nbreak"},
        {"abcdefghijkl\\u00e9\xE3\x81\x82", "abcdefghijkl\xC3\xA9\xE3\x81\x82"},
        {"\\ud83d\\ude00 and \\u0041", "\xF0\x9F\x98\x80 and A"},
        {"\xC3\xA9\xF0\x9F\x98\x80\\t", "\xC3\xA9\xF0\x9F\x98\x80\t"},
        {"a\xC0\x80" "b", "a\xEF\xBF\xBD" "b", JKParseOptionReplaceBadUnicode},
        {"\xF0\x9F\x98\x80\xC0\x80", "\xF0\x9F\x98\x80\xEF\xBF\xBD", JKParseOptionReplaceBadUnicode},
    };
    for (const Case& c : cases) {
        // The same text serves as the key and as an element of the array under it, so strings made
        // as keys and strings made as values are both checked.
        const std::string quoted = "\"" + c.json + "\"";
        NSError error;
        auto object = std::dynamic_pointer_cast<NSDictionary>(parse("{" + quoted + ":[" + quoted + "]}", c.options, &error));
        ASSERT_TRUE(object) << c.json << ": " << message(error);
        ASSERT_EQ(object->count(), 1u);
        NSObject* value = nullptr;
        NSObject* key = nullptr;
        // Writes through bare pointers as if they were arrays of one element. The assertion that
        // the count is 1 has to come first, since more members would write past them.
        object->getObjectsAndKeys(&value, &key);
        const std::string expected = factsOf(NSString::string(c.text).get());
        EXPECT_EQ(factsOf(key), expected) << c.json;
        EXPECT_EQ(factsOf(static_cast<NSArray*>(value)->objectAtIndex(0).get()), expected) << c.json;
        // Found under a key made apart from the reader: the table holds the
        // platform's hash.
        EXPECT_EQ(object->objectForKey(NSString::string(c.text).get()), value) << c.json;
    }
}

// A key is hashed once, by the scan that reads it: making its string, putting
// it into objects, and meeting it again in the same or a later document walk
// none of its bytes again.
TEST(JsonParse, KeysAreHashedOnlyByTheScan) {
    std::string json = "[";
    for (int i = 0; i < 300; ++i) {
        // The names repeat every seven objects, so the cache is hit within one document as well as
        // in the second round. The keys cover plain, multi-byte, longer than eight bytes and
        // escaped text.
        json += std::string(i ? "," : "") + "{\"name\":\"n" + std::to_string(i % 7) +
                "\",\"caf\xC3\xA9\":" + std::to_string(i) + ",\"a key longer than eight bytes\":[\"x\\n\"]," +
                "\"esc\\u0061ped\":{\"name\":null}}";
    }
    json += "]";
    auto decoder = JSONDecoder::decoder();
    for (int round = 0; round < 2; ++round) {
        // The counter belongs to the thread and keeps rising, so only its growth over the call
        // means anything. It is read before the lookups below, whose own hashing must not be
        // charged to the parse.
        const std::uint64_t before = NSString::hashPassesOnThisThread();
        auto array = std::dynamic_pointer_cast<NSArray>(
            decoder->objectWithUTF8String(reinterpret_cast<const unsigned char*>(json.data()), json.size()));
        EXPECT_EQ(NSString::hashPassesOnThisThread() - before, 0u) << "round " << round;
        ASSERT_TRUE(array);
        ASSERT_EQ(array->count(), 300u);
        auto last = std::dynamic_pointer_cast<NSDictionary>(array->objectAtIndex(299));
        // The last object has i = 299, and 299 % 7 is 5.
        EXPECT_EQ(text(last->objectForKey("name")), "n5");
        EXPECT_EQ(static_cast<NSNumber*>(last->objectForKey("caf\xC3\xA9"))->longLongValue(), 299);
        EXPECT_TRUE(last->objectForKey("escaped"));
    }
}

// Work stores at their bounds: a string whose unescaped contents fill the
// token buffer's 2048 inline bytes, and open containers holding 1020 values
// in all, need no heap; one byte or one value more takes one heap block.
TEST(JsonDecoder, WorkStoresLeaveTheirInlineStorageOnlyPastTheirBounds) {
    // The escape \n unescapes to one byte and the x's supply the rest, so the contents are exactly
    // the given number of bytes. The escape is needed because a plain string would leave the token
    // buffer unused.
    auto escaped = [](std::size_t bytes) { return "[\"\\n" + std::string(bytes - 1, 'x') + "\"]"; };
    auto values = [](std::size_t n) {
        std::string json = "[";
        for (std::size_t i = 0; i < n; ++i) json += (i ? "," : "") + std::to_string(i);
        return json + "]";
    };
    // A member counts once in the table below although it has a key and a value: 1020 members
    // still fit inline, just as 1020 array values do.
    auto members = [](std::size_t n) {
        std::string json = "{";
        for (std::size_t i = 0; i < n; ++i) json += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
        return json + "}";
    };
    // An outer array of 20 values and, open inside it, one of n - 20.
    auto nested = [&](std::size_t n) {
        // Removing the bracket reopens the outer array. While the inner one is being read, its n -
        // 20 values lie on the stack with the outer 20, n in all; once closed it is a single value
        // of the outer array.
        std::string json = values(20);
        json.pop_back();
        return json + "," + values(n - 20) + "]";
    };
    struct Case {
        const char* what;
        std::string json;
        std::uint32_t tokenBufferBlocks, objectStackBlocks;
    };
    const Case cases[] = {
        {"escaped string of 2048 bytes", escaped(2048), 0, 0},
        {"escaped string of 2049 bytes", escaped(2049), 1, 0},
        {"plain string of 100000 bytes", "[\"" + std::string(100000, 'p') + "\"]", 0, 0},
        {"array of 1020 values", values(1020), 0, 0},
        {"array of 1021 values", values(1021), 0, 1},
        {"object of 1020 members", members(1020), 0, 0},
        {"object of 1021 members", members(1021), 0, 1},
        {"1020 values in two open arrays", nested(1020), 0, 0},
        {"1021 values in two open arrays", nested(1021), 0, 1},
    };
    for (const Case& c : cases) {
        // A new decoder per case makes the allocation counts start afresh; with a shared one, a
        // case that spilled would add to those after it.
        auto decoder = JSONDecoder::decoder();
        NSError error;
        EXPECT_TRUE(decoder->objectWithUTF8String(reinterpret_cast<const unsigned char*>(c.json.data()), c.json.size(),
                                                  &error))
            << c.what << ": " << message(error);
        const JKParseState* state = decoder->parseState();
        EXPECT_EQ(state->token.tokenBuffer.heapAllocations, c.tokenBufferBlocks) << c.what;
        EXPECT_EQ(state->objectStack.heapAllocations, c.objectStackBlocks) << c.what;
        // Whatever was taken is given back with the parse.
        EXPECT_EQ(state->token.tokenBuffer.flags, JKManagedBufferLocationNone) << c.what;
        // The allocation counter keeps its value after the parse and so still tells that a block
        // was taken, while the cleared flags tell that the store no longer holds it.
        EXPECT_EQ(state->objectStack.flags, 0u) << c.what;
    }
}

// The atom cache's value hash of a bare unsigned integer token.
std::uint32_t unsignedValueHash(std::uint64_t v) {
    // The start value takes in the kind and the low 32 bits of the number, and then all eight
    // bytes are folded in, in memory order. Both integers of the test below have zero low bits, so
    // they start equal and differ only in the last two folds.
    std::uint32_t h = JKHashInitial + JKValueTypeUnsignedLongLong + static_cast<std::uint32_t>(v);
    unsigned char bytes[8];
    std::memcpy(bytes, &v, 8);
    for (unsigned char b : bytes) h = jk_hash_fold(h, b);
    return h;
}

// Neither length nor kind enters this hash, so two strings collide as soon as their folded bytes
// agree. It has to stay in step with the reader's own value hash, or the collision test no longer
// provokes a collision.
std::uint32_t stringValueHash(std::string_view s) {
    std::uint32_t h = JKHashInitial;
    for (unsigned char b : s) h = jk_hash_fold(h, b);
    return h;
}

TEST(JsonDecoder, CollidingValuesAndAFullProbePathStillGiveTheirOwnObjects) {
    // Two strings of one length and two integers with one value hash each
    // (a byte one up and the next one 33 down; an integer's last two bytes
    // in memory order are its top two): each pair meets in the same buckets,
    // so a cache that matched on the hash alone would hand the first value's
    // object out for the second.
    const std::string first = "xaB", second = "xb!";
    // From a to b is one up and from B (66) to ! (33) is 33 down. In the integers, the top byte
    // falls from 40 to 7 and the one below it rises from 0 to 1. The assertions guard the premise:
    // if the fold changes and the pairs no longer collide, the test stops here instead of passing
    // without testing anything.
    ASSERT_EQ(stringValueHash(first), stringValueHash(second));
    const std::uint64_t a = 40ull << 56, b = (7ull << 56) | (1ull << 48);
    ASSERT_EQ(unsignedValueHash(a), unsignedValueHash(b));
    // 2000 other numbers, twice, fill buckets so that some probe paths are
    // all taken and aged.
    std::string json = "[\"" + first + "\",\"" + second + "\"," + std::to_string(a) + "," + std::to_string(b);
    for (int i = 0; i < 2000; ++i) json += "," + std::to_string(1000000 + i);
    for (int i = 0; i < 2000; ++i) json += "," + std::to_string(1000000 + i);
    // The colliding values return in the opposite order after the filler, so each is looked up
    // again when its partner was seen last and buckets may have been reused in between.
    json += ",\"" + second + "\",\"" + first + "\"," + std::to_string(b) + "," + std::to_string(a) + "]";
    auto decoder = JSONDecoder::decoder();
    for (int round = 0; round < 2; ++round) {  // the second parse starts with the cache filled
        auto v = std::dynamic_pointer_cast<NSArray>(
            decoder->objectWithUTF8String(reinterpret_cast<const unsigned char*>(json.data()), json.size()));
        ASSERT_TRUE(v);
        // Four values, two runs of 2000 and four more make 4008. The filler runs therefore start
        // at 4 and 2004, and the repeated pairs at 4004.
        ASSERT_EQ(v->count(), 4008u);
        auto number = [&](std::uint64_t i) {
            return std::dynamic_pointer_cast<NSNumber>(v->objectAtIndex(i))->unsignedLongLongValue();
        };
        EXPECT_EQ(text(v->objectAtIndex(0).get()), first);
        EXPECT_EQ(text(v->objectAtIndex(1).get()), second);
        EXPECT_EQ(number(2), a);
        EXPECT_EQ(number(3), b);
        for (std::uint64_t i = 0; i < 2000; ++i) {
            EXPECT_EQ(number(4 + i), 1000000 + i);
            EXPECT_EQ(number(2004 + i), 1000000 + i);
        }
        EXPECT_EQ(text(v->objectAtIndex(4004).get()), second);
        EXPECT_EQ(text(v->objectAtIndex(4005).get()), first);
        EXPECT_EQ(number(4006), b);
        EXPECT_EQ(number(4007), a);
    }
}

TEST(JsonCategories, StringsAndDataParseInOneCall) {
    NSError error;
    auto v = objectFromJSONString(*NSString::string("{\"a\":[1]}"), 0, &error);
    ASSERT_TRUE(std::dynamic_pointer_cast<JKDictionary>(v));
    EXPECT_FALSE(std::dynamic_pointer_cast<JKDictionary>(v)->isMutable());
    EXPECT_TRUE(std::dynamic_pointer_cast<JKDictionary>(mutableObjectFromJSONString(*NSString::string("{}")))->isMutable());

    EXPECT_EQ(objectFromJSONString(*NSString::string(""), 0, &error), nullptr);
    EXPECT_EQ(message(error), "Reached the end of the buffer.");
    EXPECT_EQ(objectFromJSONData(Data(), 0, &error), nullptr);
    EXPECT_EQ(message(error), "Reached the end of the buffer.");

    // A lone surrogate has no faithful UTF-8 form.
    auto lone = NSString::stringWithCharacters(u"[\"\xD800\"]");
    // Cleared because the parse before it failed and left its own details here; the check below
    // that no position is stored would otherwise look at a used object.
    error = NSError();
    EXPECT_EQ(objectFromJSONString(*lone, 0, &error), nullptr);
    EXPECT_EQ(error.domain, "JKErrorDomain");
    EXPECT_EQ(error.code, -1);
    EXPECT_EQ(message(error), "An error occurred converting the contents of a NSString to UTF8.");
    // The conversion to UTF-8 fails before there are any bytes to parse, so the error carries no
    // position. Code that handles these errors cannot rely on the index being present.
    EXPECT_EQ(error.userInfo.count(JKAtIndexKey), 0u);
    EXPECT_THROW(objectFromJSONString(*NSString::string("[]"), 16), NSException);
}

}  // namespace
