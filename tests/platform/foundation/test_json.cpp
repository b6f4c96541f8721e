/*
 * Checks reading and writing of JSON against the Value type: which kind each number becomes, which
 * texts are refused and with what error, and the exact bytes written. Tests go through readJSON()
 * and write(), or call NSJSONSerialization directly when the input is not plain UTF-8 text or a
 * failure is expected. Numeric values compare equal across kinds, so tests that care whether a
 * number is an Int, a UInt or a Double compare type() as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSObject.h"
#include "tests/support/DataText.h"

namespace {

using testsupport::bytes;
using testsupport::text;

std::optional<Value> readJSON(std::string_view json, NSJSONReadingOptions options = 0, NSError* error = nullptr) {
    return NSJSONSerialization::JSONObjectWithData(bytes(json), options, error);
}

// The check inside is not fatal, since a function returning a value cannot use ASSERT. A failed
// write therefore reports its error here and returns an empty string, which then also fails the
// caller's comparison.
std::string write(const Value& v, NSJSONWritingOptions options = 0) {
    NSError error;
    auto data = NSJSONSerialization::dataWithJSONObject(v, options, &error);
    EXPECT_TRUE(data) << error.localizedDescription();
    return data ? text(*data) : std::string();
}

TEST(JSONReading, KeepsTheKindOfEachValue) {
    // An integer takes the first kind that holds it: 5 is an Int, 18446744073709551615 is too
    // large for that and becomes a UInt, and the 30-digit number fits neither and is rounded to a
    // Double. A fraction part makes a Double even when it is zero, as in 1.0.
    auto v = readJSON(R"({"b":true,"f":false,"i":-5,"p":5,"u":18446744073709551615,"d":1.5,"one":1.0,
                     "huge":123456789012345678901234567890,"n":null,"s":"caf\u00e9 \ud83d\ude00 \/",
                     "a":[1,[2]],"o":{}})");
    ASSERT_TRUE(v);
    const Value& o = *v;
    struct Case {
        const char* key;
        Value::Type type;
        Value value;
    } cases[] = {
        {"b", Value::Type::Bool, true},
        {"f", Value::Type::Bool, false},
        {"i", Value::Type::Int, -5},
        {"p", Value::Type::Int, 5},
        {"u", Value::Type::UInt, std::numeric_limits<std::uint64_t>::max()},
        {"d", Value::Type::Double, 1.5},
        {"one", Value::Type::Double, 1.0},
        {"huge", Value::Type::Double, 1.2345678901234568e29},
        {"n", Value::Type::Null, Value()},
        {"s", Value::Type::String, "caf\u00e9 \xF0\x9F\x98\x80 /"},
        {"a", Value::Type::Array, Array{1, Array{2}}},
        {"o", Value::Type::Dictionary, Dictionary{}},
    };
    for (const auto& c : cases) {
        // Equality alone would accept an Int 1 for the Double 1.0, so the kind is checked first.
        EXPECT_EQ(o[c.key].type(), c.type) << c.key;
        EXPECT_EQ(o[c.key], c.value) << c.key;
    }
    // With every listed key found, an equal count shows that the object has no further keys.
    EXPECT_EQ(o.count(), std::size(cases));
    EXPECT_EQ((*readJSON(R"({"a":1,"a":2})"))["a"], Value(2));  // the last duplicate wins
}

TEST(JSONReading, FragmentsNeedTheOption) {
    struct Case {
        const char* json;
        Value value;
    } cases[] = {{"5", 5}, {" \"s\" ", "s"}, {"true", true}, {"null", Value()}, {"-0.5", -0.5}};
    for (const auto& c : cases) {
        NSError error;
        // Without the option a bare scalar is refused with the same code, 3840, as malformed text.
        EXPECT_FALSE(readJSON(c.json, 0, &error)) << c.json;
        EXPECT_EQ(error.code, 3840);
        auto v = readJSON(c.json, NSJSONReadingFragmentsAllowed);
        ASSERT_TRUE(v) << c.json;
        EXPECT_EQ(*v, c.value) << c.json;
        EXPECT_EQ(v->type(), c.value.type()) << c.json;
    }
    // A container at the top needs no fragment option, and white space around it is allowed.
    EXPECT_TRUE(readJSON(" [ ] ", NSJSONReadingMutableContainers));
}

TEST(JSONReading, RefusesMalformedText) {
    // Beyond plain syntax errors the list holds a number too large for a double (1e400), bytes
    // that are not UTF-8 (a lone 0x80 and the overlong C0 AF), a byte order mark with nothing
    // after it, and a raw line break inside a string. The strings with a NUL are given their
    // length, as a plain literal would end at it.
    const std::string cases[] = {
        "",          "  ",          "{",           "[1,]",          "{\"a\":1,}",       "[1] x",
        "{'a':1}",   "[NaN]",       "[01]",        "[\"\\ud800\"]", "[\"\x80\"]",       "[\"a\nb\"]",
        "// c\n[]",  "[1e400]",     "\xEF\xBB\xBF", "[\"\\x\"]",     "{\"a\" 1}",        "{1:2}",
        "[\"\xC0\xAF\"]", std::string("[\0]", 3), "[tru]",
        std::string("\xFF\xFE\x00\xD8", 4),  // UTF-16 with a lone surrogate
        std::string("\xFE\xFF\x00", 3),       // UTF-16 cut in the middle of a unit
    };
    for (const auto& json : cases) {
        NSError error;
        // Fragments are allowed so that no case is refused merely for lacking a container at the
        // top.
        EXPECT_FALSE(readJSON(json, NSJSONReadingFragmentsAllowed, &error)) << json;
        EXPECT_EQ(error.domain, NSCocoaErrorDomain) << json;
        EXPECT_EQ(error.code, 3840) << json;
        EXPECT_TRUE(error.userInfo["NSDebugDescription"].isString()) << json;
    }
}

// A raw NUL ends nothing: the text after it is still part of the input.
TEST(JSONReading, RefusesRawNulBytesWherever) {
    using namespace std::string_literals;
    // "[1]" in UTF-16 takes six bytes, so the NUL unit starts at byte 6. The error is expected to
    // count bytes of the input and not decoded characters, which would give 3.
    const Data utf16le{'[', 0, '1', 0, ']', 0, 0, 0, 'x', 0};
    struct Case {
        Data data;
        // Offset of the NUL from the very start of the data, a byte order mark included: EF BB BF
        // and "[1]" put it at 6.
        std::size_t at;
    } cases[] = {
        {bytes("[1]\0garbage"s), 3},
        {bytes("{}\0{\"b\":2}"s), 2},
        {bytes("123\0"s), 3},
        {bytes("[\"a\0b\"]"s), 3},
        {bytes("\xEF\xBB\xBF[1]\0"s), 6},
        {utf16le, 6},
    };
    for (const auto& c : cases) {
        for (NSJSONReadingOptions options : {0u, NSJSONReadingFragmentsAllowed | NSJSONReadingMutableContainers}) {
            NSError error;
            EXPECT_FALSE(NSJSONSerialization::JSONObjectWithData(c.data, options, &error)) << c.at;
            EXPECT_EQ(error.code, 3840);
            EXPECT_NE(error.userInfo["NSDebugDescription"].stringValue().find("byte " + std::to_string(c.at)),
                      std::string::npos)
                << error.userInfo["NSDebugDescription"].stringValue();
        }
    }
}

TEST(JSONReading, BoundsNestingDepth) {
    // Opens and closes the same number of arrays, so that nested(2) is "[[]]" and the text is
    // refused for its depth alone.
    auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
    EXPECT_TRUE(readJSON(nested(NSJSONSerialization::kMaxDepth)));
    EXPECT_FALSE(readJSON(nested(NSJSONSerialization::kMaxDepth + 1)));
    // Hostile text far deeper than any stack could take is refused, not crashed on.
    NSError error;
    EXPECT_FALSE(readJSON(std::string(1'000'000, '['), 0, &error));
    EXPECT_EQ(error.code, 3840);
    EXPECT_FALSE(readJSON(std::string(200'000, '{').insert(1, "\"k\":"), 0, &error));
}

TEST(JSONReading, DetectsUnicodeEncodings) {
    const std::u16string utf16 = u"{\"k\":\"\u00e9\U0001F600\"}";
    // Writes the same text in either byte order, with or without a mark. Without one the reader
    // has only the position of the zero bytes to go by: "{" is 7B 00 in little-endian order and 00
    // 7B in big-endian order.
    auto encode16 = [&](bool big, bool bom) {
        Data d;
        if (bom) d = big ? Data{0xFE, 0xFF} : Data{0xFF, 0xFE};
        for (char16_t u : utf16) {
            auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u & 0xFF);
            d.push_back(big ? hi : lo);
            d.push_back(big ? lo : hi);
        }
        return d;
    };
    Data utf32le;
    for (char32_t c : std::u32string(U"[\"\U0001F600\"]")) {
        // Lowest byte first: U+1F600 becomes 00 F6 01 00.
        for (int k = 0; k < 4; ++k) utf32le.push_back(static_cast<std::uint8_t>(c >> (8 * k)));
    }
    const Value expected = Dictionary{{"k", "\u00e9\xF0\x9F\x98\x80"}};
    EXPECT_EQ(NSJSONSerialization::JSONObjectWithData(encode16(false, false)), expected);
    EXPECT_EQ(NSJSONSerialization::JSONObjectWithData(encode16(true, false)), expected);
    EXPECT_EQ(NSJSONSerialization::JSONObjectWithData(encode16(true, true)), expected);
    EXPECT_EQ(NSJSONSerialization::JSONObjectWithData(encode16(false, true)), expected);
    EXPECT_EQ(NSJSONSerialization::JSONObjectWithData(utf32le), Value(Array{"\xF0\x9F\x98\x80"}));
    EXPECT_EQ(readJSON("\xEF\xBB\xBF[1]"), Value(Array{1}));
    // A lone high surrogate in UTF-16 text.
    Data lone = encode16(false, false);
    lone[7] = 0xD8;
    lone[6] = 0x00;
    EXPECT_FALSE(NSJSONSerialization::JSONObjectWithData(lone));
}

TEST(JSONWriting, CompactAndPrettyLayouts) {
    Value v = Dictionary{{"a", Array{1, 2.5, true, Value(), "x/y"}}, {"e", Array{}}, {"o", Dictionary{{"k", false}}},
                         {"z", Dictionary{}}};
    EXPECT_EQ(write(v), R"({"a":[1,2.5,true,null,"x\/y"],"e":[],"o":{"k":false},"z":{}})");
    // Pretty printing indents by two spaces, puts a space on both sides of the colon and leaves an
    // empty line inside an empty array or object.
    EXPECT_EQ(write(v, NSJSONWritingPrettyPrinted),
              "{\n"
              "  \"a\" : [\n"
              "    1,\n"
              "    2.5,\n"
              "    true,\n"
              "    null,\n"
              "    \"x\\/y\"\n"
              "  ],\n"
              "  \"e\" : [\n"
              "\n"
              "  ],\n"
              "  \"o\" : {\n"
              "    \"k\" : false\n"
              "  },\n"
              "  \"z\" : {\n"
              "\n"
              "  }\n"
              "}");
    // Slashes are written as "\/" unless this option is given.
    EXPECT_EQ(write(Array{"a/b"}, NSJSONWritingWithoutEscapingSlashes), R"(["a/b"])");
}

TEST(JSONWriting, ScalarsAndEscapes) {
    struct Case {
        Value value;
        const char* json;
    } cases[] = {
        {0.1, "0.1"},
        {3.0, "3"},
        {1e100, "1e+100"},
        {-2.5e-7, "-2.5e-07"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
        {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
        {true, "true"},
        {Value(), "null"},
        {"q\"\\\n\t\r\b\f\x01\x1f\u00e9\xF0\x9F\x98\x80\x7f", "\"q\\\"\\\\\\n\\t\\r\\b\\f\\u0001\\u001f\u00e9\xF0\x9F\x98\x80\x7f\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write(c.value, NSJSONWritingFragmentsAllowed), c.json);
        auto back = readJSON(c.json, NSJSONReadingFragmentsAllowed);
        ASSERT_TRUE(back) << c.json;
        // Compares values and not kinds: 3.0 is written as "3", which reads back as an Int.
        EXPECT_EQ(*back, c.value) << c.json;
    }
}

TEST(JSONWriting, RefusesWhatJSONCannotHold) {
    struct Thing : NSObject {};
    // The array and dictionary rows fail for what they hold: types without a JSON form, numbers
    // that are not finite, or a value or key that is not valid UTF-8. The last three could be
    // written, but not at the top level without the fragment option.
    const Value cases[] = {
        Array{Data{1}},
        Array{Date{0}},
        Array{std::nan("")},
        Array{std::numeric_limits<double>::infinity()},
        Array{"\xC3"},
        Dictionary{{"\xFF", 1}},
        Array{std::make_shared<Thing>()},
        5,
        "s",
        Value(),
    };
    for (const auto& v : cases) {
        NSError error;
        EXPECT_FALSE(NSJSONSerialization::dataWithJSONObject(v, 0, &error)) << v.description();
        EXPECT_EQ(error.domain, NSCocoaErrorDomain);
        EXPECT_EQ(error.code, 3852);
        // The question asked in advance must agree with the outcome of writing.
        EXPECT_FALSE(NSJSONSerialization::isValidJSONObject(v));
    }
    EXPECT_TRUE(NSJSONSerialization::isValidJSONObject(Array{}));
    EXPECT_TRUE(NSJSONSerialization::isValidJSONObject(5, NSJSONWritingFragmentsAllowed));
}

TEST(JSONWriting, RoundTripKeepsKinds) {
    Value v = Dictionary{{"list", Array{true, -1, std::numeric_limits<std::uint64_t>::max(), 0.5, "\u2028"}},
                         {"nested", Dictionary{{"n", Value()}}}};
    for (NSJSONWritingOptions options : {0u, NSJSONWritingPrettyPrinted}) {
        auto data = NSJSONSerialization::dataWithJSONObject(v, options);
        ASSERT_TRUE(data);
        auto back = NSJSONSerialization::JSONObjectWithData(*data);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, v);
        const Value& list = (*back)["list"];
        // The kinds are checked one by one because the comparison above would not notice a number
        // that changed its kind on the way.
        EXPECT_EQ(list.at(0).type(), Value::Type::Bool);
        EXPECT_EQ(list.at(1).type(), Value::Type::Int);
        EXPECT_EQ(list.at(2).type(), Value::Type::UInt);
        EXPECT_EQ(list.at(3).type(), Value::Type::Double);
    }
}

}  // namespace
