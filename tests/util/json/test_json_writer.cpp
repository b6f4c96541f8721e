/*
 * Builds small object trees, serializes them and compares the exact text or the exact error
 * message. Many cases go through the write and JSONString helpers; a few drive a JKSerializer
 * directly, to bound its output or to ask how much heap it took. Subclasses of the platform's
 * object, number and array types supply inputs the writer must refuse, or count how it reads them.
 * The later tests turn to limits: mutation during a walk, reuse of text already written, output
 * growth, nesting depth and the switch to fast enumeration. The last test reads written documents
 * back and compares the trees.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <random>

#include "JsonTestSupport.h"
#include "tests/support/JsonDocuments.h"

using namespace jsontest;

namespace {

JKObject arrayOf(std::vector<JKObject> objects) { return NSArray::arrayWithObjects(std::move(objects)); }

// Pairs are inserted in the order given, and setObjectForKey takes the value before the key. A key
// given twice keeps its last value.
JKObject dictionaryOf(std::vector<std::pair<std::string, JKObject>> pairs) {
    auto d = NSMutableDictionary::dictionary();
    for (auto& [k, v] : pairs) d->setObjectForKey(v, str(k));
    return d;
}

// A class the writer does not know.
class Date final : public NSObject {
public:
    std::string className() const override { return "NSDate"; }
    std::string description() const override { return "2001-01-01 00:00:00 +0000"; }
};

// A number whose signed read fails, and one with a type code of its own.
class StubbornNumber final : public NSNumber {
public:
    // The stored 5 is out of reach, since both reads below report failure. The type code alone
    // therefore decides which error the writer gives.
    explicit StubbornNumber(const char* type) : NSNumber(type, Storage::Signed, 5) {}
    bool getValue(long long*) const override { return false; }
    bool getValue(double*) const override { return false; }
};

TEST(JsonWriter, CompactAndPrettyText) {
    auto mixed = arrayOf({NSNumber::numberWithInt(1), kCFBooleanTrue, kCFNull, NSNumber::numberWithDouble(0.5)});
    EXPECT_EQ(write(*mixed), "[1,true,null,0.5]");

    auto ba = dictionaryOf({{"b", NSNumber::numberWithInt(1)}, {"a", NSNumber::numberWithInt(2)}});
    // The expected text lists a before b although b was inserted first, and indents by two spaces
    // for each level.
    EXPECT_EQ(write(*ba, JKSerializeOptionPretty), "{\n  \"a\": 2,\n  \"b\": 1\n}");
    // An empty collection in pretty form still gets its line break and the indentation its
    // contents would have had: two spaces at the top level, four for the dictionary nested one
    // level down in the next check.
    EXPECT_EQ(write(*arrayOf({}), JKSerializeOptionPretty), "[\n  \n]");
    EXPECT_EQ(write(*arrayOf({arrayOf({NSNumber::numberWithInt(1)}), dictionaryOf({})}), JKSerializeOptionPretty),
              "[\n  [\n    1\n  ],\n  {\n    \n  }\n]");
    EXPECT_EQ(write(*dictionaryOf({})), "{}");

    // The writer, unlike the reader, clears a caller's error before it starts.
    NSError error = NSError::make("Mine", 7, "stale");
    EXPECT_EQ(write(*mixed, 0, &error), "[1,true,null,0.5]");
    EXPECT_EQ(error.domain, "");
}

// Covers each kind of number the writer must tell apart. The value 200 stored as an unsigned char
// would come out as -56 if it were read through a signed byte, the 64-bit cases sit at the ends of
// the signed and unsigned ranges, and booleans must give words, not 1 and 0.
TEST(JsonWriter, Numbers) {
    struct Case {
        JKObject number;
        const char* text;
    } cases[] = {
        {NSNumber::numberWithDouble(0.1), "0.10000000000000001"},
        {NSNumber::numberWithDouble(1.0), "1"},
        {NSNumber::numberWithDouble(-0.0), "-0"},
        {NSNumber::numberWithDouble(1e21), "1e+21"},
        {NSNumber::numberWithFloat(0.5f), "0.5"},
        {NSNumber::numberWithLongLong(INT64_MIN), "-9223372036854775808"},
        {NSNumber::numberWithLongLong(-7), "-7"},
        {NSNumber::numberWithUnsignedLongLong(UINT64_MAX), "18446744073709551615"},
        {NSNumber::numberWithUnsignedChar(200), "200"},
        {NSNumber::numberWithChar(-3), "-3"},
        {NSNumber::numberWithBool(true), "true"},
        {NSNumber::numberWithBool(false), "false"},
    };
    // A bare number is refused at the top level, so each one is written inside a one-element array
    // and the brackets are added to the expected text.
    for (const Case& c : cases) EXPECT_EQ(write(*arrayOf({c.number})), "[" + std::string(c.text) + "]");
}

// Compares jk_format_double17 with the C library over hand-picked edges, powers of ten with their
// neighbours, and pseudo-random values. Seventeen significant digits are enough for a finite
// double to be read back unchanged.
TEST(JsonWriter, DoublesAreWrittenAsSeventeenSignificantDigits) {
    // Against the C library's own "%.17g" (tests run in the C locale).
    std::mt19937_64 random(8259);
    std::vector<double> values = {0.1, 1.0, -0.0, 1e21, 1e16, 1e17, 123456789012345678.0, 1e-4, 1.5e-5, 5e-324,
                                  1.7976931348623157e308, -65.613616999999977, 0.30000000000000004, 100.0};
    // From 1e-7 to about 1e18 the loop crosses both points where %.17g changes form: it uses an
    // exponent below 1e-4 and from 1e17 upwards. The doubles one step to either side of a power of
    // ten catch a decimal exponent that is estimated one too high or too low.
    for (double p = 1e-7; p < 1e18; p *= 10) {
        for (double x : {p, -p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), 9.5 * p, 9.9999999999999999 * p}) {
            values.push_back(x);
        }
    }
    for (int i = 0; i < 20000; ++i) {
        // Random bits copied into a double can give any sign, exponent and fraction, subnormals
        // included. NaN and infinity can come up too and are skipped, because the writer refuses
        // them.
        std::uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) values.push_back(d);
        // Gives values from -1000 to 999.999 in steps of a thousandth: a draw of 1234567 becomes
        // 234.567.
        values.push_back(static_cast<double>(random() % 2000000) / 1000.0 - 1000.0);
        // Shifting right by 11 leaves 53 bits, which a double holds exactly, and ldexp scales them
        // by a power of two from -60 to 59. No rounding happens before the formatter sees the
        // value.
        values.push_back(std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 120) - 60));
    }
    for (double d : values) {
        // 64 bytes leave room to spare, as the longest texts, such as -1.7976931348623157e+308,
        // have 24 characters.
        char expected[64], got[64];
        std::snprintf(expected, sizeof expected, "%.17g", d);
        *jk_format_double17(got, d) = '\0';
        ASSERT_STREQ(got, expected) << d;
    }
}

// A number fails when it is not finite, when its value cannot be read, or when its type code is
// unknown. A one-character type is reported with its hex code (x is 0x78), a longer one as it
// stands, and a null one as <NULL>. Each failure gives up the whole array: the result is null, not
// partial text.
TEST(JsonWriter, NumberFailures) {
    struct Case {
        JKObject number;
        const char* message;
    } cases[] = {
        {NSNumber::numberWithDouble(std::nan("")), "Floating point values must be finite.  JSON does not support NaN or Infinity."},
        {NSNumber::numberWithDouble(INFINITY), "Floating point values must be finite.  JSON does not support NaN or Infinity."},
        {std::make_shared<StubbornNumber>("q"), "Unable to get scalar value from number object."},
        {std::make_shared<StubbornNumber>("d"), "Unable to get floating point value from number object."},
        {std::make_shared<StubbornNumber>("x"), "NSNumber conversion error, unknown type.  Type: 'x' / 0x78"},
        {std::make_shared<StubbornNumber>("{pair=ii}"), "NSNumber conversion error, unknown type.  Type: '{pair=ii}'"},
        {std::make_shared<StubbornNumber>(nullptr), "NSNumber conversion error, unknown type.  Type: '<NULL>'"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so the message of one case cannot satisfy the next.
        NSError error;
        EXPECT_EQ(JSONString(*arrayOf({c.number}), 0, &error), nullptr);
        EXPECT_EQ(error.domain, "JKErrorDomain");
        EXPECT_EQ(error.code, -1);
        EXPECT_EQ(message(error), c.message);
    }
}

// Control bytes below 0x20 are escaped whatever the options, while 0x7F stays as it is. With
// non-ASCII escaping a character above U+FFFF becomes a surrogate pair: F0 9F 98 80 is U+1F600,
// taking away 0x10000 leaves 0xF600, whose upper ten bits give d83d and lower ten bits de00. The
// 5000 control bytes grow to 30,000 bytes of escapes, far more than the input's size suggests.
TEST(JsonWriter, StringEscapesAndOptions) {
    struct Case {
        std::string value;
        JKSerializeOptionFlags options;
        std::string text;
    } cases[] = {
        {"caf\xC3\xA9", 0, "\"caf\xC3\xA9\""},
        {"caf\xC3\xA9", JKSerializeOptionEscapeNonASCII, "\"caf\\u00e9\""},
        {"\xF0\x9F\x98\x80", JKSerializeOptionEscapeNonASCII, "\"\\ud83d\\ude00\""},
        {"a/b", 0, "\"a/b\""},
        {"a/b", JKSerializeOptionEscapeSlash, "\"a\\/b\""},
        {"\x01\x7F", 0, "\"\\u0001\x7F\""},
        {"\b\t\n\f\r\"\\", 0, "\"\\b\\t\\n\\f\\r\\\"\\\\\""},
        {std::string("a\0b", 3), 0, "\"a\\u0000b\""},
        {std::string(5000, '\x01'), 0, "\"" + [] { std::string s; for (int i = 0; i < 5000; ++i) s += "\\u0001"; return s; }() + "\""},
        {"\xC3\xA9" + std::string(3000, '\x1F'), 0, "\"\xC3\xA9" + [] { std::string s; for (int i = 0; i < 3000; ++i) s += "\\u001f"; return s; }() + "\""},
    };
    for (const Case& c : cases) {
        auto s = NSString::string(c.value);
        auto out = JSONString(*s, c.options, true);
        ASSERT_TRUE(out) << c.value;
        // Compared through std::string, so a text is checked over its whole length and not only up
        // to a zero byte.
        EXPECT_EQ(out->storage(), c.text);
    }
    // The last argument decides whether the surrounding quotes are written. Escaping inside the
    // text stays the same without them.
    EXPECT_EQ(JSONString(*NSString::string("a\"b"), 0, false)->storage(), "a\\\"b");
    auto data = JSONData(*NSString::string("x"));
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "\"x\"");

    NSError error;
    // EF BF BF is well-formed UTF-8 for the noncharacter U+FFFF, yet writing it with non-ASCII
    // escaping must fail. The lone low surrogate DC00 further down has no UTF-8 form at all, so it
    // fails with another message and without any option set.
    EXPECT_EQ(JSONString(*NSString::string("\xEF\xBF\xBF"), JKSerializeOptionEscapeNonASCII, true, &error), nullptr);
    EXPECT_EQ(message(error), "Error converting UTF8.");
    EXPECT_EQ(JSONString(*NSString::stringWithCharacters(u"\xDC00"), 0, true, &error), nullptr);
    EXPECT_EQ(message(error), "An error occurred converting the contents of a NSString to UTF8.");
}

// Which top-level classes are accepted depends on what the caller asks to encode: an array or
// dictionary for a collection, a string for JKEncodeOptionStringObj. Each refusal names the class
// it got and the one it expected.
TEST(JsonWriter, WrongTopLevelAndUnsupportedClasses) {
    NSError error;
    EXPECT_EQ(JSONString(*NSNumber::numberWithInt(1), 0, &error), nullptr);
    EXPECT_EQ(message(error), "Unable to serialize object class NSNumber, expected a NSArray or NSDictionary.");
    auto viaSerializer = JKSerializer::serializeObject(NSNumber::numberWithInt(1).get(), 0,
                                                       JKEncodeOptionResultString | JKEncodeOptionStringObj, {}, nullptr,
                                                       nullptr, &error);
    // A failed serializeObject returns a variant that holds neither a string nor data, only
    // monostate.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(viaSerializer));
    EXPECT_EQ(message(error), "Unable to serialize object class NSNumber, expected a NSString.");
    // The empty array would be a valid top-level object, so the error can only come from the
    // encode option.
    JKSerializer::serializeObject(arrayOf({}).get(), 0, 0x7, {}, nullptr, nullptr, &error);
    EXPECT_EQ(message(error), "Unknown encode as type.");

    auto withDate = arrayOf({std::make_shared<Date>()});
    EXPECT_EQ(JSONString(*withDate, 0, &error), nullptr);
    EXPECT_EQ(message(error), "Unable to serialize object class NSDate.");
    // The formatter's replacement is written in the date's place like any other string, with
    // quotes.
    auto described = JSONString(*withDate, 0, [](const JKObject& o) -> JKObject { return str(o->description()); });
    ASSERT_TRUE(described);
    EXPECT_EQ(described->storage(), "[\"2001-01-01 00:00:00 +0000\"]");
    // The formatter gets one try for an object. If what it returns is unsupported too, the write
    // fails and names both classes; asking again would not end with a formatter like this one.
    EXPECT_EQ(JSONString(*withDate, 0, [](const JKObject&) -> JKObject { return std::make_shared<Date>(); }, &error),
              nullptr);
    EXPECT_EQ(message(error),
              "Unable to serialize object class NSDate that was returned by the unsupported class formatter.  Original "
              "object class was NSDate.");
    // Returning null means there is no replacement, and the message is the same as with no
    // formatter at all.
    EXPECT_EQ(JSONString(*withDate, 0, [](const JKObject&) -> JKObject { return nullptr; }, &error), nullptr);
    EXPECT_EQ(message(error), "Unable to serialize object class NSDate.");

    auto numberKey = std::make_shared<NSConcreteMutableDictionary>();
    // The value comes first, so this stores null under the number 1. JSON allows only string keys,
    // and pretty output, which lists keys in order, must report that in the same words as compact
    // output.
    numberKey->setObjectForKey(kCFNull, NSNumber::numberWithInt(1));
    for (JKSerializeOptionFlags options : {0u, JKSerializeOptionPretty}) {
        EXPECT_EQ(JSONString(*numberKey, options, &error), nullptr);
        EXPECT_EQ(message(error), "Key must be a string object.") << options;
    }
}

// A delegate that answers one selector. For any other it returns an empty block, which the
// serializer takes as not responding. The block captures this, so the formatter must outlive the
// write that uses it.
class Formatter final : public JKFormatterDelegate {
public:
    JKFormatterBlock methodForSelector(std::string_view selector) override {
        if (selector != "formatObject:") return {};
        return [this](const JKObject& o) -> JKObject {
            ++calls;
            return str("<" + o->className() + ">");
        };
    }
    int calls = 0;
};

TEST(JsonWriter, DelegateFormatter) {
    Formatter formatter;
    // Two separate Date objects, so the formatter is expected to be asked twice.
    auto withDate = arrayOf({std::make_shared<Date>(), std::make_shared<Date>()});
    auto out = JSONString(*withDate, 0, &formatter, "formatObject:");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->storage(), "[\"<NSDate>\",\"<NSDate>\"]");
    EXPECT_EQ(formatter.calls, 2);
    // A delegate without a usable selector is a mistake in the calling code, so it raises an
    // exception and does not go through the error argument.
    EXPECT_EQ(raised([&] { JSONString(*withDate, 0, &formatter, nullptr); }),
              "NSInvalidArgumentException: The delegate argument is not NULL, but the selector argument is NULL.");
    EXPECT_EQ(raised([&] { JSONData(*withDate, 0, &formatter, "other:"); }),
              "NSInvalidArgumentException: The serializeUnsupportedClassesUsingDelegate: delegate does not respond to "
              "the selector argument.");
}

// Adds a date under "a" to a mutable dictionary holding "b" and "c"; the
// change removes "b" and "c".
JKObject withDateDroppingTheRest(JKObject dictionary, std::function<void()>* change) {
    auto d = std::dynamic_pointer_cast<NSMutableDictionary>(dictionary);
    // The key a sorts before b and c, so where keys are written in order the date is reached while
    // both other entries are still to come.
    d->setObjectForKey(std::make_shared<Date>(), str("a"));
    // The change holds a raw pointer and so keeps nothing alive. The returned tree must live until
    // the change has run, and an entry that is removed can really be freed.
    NSMutableDictionary* raw = d.get();
    *change = [raw] {
        raw->removeObjectForKey(str("b").get());
        raw->removeObjectForKey(str("c").get());
    };
    return d;
}

// Writing forbids changing what is being written; a formatter that does so
// meets the platform's enumeration exception, as the walks of large
// collections always raised, and nothing freed is read (the sanitizer build
// reported reads of freed keys and values here). Each case: a tree and what
// the formatter, called for its one date, does to it.
TEST(JsonWriter, AFormatterThatChangesACollectionBeingWrittenRaises) {
    struct Case {
        const char* name;
        std::function<JKObject(std::function<void()>* change)> make;
    };
    const Case cases[] = {
        {"reader's mutable dictionary, another entry removed",
         [](std::function<void()>* change) -> JKObject {
             return withDateDroppingTheRest(parseMutable(R"({"b":"value","c":"more"})"), change);
         }},
        {"platform mutable dictionary, another entry removed",
         [](std::function<void()>* change) -> JKObject {
             return withDateDroppingTheRest(dictionaryOf({{"b", str("value")}, {"c", str("more")}}), change);
         }},
        {"mutable array, a later element removed",
         [](std::function<void()>* change) -> JKObject {
             auto a = std::dynamic_pointer_cast<NSMutableArray>(parseMutable(R"(["x","y"])"));
             // The array is now date, x, y. The change removes index 2, which is y, while the walk
             // is still at the first element.
             a->insertObjectAtIndex(std::make_shared<Date>(), 0);
             NSMutableArray* raw = a.get();
             *change = [raw] { raw->removeObjectAtIndex(2); };
             return a;
         }},
        {"the dictionary being walked dropped by its parent",
         [](std::function<void()>* change) -> JKObject {
             auto parent = NSMutableArray::array();
             {
                 // The inner change is thrown away, because this case runs the parent's change.
                 // Once the statement below is done the parent holds the test's only reference to
                 // the dictionary, so removing index 0 lets go of it in the middle of its own
                 // walk.
                 std::function<void()> unused;
                 parent->addObject(withDateDroppingTheRest(parseMutable(R"({"b":"value","c":"more"})"), &unused));
             }
             NSMutableArray* raw = parent.get();
             *change = [raw] { raw->removeObjectAtIndex(0); };
             return parent;
         }},
    };
    for (const Case& c : cases) {
        for (JKSerializeOptionFlags options : {0u, JKSerializeOptionPretty}) {
            SCOPED_TRACE(std::string(c.name) + (options ? ", pretty" : ", compact"));
            // Filled in by make and run by the formatter, which captures it by reference.
            std::function<void()> change;
            JKObject tree = c.make(&change);
            int calls = 0;
            const JKFormatterBlock formatter = [&](const JKObject&) -> JKObject {
                ++calls;
                change();
                return str("formatted");
            };
            EXPECT_EQ(raised([&] { JSONString(*tree, options, formatter); }),
                      "NSGenericException: *** Collection was mutated while being enumerated.");
            // One call proves that the formatter ran and made its change, so the exception comes
            // from the mutation and not from something earlier.
            EXPECT_EQ(calls, 1);
        }
    }
}

// A number that counts how often the writer reads it.
class CountedNumber final : public NSNumber {
public:
    CountedNumber() : NSNumber("q", Storage::Signed, 42) {}
    // Passes the read on to the real number, so the text is still 42 and only the count is added.
    bool getValue(long long* out) const override {
        ++reads;
        return NSNumber::getValue(out);
    }
    mutable int reads = 0;
};

TEST(JsonWriter, RepeatedObjectsAreCopiedFromTheCacheWithTheSameText) {
    // Met again, a number is copied from the text written the first time,
    // not read and formatted again.
    auto counted = std::make_shared<CountedNumber>();
    // Fifty references to one object. A single read therefore means that the other 49 texts were
    // copied.
    std::vector<JKObject> same(50, counted);
    std::string expected = "[42";
    for (int i = 1; i < 50; ++i) expected += ",42";
    EXPECT_EQ(write(*arrayOf(same)), expected + "]");
    EXPECT_EQ(counted->reads, 1);

    // A key shared by many dictionaries is copied the same way, with the
    // same text as without the cache.
    auto key = str("shared key");
    auto number = NSNumber::numberWithDouble(0.25);
    std::vector<JKObject> items;
    for (int i = 0; i < 50; ++i) {
        auto d = NSMutableDictionary::dictionary();
        // The fifty dictionaries are separate objects, but they share one key object and one
        // number object.
        d->setObjectForKey(number, key);
        items.push_back(d);
    }
    expected = "[";
    for (int i = 0; i < 50; ++i) expected += std::string(i ? "," : "") + "{\"shared key\":0.25}";
    EXPECT_EQ(write(*arrayOf(items)), expected + "]");
}

// A string's text, written by a serializer whose output may not pass `limit`.
std::string writeUnder(std::uint64_t limit, const std::string& text, JKSerializeOptionFlags options = 0,
                       NSError* error = nullptr) {
    // A new serializer for each call, so neither the limit nor any text kept from one write
    // reaches the next.
    JKSerializer serializer;
    serializer.setOutputLimitForTesting(limit);
    auto result = serializer.serialize(str(text).get(), options, JKEncodeOptionResultString | JKEncodeOptionStringObj,
                                       {}, nullptr, nullptr, error);
    // get_if gives null when the variant holds anything but a string. A failed write thus becomes
    // a marker text that can be compared like any other result.
    auto* s = std::get_if<std::shared_ptr<NSString>>(&result);
    return s ? (*s)->storage() : "<failed>";
}

// The escaped text, one character at a time.
std::string escapedSlowly(const std::string& text, bool escapeNonASCII) {
    // Serves as the reference for the writer's faster path, so it stays simple: one character for
    // each turn of the loop, and no buffer to manage.
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80 && escapeNonASCII) {
            // The lead byte tells the length of the sequence: four bytes from F0, three from E0,
            // otherwise two. This holds for valid UTF-8 only, which is what the test's pieces are
            // made of.
            const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            const std::u16string units = toUTF16(text.substr(i, n));
            for (char16_t u : units) {
                char buf[8];
                // Pads to four hex digits, so E9 prints as 00e9. With the backslash, the u and the
                // terminator that takes 7 of the 8 bytes.
                std::snprintf(buf, sizeof buf, "\\u%4.4x", static_cast<unsigned>(u));
                out += buf;
            }
            i += n;
            continue;
        }
        static const std::map<unsigned char, std::string> named = {
            {'"', "\\\""}, {'\\', "\\\\"}, {0x08, "\\b"}, {0x09, "\\t"}, {0x0A, "\\n"}, {0x0C, "\\f"}, {0x0D, "\\r"}};
        if (auto it = named.find(c); it != named.end()) {
            out += it->second;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%4.4x", static_cast<unsigned>(c));
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

// A string needs room for its text as written, not six bytes for each of its
// bytes (the size of a control byte's escape) at once: a plain string of
// 600,000 bytes fits an output bounded at 1 MiB, as 700 MiB strings fit the
// real bound of 4 GiB. What does not fit still fails cleanly.
TEST(JsonWriter, LongStringsNeedRoomForTheirTextOnly) {
    // The limit is 1,048,576 bytes. The plain text needs 600,002 with its quotes, whereas room for
    // six bytes per input byte would be 3,600,000 and would not fit.
    constexpr std::uint64_t limit = 1 << 20;
    const std::string plain(600000, 'a');
    NSError error;
    // Long texts are compared without printing them.
    auto same = [](const std::string& a, const std::string& b) {
        // Takes both ends, so the search stops at the end of the shorter text. If one text is the
        // start of the other, the position reported is the shorter length.
        auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        return a == b ? std::string("same") : "differ at byte " + std::to_string(at.first - a.begin());
    };
    EXPECT_EQ(same(writeUnder(limit, plain, 0, &error), "\"" + plain + "\""), "same") << message(error);
    // 200,000 control bytes become 1,200,000 bytes of escapes, which is past the limit.
    EXPECT_EQ(writeUnder(limit, std::string(200000, '\x01'), 0, &error), "<failed>");
    EXPECT_EQ(message(error), "Unable to resize temporary buffer.");

    // Escapes and UTF-8 sequences across the stretches the writer makes room for.
    std::mt19937 random(7);
    const std::string pieces[] = {"a", "bcdefghij", "\"", "\\", "\n", "\x01", "\x1f", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    // The ten pieces average 2.4 bytes as they are and 5.2 with non-ASCII escapes, so some 150,000
    // bytes grow to about 325,000 and stay well under the limit.
    std::string mixed;
    while (mixed.size() < 150000) mixed += pieces[random() % std::size(pieces)];
    for (JKSerializeOptionFlags options : {0u, JKSerializeOptionEscapeNonASCII}) {
        EXPECT_EQ(same(writeUnder(limit, mixed, options, &error), escapedSlowly(mixed, options != 0)), "same")
            << message(error);
    }
}

// Output that fits the 4096 inline bytes takes no heap block; past them the
// output moves to the heap in whole 32 KiB granules, doubling as it grows.
TEST(JsonWriter, OutputStaysInlineUntilItOutgrowsItAndThenGrowsInGranules) {
    struct Case {
        std::size_t strings;  // each written as 11 bytes: "12345678",
        std::uint32_t heapBlocks, heapSize;
    };
    // 336 strings make 3697 bytes and stay inline; 373 make 4104, just past 4096, and take one
    // block. For 6000 strings the 66,001 bytes pass through blocks of 32, 64 and 128 KiB, hence
    // three. For 20,000 the 220,001 bytes need a fourth, of 256 KiB.
    const Case cases[] = {{1, 0, 0}, {336, 0, 0}, {373, 1, 32768}, {6000, 3, 131072}, {20000, 4, 262144}};
    for (const Case& c : cases) {
        std::vector<JKObject> items(c.strings, str("12345678"));
        for (std::size_t i = 0; i < items.size(); i += 2) items[i] = str("abcdefgh");  // not all from the cache
        auto array = arrayOf(items);
        JKSerializer serializer;
        auto result = serializer.serialize(array.get(), 0, JKEncodeOptionResultString | JKEncodeOptionCollectionObj, {},
                                           nullptr, nullptr, nullptr);
        auto* text = std::get_if<std::shared_ptr<NSString>>(&result);
        ASSERT_TRUE(text) << c.strings;
        // Each string takes 10 bytes with its quotes. Adding n - 1 commas and two brackets gives
        // 11n + 1.
        EXPECT_EQ((*text)->storage().size(), 11 * c.strings + 1);
        EXPECT_EQ(serializer.outputHeapBlocksForTesting(), c.heapBlocks) << c.strings << " strings";
        EXPECT_EQ(serializer.outputHeapSizeForTesting(), c.heapSize) << c.strings << " strings";
    }
}

TEST(JsonWriter, NestingIsBoundedAndSelfContainingCollectionsFail) {
    JKObject deep = arrayOf({});
    // Starting from one empty array, 511 wrappings give exactly 512 levels, the deepest tree that
    // is accepted. The one further wrapping below makes 513.
    for (int i = 0; i < 511; ++i) deep = arrayOf({deep});
    EXPECT_NE(write(*deep), "<failed>");
    JKObject tooDeep = arrayOf({deep});
    NSError error;
    EXPECT_EQ(JSONString(*tooDeep, 0, &error), nullptr);
    EXPECT_EQ(message(error), "Arrays and objects are nested more than 512 levels deep.");

    auto loop = NSMutableArray::array();
    // An array that holds itself has no innermost level, so the depth limit is what ends the walk.
    loop->addObject(loop);
    for (JKSerializeOptionFlags options : {0u, JKSerializeOptionPretty}) {
        EXPECT_EQ(JSONString(*loop, options, &error), nullptr);
        EXPECT_EQ(message(error), "Arrays and objects are nested more than 512 levels deep.");
    }
    loop->removeObjectAtIndex(0);  // break the cycle so the test leaks nothing
}

TEST(JsonWriter, LargeCollectionsAreWalkedWithEnumeration) {
    std::vector<JKObject> many;
    auto d = NSMutableDictionary::dictionary();
    // 1500 entries are more than the 1020 that are fetched in one call, so the array takes the
    // enumeration path.
    for (int i = 0; i < 1500; ++i) {
        many.push_back(NSNumber::numberWithInt(i));
        d->setObjectForKey(NSNumber::numberWithInt(i), str("k" + std::to_string(i)));
    }
    auto array = arrayOf(many);
    auto text = write(*array);
    auto back = std::dynamic_pointer_cast<NSArray>(parse(text));
    ASSERT_TRUE(back);
    EXPECT_TRUE(CFEqual(back.get(), array.get()));
    // Reading the text back and comparing the dictionaries makes the check independent of the
    // order in which the keys were written.
    auto dtext = write(*d);
    auto dback = parse(dtext);
    ASSERT_TRUE(dback);
    EXPECT_TRUE(CFEqual(dback.get(), d.get()));
}

// An array that counts how it is read.
class RecordingArray final : public NSArray {
public:
    explicit RecordingArray(std::vector<JKObject> objects) : objects_(std::move(objects)) {}
    std::uint64_t count() const override { return objects_.size(); }
    // Counts every read of one element, and at() throws on an index out of range, so a walk that
    // goes too far shows up as an exception.
    const JKObject& objectAtIndex(std::uint64_t index) const override {
        ++singleReads;
        return objects_.at(index);
    }
    // Hands out raw pointers that this array owns, so they are valid only while it lives. It reads
    // objects_ directly, which keeps a range read out of the count of single reads.
    void getObjectsRange(NSObject** buffer, NSRange range) const override {
        ++rangeReads;
        for (std::uint64_t i = 0; i < range.length; ++i) buffer[i] = objects_.at(range.location + i).get();
    }
    unsigned long countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                              unsigned long len) override {
        ++batches;
        const std::uint64_t before = singleReads;
        const unsigned long n = NSArray::countByEnumeratingWithState(state, buffer, len);
        singleReads = before;  // the enumeration's own reads count as its batch
        return n;
    }
    mutable std::uint64_t singleReads = 0, rangeReads = 0, batches = 0;

private:
    std::vector<JKObject> objects_;
};

// Up to 1020 elements are fetched in one call; more are walked by fast
// enumeration. Neither reads element by element.
TEST(JsonWriter, SmallArraysAreReadInOneCallLargeOnesEnumerated) {
    // 1020 is the largest count fetched in one call and 1021 the first to be enumerated, so the
    // two sit on either side of the switch.
    for (std::size_t n : {1ul, 1020ul, 1021ul}) {
        auto array = std::make_shared<RecordingArray>(std::vector<JKObject>(n, kCFNull));
        std::string expected = "[null";
        for (std::size_t i = 1; i < n; ++i) expected += ",null";
        EXPECT_EQ(write(*array), expected + "]") << n;
        EXPECT_EQ(array->singleReads, 0u) << n;
        EXPECT_EQ(array->rangeReads, n <= 1020 ? 1u : 0u) << n;
        // Only whether there were batches is checked, since their number depends on the buffer
        // size the writer passes in.
        EXPECT_EQ(array->batches > 0, n > 1020) << n;
    }
}

// Documents shaped like the three benchmark documents (a nest of number
// arrays, objects with repeated keys, escaped and non-ASCII text), written
// compact and pretty with every escape, read back equal.
TEST(JsonRoundTrip, BenchmarkShapedDocumentsWriteAndReadBackEqual) {
    for (const auto& doc : jsondocs::standIns(30)) {
        const Data bytes(doc.text.begin(), doc.text.end());
        NSError error;
        JKObject tree = objectFromJSONData(bytes, 0, &error);
        ASSERT_TRUE(tree) << doc.name << ": " << message(error);
        for (JKSerializeOptionFlags options : {0u, JKSerializeOptionValidFlags}) {
            auto text = JSONData(*tree, options, &error);
            ASSERT_TRUE(text) << doc.name << ": " << message(error);
            JKObject back = objectFromJSONData(*text, 0, &error);
            ASSERT_TRUE(back) << doc.name << ": " << message(error);
            // Trees are compared and not texts, because spacing, escapes and key order may differ
            // while the values stay the same.
            EXPECT_TRUE(CFEqual(tree.get(), back.get())) << doc.name << " options " << options;
        }
    }
}

}  // namespace
