/*
 * Pins down how a Value turns into a bool, an integer, a double or text, when two Values count as
 * equal, and how copies share storage until one of them is changed. Text parsing, scalar
 * descriptions and equality are tables walked by a loop, so a new case is one more row; the other
 * tests spell out their steps. The copy tests rely on order: a copy is taken first, then changed
 * through a mutable accessor, and only then is the original read again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/foundation/Value.h"

namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

// The rows fit one scan: skip leading whitespace, an optional sign and any zeros, then let the
// next character decide. A digit 1 to 9 or a letter Y or T in either case gives true. So "000T"
// reaches T and is true, while "0x1" stops at x and is false, as hexadecimal is not read.
TEST(ValueConversion, BoolValueOfStrings) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"  +0001", true}, {"00", false}, {"yes", true}, {"YES", true}, {"-t", true}, {"true", true},
        {"no", false},     {"", false},   {"0", false},  {"  ", false},  {"9", true},  {"0x1", false},
        {"\t\n y", true},  {"+", false},  {"-0", false}, {"a", false},   {"000T", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(c.text).boolValue(), c.expected) << '"' << c.text << '"';
}

// Whitespace and one sign may come before the digits, and reading stops at the first character
// that does not fit. "--1" has a second sign where a digit is needed, so it gives 0. Out-of-range
// numbers stop at the nearest limit instead of wrapping.
TEST(ValueConversion, IntegerValuesParseALeadingNumber) {
    struct Case {
        const char* text;
        // The two widths clamp separately: 3000000000 fits in 64 bits and is kept, while the
        // 32-bit result is INT32_MAX, not the -1294967296 that dropping the high bits would give.
        std::int64_t integer;
        std::int32_t int32;
    } cases[] = {
        {"12abc", 12, 12},
        {"  -3.5e2x", -3, -3},
        {" x", 0, 0},
        {"", 0, 0},
        {"+42", 42, 42},
        {"--1", 0, 0},
        {"007", 7, 7},
        {"9223372036854775807", kI64Max, INT32_MAX},
        {"9223372036854775808", kI64Max, INT32_MAX},
        {"-9223372036854775808", kI64Min, INT32_MIN},
        {"-99999999999999999999999", kI64Min, INT32_MIN},
        {"3000000000", 3000000000, INT32_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Value(c.text).integerValue(), c.integer) << '"' << c.text << '"';
        EXPECT_EQ(Value(c.text).intValue(), c.int32) << '"' << c.text << '"';
    }
}

// An exponent counts only when digits follow it, so "1e" and "1e+" are both 1. Hexadecimal is not
// read: "0x10" gives 0, where strtod would return 16. Overflow gives a signed infinity and
// underflow gives 0.
TEST(ValueConversion, DoubleValueParsesALeadingNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"  -3.5e2x", -350.0}, {"12abc", 12.0}, {" x", 0.0},  {".5", 0.5},     {"-.25", -0.25}, {"1e", 1.0},
        {"1e+", 1.0},          {"2E3", 2000.0}, {".", 0.0},   {"1e999", inf},  {"-1e999", -inf}, {"1e-999", 0.0},
        {"0x10", 0.0},         {"+7.", 7.0},    {"", 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(c.text).doubleValue(), c.expected) << '"' << c.text << '"';
}

// Doubles are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. 1e300 and NaN need handling
// before the cast, because in C++ casting a double that does not fit the integer type is
// undefined. boolValue must not go through the integer, or 0.5 would become 0 and read as false.
TEST(ValueConversion, NumbersConvertBetweenKinds) {
    EXPECT_EQ(Value(true).integerValue(), 1);
    EXPECT_EQ(Value(2.9).integerValue(), 2);
    EXPECT_EQ(Value(-2.9).intValue(), -2);
    EXPECT_EQ(Value(1e300).integerValue(), kI64Max);
    EXPECT_EQ(Value(std::nan("")).integerValue(), 0);
    EXPECT_EQ(Value(kU64Max).unsignedIntegerValue(), kU64Max);
    EXPECT_TRUE(Value(0.5).boolValue());
    EXPECT_FALSE(Value(0u).boolValue());
    EXPECT_EQ(Value(Array{}).integerValue(), 0);
    EXPECT_FALSE(Value().boolValue());
}

// A bool prints as 1 or 0, and a double prints in short form, so 0.1 does not show its binary
// rounding and 3.0 loses its fraction. Bytes are grouped by four, and a date of 0 is the start of
// 2001 in UTC.
TEST(ValueDescription, Scalars) {
    struct Case {
        Value value;
        const char* text;
    } cases[] = {
        {true, "1"},
        {false, "0"},
        {3, "3"},
        {-3, "-3"},
        {0.1, "0.1"},
        {3.0, "3"},
        {1e100, "1e+100"},
        {kU64Max, "18446744073709551615"},
        {kI64Min, "-9223372036854775808"},
        {"plain text", "plain text"},
        {Value(), "<null>"},
        {Data{0xde, 0xad, 0xbe, 0xef, 0x01}, "<deadbeef 01>"},
        {Date{0}, "2001-01-01 00:00:00 +0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.description(), c.text);
    EXPECT_EQ(Value(true).stringValue(), "1");
    EXPECT_EQ(Value(0.25).stringValue(), "0.25");
}

// Each level opens after its parent's indent and its own, and closes at its
// own. Deep values print in time linear in the text (1024 levels took half a
// minute when every level copied the text below it).
TEST(ValueDescription, DeepNestingPrintsEveryLevel) {
    for (int depth : {0, 1, 5, 512, 1024}) {
        Value v = Array{};
        // Puts one more array around the value, so depth 0 is a single empty array and depth 1024
        // has 1025 levels.
        for (int k = 0; k < depth; ++k) v = Array{v};
        std::string expected;
        // Level k opens at 8k spaces and closes at 4k. With depth 1 the text is "(", then a second
        // "(" after 8 spaces, then ")" after 4 spaces, then ")" at the margin with no newline
        // after it.
        for (int k = 0; k <= depth; ++k) expected.append(static_cast<std::size_t>(8 * k), ' ') += "(\n";
        for (int k = depth; k >= 0; --k) {
            expected.append(static_cast<std::size_t>(4 * k), ' ') += ")";
            if (k) expected += "\n";
        }
        EXPECT_EQ(v.description(), expected) << depth;
    }
}

// Keys come out sorted, not in the order given here. Text stays bare when it is plain, like Ann; a
// space, dot, hyphen, quote, non-ASCII character or empty string brings quotes. Numbers follow the
// same rule through their text, so 3 is bare while "-1" and "0.5" are quoted.
TEST(ValueDescription, NestedCollectionsUseOldStyleText) {
    Value v(Dictionary{
        {"name", "Ann"},
        {"version", "1.0"},
        {"score", 0.5},
        {"count", 3},
        {"ok", true},
        {"delta", -1},
        {"empty", ""},
        {"my-key", Value()},
        {"tags", Array{"a b", "caf\u00e9", "x\"y", Array{}}},
        {"inner", Dictionary{{"k", 1}}},
    });
    EXPECT_EQ(v.description(),
              "{\n"
              "    count = 3;\n"
              "    delta = \"-1\";\n"
              "    empty = \"\";\n"
              "    inner =     {\n"
              "        k = 1;\n"
              "    };\n"
              "    \"my-key\" = \"<null>\";\n"
              "    name = Ann;\n"
              "    ok = 1;\n"
              "    score = \"0.5\";\n"
              "    tags =     (\n"
              "        \"a b\",\n"
              "        \"caf\\U00e9\",\n"
              "        \"x\\\"y\",\n"
              "                (\n"
              "        )\n"
              "    );\n"
              "    version = \"1.0\";\n"
              "}");
    EXPECT_EQ(Value(Array{}).description(), "(\n)");
    // A character beyond 16 bits is written as two escapes: U+1F600 becomes the surrogates d83d
    // and de00.
    EXPECT_EQ(Value(Array{"\xF0\x9F\x98\x80", "line\nbreak"}).description(),
              "(\n    \"\\Ud83d\\Ude00\",\n    \"line\\nbreak\"\n)");
}

// Integers and doubles must be compared without rounding the integer to a double first. As a
// double, kI64Max becomes 9223372036854775808 and would wrongly equal the row's right side.
// Likewise -1 and kU64Max share the same bits but differ in value, and 2 is not equal to true
// because true counts as 1.
TEST(ValueEquality, NumbersCompareByValueAcrossKinds) {
    struct Case {
        Value a, b;
        bool equal;
    } cases[] = {
        {true, 1, true},
        {false, 0u, true},
        {1, 1.0, true},
        {1u, 1, true},
        {-1, kU64Max, false},
        {-1, -1.0, true},
        {kI64Max, 9223372036854775808.0, false},
        {kU64Max, 18446744073709551616.0, false},
        {std::uint64_t(1) << 63, 9223372036854775808.0, true},
        {0.5, 0, false},
        {2, true, false},
        {"1", 1, false},
        {Value(), Value(), true},
        {Value(), 0, false},
        {Array{1, "a"}, Array{1.0, "a"}, true},
        {Dictionary{{"k", true}}, Dictionary{{"k", 1}}, true},
        {Dictionary{{"k", 1}}, Dictionary{{"j", 1}}, false},
        {Data{1}, Data{1}, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Both orders are tried, since the two sides may be of different kinds and equality has to
        // be symmetric.
        EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
        EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i << " reversed";
    }
}

TEST(ValueCopyOnWrite, MutatingACopyLeavesTheOriginal) {
    Value original(Dictionary{{"list", Array{1, 2}}, {"bytes", Data{1}}});
    Value copy = original;
    (*copy.mutableDictionary())["added"] = Value("x");
    ASSERT_EQ(original.count(), 2u);
    EXPECT_EQ(copy.count(), 3u);

    // A nested container is shared too: changing it through the copy unshares it.
    Value nestedCopy = original;
    // Two levels have to be unshared here. The first accessor gives nestedCopy its own dictionary,
    // but the list inside it still shares storage with the original until mutableArray() separates
    // that too.
    nestedCopy.mutableDictionary()->at("list").mutableArray()->push_back(3);
    nestedCopy.mutableDictionary()->at("bytes").mutableData()->push_back(2);
    EXPECT_EQ(original["list"].count(), 2u);
    EXPECT_EQ(original["bytes"].count(), 1u);
    EXPECT_EQ(nestedCopy["list"].count(), 3u);
    EXPECT_EQ(nestedCopy["bytes"].count(), 2u);

    // Unshared values are changed in place.
    Value solo(Array{1});
    // This is the address of the Array object, not of its elements, so growing it does not change
    // the pointer. A different address afterwards would mean that an unshared value had been
    // copied.
    const Array* before = solo.array();
    solo.mutableArray()->push_back(2);
    EXPECT_EQ(solo.array(), before);
}

// A failed lookup yields a null Value and not an error, so lookups can be chained. Index 2 is one
// past the end of the two-entry array. The typed accessors return a null pointer for a Value of
// another kind, so callers have to check before using the result.
TEST(ValueAccess, WrongTypesAndMissingEntriesAreNull) {
    Value d(Dictionary{{"a", Array{10, 20}}});
    EXPECT_EQ(d["a"].at(1), Value(20));
    EXPECT_TRUE(d["missing"].isNull());
    EXPECT_TRUE(d["a"].at(2).isNull());
    EXPECT_TRUE(Value(5)["a"].isNull());
    EXPECT_EQ(Value(5).string(), nullptr);
    EXPECT_EQ(Value("s").mutableArray(), nullptr);
}

}  // namespace
