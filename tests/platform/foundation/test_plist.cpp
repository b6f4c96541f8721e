/*
 * Checks that property lists survive writing and reading in binary and XML, and that values or
 * bytes the format cannot hold are refused with an error. The helpers build the input: one value
 * covering the supported types, hand-assembled binary lists, and XML bodies wrapped in a plist
 * envelope. Most tests write a value, read it back and compare the two through typed(), which
 * turns a value into text that also shows number types. The remaining tests feed raw bytes to the
 * reader and look at the error domain and code. Tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "support/CompactPlist.h"
#include "support/TypedValue.h"

namespace {

using namespace std::string_literals;
using testsupport::typed;

// Counts up from 0, so 256 bytes hold each byte value exactly once. Beyond that the cast wraps and
// the sequence repeats.
Data byteRange(int n) {
    Data d;
    for (int i = 0; i < n; ++i) d.push_back(static_cast<std::uint8_t>(i));
    return d;
}

// The values sit on edges of the encodings. 255/256 and 65535/65536 straddle the one- and two-byte
// integer widths, 4294967296 is the first to need more than four bytes, and both unsigned entries
// exceed the signed 64-bit range. The 40-character string and the 256 bytes are longer than the 14
// items a binary marker byte can count by itself, so they need a separate length.
Value everyType(Date date) {
    return Dictionary{
        {"bools", Array{true, false}},
        {"ints", Array{0, -1, 255, 256, 65535, 65536, std::int64_t{4294967296}, std::numeric_limits<std::int64_t>::min(),
                       std::numeric_limits<std::int64_t>::max()}},
        {"unsigned", Array{std::numeric_limits<std::uint64_t>::max(), std::uint64_t{1} << 63}},
        {"reals", Array{0.1, -2.5e300, 0.0}},
        {"strings", Array{"", "plain", "h\u00e9llo \U0001F600 \u65e5\u672c", std::string(40, 'a'), "<&>\"'"}},
        {"data", Array{Data{}, byteRange(256)}},
        {"date", date},
        {"empty", Array{Array{}, Dictionary{}}},
        {"nested", Dictionary{{"a", Array{Dictionary{{"b", Array{1, "two", 3.5}}}}}, {"\u00fcber key", true}}},
    };
}

// A binary property list from encoded objects (references one byte wide).
Data bplist(const std::vector<Data>& objects, std::uint64_t top = 0, std::uint8_t refSize = 1) {
    // The order is fixed: 8-byte header, objects, offset table, 32-byte trailer. The objects are
    // copied as given and nothing is checked, so that tests can build broken lists.
    Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint32_t> offsets;
    for (const Data& o : objects) {
        // Taken before the object is appended, so it is the object's start counted from the
        // beginning of the file; the first object is at 8.
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out.insert(out.end(), o.begin(), o.end());
    }
    std::uint64_t table = out.size();
    // Writes the low n bytes of v, most significant first: be(258, 4) appends 0, 0, 1, 2.
    auto be = [&](std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (std::uint32_t o : offsets) be(o, 4);
    // Six unused bytes, the two size bytes and three 8-byte numbers make up the 32-byte trailer,
    // which readers locate from the end of the data.
    out.insert(out.end(), 6, 0);
    // Width of an offset table entry; it must agree with the 4 passed to be() for the offsets
    // above.
    out.push_back(4);
    out.push_back(refSize);
    be(objects.size(), 8);
    be(top, 8);
    be(table, 8);
    return out;
}

// Day number of 1 January of the year in the Gregorian calendar, negative before 1970. At most one
// of the two loops runs: 1972 gives 365 + 365 = 730, and 1968 gives -(366 + 365) = -731.
std::int64_t daysSince1970(int year) {
    std::int64_t days = 0;
    auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    for (int y = 1970; y < year; ++y) days += leap(y) ? 366 : 365;
    for (int y = year; y < 1970; ++y) days -= leap(y) ? 366 : 365;
    return days;
}

std::string xmlPlist(std::string_view body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + std::string(body) +
           "\n</plist>\n";
}

// For tests that do not care which format was detected. With no error argument the caller learns
// only that reading failed.
std::optional<Value> readPlist(const Data& d, NSError* error = nullptr) {
    return NSPropertyListSerialization::propertyListWithData(d, nullptr, error);
}

}  // namespace

TEST(PropertyList, RoundTripKeepsEveryTypeInBothFormats) {
    for (auto format : {NSPropertyListFormat::Binary, NSPropertyListFormat::XML}) {
        SCOPED_TRACE(format == NSPropertyListFormat::Binary ? "binary" : "xml");
        Value original = everyType(Date::fromUnix(1700000000));
        auto data = NSPropertyListSerialization::dataWithPropertyList(original, format);
        ASSERT_TRUE(data);
        // Starts as the opposite format, so the check at the end fails if the reader leaves it
        // untouched.
        NSPropertyListFormat seen = format == NSPropertyListFormat::XML ? NSPropertyListFormat::Binary
                                                                        : NSPropertyListFormat::XML;
        auto back = NSPropertyListSerialization::propertyListWithData(*data, &seen);
        ASSERT_TRUE(back);
        EXPECT_EQ(typed(*back), typed(original));
        EXPECT_EQ(seen, format);
    }
}

// The roots here are bare values with no container around them. The dates have fractions of a
// second and are counted from 2001, as the type stores them.
TEST(PropertyList, BinaryKeepsDatesExactAndScalarRoots) {
    for (Value v : {Value(Date{-0.25}), Value(Date{63113904000.5}), Value(Date{1e-6}), Value("solo"), Value(7),
                    Value(std::numeric_limits<std::uint64_t>::max())}) {
        auto data = NSPropertyListSerialization::dataWithPropertyList(v, NSPropertyListFormat::Binary);
        ASSERT_TRUE(data);
        auto back = readPlist(*data);
        ASSERT_TRUE(back);
        EXPECT_EQ(typed(*back), typed(v));
    }
}

// Dates far from 2001 and negative zero come back exactly; what XML cannot
// hold is refused rather than changed.
TEST(PropertyList, XMLKeepsDatesAndNegativeZeroExactly) {
    // Midnight on 1 January of the year plus extra seconds. For 1900 the day count is -25567, and
    // an extra of 3661 seconds is one hour, one minute and one second, hence 01:01:01.
    auto at = [](int year, double extra) {
        return Date::fromUnix(static_cast<double>(daysSince1970(year)) * 86400 + extra);
    };
    // Pairs a date with the exact element expected in the XML. Date{...} counts from 2001, so -0.5
    // falls in the last second of 2000. The last case needs 27 decimals, because fewer digits
    // could read back as a different double.
    struct Case {
        Date date;
        const char* text;
    } cases[] = {
        {at(1600, 0), "<date>1600-01-01T00:00:00Z</date>"},
        {at(1900, 3661), "<date>1900-01-01T01:01:01Z</date>"},
        {at(2100, 0.25), "<date>2100-01-01T00:00:00.25Z</date>"},
        {at(3000, 86399), "<date>3000-01-01T23:59:59Z</date>"},
        {Date{-0.5}, "<date>2000-12-31T23:59:59.5Z</date>"},
        {Date{1e-6}, "<date>2001-01-01T00:00:00.000001Z</date>"},
        {Date{-1.1463372083993504e-11}, "<date>2000-12-31T23:59:59.999999999988536627916006496Z</date>"},
    };
    Array dates;
    for (const auto& c : cases) dates.push_back(c.date);
    // Markup in keys and strings stays text and does not shift the dates.
    Value original = Dictionary{{"<date>", "<real>"}, {"dates", dates}, {"zeros", Array{-0.0, 0.0}}};
    auto data = NSPropertyListSerialization::dataWithPropertyList(original, NSPropertyListFormat::XML);
    ASSERT_TRUE(data);
    std::string xml(data->begin(), data->end());
    // Checks the written text itself, since a round trip alone would not notice a writer and
    // reader that share the same mistake.
    for (const auto& c : cases) EXPECT_NE(xml.find(c.text), std::string::npos) << c.text << "\n" << xml;
    EXPECT_NE(xml.find("<real>-0.0</real>"), std::string::npos) << xml;
    auto back = readPlist(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(typed(*back), typed(original));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Compares the raw doubles for equality, without tolerance. A missing date falls back to
        // -1, which none of the cases uses, so it cannot pass by accident.
        EXPECT_EQ((*back)["dates"].at(i).date().value_or(Date{-1}).sinceReferenceDate,
                  cases[i].date.sinceReferenceDate)
            << i;
    }
    // The sign bit has to be examined because -0.0 == 0.0 is true.
    EXPECT_TRUE(std::signbit((*back)["zeros"].at(0).doubleValue()));
    EXPECT_FALSE(std::signbit((*back)["zeros"].at(1).doubleValue()));

    // Markup inside comments and character data is text, not a date.
    std::string quoted = xmlPlist("<!-- <date>x</date> --><array><string><![CDATA[<date>1</date>]]></string>"
                                  "<date>1900-01-01T00:00:00Z</date></array>");
    EXPECT_EQ(typed(*readPlist(Data(quoted.begin(), quoted.end()))), typed(Array{"<date>1</date>", at(1900, 0)}));

    // Refused are a date that is not a number, dates in year 0, in year 10000 and far beyond, and
    // a NUL inside a string or a key. The s suffix matters: without it the literal would end at
    // the NUL.
    for (Value unwritable : {Value(Date{std::nan("")}), Value(Date{1e300}), Value(at(10000, 0)), Value(at(0, 0)),
                             Value(Array{"a\0b"s}), Value(Dictionary{{"k\0"s, 1}})}) {
        NSError error;
        EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(unwritable, NSPropertyListFormat::XML, &error));
        EXPECT_EQ(error.code, 3851);
    }
}

// Another implementation of the layout reads what we write and writes what
// we read, byte layouts and all.
TEST(PropertyList, BinaryInteroperatesWithLibplist) {
    // The date has a fraction, so the trip through the other library must also keep the seconds as
    // a double.
    Value original = everyType(Date{123456.789});
    auto ours = NSPropertyListSerialization::dataWithPropertyList(original, NSPropertyListFormat::Binary);
    ASSERT_TRUE(ours);
    plist_t node = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(ours->data()), static_cast<std::uint32_t>(ours->size()), &node);
    ASSERT_NE(node, nullptr);
    // The 2 after the node is the path length: first the key "strings", then index 2, the string
    // with characters outside ASCII.
    EXPECT_EQ(plist_get_node_type(plist_access_path(node, 2, "strings", 2)), PLIST_STRING);
    uint64_t length = 0;
    // The pointer belongs to the node, so it has to be used before plist_free.
    EXPECT_STREQ(plist_get_string_ptr(plist_access_path(node, 2, "strings", 2), &length),
                 "h\u00e9llo \U0001F600 \u65e5\u672c");
    char* bin = nullptr;
    std::uint32_t size = 0;
    plist_to_bin(node, &bin, &size);
    plist_free(node);
    // The bytes are copied because libplist allocated the buffer and it is released on the next
    // line.
    Data theirs(bin, bin + size);
    std::free(bin);
    auto back = readPlist(theirs);
    ASSERT_TRUE(back);
    EXPECT_EQ(typed(*back), typed(original));
}

TEST(PropertyList, RefusesToWriteNullAndObjects) {
    auto object = std::make_shared<NSObject>();
    // A null is tried both as the root and inside an array, and the object sits inside a
    // dictionary, so the refusal has to reach nested values too. The last value is a UID, which a
    // plain list may not contain.
    for (Value v : {Value(), Value(Array{1, Value()}), Value(Dictionary{{"o", Value(object)}}),
                    plistdetail::makeUID(1)}) {
        for (auto format : {NSPropertyListFormat::Binary, NSPropertyListFormat::XML}) {
            // Declared inside the loop so that an error left by one round cannot satisfy the next.
            NSError error;
            EXPECT_FALSE(NSPropertyListSerialization::dataWithPropertyList(v, format, &error));
            EXPECT_EQ(error.domain, NSCocoaErrorDomain);
            EXPECT_EQ(error.code, 3851);
        }
    }
}

// UIDs belong to keyed archives: a plain reader shows them as their XML form.
TEST(PropertyList, UIDsReadAsTheirDictionaryForm) {
    // An array referring to objects 1 and 2, which are UIDs of one and two bytes. The second has
    // the bytes 1 and 0, so it is 256 and shows that the high byte comes first.
    Data d = bplist({{0xA2, 1, 2}, {0x80, 7}, {0x81, 0x01, 0x00}});
    auto v = readPlist(d);
    ASSERT_TRUE(v);
    EXPECT_EQ(typed(*v), "[{CF$UID=u7,},{CF$UID=u256,},]");
    // With true the UIDs are kept as such, so uidValue can take the number out instead of finding
    // a dictionary.
    auto internal = plistdetail::readBinary(d, true, nullptr);
    ASSERT_TRUE(internal);
    EXPECT_EQ(plistdetail::uidValue(internal->at(1)), 256u);
}

TEST(PropertyList, HostileInputFailsCleanly) {
    auto valid = NSPropertyListSerialization::dataWithPropertyList(everyType(Date{0}), NSPropertyListFormat::Binary);
    ASSERT_TRUE(valid);
    // Each entry breaks one rule of the layout. In the self cycle, object 0 is an array whose only
    // element is object 0. In the two-step cycle, array 0 holds dictionary 1, whose value is array
    // 0 again. The name is used only to label a failure.
    std::vector<std::pair<std::string, Data>> cases = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"magic only", {'b', 'p', 'l', 'i', 's', 't', '0', '0'}},
        {"self cycle", bplist({{0xA1, 0}})},
        {"two-step cycle", bplist({{0xA1, 1}, {0xD1, 2, 0}, {0x51, 'k'}})},
        {"reference out of range", bplist({{0xA1, 9}})},
        {"top out of range", bplist({{0x08}}, 3)},
        {"non-string key", bplist({{0xD1, 1, 1}, {0x10, 1}})},
        {"string longer than the file", bplist({{0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})},
        {"array longer than the file", bplist({{0xAF, 0x12, 0x7F, 0xFF, 0xFF, 0xFF}})},
        {"16-byte integer beyond 64 bits", bplist({{0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}})},
        {"unknown marker", bplist({{0x70}})},
        {"zero reference size", bplist({{0x08}}, 0, 0)},
        {"xml not a plist", {'<', 'a', '>'}},
    };
    // A NUL is not the end of XML text, and the rest must not be dropped; a
    // date libplist would read on its own is not passed to it.
    for (std::string xml : {xmlPlist("<array><integer>1</integer></array>") + "\0garbage"s,
                            xmlPlist("<array><integer>1</integer>\0</array>"),
                            xmlPlist("<string>ab\0cd</string>"),
                            xmlPlist("<date>1900-01-01</date>"),
                            xmlPlist("<date>1900-01-01T00:00:00+01:00</date>"),
                            xmlPlist("<date/>"),
                            xmlPlist("<date x=\"1\">2001-01-01T00:00:00Z</date>"),
                            xmlPlist("<array><date>2001-01-01T00:00:00Z</array>")}) {
        cases.push_back({xml, Data(xml.begin(), xml.end())});
    }
    // Tries every proper prefix of a good list, from no bytes up to all but the last. Since
    // readers find the trailer from the end, a cut of even one byte shifts it.
    for (std::size_t n = 0; n < valid->size(); ++n) {
        cases.push_back({"prefix " + std::to_string(n), Data(valid->begin(), valid->begin() + n)});
    }
    // Deeper than any sane list and than libplist's own recursion survives.
    std::vector<Data> deep;
    // Object i - 1 is an array holding only object i, which gives 99,999 nested arrays around one
    // final value. Indices go past 65535, so references take three bytes, matching the 3 passed to
    // bplist below.
    for (std::uint32_t i = 1; i < 100000; ++i) {
        deep.push_back({0xA1, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                        static_cast<std::uint8_t>(i)});
    }
    deep.push_back({0x08});
    cases.push_back({"deep binary", bplist(deep, 0, 3)});
    std::string xml = "<plist version=\"1.0\">";
    // A million opening tags that are never closed.
    for (int i = 0; i < 1000000; ++i) xml += "<array>";
    cases.push_back({"deep xml", Data(xml.begin(), xml.end())});

    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        NSError error;
        EXPECT_FALSE(readPlist(bytes, &error));
        EXPECT_EQ(error.domain, NSCocoaErrorDomain);
        EXPECT_EQ(error.code, 3840);
    }
}

// Shared sub-trees are read once: a list where each level refers to the next
// twice would otherwise take 2^60 steps.
TEST(PropertyList, SharedObjectsAreReadOnce) {
    // Objects 0 to 59 are arrays naming the next object twice, and object 60 is the shared leaf.
    // Each index still fits the one-byte references bplist uses by default.
    std::vector<Data> objects;
    for (std::uint8_t i = 1; i <= 60; ++i) objects.push_back({0xA2, i, i});
    objects.push_back({0x09});
    auto v = readPlist(bplist(objects));
    ASSERT_TRUE(v);
    // Looks only two levels down, since visiting the whole tree would follow all 2^60 paths.
    EXPECT_EQ(v->at(0).at(1).count(), 2u);
}

// A list names an object by a reference of a byte or two, and every reference
// to a string or data is a whole copy to whoever takes the list: one named far
// more often than the list's size allows fails it.
TEST(PropertyList, StringsAndDataNamedOftenCostInProportionToTheList) {
    using testsupport::CompactPlistWriter;
    // Read out in full, 5000 mentions of 10,000 bytes would come to 50 million bytes, from a list
    // of under 16,000. The third list splits the mentions between two arrays, so a limit applied
    // to each array separately might not catch it.
    const Value text(std::string(10000, 's'));
    const Value bytes(Data(10000, 0x5A));
    const Value named = CompactPlistWriter::once(text);
    for (const Value& list : {Value(Array(5000, named)), Value(Array(5000, CompactPlistWriter::once(bytes))),
                              Value(Dictionary{{"a", Array(2500, named)}, {"b", Array(2500, named)}})}) {
        const Data written = CompactPlistWriter::write(list);
        SCOPED_TRACE(written.size());
        // Confirms the premise: past the 10,000 bytes of content, under 6,000 remain for 5,000
        // references, so the content was written once.
        EXPECT_LT(written.size(), 16000u);
        NSError error;
        EXPECT_FALSE(readPlist(written, &error));
        EXPECT_EQ(error.domain, NSCocoaErrorDomain);
        EXPECT_EQ(error.code, 3840);
    }

    // Named a few times, and in a list shared by 60 levels of lists: read as ever.
    const Value few = Array(30, text);
    // Thirty copies come to 300,000 bytes, which the reader still accepts.
    auto back = readPlist(CompactPlistWriter::write(few));
    ASSERT_TRUE(back);
    EXPECT_EQ(typed(*back), typed(few));
    const Value innermost = Array{text, text, bytes, bytes};
    Value shared = innermost;
    for (int i = 0; i < 60; ++i) shared = Array{shared, shared};
    back = readPlist(CompactPlistWriter::write(shared));
    ASSERT_TRUE(back);
    // Follows a single path down to the innermost list, because rendering the whole value would
    // repeat that list 2^60 times.
    Value inside = *back;
    for (int i = 0; i < 60; ++i) inside = inside.at(1);
    EXPECT_EQ(typed(inside), typed(innermost));
}
