// Arbitrary bytes as a keyed archive from a peer, and as a property list.
// Whatever decodes costs its holder at most the readers' bound in proportion
// to the input, however often the input names its strings and data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSSet.h"

namespace {

class FuzzNode : public NSObject, public NSCoding {
public:
    std::string className() const override { return "FuzzNode"; }
    void encodeWithCoder(NSCoder& coder) const override { coder.encodeObjectForKey(child, "child"); }
    Value child;
};

const ClassRegistry& registry() {
    static const ClassRegistry r = [] {
        ClassRegistry out;
        out.registerClass({"FuzzNode", "NSObject", {}, [](NSCoder& c) -> std::shared_ptr<NSObject> {
                               auto node = std::make_shared<FuzzNode>();
                               node->child = c.decodeObjectForKey("child");
                               (void)c.decodeInt32ForKey("n");
                               (void)c.decodeBoolForKey("b");
                               (void)c.decodeDoubleForKey("d");
                               return node;
                           }});
        return out;
    }();
    return r;
}

// The bytes of the strings and data a decoded value holds, each place that
// holds one counted, and a collection or object it shares counted once: what
// its holder keeps, and what a copy of each part costs. Counting stops past
// `cap`.
class HeldBytes {
public:
    explicit HeldBytes(std::uint64_t cap) : cap_(cap) {}
    std::uint64_t of(const Value& v) {
        add(v);
        return bytes_;
    }

private:
    void add(const Value& v) {
        if (bytes_ > cap_) return;
        if (const std::string* s = v.string()) {
            bytes_ += s->size();
        } else if (const Data* d = v.data()) {
            bytes_ += d->size();
        } else if (const Array* a = v.array()) {
            if (!seen_.insert(a).second) return;
            for (const Value& e : *a) add(e);
        } else if (const Dictionary* d = v.dictionary()) {
            if (!seen_.insert(d).second) return;
            for (const auto& [key, e] : *d) {
                bytes_ += key.size();
                add(e);
            }
        } else if (std::shared_ptr<NSObject> o = v.object(); o && seen_.insert(o.get()).second) {
            if (const auto* set = dynamic_cast<const NSSet*>(o.get())) {
                for (const Value& e : set->allObjects()) add(e);
            } else if (const auto* ordered = dynamic_cast<const NSOrderedSet*>(o.get())) {
                for (const Value& e : ordered->array()) add(e);
            } else if (const auto* keyed = dynamic_cast<const NSObjectKeyDictionary*>(o.get())) {
                for (const auto& [key, e] : keyed->entries()) {
                    add(key);
                    add(e);
                }
            } else if (const auto* node = dynamic_cast<const FuzzNode*>(o.get())) {
                add(node->child);
            }
        }
    }

    std::uint64_t cap_;
    std::uint64_t bytes_ = 0;
    std::set<const void*> seen_;
};

void checkHeld(const Value& v, std::size_t inputSize) {
    const std::uint64_t bound = plistdetail::HandOutBudget::boundFor(inputSize);
    if (HeldBytes(bound).of(v) > bound) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const Data data(bytes, bytes + size);
    NSError error;
    if (auto root = NSKeyedUnarchiver::unarchiveObjectWithData(data, &error)) {
        checkHeld(*root, size);
        // Whatever decodes must archive again.
        if (!NSKeyedArchiver::archivedDataWithRootObject(*root)) __builtin_trap();
    }

    NSKeyedUnarchiver coder(data, &registry());
    checkHeld(coder.decodeObjectForKey("root"), size);
    (void)coder.decodeInt32ForKey("root");
    (void)coder.decodeInt64ForKey("$version");
    (void)coder.decodeBoolForKey("root");
    (void)coder.decodeDoubleForKey("root");
    (void)coder.containsValueForKey("root");

    if (auto plist = NSPropertyListSerialization::propertyListWithData(data, nullptr, &error)) {
        checkHeld(*plist, size);
        for (auto format : {NSPropertyListFormat::Binary, NSPropertyListFormat::XML}) {
            (void)NSPropertyListSerialization::dataWithPropertyList(*plist, format);
        }
    }
    return 0;
}
