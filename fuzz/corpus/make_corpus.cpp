// Writes the seed corpora of the fuzz targets, one folder per target, from our
// own writers: valid inputs the fuzzer mutates from, so that its short runs
// start deep inside the readers instead of at their first check.
//
//   build-sanitize/fuzz/make_fuzz_corpus fuzz/corpus
//
// Every run writes the same files; a folder's old files are removed first.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ads/formats/GADInterstitialCache.h"
#include "ads/formats/GADInterstitialCacheSettings.h"
#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADLibraryLoad.h"
#include "ads/foundation/GADSignedInUser.h"
#include "ads/foundation/GADTokenDispenser.h"
#include "ads/foundation/GAD_GTMStringEncoding.h"
#include "ads/foundation/NSDictionary+GADAdditions.h"
#include "ads/foundation/NSURL+GADNSURLUtilities.h"
#include "ads/loading/GADRequest.h"
#include "ads/loading/GADSDKCoreRect.h"
#include "ads/loading/GADSearchRequest.h"
#include "ads/mediation/GADExtras.h"
#include "app/PersonArchive.h"
#include "app/TransferPacket.h"
#include "fuzz/NamedStringEncodings.h"
#include "tests/support/MediaHeaders.h"
#include "tests/support/OneHashKeys.h"
#include "platform/addressbook/ABMultiValue.h"
#include "platform/addressbook/ABPerson.h"
#include "platform/coregraphics/CGImage.h"
#include "platform/coregraphics/CGImageCodec.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSJSONSerialization.h"
#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSSet.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIColor.h"
#include "util/base64/Base64.h"
#include "util/json/JKSerializer.h"
#include "util/json/JSONDecoder.h"

namespace fs = std::filesystem;

namespace {

// The unarchiver target's own class: a node with a child and three scalars.
class FuzzNode : public NSObject, public NSCoding {
public:
    // An archive stores an object's class by this name beside the encoded fields, so the text is
    // part of the seed format. Changing it would turn the seeds into archives of a class by
    // another name.
    std::string className() const override { return "FuzzNode"; }
    // Writes four keyed entries; the key texts and the chosen widths (object, 32-bit integer,
    // boolean, double) decide what a reader has to ask for. Because child goes through the object
    // encoder, a node held there is archived in turn, which is how the nested seed below comes
    // about.
    void encodeWithCoder(NSCoder& coder) const override {
        coder.encodeObjectForKey(child, "child");
        coder.encodeInt32ForKey(n, "n");
        coder.encodeBoolForKey(b, "b");
        coder.encodeDoubleForKey(d, "d");
    }
    // Holds a string as well as another node: the seeds below put "leaf" in the inner node and the
    // inner node in the outer one. A null Value is the state before anything is assigned.
    Value child;
    std::int32_t n = 0;
    bool b = false;
    double d = 0;
};

// One target's folder and the number of seeds put in it. Building the object empties the folder,
// so there may be just one Corpus for a target in a run; a second one would delete what the first
// had written. Seeds reach the disk as they are added, with no final step.
class Corpus {
public:
    // The order matters: the old folder goes first, so seeds whose names were dropped from the
    // code do not linger, and then it is made afresh with its missing parents. Removing a folder
    // that does not exist is no error. Other file system failures throw, and since main catches
    // nothing they end the run.
    Corpus(fs::path root, std::string target) : dir_(std::move(root) / target) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Writes one seed under the given name. Names have to differ within a folder: opening the file
    // truncates it, so a repeated name would replace the earlier seed while the count still went
    // up. That is why the loops below put a running number into names that could repeat.
    void add(const std::string& name, const Data& bytes) {
        // An unfit seed ends the whole run instead of being skipped, so a writer that starts to
        // give nothing, or outgrows 4096 bytes, is noticed at once. Folders handled earlier are
        // then complete, the current one is partly filled, and those of later targets still hold
        // their previous files.
        if (bytes.empty() || bytes.size() > 4096) {
            std::fprintf(stderr, "seed %s of %s: %zu bytes\n", name.c_str(), dir_.c_str(), bytes.size());
            std::exit(1);
        }
        // Binary mode keeps line feeds and carriage returns as given, which the header and date
        // seeds depend on. The stream is a temporary, so the file is flushed and closed at the end
        // of this statement.
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ++count_;
    }
    // Copies the characters without a terminator. Zero bytes inside the string are kept, since the
    // length comes from the string object; seeds that start with a zero settings byte rely on
    // this.
    void add(const std::string& name, const std::string& text) { add(name, Data(text.begin(), text.end())); }
    int count() const { return count_; }

private:
    fs::path dir_;
    int count_ = 0;
};

// Unwraps a writer's result or ends the run with status 1. The text is used for the message and
// nothing else, so passing the c_str() of a loop variable is fine. The value is moved out of the
// by-value parameter, which spares a second copy of the seed's bytes.
template <class T>
T need(std::optional<T> v, const char* what) {
    if (!v) {
        std::fprintf(stderr, "cannot write %s\n", what);
        std::exit(1);
    }
    return std::move(*v);
}

// The same rule for shared objects: a null pointer ends the run, anything else is handed back with
// its ownership, so the result can replace the variable that was passed in, as gmsgURLSeeds does
// with its URL.
template <class T>
std::shared_ptr<T> needObject(std::shared_ptr<T> p, const char* what) {
    if (!p) {
        std::fprintf(stderr, "cannot write %s\n", what);
        std::exit(1);
    }
    return p;
}

// For pointers into something else, such as the bytes inside a Value. Nothing is copied or owned
// here, so the caller has to keep the holder alive until the pointer has been used; both callers
// keep the Value in a local variable while add() copies the bytes.
template <class T>
const T* needObject(const T* p, const char* what) {
    if (!p) {
        std::fprintf(stderr, "cannot write %s\n", what);
        std::exit(1);
    }
    return p;
}

// Values of every kind a property list, an archive or JSON may hold.
std::vector<std::pair<std::string, Value>> sampleValues() {
    // The names become parts of file names and are also looked up by unarchiverSeeds, so they have
    // to be unique and renaming one needs a change there as well. The two integers sit at the ends
    // of the 64-bit ranges, signed at the bottom and unsigned at the top. The far dates are the
    // first days of the years 1600 and 3000. "shared" repeats equal strings and equal arrays,
    // which a writer may store once and refer to several times.
    return {
        {"string", "hello"},
        {"unicode", "caf\u00e9 \U0001F600 \u65e5\u672c"},
        {"empty-string", ""},
        {"int", 42},
        {"negative", -7},
        {"int64-min", std::numeric_limits<std::int64_t>::min()},
        {"uint64-max", std::numeric_limits<std::uint64_t>::max()},
        {"real", 2.5},
        {"negative-zero", -0.0},
        {"bools", Array{true, false}},
        {"data", Data{0, 1, 2, 0xFF}},
        {"date", Date{-12.5}},
        {"far-dates", Array{Date::fromUnix(-11676096000.0), Date::fromUnix(32503680000.0)}},
        {"array", Array{1, "two", 3.0, Array{}, Dictionary{}}},
        {"dictionary", Dictionary{{"a", 1}, {"b", Array{"x", "y"}}, {"$dollar", true}}},
        {"nested", Dictionary{{"a", Dictionary{{"b", Array{Dictionary{{"c", "deep"}}}}}}}},
        {"shared", Array{Array{"same"}, Array{"same"}, "same"}},
    };
}

// Values JSON can hold (no data or dates).
bool jsonable(const Value& v) {
    // Wrapping the value in an array gives the check a collection at the top whatever v is, so a
    // lone string or number is judged by the same rule as a dictionary. The callers skip a value
    // that fails here rather than stop.
    return NSJSONSerialization::isValidJSONObject(Array{v}, NSJSONWritingFragmentsAllowed);
}

// Fills one folder with two related formats: keyed archives, and bare property lists in binary and
// XML form. A failed writer ends the run through need(), so a finished run has a seed for each
// sample value in the archive and binary forms.
void unarchiverSeeds(Corpus& c) {
    for (const auto& [name, v] : sampleValues()) {
        c.add("archive-" + name, need(NSKeyedArchiver::archivedDataWithRootObject(v), name.c_str()));
    }
    // A null as an array element and, in the next seed, a null as the root are different cases: in
    // the first the container is real and just one entry is missing, in the second there is no
    // object at all.
    c.add("archive-null-in-array", need(NSKeyedArchiver::archivedDataWithRootObject(Array{Value(), 1}), "null"));
    c.add("archive-nil", need(NSKeyedArchiver::archivedDataWithRootObject(Value()), "nil"));
    // This set is used three times in the archive below, twice as an element of the outer array
    // and once inside the ordered set. One object reached by several paths is what makes a reader
    // resolve references instead of treating each mention as new.
    auto set = std::make_shared<NSSet>(Array{"a", 1, Array{2}});
    auto mutableSet = std::make_shared<NSMutableSet>(Array{"m", 2.5});
    auto ordered = std::make_shared<NSOrderedSet>(Array{"z", "y", Value(set)});
    c.add("archive-sets", need(NSKeyedArchiver::archivedDataWithRootObject(
                                   Array{Value(set), Value(mutableSet), Value(ordered), Value(set)}),
                               "sets"));
    // The inner node gives all four fields values that differ from their defaults, while the outer
    // one leaves b and d alone, so both stored and default values occur in the archive.
    auto leaf = std::make_shared<FuzzNode>();
    leaf->child = "leaf";
    leaf->n = -3;
    leaf->b = true;
    leaf->d = 0.5;
    auto node = std::make_shared<FuzzNode>();
    node->child = Value(leaf);
    // 70000 is above 65535, so it takes more than two bytes to store, in contrast to the small
    // numbers elsewhere in these seeds.
    node->n = 70000;
    // The leaf is both the child of the first node and the second element of the array, so the
    // archive names one object from two places. There is no cycle: the leaf's own child is a plain
    // string.
    c.add("archive-nodes", need(NSKeyedArchiver::archivedDataWithRootObject(Array{Value(node), Value(leaf)}), "nodes"));
    // Inputs that name one string far more often than their size allows:
    // a reader refuses them rather than hand out every copy.
    c.add("archive-one-string-named-often",
          need(NSKeyedArchiver::archivedDataWithRootObject(Array(100, Value(std::string(3000, 'n')))), "named often"));
    // A thousand mentions of a 2000-character string stand for 2,000,000 characters once copied
    // out, yet the seed has to fit in 4096 bytes. That works because equal strings are stored once
    // and each mention costs a short reference. The archive above does the same with 100 times
    // 3000, or 300,000 characters. The parentheses matter too: Array(1000, value) is a count and a
    // value, where braces would list two elements.
    c.add("plist-binary-one-string-named-often",
          need(NSPropertyListSerialization::dataWithPropertyList(Array(1000, Value(std::string(2000, 'n'))),
                                                                 NSPropertyListFormat::Binary),
               "named often"));
    for (const auto& [name, v] : sampleValues()) {
        c.add("plist-binary-" + name,
              need(NSPropertyListSerialization::dataWithPropertyList(v, NSPropertyListFormat::Binary), name.c_str()));
    }
    // The XML form is written for a chosen few samples. Each name is searched for in
    // sampleValues(), and a name that matches nothing there simply yields no file, with no
    // message, so a renamed sample has to be renamed here too.
    for (const char* name : {"nested", "far-dates", "dictionary", "unicode", "negative-zero", "data"}) {
        for (const auto& [n, v] : sampleValues()) {
            if (n == name) {
                c.add(std::string("plist-xml-") + name,
                      need(NSPropertyListSerialization::dataWithPropertyList(v, NSPropertyListFormat::XML), name));
            }
        }
    }
}

// Each sample that JSON can hold is written twice, once compact and once with line breaks and
// indentation, so the reader meets both with and without white space between tokens. After that
// come texts built by hand for encodings, escapes and number limits.
void jsonSeeds(Corpus& c) {
    for (const auto& [name, v] : sampleValues()) {
        // Samples with binary data or dates have no JSON form; without this test need() would end
        // the run on the first of them.
        if (!jsonable(v)) continue;
        c.add("compact-" + name,
              need(NSJSONSerialization::dataWithJSONObject(v, NSJSONWritingFragmentsAllowed), "json"));
        c.add("pretty-" + name, need(NSJSONSerialization::dataWithJSONObject(
                                         v, NSJSONWritingFragmentsAllowed | NSJSONWritingPrettyPrinted |
                                                NSJSONWritingWithoutEscapingSlashes),
                                     "json"));
    }
    // The other encodings the reader detects, from the same text.
    std::u16string text = u"{\"k\":[\"\u00e9\U0001F600\",1.5e3,null]}";
    // The little-endian text starts with a byte order mark and the big-endian one has none, so a
    // reader can tell the second only from where the zero bytes fall: the opening brace, U+007B,
    // is 7B 00 in the first and 00 7B in the second.
    Data le{0xFF, 0xFE}, be;
    // The string already holds UTF-16 units, so U+1F600 comes by as its two surrogates, D83D and
    // DE00, and needs no splitting here. The low byte is kept by the narrowing cast, the high byte
    // by the shift.
    for (char16_t u : text) {
        le.push_back(static_cast<std::uint8_t>(u));
        le.push_back(static_cast<std::uint8_t>(u >> 8));
        be.push_back(static_cast<std::uint8_t>(u >> 8));
        be.push_back(static_cast<std::uint8_t>(u));
    }
    c.add("utf16le-bom", le);
    c.add("utf16be", be);
    Data utf32;
    // Four bytes a character, lowest first and without a byte order mark. The bracket becomes 5B
    // 00 00 00 and U+1F600 becomes 00 F6 01 00, so the five characters make a seed of 20 bytes.
    for (char32_t u : std::u32string(U"[\"\U0001F600\"]")) {
        for (int k = 0; k < 4; ++k) utf32.push_back(static_cast<std::uint8_t>(u >> (8 * k)));
    }
    c.add("utf32le", utf32);
    // In a raw string the backslashes belong to the JSON text. The seed therefore has no zero byte
    // of its own, but the string it describes has one after decoding, and the last two escapes are
    // a surrogate pair that joins into U+1F600.
    c.add("escapes", std::string(R"(["\"\\\/\b\f\n\r\t\u0000\ud83d\ude00"])"));
    // The integers walk over the limits: 18446744073709551615 is the largest unsigned 64-bit
    // number, -9223372036854775808 the smallest signed one, and the 21-digit number after them
    // fits neither. "-0" is there because an integer cannot keep its sign.
    c.add("numbers",
          std::string("[0,-0,1e-7,-1.5E+300,18446744073709551615,-9223372036854775808,123456789012345678901]"));
}

// Two groups share the folder and one running number: texts parsed by themselves, and references
// resolved against a base. The twenty texts take 1 to 20, so the resolved ones start at 21.
void urlSeeds(Corpus& c) {
    const char* urls[] = {
        "http://example.com",
        "https://user:pw@ads.example.com:8443/v1/ad?slot=1&size=320x50#top",
        "http://[::1]:8080/path",
        "http://192.168.0.1/a/b/../c/./d",
        "https://example.com/%E2%9C%93?q=%20x+y",
        "file:///var/mobile/Library/Caches/ad.html",
        "mailto:someone@example.com?subject=Hi",
        "tel:+15551234567",
        "itms-apps://itunes.example.com/app/id123",
        "data:text/html;base64,PGI+aGk8L2I+",
        "about:blank",
        "javascript:void(0)",
        "//cdn.example.com/lib.js",
        "../up/one?x=1",
        "relative/path;params?query#fragment",
        "?only=query",
        "#only-fragment",
        "g;x=1/../y",
        "http://a/b/c/d;p?q",
        "HTTP://EXAMPLE.COM:/%7Euser",
    };
    int i = 0;
    for (const char* u : urls) {
        auto url = NSURL::URLWithString(u);
        // A text the parser turns down is stored as it stands instead of being dropped, because
        // refused input is just as useful to start from. An accepted one is stored as the parsed
        // URL gives it back, which may be spelled differently from the literal.
        c.add("url-" + std::to_string(++i), url ? url->absoluteString() : std::string(u));
    }
    // The base has a parameter, a query and several path levels, so the references can replace
    // different parts of it. "../../../g" asks for more levels than the path has.
    auto base = NSURL::URLWithString("http://a/b/c/d;p?q");
    for (const char* rel : {"g", "./g", "g/", "/g", "//g", "?y", "g?y", "#s", "g#s", ";x", "", ".", "..", "../..",
                            "../../../g", "g/../h"}) {
        auto url = NSURL::URLWithStringRelativeToURL(rel, base);
        // The added "x" keeps the fallback from being empty: if the empty reference gave no URL,
        // the seed would be "" and add() would end the run.
        c.add("resolved-" + std::to_string(++i), url ? url->absoluteString() : std::string(rel) + "x");
    }
}

// Takes seven instants and writes each in the three date forms HTTP readers know, plus the first
// form with the formatter's second argument set to false. The last two forms are cut out of the
// first one's text, so they name the same instant.
void httpDateSeeds(Corpus& c) {
    static const char* kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    int i = 0;
    // The instants are edges of the calendar: the start of 1970, a leap day (29 February 2000),
    // the first second of 1900, and the last seconds of 2099 and of 9999. All have four-digit
    // years, which the fixed offsets used further down depend on.
    for (double unix : {0.0, 784111777.0, 951782400.0, 1700000000.0, -2208988800.0, 4102444799.0, 253402300799.0}) {
        const Date date = Date::fromUnix(unix);
        const std::string rfc1123 = formatHTTPDate(date);
        // The number goes up here and is reused by the other three seeds of the same instant, so
        // files that end in the same number belong together.
        c.add("rfc1123-" + std::to_string(++i), rfc1123);
        c.add("no-zone-" + std::to_string(i), formatHTTPDate(date, false));
        // "Sun, 06 Nov 1994 08:49:37 GMT" into the other two forms.
        const std::string day = rfc1123.substr(5, 2), month = rfc1123.substr(8, 3), year = rfc1123.substr(12, 4),
                          time = rfc1123.substr(17, 8);
        // The pieces are cut at fixed positions counted from 0: weekday at 0, day at 5, month at
        // 8, year at 12, time at 17. For "Sun, 06 Nov 1994 08:49:37 GMT" that gives "Sun", "06",
        // "Nov", "1994" and "08:49:37". Any change in the formatter's layout would shift them.
        const std::string weekday = rfc1123.substr(0, 3);
        std::string longDay;
        // The RFC 850 form spells the weekday out, so the full name is found by its first three
        // letters, which differ for all seven days: "Sun" leads to "Sunday".
        for (const char* d : kLongDays) {
            if (std::string(d).substr(0, 3) == weekday) longDay = d;
        }
        // The year keeps its last two digits here, so the reader has to choose the century. The
        // seeds from 1900 and 2000 both say "00".
        c.add("rfc850-" + std::to_string(i),
              longDay + ", " + day + "-" + month + "-" + year.substr(2) + " " + time + " GMT");
        // The asctime form pads a one-digit day with a blank where the first form has a zero: "06"
        // becomes " 6", which leaves two blanks in a row after the month. A two-digit day stays as
        // it is.
        std::string spaced = day[0] == '0' ? " " + day.substr(1) : day;
        c.add("asctime-" + std::to_string(i), weekday + " " + month + " " + spaced + " " + time + " " + year);
    }
    // An offset in place of a zone name: 08:49:37 at +0130 is 07:19:37 in UTC.
    c.add("offset", std::string("Sun, 06 Nov 1994 08:49:37 +0130"));
    c.add("blanks", std::string("  Sun,  06 Nov 1994 08:49:37 UTC \r\n"));
}

// Builds the pixels row by row from the top, four bytes each, from the position alone, so the same
// size gives the same picture in each run. Red grows along the row, green down the rows. Blue is
// meant to wrap: at x + y = 7 it is 280, which is kept as 24.
CGImageRef gradient(std::size_t w, std::size_t h, bool opaque) {
    std::vector<std::uint8_t> rgba;
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            rgba.push_back(static_cast<std::uint8_t>(x * 255 / w));
            rgba.push_back(static_cast<std::uint8_t>(y * 255 / h));
            rgba.push_back(static_cast<std::uint8_t>((x + y) * 40));
            // The first column has alpha 255 in either case, so a picture one pixel wide is fully
            // opaque even when opaque is false. From the 14th column on the subtraction passes
            // zero and wraps: x = 13 gives 255 - 260, kept as 251.
            rgba.push_back(opaque ? 255 : static_cast<std::uint8_t>(255 - x * 20));
        }
    }
    return CGImage::createWithRGBA(w, h, rgba);
}

// Five sizes, with and without transparency, each as one PNG and two JPEGs: 30 seeds. The number
// runs over both formats, so the names go png-1, jpeg-2, jpeg-3, png-4 and so on.
void imageSeeds(Corpus& c) {
    int i = 0;
    // JPEG works in blocks of 8 x 8 pixels. The sizes fall below one block, match it exactly, and
    // leave part of a block over in either direction, as 5 x 17 does.
    for (auto [w, h] : {std::pair<std::size_t, std::size_t>{1, 1}, {2, 3}, {8, 8}, {16, 4}, {5, 17}}) {
        for (bool opaque : {true, false}) {
            CGImageRef image = gradient(w, h, opaque);
            c.add("png-" + std::to_string(++i), need(CGImageCreatePNGData(image), "png"));
            for (double quality : {0.1, 0.9}) {
                c.add("jpeg-" + std::to_string(++i), need(CGImageCreateJPEGData(image, quality), "jpeg"));
            }
        }
    }
}

// Encoded packets used by two targets: transferPacketSeeds stores them bare, packetHandlerSeeds
// puts them in frames. A packet added here thus gives one more seed in the first folder and two
// more in the second, and its name has to be unique and fit for a file name.
std::vector<std::pair<std::string, Data>> samplePackets() {
    TotalPacketsHeader header{3, "0123456789abcdef0123456789abcdef", 6};
    std::vector<std::pair<std::string, Data>> out;
    // Takes the arguments in the encoder's order, payload, id, subtype; id and subtype have the
    // same type, so a swap would compile. Failure to encode ends the run with the packet's name in
    // the message.
    auto add = [&](const std::string& name, const Value& payload, std::int32_t id, std::int32_t subtype) {
        out.emplace_back(name, need(TransferPacket::encode(payload, id, subtype), name.c_str()));
    };
    add("version-check", kVersionCheckText, PacketVersionCheck, kVersionSubtype);
    add("syn", Value(), PacketSyn, 0);
    add("cancel", Value(), PacketCancel, 0);
    // The six bytes are the start of a JPEG, its opening marker and the head of the next segment,
    // and then stop, so the thumbnail looks like a picture without being one that can be decoded.
    add("thumb-image", Data{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10}, PacketThumb, FileTypeImage);
    add("thumb-contact", Data{1, 2, 3}, PacketThumb, FileTypeContact);
    add("total-number", 3, PacketTotalPacketsNumber, 0);
    add("total-header", header.encode(), PacketTotalPacketsHeader, kHeaderSubtype);
    // Data chunks have no named id: the id is the chunk's index, starting at 0. "chunk-2" comes
    // without a chunk 1, and "string-payload" further down puts text where a chunk carries data.
    add("chunk-0", Data(64, 0xAB), 0, 0);
    add("chunk-2", Data{9, 8, 7}, 2, 0);
    for (std::int32_t ack :
         {AckData, AckCancel, AckThumb, AckTotalPacketsNumber, AckItemSaved, AckTotalPacketsHeader}) {
        // Acknowledgements carry an empty payload and say what they confirm by their id. The
        // number goes into the file name, so two constants of equal value would share one file.
        add("ack" + std::to_string(ack), Value(), ack, 0);
    }
    add("string-payload", "text", 1, 0);
    // Payloads of the wrong class for their kind, and ids at the edges.
    add("number-thumb", 7, PacketThumb, FileTypeVideo);
    add("array-payload", Array{1, "x"}, 3, 0);
    add("dictionary-payload", Dictionary{{"k", Data{1}}}, PacketTotalPacketsHeader, kHeaderSubtype);
    // A date where "total-number" above has an integer: id and subtype are those of a valid
    // packet, so the class of the payload is the one thing wrong.
    add("date-payload", Date{5}, PacketTotalPacketsNumber, 0);
    add("wrong-version", "another string", PacketVersionCheck, kVersionSubtype);
    add("large-id", Data{1}, std::numeric_limits<std::int32_t>::max(), 0);
    add("negative-id", Data{1}, std::numeric_limits<std::int32_t>::min(), -9);
    // Data of length zero is not the same as no payload, which "syn" and "cancel" above stand for.
    add("empty-data", Data{}, 5, 0);
    return out;
}

// The folder holds two kinds of input, whole packets and bare headers. The last header has zeros
// and an empty text, the smallest content its fields can have.
void transferPacketSeeds(Corpus& c) {
    for (const auto& [name, packet] : samplePackets()) c.add(name, packet);
    TotalPacketsHeader header{12, "ffffffffffffffffffffffffffffffff", 1};
    c.add("header", header.encode());
    c.add("header-zero", TotalPacketsHeader{0, "", 0}.encode());
}

// The packet handler's framing: flags (bit 0 in-memory mode, bit 1 built
// from fields), a 16-bit little-endian length, the bytes.
void frame(Data& out, std::uint8_t flags, const Data& bytes) {
    out.push_back(flags);
    // The low byte of the length goes first: 300 bytes are written as 2C 01. Two bytes reach up to
    // 65535, and a longer piece could not end up in a seed anyway, as add() stops at 4096 bytes
    // for everything together.
    out.push_back(static_cast<std::uint8_t>(bytes.size()));
    out.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
    // Appends and leaves what was there, so calling frame() several times on one buffer makes a
    // sequence of messages in the order of the calls.
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The content of a frame that describes a packet by its fields instead of holding an encoded one:
// four bytes of id, four of subtype, one kind byte, then the payload. The kinds used below are 0
// for no payload, 1 for data, 2 for a number and 3 for text. Such a frame needs flag bit 1.
Data fields(std::int32_t id, std::int32_t subtype, std::uint8_t kind, const Data& rest) {
    Data out(9);
    for (int k = 0; k < 4; ++k) {
        // Both numbers are written lowest byte first, so id 2 becomes 02 00 00 00. The cast to
        // unsigned comes before the shift so that a negative id is taken apart as plain bits.
        out[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(id) >> (8 * k));
        out[static_cast<std::size_t>(4 + k)] =
            static_cast<std::uint8_t>(static_cast<std::uint32_t>(subtype) >> (8 * k));
    }
    out[8] = kind;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// A JPEG whose baseline frame header states another size than its data holds.
std::optional<Data> claimingPixelSize(Data jpeg, std::uint16_t width, std::uint16_t height) {
    // The search starts behind the two bytes that open a JPEG and goes byte by byte to the first
    // FF C0 pair, the baseline frame header. The bound keeps the last byte written, at + 8, inside
    // the data.
    for (std::size_t at = 2; at + 9 <= jpeg.size(); ++at) {
        if (jpeg[at] != 0xFF || jpeg[at + 1] != 0xC0) continue;
        // Height and width, big-endian, after the segment's length and the precision.
        jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
        // Here and in the next two lines the low byte follows the high one. For the 4000 x 3000
        // asked for below, the height becomes 0B B8 and the width 0F A0. The parameter is a copy,
        // so the caller's picture is untouched.
        jpeg[at + 6] = static_cast<std::uint8_t>(height);
        jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
        jpeg[at + 8] = static_cast<std::uint8_t>(width);
        return jpeg;
    }
    // No baseline header was found, as with a progressive JPEG. The caller passes this to need(),
    // which ends the run rather than write a seed that claims nothing.
    return std::nullopt;
}

// An input here is a series of frames, handled as one conversation. The function goes from single
// encoded packets to whole exchanges with made-up content, then to exchanges whose pictures,
// checksums and contacts are real and so get further into the handler.
void packetHandlerSeeds(Corpus& c) {
    for (const auto& [name, packet] : samplePackets()) {
        // Bit 1 stays clear, which marks the content as an encoded packet; bit 0 chooses between
        // the two storage modes, so each sample is tried in both.
        for (std::uint8_t flags : {0, 1}) {
            Data seed;
            frame(seed, flags, packet);
            c.add("raw-" + name + "-" + std::to_string(flags), seed);
        }
    }
    // The header announces two chunks, and the exchange below sends exactly chunks 0 and 1. Its
    // checksum is a fixed pattern that was not worked out from them, unlike photoHeader further
    // down.
    TotalPacketsHeader header{2, "00112233445566778899aabbccddeeff", 3};
    Data chunk(40, 0x5A);
    // A whole photo exchange, in memory and through files.
    for (std::uint8_t mode : {0, 1}) {
        Data seed;
        // The order is that of a transfer: version text, thumbnail, header, chunks by index, and
        // last the word that the item was saved. The version text is copied without its
        // terminating zero, because the frame already carries a length.
        frame(seed, 2 | mode,
              fields(PacketVersionCheck, kVersionSubtype, 3,
                     Data(kVersionCheckText, kVersionCheckText + std::strlen(kVersionCheckText))));
        frame(seed, 2 | mode, fields(PacketThumb, FileTypeImage, 1, Data{0xFF, 0xD8, 0xFF}));
        frame(seed, 2 | mode, fields(PacketTotalPacketsHeader, kHeaderSubtype, 1, header.encode()));
        frame(seed, 2 | mode, fields(0, 0, 1, chunk));
        frame(seed, 2 | mode, fields(1, 0, 1, chunk));
        frame(seed, 2 | mode, fields(AckItemSaved, 0, 0, {}));
        c.add("exchange-photo-" + std::to_string(mode), seed);

        // The contact exchange announces its length with a plain number, kind 2 and value 1, where
        // the photo sends a header. It then sends that one chunk and cancels, so the cancel
        // arrives after the data is complete.
        Data contact;
        frame(contact, 2 | mode, fields(PacketThumb, FileTypeContact, 1, Data{1, 2}));
        frame(contact, 2 | mode, fields(PacketTotalPacketsNumber, 0, 2, Data{1}));
        frame(contact, 2 | mode, fields(0, 0, 1, chunk));
        frame(contact, 2 | mode, fields(PacketCancel, 0, 0, {}));
        c.add("exchange-contact-" + std::to_string(mode), contact);
    }
    // Acknowledgements for which nothing was sent before, so they reach a handler with no transfer
    // under way.
    Data acks;
    for (std::int32_t ack : {AckThumb, AckTotalPacketsHeader, AckData, AckCancel})
        frame(acks, 2, fields(ack, 0, 0, {}));
    c.add("acks", acks);

    // Items as a Kivvel phone sends them, with thumbnails that decode and
    // contacts that read back into a person: the prompts, the thumbnail's
    // bound and fitting and the album are reached only through those.
    const Data photo = need(CGImageCreateJPEGData(gradient(12, 9, true), 0.5), "photo");
    // One chunk, with a checksum computed from the very bytes that chunk will hold, so the two
    // agree. Both have to come from the same photo variable.
    const TotalPacketsHeader photoHeader{1, MD5fromData(photo), 0};
    // Appends a full offer, thumbnail, matching header and the photo as chunk 0, with the
    // thumbnail as the one part that varies. A mode of 0 or 1 is joined with the "built from
    // fields" bit.
    auto offerPhoto = [&](Data& seed, std::uint8_t mode, const Data& thumb) {
        frame(seed, 2 | mode, fields(PacketThumb, FileTypeImage, 1, thumb));
        frame(seed, 2 | mode, fields(PacketTotalPacketsHeader, kHeaderSubtype, 1, photoHeader.encode()));
        frame(seed, 2 | mode, fields(0, 0, 1, photo));
    };
    // Wider than the 320 pixels a side that are kept, within the 640 decoded.
    const Data largeThumb = need(
        CGImageCreateJPEGData(CGImage::createWithRGBA(336, 24, std::vector<std::uint8_t>(336 * 24 * 4, 0x80)), 0.5),
        "thumbnail");
    // A few bytes whose frame header claims 4000 x 3000 pixels.
    const Data claimingThumb = need(
        claimingPixelSize(need(CGImageCreateJPEGData(gradient(4, 4, true), 0.5), "thumbnail"), 4000, 3000),
        "a thumbnail's frame header");
    // Thumbnail, header and photo share one seed and have to stay within 4096 bytes together. That
    // is why the wide thumbnail is of a single colour: its 336 x 24 pixels take 32256 bytes raw
    // but very few as a JPEG.
    for (std::uint8_t mode : {0, 1}) {
        Data fitted, claiming;
        offerPhoto(fitted, mode, largeThumb);
        offerPhoto(claiming, mode, claimingThumb);
        c.add("photo-thumb-fitted-" + std::to_string(mode), fitted);
        c.add("photo-thumb-claiming-" + std::to_string(mode), claiming);
    }

    const Data contactThumb = need(CGImageCreateJPEGData(gradient(16, 16, true), 0.5), "thumbnail");
    // Builds a person with a first and a last name, then offers it as a phone would: thumbnail, a
    // count of one, and the person's archive as chunk 0. Because it appends to the seed, it can be
    // called again for a second contact in the same conversation.
    auto offerContact = [&](Data& seed, std::uint8_t mode, const char* first, const char* last) {
        ABRecordRef person = ABPersonCreate();
        ABRecordSetValue(person, kABPersonFirstNameProperty, first);
        ABRecordSetValue(person, kABPersonLastNameProperty, last);
        frame(seed, 2 | mode, fields(PacketThumb, FileTypeContact, 1, contactThumb));
        frame(seed, 2 | mode, fields(PacketTotalPacketsNumber, 0, 2, Data{1}));
        frame(seed, 2 | mode, fields(0, 0, 1, PersonArchiver::archivePerson(person)));
    };
    for (std::uint8_t mode : {0, 1}) {
        Data contact;
        offerContact(contact, mode, "Ann", "Bell");
        c.add("contact-" + std::to_string(mode), contact);
    }
    // The second offer follows with nothing between, so it arrives while the first contact has
    // just been received. This one is written for the in-memory mode alone.
    Data twoContacts;
    offerContact(twoContacts, 1, "Cora", "Dunn");
    offerContact(twoContacts, 1, "Eli", "Ford");
    c.add("two-contacts", twoContacts);

    // A contact's prompt and a cancelled photo's alert are up when the peer
    // lets go: the alert goes with the pairing, the prompt stays.
    Data lettingGo;
    offerContact(lettingGo, 1, "Gus", "Hale");
    // The flags 3 are both known bits, in memory and built from fields. The contact's thumbnail is
    // reused as a photo's, since any picture that decodes will do at this point.
    frame(lettingGo, 3, fields(PacketThumb, FileTypeImage, 1, contactThumb));
    // The cancel is the one frame in these seeds that also sets the next bit, 4, which goes with
    // the moment the peer lets go.
    frame(lettingGo, 3 | 4, fields(PacketCancel, 0, 0, {}));
    c.add("letting-go", lettingGo);
}

// Makes a list of labelled values of one property type. A null label means an entry without a
// label and is passed on as such; it is tested first because a std::string cannot be built from a
// null pointer.
ABMutableMultiValueRef multi(ABPropertyType type, std::vector<std::pair<const char*, Value>> entries) {
    auto mv = ABMultiValueCreateMutable(type);
    for (const auto& [label, value] : entries) {
        ABMultiValueAddValueAndLabel(mv, value, label ? std::optional<std::string>(label) : std::nullopt);
    }
    return mv;
}

// Records are collected with their names first and archived together at the end. The early ones
// combine several properties, the later ones carry a single property each, so a failure in one
// reader path can be told from the others.
void personSeeds(Corpus& c) {
    std::vector<std::pair<std::string, ABRecordRef>> people;
    ABRecordRef empty = ABPersonCreate();
    ABRecordSetValue(empty, kABPersonFirstNameProperty, "Ann");
    people.emplace_back("first-name", empty);

    ABRecordRef named = ABPersonCreate();
    ABRecordSetValue(named, kABPersonFirstNameProperty, "Grace");
    ABRecordSetValue(named, kABPersonLastNameProperty, "Hopper");
    ABRecordSetValue(named, kABPersonOrganizationProperty, "Navy");
    // Dates before 1970 are negative: this one lies 23217 whole days earlier, at midnight UTC on 9
    // June 1906.
    ABRecordSetValue(named, kABPersonBirthdayProperty, Date::fromUnix(-2005948800.0));
    ABRecordSetValue(named, kABPersonKindProperty, kABPersonKindPerson);
    people.emplace_back("named", named);

    ABRecordRef phones = ABPersonCreate();
    // One number has a label and the other has none, so both kinds of entry occur in the same
    // list.
    ABRecordSetValue(phones, kABPersonPhoneProperty,
                     Value(multi(kABMultiStringPropertyType,
                                 {{kABPersonPhoneMobileLabel, "+44 20 7946 0000"}, {nullptr, "555-0100"}})));
    ABRecordSetValue(phones, kABPersonEmailProperty,
                     Value(multi(kABMultiStringPropertyType, {{kABHomeLabel, "a@example.org"}})));
    people.emplace_back("phones", phones);

    ABRecordRef full = ABPersonCreate();
    ABRecordSetValue(full, kABPersonLastNameProperty, "Lovelace");
    ABRecordSetValue(full, kABPersonNoteProperty, "\u00dcn\u00efc\u00f6d\u00e9 \u2713");
    ABRecordSetValue(full, kABPersonAddressProperty,
                     Value(multi(kABMultiDictionaryPropertyType,
                                 {{kABWorkLabel, Dictionary{{"Street", "12 Square"}, {"City", "London"}}}})));
    ABRecordSetValue(full, kABPersonDateProperty,
                     Value(multi(kABMultiDateTimePropertyType, {{"_$!<Anniversary>!$_", Date{-5000000000.0}}})));
    // A property whose value is a dictionary of mixed kinds, text, number and boolean, and not a
    // list with labels like the ones above it.
    ABRecordSetValue(full, kABPersonAlternateBirthdayProperty,
                     Dictionary{{"calendarIdentifier", "chinese"}, {"year", 35}, {"isLeapMonth", false}});
    ABPersonSetImageData(full, need(CGImageCreatePNGData(gradient(2, 2, true)), "png"));
    people.emplace_back("full", full);

    // One property at a time, so that each reader path has a seed of its own.
    const std::vector<std::pair<ABPropertyID, Value>> single = {
        {kABPersonFirstNameProperty, "Ada"},
        {kABPersonLastNameProperty, "Byron"},
        {kABPersonMiddleNameProperty, "Augusta"},
        {kABPersonPrefixProperty, "Dr."},
        {kABPersonSuffixProperty, "Jr."},
        {kABPersonNicknameProperty, "Al"},
        {kABPersonFirstNamePhoneticProperty, "AY-duh"},
        {kABPersonLastNamePhoneticProperty, "BY-ron"},
        {kABPersonMiddleNamePhoneticProperty, "aw-GUS-tuh"},
        {kABPersonOrganizationProperty, "Engines Ltd."},
        {kABPersonDepartmentProperty, "Notes"},
        {kABPersonJobTitleProperty, "Analyst"},
        {kABPersonNoteProperty, "line one\nline two"},
        {kABPersonBirthdayProperty, Date::fromUnix(-4917600000.0)},
        {kABPersonCreationDateProperty, Date{400000000.25}},
        {kABPersonModificationDateProperty, Date{400000100.5}},
        {kABPersonKindProperty, kABPersonKindOrganization},
        {kABPersonEmailProperty, Value(multi(kABMultiStringPropertyType, {{kABWorkLabel, "w@example.org"}}))},
        {kABPersonURLProperty, Value(multi(kABMultiStringPropertyType, {{nullptr, "http://example.org"}}))},
        {kABPersonRelatedNamesProperty, Value(multi(kABMultiStringPropertyType, {{"_$!<Mother>!$_", "Anne"}}))},
        {kABPersonInstantMessageProperty,
         Value(multi(kABMultiDictionaryPropertyType,
                     {{kABHomeLabel, Dictionary{{"service", "Jabber"}, {"username", "ada"}}}}))},
        {kABPersonSocialProfileProperty,
         Value(multi(kABMultiDictionaryPropertyType,
                     {{nullptr, Dictionary{{"service", "chirp"}, {"url", "http://c/a"}}}}))},
    };
    // A property the record does not accept is passed over without a message, and the rest go on.
    // The file name carries the numeric property id, so these names stay unique as long as the ids
    // in the table do.
    for (const auto& [property, value] : single) {
        ABRecordRef person = ABPersonCreate();
        if (ABRecordSetValue(person, property, value))
            people.emplace_back("property-" + std::to_string(property), person);
    }
    // The archives are made here, after all properties are set. An empty archive would be caught
    // by the size check in add() and end the run.
    for (const auto& [name, person] : people) c.add(name, PersonArchiver::archivePerson(person));
    // Plain archives the reader must refuse or take apart.
    c.add("plain-dictionary", need(NSKeyedArchiver::archivedDataWithRootObject(Dictionary{{"0", "Ann"}}), "plain"));
}

// Encodes byte runs of several lengths, each with and without line breaks, and adds odd texts by
// hand. The lengths leave every remainder on division by 3, which decides the padding: 1 byte
// gives two padding characters, 2 give one, 3 give none. 57 bytes make exactly 76 characters, the
// usual line of MIME text, and 58 go past it.
void base64Seeds(Corpus& c) {
    int i = 0;
    for (std::size_t n : {1, 2, 3, 4, 5, 16, 57, 58, 100, 300}) {
        Data bytes;
        // Stepping by 37, an odd number, passes through all 256 byte values before any repeats, so
        // the longer runs use the whole alphabet. The length is added so that runs of different
        // lengths start differently: for n = 2 the bytes are 2 and 39.
        for (std::size_t k = 0; k < n; ++k) bytes.push_back(static_cast<std::uint8_t>(k * 37 + n));
        for (bool lines : {false, true}) {
            std::size_t length = 0;
            char* text = base64EncodeBytes(bytes.data(), bytes.size(), lines, &length);
            if (!text) continue;
            // The text is copied by its reported length before the buffer is given back on the
            // next line; the encoder hands over memory that the caller has to free.
            c.add("encoded-" + std::to_string(++i), std::string(text, length));
            std::free(text);
        }
    }
    // Text around the alphabet: blanks, line breaks, padding in odd places.
    c.add("spaced", std::string("SGVs bG8g\r\nd29y bGQ="));
    // Two finished texts in a row, with padding in the middle. The slow decoder of the Base64
    // target passes over the padding and regroups what is left as QQQU and JD, which makes three
    // bytes and one more.
    c.add("padding-inside", std::string("QQ==QUJD"));
    // Minus and underscore are not in the standard alphabet, so the same decoder sees just AAAA
    // and gives three zero bytes.
    c.add("url-alphabet", std::string("-_-_AAAA"));
}

// Response heads as a server sends them, line by line with CR LF.
std::string head(std::string_view status, const std::vector<std::pair<std::string, std::string>>& fields) {
    // The closing blank line is part of the result, so two heads can be joined directly, and a
    // status without fields still ends properly. Fields stay in the given order and may repeat,
    // which a dictionary would not allow.
    std::string out = std::string(status) + "\r\n";
    for (const auto& [name, value] : fields) out += name + ": " + value + "\r\n";
    return out + "\r\n";
}

// The cases start with plain answers and go on to the irregular ones: a status without a reason
// phrase, a repeated field, an empty value, an interim head before the real one, and lines that
// are folded or end in bare line feeds. The last two are spelled out because head() cannot produce
// them.
void responseHeadSeeds(Corpus& c) {
    const std::string date = formatHTTPDate(Date::fromUnix(1700000000));
    c.add("ok", head("HTTP/1.1 200 OK", {{"Content-Type", "text/html; charset=utf-8"}, {"Content-Length", "1234"}}));
    c.add("no-reason", head("HTTP/1.0 204", {}));
    c.add("redirect", head("HTTP/1.1 302 Found", {{"Location", "http://example.com/landing?x=1"}}));
    c.add("not-found", head("HTTP/1.1 404 Not Found", {{"Content-Length", "0"}}));
    c.add("server-error", head("HTTP/1.1 503 Service Unavailable", {{"Retry-After", "120"}}));
    c.add("caching", head("HTTP/1.1 200 OK", {{"Date", date}, {"Cache-Control", "max-age=300"}, {"Expires", date}}));
    c.add("attachment", head("HTTP/1.1 200 OK", {{"Content-Disposition", "attachment; filename=\"ad.html\""}}));
    c.add("repeated", head("HTTP/1.1 200 OK", {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"X-Empty", ""}}));
    // Two complete heads in one input: a reader that stops at the first blank line has seen the
    // interim 100 and not yet the answer.
    c.add("interim", head("HTTP/1.1 100 Continue", {}) + head("HTTP/1.1 200 OK", {{"Content-Length", "5"}}));
    c.add("folded", std::string("HTTP/1.1 200 OK\r\nX-Long: first\r\n  second\r\n\r\n"));
    c.add("bare-newlines", std::string("HTTP/1.1 200 OK\nContent-Length: 3\n\n"));
}

// Header lines as the expiry reads them: "Name: value", one a line.
void expirationSeeds(Corpus& c) {
    // The two instants are an hour apart, 22:13:20 and 23:13:20 on 14 November 2023. The "rfc850"
    // and "asctime" cases below spell out the same two by hand, so they have to be changed along
    // with these.
    const std::string date = formatHTTPDate(Date::fromUnix(1700000000));
    const std::string later = formatHTTPDate(Date::fromUnix(1700003600));
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"max-age", {"Date: " + date, "Cache-Control: max-age=300"}},
        {"max-age-no-date", {"Cache-Control: public, max-age=86400"}},
        {"no-cache", {"Cache-Control: no-cache", "Expires: " + later}},
        {"no-store", {"Cache-Control: no-store, max-age=60"}},
        {"pragma", {"Pragma: no-cache", "Expires: " + later}},
        {"expires", {"Date: " + date, "Expires: " + later}},
        {"expires-past", {"Expires: " + date}},
        {"huge-max-age", {"Date: " + date, "Cache-Control: max-age=99999999999999999999"}},
        {"zero-max-age", {"Cache-Control: max-age=0"}},
        {"rfc850", {"Date: Tuesday, 14-Nov-23 22:13:20 GMT", "Cache-Control: max-age=10"}},
        {"asctime", {"Expires: Tue Nov 14 23:13:20 2023"}},
        {"date-only", {date}},
    };
    // Every line gets its own line feed, the last one included. "date-only" passes a bare date
    // through this loop, a line without a field name. The twenty nines of "huge-max-age" are more
    // than an unsigned 64-bit number can hold.
    for (const auto& [name, lines] : cases) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        c.add(name, text);
    }
}

// Crosses seven base URLs with sets of parameters and stores what the library's own writer
// appends, so the readers get input escaped the way the library does it. The bases already cover
// an empty query, repeated keys, a name without a value and a value without a name.
void queryReaderSeeds(Corpus& c) {
    const char* bases[] = {"http://ads.example.com/click",
                           "https://example.com/path?x=1&y=2",
                           "http://example.com/a?adurl=http%3A%2F%2Fland.example%2F%3Fq%3D1#frag",
                           "https://example.com/?",
                           "http://example.com/p?x=1&x=2&X=3&=empty&novalue",
                           "http://example.com/p;params?ticket=abc#top",
                           "mailto:someone@example.com?subject=Hi"};
    const std::vector<Dictionary> parameters = {{},
                                                {{"k", "v w"}},
                                                {{"adurl", "http://land.example/?q=1&r=2"}, {"x", "1"}},
                                                {{"UPPER", "Case"}, {"e", ""}},
                                                {{"u", "caf\u00e9 \U0001F600"}}};
    int i = 0;
    for (const char* base : bases) {
        auto url = NSURL::URLWithString(base);
        // A refused URL is left out here, and a failed append below is too, where most other seed
        // functions stop the run. The mail address is the base least like the others.
        if (!url) continue;
        c.add("url-" + std::to_string(++i), url->absoluteString());
        for (const Dictionary& p : parameters) {
            // Appending nothing would at best repeat the base, which has just been written.
            if (p.empty()) continue;
            if (auto appended = gad_appendQueryParameters(*url, p)) {
                c.add("appended-" + std::to_string(++i), appended->absoluteString());
            }
        }
    }
}

// Encodes the same bytes with each named encoding. The list may hold null entries, which are
// passed over. The lengths 1, 5, 16 and 33 leave different numbers of bits over at the end, where
// encodings differ in how they pad.
void stringEncodingSeeds(Corpus& c) {
    const auto encodings = namedStringEncodings();
    int i = 0;
    for (std::size_t n : {1, 5, 16, 33}) {
        Data bytes;
        for (std::size_t k = 0; k < n; ++k) bytes.push_back(static_cast<std::uint8_t>(k * 53 + 7));
        for (const auto& encoding : encodings) {
            if (encoding) c.add("encoded-" + std::to_string(++i), encoding->encode(bytes));
        }
    }
    // The target's own alphabet comes from the first bytes of the text.
    c.add("own-alphabet", std::string("0123456789abcdef0f1e2d3c"));
}

// Each text is a message name and, but for the last, a query after the question mark. Where a
// parameter holds JSON it is percent-encoded whole: the fetched_ad of the fourth message decodes
// to {"ad_html":"x","ad_is_javascript":1}. Long messages are split into adjacent literals, so a
// missing comma between two entries would silently join them.
void sdkCoreMessageSeeds(Corpus& c) {
    const char* messages[] = {
        "loadAdURL?request_id=1&url=https%3A%2F%2Fad.test%2Fad%3Fq%3D1&request_scenario=offline_buffer",
        "loadAdURL?request_id=1&errors=invalid%20ad%20unit",
        "loadAd?request_id=2&fetched_ad=%7B%22ad_html%22%3A%22%3Cp%3Ead%3C%2Fp%3E%22%2C%22ad_base_url%22%3A%22https%3A%2F%2Fa.test%2F%22%7D",
        "loadAd?request_id=2&fetched_ad=%7B%22ad_html%22%3A%22x%22%2C%22ad_is_javascript%22%3A1%7D",
        "invalidRequest?request_id=3&reason=refused",
        "loadSdkConstants?refresh_intervals=%7B%22active_view_sampling_interval%22%3A0.4%7D&adapter_class_names=a%2Cb"
        "&mraid_disable_redirect=1&whitelisted_ad_request_domains=%5B%22ad.test%22%5D",
        "fetchHttpRequest?http_request=%7B%22http_request_id%22%3A%22f1%22%2C%22url%22%3A%22https%3A%2F%2Fad.test%2Ff%22%2C"
        "%22headers%22%3A%5B%7B%22key%22%3A%22A%22%2C%22value%22%3A%22b%22%7D%5D%7D",
        "sdkCoreUpdate",
    };
    int i = 0;
    for (const char* m : messages) c.add("message-" + std::to_string(++i), std::string(m));
}

// Blocks of header lines separated by line feeds, with none after the last line. One block writes
// the names in lower case, one puts two addresses into a single value separated by a blank, and
// several values are JSON or flags in different spellings.
void httpHeaderSeeds(Corpus& c) {
    const char* blocks[] = {
        "Content-Type: text/html\nX-Zize-Refresh-Rate: 30\nX-Zize-Tracking-Urls: https://ad.test/imp https://ad.test/i2\n"
        "X-Zize-Click-Tracking-Urls: https://ad.test/click",
        "X-Zize-Mediation: 1\nContent-Type: application/json",
        "x-zize-custom-rendering-allowed: 1\nx-zize-ad-size: 300x250\nx-zize-fluid: height",
        "X-Zize-Activeview: {\"a\":1}\nX-Zize-Swipe-To-View-Controller: {\"swipe_direction\":1}\n"
        "X-Zize-Auto-Protection-Configuration: {\"enabled\":true}",
        "X-Zize-Orientation: l\nX-Zize-Use-Https: 0\nX-Zize-Content-Url-Opted-Out: false\nX-Zize-Gws-Query-Id: q1",
        "X-Zize-Ad-Format: native\nX-Zize-Debug-Dialog: text\nX-Zize-Disable-Activation-And-Scroll: 1",
    };
    int i = 0;
    for (const char* b : blocks) c.add("headers-" + std::to_string(++i), std::string(b));
}

// The targets of the ads library write their seeds on one simulated device
// with the library linked, as a host has it.
struct AdsWorld {
    // The simulator has to be declared before the device: members are built in this order, and the
    // device is a reference to something the simulator made.
    Simulator sim;
    Device& device = sim.addDevice();
    // The library is linked first, then the device's parameters are gathered on the device, and
    // last the simulator runs until nothing is left to do, so the first seed function finds
    // start-up work finished.
    AdsWorld() {
        GADLinkAdsLibrary(device);
        device.run([] { GADDevice::sharedInstance()->cacheStaticParameters(); });
        sim.runUntilIdle();
    }
    // Does the work on the device and then lets everything it set off finish before returning.
    // Callers build on that: work in one run() has settled by the time the next begins, and locals
    // captured by reference are still alive throughout.
    void run(const std::function<void()>& work) {
        device.run(work);
        sim.runUntilIdle();
    }
};

// Built on the first call and shared by the request, token and interstitial seeds. Stored settings
// and shared instances therefore carry over from one of these targets to the next, in the order of
// the table in main().
AdsWorld& adsWorld() {
    static AdsWorld* world = new AdsWorld();  // left to the end of the process
    return *world;
}

// Compact JSON as text. Line breaks inside strings come out escaped, so the result is a single
// line; the four-line header seeds depend on that. Scalars are accepted too, and a value JSON
// cannot hold ends the run.
std::string jsonText(const Value& v) {
    const Data data = need(NSJSONSerialization::dataWithJSONObject(v, NSJSONWritingFragmentsAllowed), "json");
    return std::string(data.begin(), data.end());
}

// Saved requests as the library writes them, without the device's part,
// which the reader does not read (and which would make every seed large).
void requestParameterSeeds(Corpus& c) {
    // The table holds functions that make the requests, not the requests themselves, because they
    // have to be created on the simulated device, inside the run() at the end of this function.
    std::vector<std::pair<std::string, std::function<std::shared_ptr<GADRequest>()>>> requests = {
        {"plain", [] { return GADRequest::request(); }},
        {"full",
         [] {
             auto r = GADRequest::request();
             r->setGender(2);
             // The arguments are month, day and year: 29 February 1988, a day that exists in leap
             // years alone.
             r->setBirthdayWithMonthDayYear(2, 29, 1988);
             r->setKeywords(Array{"photos", "sharing"});
             r->setContentURL("https://kivvel.test/share?x=1");
             r->setRequestAgent("Kivvel/1.0");
             r->setLocationWithLatitudeLongitudeAccuracy(47.37f, 8.54f, 25);
             r->setCustomTargeting(Dictionary{{"section", "home"}, {"tier", "gold"}});
             r->setTestDevices(Array{"a", "Simulator"});
             r->tagForChildDirectedTreatment(true);
             auto extras = std::make_shared<GADExtras>();
             extras->setAdditionalParameters(Dictionary{{"color_bg", "ffffff"}, {"_useOnce", true}});
             r->registerAdNetworkExtras(extras);
             return r;
         }},
        {"formats",
         [] {
             auto r = GADRequest::request();
             r->setFormatParameters(Array{Dictionary{{"format", 1}, {"custom_template_ids", Array{"t1", "t2"}}},
                                          Dictionary{{"format", 3}}});
             r->setResponseType(2);
             r->setPrivateMediationExtras(Dictionary{{"network", Dictionary{{"k", "v"}}}});
             return r;
         }},
        {"described-location",
         [] {
             auto r = GADRequest::request();
             r->setLocationWithDescription("Zurich, Switzerland");
             r->setGender(1);
             r->tagForChildDirectedTreatment(false);
             return r;
         }},
        {"search",
         [] {
             auto r = std::make_shared<GADSearchRequest>();
             r->setQuery("camera lenses");
             r->setBackgroundGradientFromToColor(UIColor::whiteColor(), UIColor::blackColor());
             r->setHeaderColor(UIColor::colorWithRedGreenBlueAlpha(0.2, 0.4, 0.6, 1));
             r->setFontFamily("Helvetica");
             r->setHeaderTextSize(18);
             r->setBorderType(2);
             r->setBorderThickness(1);
             r->setCustomChannels("c1+c2");
             return std::shared_ptr<GADRequest>(r);
         }},
    };
    adsWorld().run([&] {
        const Dictionary device = GADDevice::sharedInstance()->parameters();
        for (const auto& [name, make] : requests) {
            Dictionary p = make()->persistentParameters();
            // Removal goes by key and does not look at the value, so a parameter the request set
            // under one of the device's keys is dropped as well.
            for (const auto& [key, value] : device) p.erase(key);
            c.add(name, need(gad_JSONStringPretty(p, false), name.c_str()));
        }
    });
}

// Ad responses as the model reads them (JSON dictionaries), and the four
// header values one a line: size, orientation, auto-click protection and
// swipe settings.
void nativeConfigurationSeeds(Corpus& c) {
    // The pieces defined here are shared by the ads below, so a change shows up in several seeds.
    // One colour states its alpha and the other leaves it out; one image has a scale and no
    // "require", the other the reverse.
    const Dictionary tracking{{"impression_tracking_urls", Array{"https://track.test/imp"}},
                              {"third_party_click_tracking_urls", Array{"https://track.test/click"}},
                              {"vozodo_click_tracking_url", "https://ads.test/click"},
                              {"click_actions", Array{Dictionary{{"url", "https://shop.test/"}, {"a", "app"}}}}};
    const Dictionary attribution{{"text", "Ad"},
                                 {"animation_ms", 500},
                                 {"presentation_ms", 3000},
                                 {"images", Array{Dictionary{{"url", "https://ads.test/b1.png"}, {"scale", 2}},
                                                  Dictionary{{"url", "https://ads.test/b2.png"}, {"require", false}}}},
                                 {"text_size", 10.5},
                                 {"text_color", Dictionary{{"r", 255}, {"g", 0}, {"b", 0}, {"a", 0.5}}},
                                 {"bg_color", Dictionary{{"r", 12}, {"g", 174}, {"b", 206}}}};
    const Array images{Dictionary{{"url", "https://ads.test/i1.png"}, {"scale", 1.5}},
                       Dictionary{{"url", "https://ads.test/i2.png"}, {"require", false}}};
    const std::vector<std::pair<std::string, Dictionary>> ads = {
        {"app-install",
         {{"type", "native"}, {"template_id", 2}, {"headline", "An app"}, {"call_to_action", "Install"},
          {"body", "Body"}, {"store", "Store"}, {"price", "Free"}, {"rating", 4.5},
          {"app_icon", Dictionary{{"url", "https://ads.test/icon.png"}}}, {"images", images},
          {"attribution", attribution}, {"tracking_urls_and_actions", tracking}}},
        {"content",
         {{"type", "native"}, {"template_id", "1"}, {"headline", "News"}, {"body", "Body"},
          {"call_to_action", "Read"}, {"advertiser", "Someone"},
          {"secondary_image", Dictionary{{"url", "https://ads.test/logo.png"}}}, {"images", images},
          {"attribution", Dictionary{{"image", Dictionary{{"url", "https://ads.test/b.png"}}}}}}},
        {"custom-template",
         {{"type", "native"}, {"template_id", 3}, {"custom_template_id", "10104090"},
          {"custom_assets",
           Array{Dictionary{{"name", "Title"}, {"type", "string"}, {"string_value", "Text"}},
                 Dictionary{{"name", "hero"}, {"type", "image"},
                            {"image_value", Dictionary{{"url", "https://ads.test/h.png"}, {"require", false}}}}}},
          {"tracking_urls_and_actions", tracking}}},
    };
    // Each ad is written twice, as the single element of an "ads" list and by itself, since the
    // two shapes take different ways into the model. Three ads make six seeds. The template id is
    // a number in two of them and text in the third.
    for (const auto& [name, ad] : ads) {
        c.add(name, jsonText(Dictionary{{"ads", Array{ad}}}));
        c.add(name + "-bare", jsonText(ad));
    }
}

void responseModelSeeds(Corpus& c) {
    const Array clicks{"https://track.test/click?n=1", "https://track.test/click?n=2"};
    const Array impressions{"https://track.test/imp?n=1"};
    // The first rectangle is as large as a 320 x 50 ad, the second lies inside it with an origin
    // that is not a whole number. Both go through the library's own conversion, so their keys
    // match what its reader expects.
    const Dictionary swipe{
        {"app_store_product_id", 123456789},
        {"swipeable_rectangles", Array{GADSDKCoreDictionaryFromRect(CGRectMake(0, 0, 320, 50)),
                                       GADSDKCoreDictionaryFromRect(CGRectMake(10.5, 4, 100, 20))}},
        {"swipe_event_creative_metadata", Dictionary{{"creative", "c1"}}},
        {"swipe_animation_transition_duration", 0.35}};
    // The address contains the placeholder twice, so a reader that fills in just the first one
    // gives a different result from one that fills in both.
    const Dictionary protection{{"enable_protection", true},
                                {"reporting_url", "https://ads.test/spam?u={NAVIGATION_URL}&again={NAVIGATION_URL}"}};
    const std::vector<std::pair<std::string, Dictionary>> responses = {
        {"html",
         {{"ad_html", "<html><body><a href='https://shop.test/'>An ad</a></body></html>"},
          {"ad_base_url", "https://ads.test/"},
          {"ad_size", "320x50"},
          {"orientation", "portrait"},
          {"click_urls", clicks},
          {"impression_urls", impressions},
          {"manual_impression_urls", impressions},
          {"refresh_rate", 60},
          {"active_view", Dictionary{{"sampling", 0.4}}}}},
        {"url", {{"ad_url", "https://ads.test/ad?slot=1"}, {"ad_size", "300x250"}, {"orientation", "any"}}},
        {"json", {{"ad_json", Dictionary{{"headline", "Kivvel"}, {"image", "https://ads.test/i.png"}}},
                  {"ad_size", "0x0"}}},
        {"javascript",
         {{"ad_html", "<script>document.write('ad')</script>"},
          {"ad_is_javascript", 1},
          {"ad_passback_url", "https://ads.test/passback"},
          {"debug_dialog", "a dialog"},
          {"refresh_rate", 30.5}}},
        {"interstitial",
         {{"ad_html", "<p>full screen</p>"},
          {"orientation", "landscape"},
          {"swipe_to_viewcontroller", swipe},
          {"auto_protection_configuration", protection}}},
    };
    for (const auto& [name, response] : responses) c.add("response-" + name, jsonText(response));
    // The four texts of an entry are size, orientation, protection and swipe, in the order in
    // which the lines are written. The third entry is well-formed JSON with wrong content: a
    // number for an address, and a rectangle that has a single side, given as text.
    const std::vector<std::array<std::string, 4>> headers = {
        {"320x50", "portrait", jsonText(protection), jsonText(swipe)},
        {"300x250", "landscape", jsonText(Dictionary{{"enable_protection", false}}), jsonText(Dictionary{})},
        {"728x90", "any", jsonText(Dictionary{{"reporting_url", 7}}),
         jsonText(Dictionary{{"swipeable_rectangles", Array{Dictionary{{"x", "1"}}}}})},
    };
    int i = 0;
    // The values are joined by line feeds and so must not contain any themselves. The first two
    // are plain words, and jsonText() escapes line breaks in the others.
    for (const auto& lines : headers) {
        c.add("headers-" + std::to_string(++i), lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3]);
    }
}

// The token archive as the dispenser stores it after answers for one and for
// two users, and answers of the token endpoint. (Each input relaunches the
// device's process, which makes this the slowest smoke run: a third user's
// archive added time and no coverage.)
void tokenCacheSeeds(Corpus& c) {
    const std::vector<std::pair<std::string, Dictionary>> answers = {
        {"answer", {{"access_token", "ya29.token-one"}, {"expires_in", 3600}, {"token_type", "Bearer"}}},
        {"answer-short", {{"access_token", "short"}, {"expires_in", "120"}}},
        {"answer-no-expiry", {{"access_token", "forever"}}},
        {"answer-error", {{"error", "invalid_grant"}, {"error_description", "Bad Request"}}},
    };
    // The answers themselves are seeds, the error included. The lifetime is a number in one, text
    // in another and absent in the third.
    for (const auto& [name, answer] : answers) c.add(name, jsonText(answer));
    AdsWorld& world = adsWorld();
    int users = 0;
    for (const auto& [name, answer] : answers) {
        // Just the two answers that state a lifetime are also given to the dispenser, one for each
        // user. Both runs use the same device, so the archive grows: the first stored one holds
        // user 1, the second holds users 1 and 2.
        if (name != "answer" && name != "answer-short") continue;
        const std::string text = jsonText(answer);
        const std::string n = std::to_string(++users);
        world.run([&] {
            auto user = std::make_shared<GADSignedInUser>("https://signin.test", "user-" + n, "app.kivvel",
                                                          "refresh-" + n);
            GADTokenDispenser::sharedInstance()->cacheTokenFromResponseDataUser(Data(text.begin(), text.end()),
                                                                                user);
        });
        // A separate run, so that whatever the caching above put off has been done before the
        // stored bytes are read. The Value stays in a local because the pointer taken from it on
        // the next line refers to its contents.
        world.run([&] {
            const Value stored = NSUserDefaults::standardUserDefaults()->dataForKey(kGADSignedInTokensKey);
            c.add("archive-" + std::to_string(users) + "-users", *needObject(stored.data(), "archive"));
        });
    }
}

// Visible text under the target's settings bytes: shingle length, shingle
// count and paragraph length (indices into its table of setting texts), then
// a byte whose low half is not 1, so the character classes are kept.
void contentTextSeeds(Corpus& c) {
    // The first three numbers are positions in the table kSettingValues of the content_text
    // target, counted from 0: in the first row 2 picks "2", 8 picks "1e3" and 3 picks "6".
    // Reordering that table or changing its length changes what these seeds mean, without any
    // error.
    const std::vector<std::array<std::uint8_t, 4>> settings = {
        {2, 8, 3, 0x00},   // 2-word shingles, 1e3 at most, paragraphs of 6 characters
        {3, 3, 0, 0x22},   // 6-word shingles, 6 at most, every paragraph
        {1, 6, 1, 0x40},   // 1-word shingles, 99999999999 at most, paragraphs of 1 character
        {10, 9, 10, 0x05}, // texts that are not numbers
    };
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"english", "Share photos with friends nearby.\nPick a photo, tap Send, and the other phone saves it to "
                    "its album.\n\nContacts travel the same way: a name, a number, a note."},
        {"cjk", "\u5199\u771f\u3092\u53cb\u9054\u3068\u5171\u6709\u3059\u308b\u3002\n\u8fd1\u304f\u306e"
                "\u7aef\u672b\u306b\u9001\u308a\u307e\u3059\u3002"},
        {"mixed", "Kivvel 2.0 \u2014 caf\u00e9 \U0001F600 100% free!\n\t  spaced   out   words  \n"
                  "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22 and \u0627\u0644\u0639\u0631\u0628\u064a\u0629"},
        {"repeated", "one two three one two three one two three one two three one two three"},
    };
    int i = 0;
    // Every row of settings meets every text, which makes 16 seeds. The number keeps the names
    // apart, since each text's name comes up four times.
    for (const auto& bytes : settings) {
        for (const auto& [name, text] : texts) {
            // Built from a range and not from a literal, because a settings byte may be 0 and must
            // not end the string. The target cuts off these four bytes and takes the rest as
            // visible text.
            std::string seed(bytes.begin(), bytes.end());
            c.add(name + "-" + std::to_string(++i), seed + text);
        }
    }
}

// Page messages as the library's query writer puts them together, for the
// handlers' names.
void gmsgURLSeeds(Corpus& c) {
    // Names may repeat in this list, as "open" does, which is why it is a list of pairs and why
    // the files are numbered instead of named after the handler. The values hold quotes, line
    // breaks and non-ASCII text so that the query writer has something to escape.
    const std::vector<std::pair<std::string, Dictionary>> messages = {
        {"click", {{"u", "https://shop.test/landing?a=1&b=2"}, {"ai", "x1"}}},
        {"open", {{"a", "app"}, {"u", "tel:+15551234567"}}},
        {"open", {{"a", "browser"}, {"u", "https://example.com/caf\u00e9#top"}}},
        {"httpTrack", {{"u", "https://track.test/imp?n=1"}}},
        {"log", {{"string", "a line\nwith \"quotes\" and 'apostrophes'"}}},
        {"touch", {{"tx", "5"}, {"ty", "7"}, {"td", "120"}}},
        {"canOpenURLs", {{"data", "{\"urls\":[\"tel:1\",\"sms:2\"]}"}}},
        {"trackActiveViewUnit", {{"hashCode", "1234"}, {"url", "https://ads.test/av"}}},
        {"appEvent", {{"name", "level"}, {"info", "\u2713 done"}}},
        {"reward", {{"action", "grant"}, {"type", "coins"}, {"amount", "2.50"}}},
        {"precache", {{"src", "https://cdn.test/v.mp4"}}},
        {"close", {}},
        {"loadAdURL", {{"request_id", "1"}, {"url", "https://ads.test/ad?q=1"}, {"request_scenario", "online_request"}}},
    };
    int i = 0;
    for (const auto& [name, parameters] : messages) {
        // The handler's name becomes the path behind a fixed scheme and host. A failure here or in
        // the next line ends the run, unlike in queryReaderSeeds, as all of these messages are
        // meant to be valid.
        auto url = needObject(NSURL::URLWithString("gmsg://mobileads.vozodo.com/" + name), "gmsg URL");
        if (!parameters.empty()) url = needObject(gad_appendQueryParameters(*url, parameters), "query");
        c.add("message-" + std::to_string(++i), url->absoluteString());
    }
}

// JSON as the JSON library writes it, behind the target's options byte (parse
// options, mutable collections, the writer's options).
void jsonDecoderSeeds(Corpus& c) {
    // Option bytes handed out in turn. In the low half each bit admits one kind of irregular text:
    // 1 comments, 2 odd line breaks, 4 bad UTF-8, 8 trailing text. 0x10 asks for mutable
    // collections, and the top three bits steer the writer: 0xC3 is therefore comments and line
    // breaks when reading, with non-ASCII and slashes escaped when writing.
    const std::uint8_t options[] = {0x00, 0x11, 0x2E, 0xC3, 0x48};
    int i = 0;
    for (const auto& [name, v] : sampleValues()) {
        if (!jsonable(v)) continue;
        // The reader takes collections only.
        const Value document = v.isArray() || v.isDictionary() ? v : Value(Array{v});
        NSError error;
        // The sample makes a round trip: written by the platform's JSON class, parsed by the JSON
        // library without options, and written again by that library, so the seed has the
        // library's own spelling.
        JKObject tree =
            objectFromJSONData(need(NSJSONSerialization::dataWithJSONObject(document), "json"), 0, &error);
        // The counter moves on for samples that JSON can hold and starts over after five. The
        // chosen byte affects the writing here; the target applies it again, to the reading too.
        const std::uint8_t bits = options[static_cast<std::size_t>(i++) % std::size(options)];
        const JKSerializeOptionFlags writeOptions = ((bits & 0x20) ? JKSerializeOptionPretty : 0) |
                                                    ((bits & 0x40) ? JKSerializeOptionEscapeNonASCII : 0) |
                                                    ((bits & 0x80) ? JKSerializeOptionEscapeSlash : 0);
        // Covers two failures at once: if the parse gave no tree, the empty optional goes to
        // need() just as a failed write does, and the run ends with the sample's name.
        Data text = need(tree ? JSONData(*tree, writeOptions, &error) : std::nullopt, name.c_str());
        text.insert(text.begin(), bits);
        c.add(name, text);
    }
    // What only the parse options admit: comments, trailing text, odd line breaks and bad UTF-8.
    c.add("comments", std::string("\x01[1, /* two */ 2, // three\n 3]"));
    c.add("trailing-text", std::string("\x08{\"a\":true} and more"));
    // E2 80 A8 is U+2028, a line separator. The literal is split after it because "b" is a
    // hexadecimal digit and would otherwise be taken into the escape.
    c.add("line-breaks", std::string("\x02[\"a\xe2\x80\xa8" "b\"]"));
    // Two different errors: C3 announces a second byte that 28 is not, and ED A0 80 spells the
    // surrogate D800, which UTF-8 does not allow.
    c.add("bad-unicode", std::string("\x04[\"\xc3\x28\xed\xa0\x80\"]"));
    // Keys of one string hash, enough that the dictionaries are placed by
    // their keys' bytes, mutable and read back.
    c.add("keys-of-one-hash", "\x10" + onehash::object(onehash::keys(4)));
}

// Pages as ad creatives and the SDK-core page are written: every kind of
// markup the reader treats apart, and URLs as page text.
void pageMarkupSeeds(Corpus& c) {
    // Nesting, and end tags out of order. (Nesting past the reader's bound
    // made each run five times as long for no more coverage.)
    std::string nested;
    // Even steps open a division and odd steps a bold element, eight of each, so the innermost one
    // open is bold.
    for (int i = 0; i < 16; ++i) nested += i % 2 ? "<b>" : "<div class=n>";
    // The division is closed while the bold element inside it is still open, then an italic end
    // tag comes that was never opened, and last a bold one.
    nested += "deep</div></i></b>";
    // Each page leans on one part of the reader, named by its first entry. Among the character
    // references are a surrogate, D800, and 1114112, one past the last Unicode character; the bad
    // UTF-8 ends with that same number spelled in bytes.
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"creative", "<html><body style='margin:0'><a id='ad' href='https://shop.example/kivvel'>Kivvel Pro: more "
                     "photos at once</a></body></html>"},
        {"document", "<!DOCTYPE html><html><head><title>sdk core</title><meta charset=utf-8><base href='/b/'>"
                     "<script>var ZIZE_units = {\"*\":{\"kind\":\"loadAdURL\"}}; if (a < b && c > d) {}</script>"
                     "<style>p > a { color: red }</style></head><body><!-- a comment --><p>text</body></html>"},
        {"references", "<p title=\"&quot;q&quot; &amp; &lt;t&gt;\">&#65;&#x42;&nbsp;&apos;&unknown; &#xD800; "
                       "&#1114112;</p>"},
        {"void-and-stray", "<div><br><img src=a.png alt=x><input type=text value='v'></span><p>one<p>two</div></b>"},
        {"unquoted", "<A HREF=https://ads.test/x?a=1&b=2 Data-X = y>Upper</A><textarea><b>raw</b></textarea>"},
        {"nested", nested},
        {"url-text", "  https://ads.test/dir/a b?q=\u2713&p=%zz#frag#second  "},
        {"relative-url", "../up/page.html?x=1#y"},
        {"bad-utf8", "<p>\xff\xfe \xc3\x28 \xed\xa0\x80 \xf4\x90\x80\x80</p>"},
    };
    for (const auto& [name, page] : pages) c.add(name, page);
}

// A page URL on the first line, an MRAID message's query after it.
void mraidURLSeeds(Corpus& c) {
    // The last input has no line feed and so no message at all. In the calendar event the plus
    // sign of the time zone is written as %2B, since a bare plus in a query can be read as a
    // blank: the start is 18:00 at +01:00, or 17:00 UTC, and the end 21:30 UTC. The fourth input
    // gives sizes and offsets that are text, empty, huge or not a number.
    const char* inputs[] = {
        "https://ads.example/ad/unit?q=1#frame\na=storePicture&iurl=https%3A%2F%2Fads.example%2Fimg.png",
        "http://ads.example:80/page/\na=resize&width=300&height=250&offsetX=-10&offsetY=20"
        "&customClosePosition=bottom-left&allowOffscreen=true",
        "https://ads.example/a?next=ads.example/b\na=createCalendarEvent&start=2027-03-01T18%3A00%3A00%2B01%3A00"
        "&end=2027-03-01T21%3A30%3A00Z&summary=s&description=d&location=l",
        "mailto:ann@x.test\na=resize&width=x&height=&offsetX=1e9&offsetY=nan&customClosePosition=middle&allowOffscreen=",
        "https://ads.example/",
    };
    int i = 0;
    for (const char* input : inputs) c.add("mraid-" + std::to_string(++i), std::string(input));
}

// A template on the first line and three values on the lines after it. The second input fills one
// value with characters that mean something in a query and another with "@sku@", a placeholder in
// its own right, which would be replaced again if the filling went over its own output. The third
// runs the marks together so that it is unclear where a placeholder begins.
void purchaseTemplateSeeds(Corpus& c) {
    const char* inputs[] = {
        "https://ads.example/r?s=@status@&sku=@sku@&q=@quantity@&t=@timestamp@&u=@unknown@&m=a@@b\ngems\n0.29\nT1",
        ("https://conversion.vozodo.com/pagead/conversion/?sku=@sku@&price=@price@&transaction_id=@transactionid@"
         "\na&b#c d\n1.2345678\n@sku@"),
        "@@sku@@@sku@@@\n@\n-1.5e3\n",
        "plain text without placeholders\nx\n2\n1000000000000001",
    };
    int i = 0;
    for (const char* input : inputs) c.add("purchase-" + std::to_string(++i), std::string(input));
}

// Mediation documents: every setting and entry key, the adapter kinds the
// target registers, values of the wrong kind and out of range, and the
// documents that fail.
void mediationConfigSeeds(Corpus& c) {
    // The first document is complete and uses the settings as intended. The second keeps the shape
    // but not the values: 1e400 is beyond the range of a double, 4294967296 is one more than 32
    // bits can hold, and the list mixes numbers and text with entries. The last two are wrong in
    // shape, with an object for an id, and with list and object exchanged.
    const char* inputs[] = {
        R"({"ad_type":"banner","qdata":"q","settings":{"refresh":45,"ad_network_timeout_millis":2500,)"
        R"("ad_transition_anim":3,"imp_urls":["https://p.test/imp?a=@gw_adlocid@"],"click_urls":[],)"
        R"("nofill_urls":["https://p.test/nofill"],"rewards":[{"type":"coin","amount":"5"}]},"ad_networks":[{"id":"1",)"
        R"("adapters":["Missing","FuzzOldAdapter","FuzzAdapter"],"data":{"pubid":"p","gwhirl_share_location":"1"},)"
        R"("extras":{"k":"v"},"ad":{"html":"<p>"},"allocation_id":"al","imp_urls":["https://p.test/imp?e=1"],)"
        R"("clickurl":["https://p.test/clk"]},{"id":7,"adapters":["FuzzSubAdapter"]}]})",
        R"({"ad_type":"interstitial","settings":{"refresh":"1e400","ad_network_timeout_millis":"-1e400",)"
        R"("ad_transition_anim":4294967296},"ad_networks":[1,"x",{"id":true,"adapters":[7,null,"FuzzRewardAdapter"]},)"
        R"({"id":""}]})",
        R"({"ad_networks":[{"id":{}}]})",
        R"({"settings":[],"ad_networks":{}})",
    };
    int i = 0;
    for (const char* input : inputs) c.add("mediation-" + std::to_string(++i), std::string(input));
}

// Mediation ping templates (every macro, escaped runs) and values that a
// query value cannot carry as written.
void mediationURLSeeds(Corpus& c) {
    // A template and four values, one a line; in the third input the values are four empty lines.
    // The second doubles and triples the marks around its macros, and its values hold a blank, a
    // hash, a lone percent sign, a text that is itself a macro, and non-ASCII letters followed by
    // something that already looks escaped.
    const char* inputs[] = {
        "https://mediation.vozodo.com/imp?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&ad_network_id=@gw_adnetid@"
        "&js=@gw_sdkver@&session_id=@gw_sessid@&seq_num=@gw_seqnum@&nr=@gw_adnetrefresh@&adt=@gw_adt@&aec=@gw_aec@"
        "&l=@gw_allocid@\nunit\nal\nnet\nq",
        "https://p.test/x?a=@@gw_adnetid@@&b=@gw_allocid@&c=@@@gw_qdata@@@\na b#c\n50%&x=1\n@gw_qdata@\ncaf\xC3\xA9+%41",
        "plain text without macros\n\n\n\n",
    };
    int i = 0;
    for (const char* input : inputs) c.add("urls-" + std::to_string(++i), std::string(input));
}

// The interstitial cache's stored requests as the cache writes them, for one
// kind and for several (one with publisher targeting and extras).
void interstitialCacheSeeds(Corpus& c) {
    AdsWorld& world = adsWorld();
    world.run([] {
        auto defaults = NSUserDefaults::standardUserDefaults();
        // Stored before the first call to the cache in this function, so that both rounds of
        // requests are recorded under the same setting.
        defaults->setObject(Value(0), GADInterstitialCacheSettings::kMaxPoolDepthKey);
        GADInterstitialCache::sharedInstance()->cacheEntryForRequestAdUnitID(GADRequest::request(),
                                                                             std::string("unit"));
    });
    // Reads the stored archive in a run of its own, after the requests of the previous run have
    // settled, and writes it as a seed. The local Value keeps the bytes alive while they are
    // copied.
    auto stored = [&](const std::string& name) {
        world.run([&] {
            const Value archive =
                NSUserDefaults::standardUserDefaults()->dataForKey(GADInterstitialCacheSettings::kRequestsToPreloadKey);
            c.add(name, *needObject(archive.data(), "interstitial archive"));
        });
    };
    stored("one-kind");
    // Adds to what the cache already holds, since it is the same device: the plain request for
    // "unit" from the first round, now joined by a targeted one for the same unit and a plain one
    // for another. That makes three kinds, so this part cannot run before the first seed is taken.
    world.run([] {
        auto cache = GADInterstitialCache::sharedInstance();
        auto targeted = GADRequest::request();
        targeted->setCustomTargeting(Dictionary{{"section", "sports"}});
        targeted->setKeywords(Array{"shoes"});
        auto extras = std::make_shared<GADExtras>();
        extras->setAdditionalParameters(Dictionary{{"color", "red"}});
        targeted->registerAdNetworkExtras(extras);
        cache->cacheEntryForRequestAdUnitID(targeted, std::string("unit"));
        cache->cacheEntryForRequestAdUnitID(GADRequest::request(), std::string("other-unit"));
    });
    stored("three-kinds");
}

// The first byte is the fuzz target's piece size.
void mediaHeaderSeeds(Corpus& c) {
    namespace media = testsupport::media;
    // The leading byte is one character joined to the movie, so it does not belong to the file
    // format. The four seeds use 0x3f, 0x07, 0xff and 0x10, which makes boxes fall apart at
    // different places when the file is fed in pieces.
    c.add("streamable", std::string("\x3f") + media::movie(2.5));
    c.add("extra-track", std::string("\x07") + media::movie(30, media::trak(3, "text")));
    // The duration, 5000000000 units, is more than 32 bits can hold and needs the wider fields of
    // a version 1 header. At 90000 units a second it comes to about 55556 seconds, some 15 hours.
    c.add("version-1", std::string("\xff") + media::box("moov", media::mvhd(90000, 5000000000ull, 1) +
                                                                    media::box("trak", media::tkhd(7, 320, 240, 1))));
    // The media data comes before the header here. A reader has to get past that box, 300 bytes
    // and its 8-byte head, before it learns anything about the movie.
    c.add("data-first", std::string("\x10") + media::box("mdat", std::string(300, '\0')) +
                            media::box("moov", media::mvhd(600, 600) + media::trak(1, "vide", 16, 9)));
}

// Pages that drive the in-ad player: "%CLIP%" is a clip in the library's
// temporary folder, "~N" lets N tenths of a second pass.
void videoMessageSeeds(Corpus& c) {
    // The target's clip lasts one second. After half a second for loading, the two seconds of
    // "~20" carry playback past its end; the seek to 0.5 and another 0.3 seconds then leave it
    // inside the clip when it is paused.
    c.add("play-through", "action=new&x=0&y=0&w=320&h=50\naction=src&src=%CLIP%\n~5\naction=play\n~20\n"
                          "action=currentTime&time=0.5\naction=play\n~3\naction=pause\n");
    // 1e39 fits a double but not a float, whose limit is about 3.4e38, so a frame kept in floats
    // would become infinite, which the target's check() looks for. -1e999 is too large even for a
    // double.
    c.add("layer", "action=new&x=10&y=5&w=100&h=40\naction=src&src=%CLIP%\n~5\naction=rotation&degrees=90\n"
                   "action=hide\naction=show\naction=position&x=1e39&y=0&w=1&h=1\naction=rotation&degrees=-1e999\n");
    // The last two volumes lie far above 1 and below 0, while the target requires the player's
    // volume to stay between them. Muting in between is given once as a word and once as a number.
    c.add("volume", "action=src&src=%CLIP%\n~5\naction=volume&volume=0.5\naction=muted&muted=true\n"
                    "action=muted&muted=0\naction=volume&volume=1e30\naction=volume&volume=-3\n");
    // Seeks far beyond both ends of the clip, and one without a time. The target checks after
    // every message that the player's time lies between 0 and the clip's duration.
    c.add("seek", "action=src&src=%CLIP%\n~5\naction=currentTime&time=1e300\naction=currentTime&time=-1e300\n"
                  "action=currentTime\naction=currentTime&time=9.3e9\n");
    // A file beside the clip that is not there fails to load.
    c.add("sources", "action=src&src=ftp://x/a.mp4\naction=src&src=file:///etc/passwd\naction=new\naction=play\n"
                     "action=src&src=%CLIP%.gone\n~1\naction=src&src=%CLIP%\naction=new\naction=src&src=%CLIP%\n~10\n");
}

}  // namespace

// Runs the seed functions one after the other, each on a fresh folder below the one given. Folders
// of targets that are not in the table are left as they are. Wrong usage returns 2, a seed that
// cannot be made ends the program with 1 from inside add() or the need functions.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    // The name is the folder's name, so it has to be the one under which the target's corpus is
    // looked up. Order matters little except for the functions that share adsWorld(): a later one
    // finds the settings an earlier one stored. A seed function that is not listed here writes
    // nothing.
    const std::vector<std::pair<std::string, std::function<void(Corpus&)>>> targets = {
        {"unarchiver", unarchiverSeeds},
        {"json_reader", jsonSeeds},
        {"url_parser", urlSeeds},
        {"http_date", httpDateSeeds},
        {"image_decode", imageSeeds},
        {"transfer_packet", transferPacketSeeds},
        {"packet_handler", packetHandlerSeeds},
        {"person_archive", personSeeds},
        {"base64_decode", base64Seeds},
        {"http_response_head", responseHeadSeeds},
        {"ads_expiration_date", expirationSeeds},
        {"ads_query_readers", queryReaderSeeds},
        {"ads_string_encoding", stringEncodingSeeds},
        {"ads_sdk_core_messages", sdkCoreMessageSeeds},
        {"ads_http_headers", httpHeaderSeeds},
        {"ads_request_parameters", requestParameterSeeds},
        {"ads_response_model", responseModelSeeds},
        {"ads_native_configuration", nativeConfigurationSeeds},
        {"ads_token_cache", tokenCacheSeeds},
        {"content_text", contentTextSeeds},
        {"gmsg_url", gmsgURLSeeds},
        {"json_decoder", jsonDecoderSeeds},
        {"page_markup", pageMarkupSeeds},
        {"ads_mraid_urls", mraidURLSeeds},
        {"ads_purchase_templates", purchaseTemplateSeeds},
        {"ads_mediation_config", mediationConfigSeeds},
        {"ads_mediation_urls", mediationURLSeeds},
        {"ads_interstitial_cache", interstitialCacheSeeds},
        {"media_header", mediaHeaderSeeds},
        {"ads_video_messages", videoMessageSeeds},
    };
    for (const auto& [name, make] : targets) {
        // Creating the corpus has already emptied the folder when the seed function starts. The
        // width in the line printed below is a minimum, so longer target names are shown in full
        // and just push the count to the right.
        Corpus corpus(root, name);
        make(corpus);
        std::printf("%-16s %d seeds\n", name.c_str(), corpus.count());
    }
    return 0;
}
