#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/Value.h"

namespace testsupport {

// A binary property list as a writer bent on saving bytes lays it out: every
// leaf (a string, number, date, data or archive UID) equal to one already
// written is referred to again instead of written twice, so a reference costs
// one or two bytes whatever it names; a collection the value shares is written
// once too. Archives are written through it by
// giving their UIDs as plistdetail::makeUID values; strings must be ASCII.
class CompactPlistWriter {
public:
    static Data write(const Value& root) {
        CompactPlistWriter w;
        w.add(root);
        return w.layOut();
    }

    // Stands for `value` wherever it is put, so that a test names a long
    // string thousands of times without making thousands of copies itself.
    static Value once(Value value) { return Value(std::make_shared<Once>(std::move(value))); }

private:
    class Once : public NSObject {
    public:
        explicit Once(Value v) : value(std::move(v)) {}
        std::string className() const override { return "CompactPlistOnce"; }
        const Value value;
    };

    struct Node {
        Data leaf;                       // a leaf's whole encoding
        std::uint8_t collection = 0;     // 0xA or 0xD for a collection
        std::vector<std::size_t> refs;
    };

    static int bytesFor(std::uint64_t v) { return v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : v <= 0xFFFFFFFFu ? 4 : 8; }
    static void putBE(Data& out, std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    static void putInteger(Data& out, std::uint64_t bits, bool negative) {
        const int n = negative ? 8 : bytesFor(bits);
        out.push_back(static_cast<std::uint8_t>(0x10 | (n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : 3)));
        putBE(out, bits, n);
    }
    static void putMarker(Data& out, std::uint8_t type, std::uint64_t count) {
        if (count < 15) {
            out.push_back(static_cast<std::uint8_t>(type << 4 | count));
            return;
        }
        out.push_back(static_cast<std::uint8_t>(type << 4 | 0xF));
        putInteger(out, count, false);
    }
    static void putDouble(Data& out, std::uint8_t marker, double d) {
        std::uint64_t bits;
        std::memcpy(&bits, &d, 8);
        out.push_back(marker);
        putBE(out, bits, 8);
    }

    static Data leafOf(const Value& v) {
        Data out;
        if (auto uid = plistdetail::uidValue(v)) {
            const int n = bytesFor(*uid);
            out.push_back(static_cast<std::uint8_t>(0x80 | (n - 1)));
            putBE(out, *uid, n);
        } else if (v.isString()) {
            putMarker(out, 0x5, v.string()->size());
            out.insert(out.end(), v.string()->begin(), v.string()->end());
        } else if (v.isData()) {
            putMarker(out, 0x4, v.data()->size());
            out.insert(out.end(), v.data()->begin(), v.data()->end());
        } else if (v.isBool()) {
            out.push_back(v.boolValue() ? 0x09 : 0x08);
        } else if (v.type() == Value::Type::Int) {
            putInteger(out, static_cast<std::uint64_t>(v.integerValue()), v.integerValue() < 0);
        } else if (v.type() == Value::Type::UInt) {
            putInteger(out, v.unsignedIntegerValue(), false);
        } else if (v.isDate()) {
            putDouble(out, 0x33, v.date()->sinceReferenceDate);
        } else {
            putDouble(out, 0x23, v.doubleValue());
        }
        return out;
    }

    std::size_t add(const Value& v) {
        if (auto once = v.objectAs<Once>()) {
            if (auto known = collections_.find(once.get()); known != collections_.end()) return known->second;
            const std::size_t index = add(once->value);
            collections_.emplace(once.get(), index);
            return index;
        }
        if (v.isArray() || v.isDictionary()) {
            const void* identity = v.isArray() ? static_cast<const void*>(v.array()) : v.dictionary();
            auto [known, first] = collections_.try_emplace(identity, nodes_.size());
            if (!first) return known->second;
            const std::size_t index = nodes_.size();
            nodes_.push_back({{}, static_cast<std::uint8_t>(v.isArray() ? 0xA : 0xD), {}});
            std::vector<std::size_t> refs;
            if (const Array* a = v.array()) {
                for (const Value& e : *a) refs.push_back(add(e));
            } else {
                for (const auto& entry : *v.dictionary()) refs.push_back(add(Value(entry.first)));
                for (const auto& entry : *v.dictionary()) refs.push_back(add(entry.second));
            }
            nodes_[index].refs = std::move(refs);
            return index;
        }
        Data leaf = leafOf(v);
        auto [it, added] = leaves_.try_emplace(leaf, nodes_.size());
        if (added) nodes_.push_back({std::move(leaf), 0, {}});
        return it->second;
    }

    Data layOut() const {
        const int refSize = bytesFor(nodes_.size() - 1);
        Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        std::vector<std::uint64_t> offsets;
        for (const Node& n : nodes_) {
            offsets.push_back(out.size());
            if (!n.collection) {
                out.insert(out.end(), n.leaf.begin(), n.leaf.end());
                continue;
            }
            putMarker(out, n.collection, n.collection == 0xA ? n.refs.size() : n.refs.size() / 2);
            for (std::size_t r : n.refs) putBE(out, r, refSize);
        }
        const std::uint64_t table = out.size();
        const int offsetSize = bytesFor(table);
        for (std::uint64_t o : offsets) putBE(out, o, offsetSize);
        out.insert(out.end(), 6, 0);
        out.push_back(static_cast<std::uint8_t>(offsetSize));
        out.push_back(static_cast<std::uint8_t>(refSize));
        putBE(out, nodes_.size(), 8);
        putBE(out, 0, 8);
        putBE(out, table, 8);
        return out;
    }

    std::vector<Node> nodes_;
    std::map<Data, std::size_t> leaves_;
    std::map<const void*, std::size_t> collections_;  // and the values standing in for others
};

// A keyed archive in the platform's layout, $top and $objects as given
// (references in them as plistdetail::makeUID values), written compactly.
inline Data compactKeyedArchive(const Dictionary& top, const Array& objects) {
    return CompactPlistWriter::write(Dictionary{{"$archiver", "NSKeyedArchiver"},
                                                {"$version", 100000},
                                                {"$top", top},
                                                {"$objects", objects}});
}

}  // namespace testsupport
