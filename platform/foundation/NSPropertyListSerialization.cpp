// Binary property lists are read and written here: the binary layout is what
// travels between devices inside keyed archives, so its reader must hold
// against any bytes (bounded depth, no cycles, bounded work) and keep what
// libplist 2.2 loses (signed versus unsigned integers, exact dates, UIDs).
// XML goes through libplist, behind a bound on its recursion; its dates and
// negative zeros are ours (libplist keeps dates in 32 bits and writes -0.0 as
// 0.0).

#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSString.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSKeyedArchiver.h"

namespace {

constexpr long kReadCorrupt = 3840;   // NSPropertyListReadCorruptError
constexpr long kWriteInvalid = 3851;  // NSPropertyListWriteInvalidError
// Shared by both directions of both formats. The root is at depth 0 and the tests use >, so a
// value at depth 512 passes and one at 513 fails, which keeps the recursion from using up the
// stack.
constexpr int kMaxPlistDepth = 512;
// libplist's XML reader recurses once per nested container and has no bound
// of its own; counting container tags bounds it whatever the nesting.
constexpr std::size_t kMaxXmlContainers = 20000;
// propertyListWithData compares only the first six characters, so data with another version after
// "bplist" comes to the binary reader and is refused there, not tried as XML.
constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::string_view kUIDKey = "CF$UID";

NSError plistReadError(const std::string& why) {
    return NSError::make(NSCocoaErrorDomain, kReadCorrupt, "The data couldn\u2019t be read: " + why + ".");
}
NSError plistWriteError(const std::string& why) {
    return NSError::make(NSCocoaErrorDomain, kWriteInvalid, "Property list invalid for format: " + why + ".");
}

// ---- UTF-8 / UTF-16 ----

// Malformed sequences become U+FFFD, one for each byte that does not start a
// well-formed sequence (toUTF16() makes one of a cut-off sequence).
std::vector<char16_t> plistUTF16(std::string_view s) {
    std::vector<char16_t> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // The number of continuation bytes the lead byte asks for: 0xE2 >> 4 is 14, so two follow.
        // A stray continuation byte such as 0x82 matches no pattern and gives -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < s.size();
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            ok = (cb & 0xC0) == 0x80;
            c = (c << 6) | (cb & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // The check of ok must come first, because with extra at -1 the table would be read before
        // its start. The minimum rejects overlong forms: C0 80 decodes to 0, below the 0x80 a
        // two-byte sequence needs. Surrogates and values past U+10FFFF fail too.
        ok = ok && c >= kMin[extra] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (!ok) {
            out.push_back(0xFFFD);
            // Only one byte is skipped, so the next byte gets its own chance to start a sequence:
            // E2 82 followed by "A" gives two U+FFFD and then the "A".
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        // Beyond the 16-bit range a character takes a surrogate pair: U+1F600 less 0x10000 is
        // 0xF600, whose upper bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// ---- Binary layout ----
//
// "bplist00", the objects, a table of their offsets, and a 32-byte trailer:
// 6 unused bytes, offset size, reference size, object count, top object and
// table offset (the last three 8 bytes big-endian). Each object starts with a
// marker byte: the high nibble is the type, the low nibble a size or count
// (15: the count follows as an integer object).

class BinaryWriter {
public:
    explicit BinaryWriter(bool allowUIDs) : allowUIDs_(allowUIDs) {}

    // Works in two passes: flatten() numbers the objects and gathers their references, then
    // writeNode() writes them in that order while their offsets are noted. Numbering has to be
    // complete first, because the width of a reference depends on the object count. The nodes and
    // the output stay in the members, so a writer is good for one call.
    std::optional<Data> write(const Value& root, NSError* error) {
        if (!flatten(root, 0)) {
            setError(error, plistWriteError(why_));
            return std::nullopt;
        }
        // The width follows the highest index, not the count: 256 objects end at index 255 and
        // still take one byte. The list is not empty here, since a successful flatten() has added
        // at least the root.
        refSize_ = bytesFor(nodes_.size() - 1);
        out_.assign(kBinaryMagic.begin(), kBinaryMagic.end());
        std::vector<std::uint64_t> offsets;
        offsets.reserve(nodes_.size());
        for (const Node& n : nodes_) {
            offsets.push_back(out_.size());
            writeNode(n);
        }
        std::uint64_t tableOffset = out_.size();
        // Objects start below the table, so the width that holds the table's own offset holds
        // theirs as well.
        int offsetSize = bytesFor(tableOffset);
        for (std::uint64_t o : offsets) putBE(o, offsetSize);
        out_.insert(out_.end(), 6, 0);
        out_.push_back(static_cast<std::uint8_t>(offsetSize));
        out_.push_back(static_cast<std::uint8_t>(refSize_));
        putBE(nodes_.size(), 8);
        // The top object is 0, because flatten() gives the root its number before that of any
        // child.
        putBE(0, 8);
        putBE(tableOffset, 8);
        return std::move(out_);
    }

private:
    struct Node {
        // Points into the caller's value tree, as does key, so the tree must stay in place until
        // write() returns.
        const Value* value = nullptr;        // null for a dictionary key
        const std::string* key = nullptr;
        // For a dictionary the references of all keys come first, then those of the values in the
        // same order.
        std::vector<std::uint64_t> refs;
    };

    static int bytesFor(std::uint64_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFFu ? 4 : 8; }

    std::optional<std::uint64_t> fail(std::string why) {
        why_ = std::move(why);
        return std::nullopt;
    }

    // Gives equal text one shared node, whether it is a key or a value: {"a": "a"} becomes the
    // dictionary at 0 and one string at 1, with references 1 and 1. The map holds views of the
    // caller's strings, so nothing is copied for the lookup.
    std::uint64_t intern(const std::string& s, const Value* v) {
        auto [it, added] = strings_.try_emplace(s, nodes_.size());
        if (added) nodes_.push_back({v, v ? nullptr : &s, {}});
        return it->second;
    }

    // Returns the index of the value's node, or nothing once why_ holds the reason. A container
    // takes its index before its children, so parents come ahead of the nodes they add.
    std::optional<std::uint64_t> flatten(const Value& v, int depth) {
        if (depth > kMaxPlistDepth) return fail("nesting too deep");
        using T = Value::Type;
        switch (v.type()) {
        case T::Null: return fail("null is not a property-list value");
        case T::Object:
            // A UID leaves the switch and gets its node at the end like a number; any other
            // object, or a UID where they are not allowed, ends the write.
            if (!allowUIDs_ || !plistdetail::uidValue(v)) return fail("objects are not property-list values");
            break;
        case T::String: return intern(*v.string(), &v);
        case T::Array:
        case T::Dictionary: {
            std::uint64_t index = nodes_.size();
            nodes_.push_back({&v, nullptr, {}});
            // Gathered in a local vector because the recursion appends to nodes_ and may move its
            // elements; a reference to this node held across the calls would dangle. The index
            // stays valid.
            std::vector<std::uint64_t> refs;
            if (const Array* a = v.array()) {
                for (const Value& e : *a) {
                    auto r = flatten(e, depth + 1);
                    if (!r) return r;
                    refs.push_back(*r);
                }
            } else {
                const Dictionary& d = *v.dictionary();
                // Keys are numbered in a loop of their own, since the layout wants all key
                // references before the value references. Both loops walk the same unchanged
                // dictionary, so the k-th key and the k-th value belong together.
                for (const auto& entry : d) refs.push_back(intern(entry.first, nullptr));
                for (const auto& entry : d) {
                    auto r = flatten(entry.second, depth + 1);
                    if (!r) return r;
                    refs.push_back(*r);
                }
            }
            nodes_[index].refs = std::move(refs);
            return index;
        }
        default: break;
        }
        // Scalars other than strings are not shared: two equal integers take two nodes.
        nodes_.push_back({&v, nullptr, {}});
        return nodes_.size() - 1;
    }

    void putBE(std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void putDouble(std::uint8_t marker, double d) {
        // The bits are copied into an integer so that putBE() fixes the byte order whatever the
        // order of the host.
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        out_.push_back(marker);
        putBE(bits, 8);
    }
    // 1, 2 and 4-byte integers are unsigned, 8-byte ones signed; 16 bytes hold
    // unsigned values beyond INT64_MAX.
    void putInteger(std::uint64_t bits, bool negative, bool beyondInt64) {
        if (beyondInt64) {
            out_.push_back(0x14);
            putBE(0, 8);
            putBE(bits, 8);
            return;
        }
        // Negative values need the 8-byte form, as the shorter ones are read as unsigned. The low
        // nibble is the power of two of the size: 300 takes two bytes and is written 11 01 2C,
        // while -1 is 13 and eight FF bytes.
        int n = negative ? 8 : bytesFor(bits);
        out_.push_back(static_cast<std::uint8_t>(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
        putBE(bits, n);
    }
    void putMarker(std::uint8_t type, std::uint64_t count) {
        // The nibble value 15 is the sign that a count follows, so 14 is the largest count it can
        // hold. An ASCII string of 15 characters starts 5F 10 0F.
        if (count < 15) {
            out_.push_back(static_cast<std::uint8_t>(type << 4 | count));
        } else {
            out_.push_back(static_cast<std::uint8_t>(type << 4 | 0xF));
            putInteger(count, false, false);
        }
    }
    void putString(const std::string& s) {
        // ASCII text takes one byte a character; anything else is written as UTF-16, whose count
        // is in 16-bit units and not bytes. A lone U+00E9 becomes 61 00 E9.
        if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            putMarker(0x5, s.size());
            out_.insert(out_.end(), s.begin(), s.end());
            return;
        }
        std::vector<char16_t> u = plistUTF16(s);
        putMarker(0x6, u.size());
        for (char16_t c : u) putBE(c, 2);
    }

    void writeNode(const Node& n) {
        if (n.key) return putString(*n.key);
        const Value& v = *n.value;
        using T = Value::Type;
        switch (v.type()) {
        case T::Bool: out_.push_back(v.boolValue() ? 0x09 : 0x08); break;
        case T::Int: putInteger(static_cast<std::uint64_t>(v.integerValue()), v.integerValue() < 0, false); break;
        case T::UInt: {
            std::uint64_t u = v.unsignedIntegerValue();
            putInteger(u, false, u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
            break;
        }
        case T::Double: putDouble(0x23, v.doubleValue()); break;
        case T::Date: putDouble(0x33, v.date()->sinceReferenceDate); break;
        case T::String: putString(*v.string()); break;
        case T::Data:
            putMarker(0x4, v.data()->size());
            out_.insert(out_.end(), v.data()->begin(), v.data()->end());
            break;
        case T::Object: {
            // Needs no check, since flatten() let only UIDs through as objects.
            std::uint64_t uid = *plistdetail::uidValue(v);
            int size = bytesFor(uid);
            // A UID's nibble is its size less one, unlike an integer's: sizes 1, 2, 4 and 8 give
            // 0x80, 0x81, 0x83 and 0x87.
            out_.push_back(static_cast<std::uint8_t>(0x80 | (size - 1)));
            putBE(uid, size);
            break;
        }
        case T::Array:
        case T::Dictionary:
            // A dictionary's references hold keys and values, so its count is half of them: two
            // entries have four references and the marker 0xD2.
            putMarker(v.isArray() ? 0xA : 0xD, v.isArray() ? n.refs.size() : n.refs.size() / 2);
            for (std::uint64_t r : n.refs) putBE(r, refSize_);
            break;
        case T::Null: break;
        }
    }

    bool allowUIDs_;
    std::vector<Node> nodes_;
    std::unordered_map<std::string_view, std::uint64_t> strings_;
    Data out_;
    int refSize_ = 1;
    std::string why_;
};

class BinaryReader {
public:
    // Only the pointer and size of the data are kept, so the data must outlive the reader.
    BinaryReader(const Data& data, bool allowUIDs, plistdetail::HandOutBudget handOuts)
        : p_(data.data()), size_(data.size()), allowUIDs_(allowUIDs), handOuts_(handOuts) {}

    std::optional<Value> read(NSError* error) {
        std::optional<Value> v = parse();
        if (!v) setError(error, plistReadError(why_));
        return v;
    }

private:
    std::nullopt_t fail(const char* why) {
        // The first reason is kept, being the one closest to the trouble.
        if (why_.empty()) why_ = why;
        return std::nullopt;
    }

    // Checks no bounds itself: the caller must have tested the range, through take(), fits() or
    // the length check on the trailer.
    std::uint64_t be(std::size_t pos, int n) const {
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | p_[pos + static_cast<std::size_t>(i)];
        return v;
    }
    // Reads n bytes at pos within the object area.
    bool take(std::size_t& pos, std::size_t n, std::uint64_t& out) const {
        // Comparing against limit_ - n avoids a sum that could wrap round, and the first test
        // keeps that subtraction from going below zero. On failure neither pos nor out changes.
        if (n > limit_ || pos > limit_ - n) return false;
        out = be(pos, static_cast<int>(n));
        pos += n;
        return true;
    }
    bool fits(std::size_t pos, std::uint64_t count, std::uint64_t unit) const {
        // Divides the room left instead of multiplying the count, so that a huge count can't
        // overflow into one that seems to fit.
        return pos <= limit_ && count <= (limit_ - pos) / unit;
    }
    // The element count of a marker, reading the trailing integer object when
    // the nibble says so.
    bool count(std::uint8_t info, std::size_t& pos, std::uint64_t& n) const {
        if (info != 0xF) {
            n = info;
            return true;
        }
        std::uint64_t marker;
        // The count must be an integer object of 1, 2, 4 or 8 bytes. After a nibble of 15, the
        // bytes 10 14 mean a count of 20.
        if (!take(pos, 1, marker) || (marker & 0xF0) != 0x10 || (marker & 0xF) > 3) return false;
        return take(pos, std::size_t{1} << (marker & 0xF), n);
    }

    std::optional<Value> parse() {
        // The shortest list has the 8-byte magic, one object byte and the 32-byte trailer, 41
        // bytes in all. This test must come before any trailer field is read.
        if (size_ < kBinaryMagic.size() + 1 + 32 || std::memcmp(p_, kBinaryMagic.data(), kBinaryMagic.size()) != 0)
            return fail("not a binary property list");
        limit_ = size_ - 32;
        const std::size_t t = limit_;
        offsetSize_ = p_[t + 6];
        refSize_ = p_[t + 7];
        objectCount_ = be(t + 8, 8);
        std::uint64_t top = be(t + 16, 8);
        tableOffset_ = be(t + 24, 8);
        // The sizes are tested before fits() divides by one of them. Because the whole offset
        // table must lie before the trailer, the object count can't exceed the size of the data,
        // which also bounds the allocation of state_.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8 || objectCount_ == 0 ||
            top >= objectCount_ || tableOffset_ < kBinaryMagic.size() || !fits(tableOffset_, objectCount_, offsetSize_))
            return fail("bad trailer");
        state_.assign(objectCount_, 0);
        // Well-formed lists hold each reference once in their own bytes.
        budget_ = size_;
        return object(top, 0);
    }

    std::optional<Value> object(std::uint64_t ref, int depth) {
        if (ref >= objectCount_) return fail("reference out of range");
        // A finished object comes from the cache, so its bytes are parsed once however many
        // references name it.
        if (state_[ref] == 2) return handOut(cache_[ref]);
        // State 1 means this object is still being read further up the call chain, so it contains
        // itself.
        if (state_[ref] == 1) return fail("reference cycle");
        if (depth > kMaxPlistDepth) return fail("nesting too deep");
        // Within bounds because parse() checked room for the whole table and ref is below the
        // object count.
        std::size_t pos = tableOffset_ + ref * offsetSize_;
        std::uint64_t offset = be(pos, offsetSize_);
        // Objects must start after the magic and before the trailer, which is also what lets
        // objectAt() read the marker byte without a test.
        if (offset < kBinaryMagic.size() || offset >= limit_) return fail("object offset out of range");
        pos = offset;
        // Set before the contents are read, so that a child naming this object is seen as a cycle.
        // A failure leaves the state at 1, which doesn't matter as the whole parse then stops.
        state_[ref] = 1;
        std::optional<Value> v = objectAt(pos, depth);
        if (!v) return v;
        state_[ref] = 2;
        cache_[ref] = std::move(*v);
        return handOut(cache_[ref]);
    }

    // Each reference to a string or data is a copy of it to whoever takes the list.
    std::optional<Value> handOut(const Value& v) {
        // The first reading is charged too, not only the repeats, because object() returns a fresh
        // value through here as well.
        if (!handOuts_.spend(v)) return fail("strings or data are named more often than the list's size allows");
        return v;
    }

    std::optional<Value> objectAt(std::size_t pos, int depth) {
        const std::uint8_t marker = p_[pos++];
        const std::uint8_t info = marker & 0xF;
        std::uint64_t n = 0;
        switch (marker >> 4) {
        case 0x0:
            // In this group only 8 (false) and 9 (true) are accepted; the null object is among
            // those refused.
            if (info == 8 || info == 9) return Value(info == 9);
            return fail("unsupported object");
        case 0x1: {
            if (info > 4) return fail("bad integer");
            if (info == 4) {
                std::uint64_t high, low;
                if (!take(pos, 8, high) || !take(pos, 8, low)) return fail("truncated integer");
                // With the upper half zero the lower half is the whole value. It becomes a signed
                // Value when it fits one and an unsigned Value only beyond INT64_MAX, so the same
                // number read from a shorter form has the same type.
                if (high == 0) return low > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                          ? Value(low)
                                          : Value(static_cast<std::int64_t>(low));
                // An upper half of all ones is the sign extension of a negative number, valid here
                // only if the lower half has its sign bit set as well; otherwise the number is
                // below what 64 bits can hold.
                if (high == ~std::uint64_t{0} && (low >> 63)) return Value(static_cast<std::int64_t>(low));
                return fail("integer out of range");
            }
            if (!take(pos, std::size_t{1} << info, n)) return fail("truncated integer");
            return Value(static_cast<std::int64_t>(n));  // only the 8-byte form is signed, and it fills int64
        }
        case 0x2:
        case 0x3: {
            bool isDate = (marker >> 4) == 0x3;
            // Reals take 4 or 8 bytes, dates 8 only.
            if (info != 3 && !(info == 2 && !isDate)) return fail("bad real");
            if (!take(pos, std::size_t{1} << info, n)) return fail("truncated real");
            double d;
            // The 4-byte form must be rebuilt as a float before widening; its bits mean something
            // else in a double.
            if (info == 2) {
                float f;
                std::uint32_t bits = static_cast<std::uint32_t>(n);
                std::memcpy(&f, &bits, 4);
                d = f;
            } else {
                std::memcpy(&d, &n, 8);
            }
            return isDate ? Value(Date{d}) : Value(d);
        }
        case 0x4:
            // fits() runs before the copy, so a false count can't make it read or allocate beyond
            // the data.
            if (!count(info, pos, n) || !fits(pos, n, 1)) return fail("truncated data");
            return Value(Data(p_ + pos, p_ + pos + n));
        case 0x5: {
            if (!count(info, pos, n) || !fits(pos, n, 1)) return fail("truncated string");
            std::string s;
            s.reserve(n);
            // Each byte is taken as a code point, so one of 0x80 or above, which strict ASCII
            // would not have, still yields valid UTF-8.
            for (std::size_t i = 0; i < n; ++i) appendUTF8(s, p_[pos + i]);
            return Value(std::move(s));
        }
        case 0x6: {
            if (!count(info, pos, n) || !fits(pos, n, 2)) return fail("truncated string");
            std::string s;
            s.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                char32_t c = static_cast<char32_t>(be(pos + 2 * i, 2));
                // A high surrogate joins the next unit only if that is a low one: D83D DE00 gives
                // 0x10000 + 0xF400 + 0x200, which is U+1F600. The extra step of i passes over the
                // second unit.
                if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
                    char32_t lo = static_cast<char32_t>(be(pos + 2 * (i + 1), 2));
                    if (lo >= 0xDC00 && lo <= 0xDFFF) {
                        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
                        ++i;
                    }
                }
                // What is still a surrogate here had no partner and can't be written as UTF-8.
                appendUTF8(s, c >= 0xD800 && c <= 0xDFFF ? U'\uFFFD' : c);
            }
            return Value(std::move(s));
        }
        case 0x8: {
            // The size is the nibble plus one, so 0x82 means three bytes; widths the writer
            // doesn't use are read as well.
            if (info > 7 || !take(pos, info + 1u, n)) return fail("bad UID");
            if (allowUIDs_) return plistdetail::makeUID(n);
            // A caller that doesn't take UIDs gets a dictionary with one entry, the same form
            // fromNode() gives for XML.
            return Value(Dictionary{{std::string(kUIDKey), Value(n)}});
        }
        case 0xA:
        case 0xC:
        case 0xD: {
            const bool isDict = (marker >> 4) == 0xD;
            // The budget test comes before 2 * n and keeps n within the data size, so the doubling
            // can't overflow.
            if (!count(info, pos, n) || n > budget_ || !fits(pos, isDict ? 2 * n : n, refSize_))
                return fail("bad collection");
            // The budget is shared by all collections of the list, so those that overlap in the
            // same bytes can't add up to more work than its size: 100 bytes allow 100 elements in
            // total, a dictionary entry counting once.
            budget_ -= n;
            auto element = [&](std::uint64_t i) { return object(be(pos + i * refSize_, refSize_), depth + 1); };
            if (!isDict) {
                Array a;
                a.reserve(n);
                for (std::uint64_t i = 0; i < n; ++i) {
                    auto e = element(i);
                    if (!e) return e;
                    a.push_back(std::move(*e));
                }
                return Value(std::move(a));
            }
            Dictionary d;
            // Keys take the references 0 to n - 1 and values n to 2n - 1: with three entries,
            // entry 1 has its key at 1 and its value at 4.
            for (std::uint64_t i = 0; i < n; ++i) {
                auto k = element(i);
                if (!k) return k;
                if (!k->isString()) return fail("dictionary key is not a string");
                auto e = element(n + i);
                if (!e) return e;
                // When a key is repeated the later entry wins.
                d.insert_or_assign(*k->string(), std::move(*e));
            }
            return Value(std::move(d));
        }
        default: return fail("unknown object type");
        }
    }

    const std::uint8_t* p_;
    std::size_t size_;
    bool allowUIDs_;
    std::size_t limit_ = 0;
    int offsetSize_ = 0;
    int refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::uint64_t budget_ = 0;
    plistdetail::HandOutBudget handOuts_;
    std::vector<std::uint8_t> state_;  // 0 unread, 1 being read, 2 read
    std::unordered_map<std::uint64_t, Value> cache_;
    std::string why_;
};

// ---- XML through libplist ----

using PlistPtr = std::unique_ptr<void, decltype(&plist_free)>;

// libplist 2.2 keeps the sign of an integer out of its public reach; a node
// that compares unequal to a plain one of the same bits was read as unsigned.
plist_t newUnsigned(std::uint64_t u) {
    // Has the XML reader make the node, since that is the route by which libplist marks an integer
    // as unsigned. If the parse fails the result is null, and toNode()'s caller then treats it as
    // a failed write.
    std::string xml = "<plist version=\"1.0\"><integer>" + std::to_string(u) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &node);
    return node;
}

// What libplist cannot write exactly, in the order its nodes are written: the
// text of every date, and for every real whether it is -0.0.
struct XMLOverrides {
    // One entry for each date, used up by applyOverrides() in the same order; one too many or too
    // few would shift the texts that follow.
    std::vector<std::string> dates;
    std::vector<bool> negativeZeros;
};

// Builds a libplist tree that the caller must free. Null means failure; why is replaced only where
// the reason is known, so the caller puts a general one there beforehand.
plist_t toNode(const Value& v, int depth, std::string& why, XMLOverrides& overrides) {
    if (depth > kMaxPlistDepth) {
        why = "nesting too deep";
        return nullptr;
    }
    using T = Value::Type;
    switch (v.type()) {
    case T::Bool: return plist_new_bool(v.boolValue());
    // The cast keeps the bits of a negative number, and a plain libplist node is written as
    // signed, so -1 comes out as -1.
    case T::Int: return plist_new_uint(static_cast<std::uint64_t>(v.integerValue()));
    case T::UInt: {
        std::uint64_t u = v.unsignedIntegerValue();
        // Up to INT64_MAX both kinds of node stand for the same number; above it a plain one would
        // be written as negative.
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? newUnsigned(u)
                                                                                         : plist_new_uint(u);
    }
    case T::Double:
        // A flag is stored for every real, not just for -0.0, so that the k-th flag belongs to the
        // k-th real element. Comparing with 0 can't tell the two zeros apart, hence the sign bit.
        overrides.negativeZeros.push_back(v.doubleValue() == 0 && std::signbit(v.doubleValue()));
        return plist_new_real(v.doubleValue());
    case T::String:
        // XML text cannot hold a NUL, and libplist would cut the string there.
        if (v.string()->find('\0') != std::string::npos) {
            why = "a string holds a NUL character";
            return nullptr;
        }
        return plist_new_string(v.string()->c_str());
    case T::Data: return plist_new_data(reinterpret_cast<const char*>(v.data()->data()), v.data()->size());
    case T::Date: {
        std::optional<std::string> text = formatExactISO8601Date(*v.date());
        if (!text) {
            why = "a date is outside the years 1 to 9999";
            return nullptr;
        }
        overrides.dates.push_back(std::move(*text));
        // Just a placeholder that makes libplist write a date element, whose text applyOverrides()
        // then replaces.
        return plist_new_date(0, 0);
    }
    case T::Array: {
        // The pointer frees the half-built array, with the children already appended, if a later
        // child fails. On success release() hands the node to the caller.
        PlistPtr node(plist_new_array(), plist_free);
        for (const Value& e : *v.array()) {
            plist_t child = toNode(e, depth + 1, why, overrides);
            if (!child) return nullptr;
            plist_array_append_item(node.get(), child);
        }
        return node.release();
    }
    case T::Dictionary: {
        PlistPtr node(plist_new_dict(), plist_free);
        for (const auto& [key, e] : *v.dictionary()) {
            if (key.find('\0') != std::string::npos) {
                why = "a key holds a NUL character";
                return nullptr;
            }
            plist_t child = toNode(e, depth + 1, why, overrides);
            if (!child) return nullptr;
            plist_dict_set_item(node.get(), key.c_str(), child);
        }
        return node.release();
    }
    case T::Null: why = "null is not a property-list value"; return nullptr;
    case T::Object: why = "objects are not property-list values"; return nullptr;
    }
    return nullptr;
}

// libplist reads each date element as the index of the exact date read
// before it (see placeDates).
std::optional<Value> fromNode(plist_t node, int depth, const std::vector<Date>& dates) {
    // A null node is also how a failed XML parse arrives, as readXML() passes the root on without
    // testing it.
    if (!node || depth > kMaxPlistDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        std::uint64_t u = 0;
        plist_get_uint_val(node, &u);
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Value(static_cast<std::int64_t>(u));
        // Above INT64_MAX the bits alone are ambiguous: -1 and 18446744073709551615 look the same.
        // A plain node made from these bits equals the one read only if that was signed.
        PlistPtr plain(plist_new_uint(u), plist_free);
        if (plist_compare_node_value(node, plain.get())) return Value(static_cast<std::int64_t>(u));
        return Value(u);
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING: {
        std::uint64_t n = 0;
        const char* s = plist_get_string_ptr(node, &n);
        return Value(std::string(s ? s : "", s ? n : 0));
    }
    case PLIST_DATA: {
        std::uint64_t n = 0;
        const char* d = plist_get_data_ptr(node, &n);
        return Value(d ? Data(d, d + n) : Data());
    }
    case PLIST_DATE: {
        std::int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The seconds are an index that placeDates() wrote, not a time. A date it did not place
        // would have no entry or carry microseconds, and it fails here.
        if (sec < 0 || static_cast<std::size_t>(sec) >= dates.size() || usec != 0) return std::nullopt;
        return Value(dates[static_cast<std::size_t>(sec)]);
    }
    case PLIST_UID: {
        std::uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return Value(Dictionary{{std::string(kUIDKey), Value(u)}});
    }
    case PLIST_ARRAY: {
        Array a;
        std::uint32_t n = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < n; ++i) {
            auto e = fromNode(plist_array_get_item(node, i), depth + 1, dates);
            if (!e) return e;
            a.push_back(std::move(*e));
        }
        return Value(std::move(a));
    }
    case PLIST_DICT: {
        Dictionary d;
        plist_dict_iter it = nullptr;
        // The iterator is allocated by libplist and must be freed, so failures inside the loop
        // break out of it and do not return.
        plist_dict_new_iter(node, &it);
        std::optional<Value> result;
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            // Each key handed out is a fresh allocation for the caller to free; owning it here
            // covers the breaks too.
            std::unique_ptr<char, decltype(&std::free)> owned(key, std::free);
            if (!key || !item) {
                result = Value(std::move(d));
                break;
            }
            auto e = fromNode(item, depth + 1, dates);
            // Leaves result empty, which tells the caller that the item failed.
            if (!e) break;
            d.insert_or_assign(key, std::move(*e));
        }
        std::free(it);
        return result;
    }
    default: return std::nullopt;
    }
}

// Counts by text, so tags inside comments and longer names such as "<dictionary" add to the
// number. The result is an upper limit for the nesting and not its depth: a flat list with too
// many containers is refused as well.
std::size_t countContainerTags(std::string_view xml) {
    std::size_t n = 0;
    for (std::string_view tag : {std::string_view("<array"), std::string_view("<dict")}) {
        for (std::size_t at = xml.find(tag); at != std::string_view::npos; at = xml.find(tag, at + 1)) ++n;
    }
    return n;
}

bool startsWith(std::string_view s, std::size_t at, std::string_view prefix) {
    // The position must not lie past the end, where substr() would throw; the callers pass results
    // of find(). Close to the end the piece is shorter than the prefix and compares unequal.
    return s.substr(at, prefix.size()) == prefix;
}

std::string_view trimmedXML(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The text with each date element's content read here and replaced by its
// index into `dates`, a date libplist keeps whole. Comments and character
// data are passed over as libplist passes over them. Nothing for a date that
// is not in the exact form or an element libplist would read otherwise.
std::optional<std::string> placeDates(std::string_view text, std::vector<Date>& dates) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('<', i);
        if (open == std::string_view::npos) break;
        std::string_view skipTo;
        if (startsWith(text, open, "<!--")) skipTo = "-->";
        else if (startsWith(text, open, "<![CDATA[")) skipTo = "]]>";
        if (!skipTo.empty()) {
            // The search begins after the four characters of "<!--", so "<!-->" doesn't close
            // itself. Without an end the loop stops, and the rest is copied unchanged for libplist
            // to judge.
            const std::size_t close = text.find(skipTo, open + 4);
            if (close == std::string_view::npos) break;
            out.append(text.substr(i, close + skipTo.size() - i));
            i = close + skipTo.size();
            continue;
        }
        if (!startsWith(text, open, "<date") || open + 5 >= text.size()) {
            // Copies up to and including the "<" and goes on right after it, so the next search
            // can't find the same tag again.
            out.append(text.substr(i, open + 1 - i));
            i = open + 1;
            continue;
        }
        const char after = text[open + 5];
        if (after != '>') {
            // A longer name such as <dates> is another element and passes through untouched.
            const bool otherName = after == '-' || after == '_' || after == '.' || after == ':' ||
                                   std::isalnum(static_cast<unsigned char>(after));
            if (!otherName) return std::nullopt;  // <date/>, <date attr=...>
            out.append(text.substr(i, open + 1 - i));
            i = open + 1;
            continue;
        }
        const std::size_t start = open + 6;
        const std::size_t close = text.find("</date>", start);
        if (close == std::string_view::npos) return std::nullopt;
        std::optional<Date> date = parseExactISO8601Date(trimmedXML(text.substr(start, close - start)));
        // The index has to survive libplist's 32-bit seconds, so the number of dates is limited to
        // that range.
        if (!date || dates.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            return std::nullopt;
        out.append(text.substr(i, open - i));
        // Writes index k as the date k seconds after the reference date. The third date gets 2
        // seconds, and fromNode() reads the 2 back and looks up dates[2]. Since the order is
        // carried in the text itself, the order in which the tree is walked doesn't matter.
        out += "<date>" + *formatExactISO8601Date(Date{static_cast<double>(dates.size())}) + "</date>";
        dates.push_back(*date);
        i = close + 7;
    }
    // Takes the tail after the last tag, and also the unread rest when a comment or character data
    // has no end.
    out.append(text.substr(std::min(i, text.size())));
    return out;
}

std::optional<Value> readXML(const Data& data, NSError* error) {
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    // XML text never holds a NUL, and libplist takes one for the end of its
    // input, accepting whatever came before.
    if (data.empty() || data.size() > std::numeric_limits<std::uint32_t>::max() ||
        text.find('\0') != std::string_view::npos || countContainerTags(text) > kMaxXmlContainers) {
        setError(error, plistReadError("not a property list"));
        return std::nullopt;
    }
    // Filled before the parse and needed until fromNode() has run, since the tree holds only
    // indexes into it.
    std::vector<Date> dates;
    std::optional<std::string> placed = placeDates(text, dates);
    if (!placed) {
        setError(error, plistReadError("a date is not in the form yyyy-MM-ddTHH:mm:ssZ"));
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_xml(placed->data(), static_cast<std::uint32_t>(placed->size()), &root);
    PlistPtr owned(root, plist_free);
    std::optional<Value> v = fromNode(root, 0, dates);
    if (!v) setError(error, plistReadError("not a property list"));
    return v;
}

// Puts our texts in place of libplist's for the date and real elements, the
// k-th element of each kind being the k-th value of that kind written.
std::string applyOverrides(std::string_view xml, const XMLOverrides& overrides) {
    std::string out;
    out.reserve(xml.size());
    std::size_t i = 0, date = 0, real = 0;
    for (;;) {
        // Searching the plain text is enough, because libplist escapes "<" in strings and keys: a
        // string holding "<date>" appears as "&lt;date>" and can't match.
        const std::size_t d = xml.find("<date>", i), r = xml.find("<real>", i);
        const std::size_t open = std::min(d, r);
        if (open == std::string_view::npos) break;
        const bool isDate = open == d;
        const std::size_t start = open + 6;
        // The content of both elements is plain text, so it ends at the next "<", the one of the
        // closing tag.
        const std::size_t close = xml.find('<', start);
        if (close == std::string_view::npos) break;
        out.append(xml.substr(i, start - i));
        if (isDate && date < overrides.dates.size()) {
            // Dates advance their counter here, reals in the condition below, where it moves on
            // for every real whether or not its text is replaced. That keeps each count in step
            // with its elements.
            out += overrides.dates[date++];
        } else if (!isDate && real < overrides.negativeZeros.size() && overrides.negativeZeros[real++]) {
            out += "-0.0";
        } else {
            out.append(xml.substr(start, close - start));
        }
        i = close;
    }
    out.append(xml.substr(i));
    return out;
}

std::optional<Data> writeXML(const Value& plist, NSError* error) {
    // Stands for failures where libplist gives no reason, such as a null node or no output text.
    std::string why = "cannot write this value";
    XMLOverrides overrides;
    PlistPtr root(toNode(plist, 0, why, overrides), plist_free);
    if (!root) {
        setError(error, plistWriteError(why));
        return std::nullopt;
    }
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    // The text is allocated by libplist and belongs to this function, so it is freed on the early
    // return too.
    std::unique_ptr<char, decltype(&std::free)> owned(xml, std::free);
    if (!xml) {
        setError(error, plistWriteError(why));
        return std::nullopt;
    }
    std::string exact = applyOverrides(std::string_view(xml, length), overrides);
    return Data(exact.begin(), exact.end());
}

}  // namespace

namespace plistdetail {

Value makeUID(std::uint64_t v) { return Value(std::make_shared<UID>(v)); }

bool HandOutBudget::spend(const Value& v) {
    // Only strings and data cost anything; numbers and containers are charged 0 and pass even when
    // nothing is left.
    const std::uint64_t bytes = v.isString() ? v.string()->size() : v.isData() ? v.data()->size() : 0;
    if (bytes > left_) {
        // Once overdrawn the budget stays at zero, so a shorter string later can't slip through.
        // With 100 bytes a 30-byte string can be handed out three times, and the fourth fails.
        left_ = 0;
        return false;
    }
    left_ -= bytes;
    return true;
}

std::optional<std::uint64_t> uidValue(const Value& v) {
    if (!v.isObject()) return std::nullopt;
    // Other classes can be held as objects too, so the cast decides; null means it is not a UID.
    const auto* uid = dynamic_cast<const UID*>(v.object().get());
    if (!uid) return std::nullopt;
    return uid->value;
}

std::optional<Data> writeBinary(const Value& plist, bool allowUIDs, NSError* error) {
    return BinaryWriter(allowUIDs).write(plist, error);
}

std::optional<Value> readBinary(const Data& data, bool allowUIDs, NSError* error) {
    // The budget equals the size of the data, so the copies of strings and data handed out can't
    // together be larger than the list they came from.
    return BinaryReader(data, allowUIDs, HandOutBudget(data.size())).read(error);
}

std::optional<Value> readOwnBinary(const Data& data, NSError* error) {
    // Without this bound a list may name one long string any number of times, as BinaryWriter's
    // sharing of equal strings can produce. The limits on depth, cycles and element count still
    // hold, and UIDs come out as dictionaries.
    return BinaryReader(data, false, HandOutBudget::unbounded()).read(error);
}

}  // namespace plistdetail

std::optional<Data> NSPropertyListSerialization::dataWithPropertyList(const Value& plist, NSPropertyListFormat format,
                                                                      NSError* error) {
    // UIDs are refused here, so a list holding one fails in either format.
    if (format == NSPropertyListFormat::Binary) return plistdetail::writeBinary(plist, false, error);
    return writeXML(plist, error);
}

std::optional<Value> NSPropertyListSerialization::propertyListWithData(const Data& data, NSPropertyListFormat* format,
                                                                       NSError* error) {
    // The size test must come first, as memcmp() would read past the end of shorter data. Anything
    // without the prefix, empty data included, goes to the XML reader.
    bool binary = data.size() >= 6 && std::memcmp(data.data(), kBinaryMagic.data(), 6) == 0;
    std::optional<Value> v = binary ? plistdetail::readBinary(data, false, error) : readXML(data, error);
    // The format is reported only for a list that was read; after a failure the caller's variable
    // keeps its old value.
    if (v && format) *format = binary ? NSPropertyListFormat::Binary : NSPropertyListFormat::XML;
    return v;
}
