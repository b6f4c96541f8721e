// Arbitrary bytes as a keyed archive from a peer, and as a property list.
#include <cstddef>
#include <cstdint>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPropertyListSerialization.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const Data data(bytes, bytes + size);
    NSError error;
    if (auto root = NSKeyedUnarchiver::unarchiveObjectWithData(data, &error)) {
        // Whatever decodes must archive again.
        if (!NSKeyedArchiver::archivedDataWithRootObject(*root)) __builtin_trap();
    }

    NSKeyedUnarchiver coder(data, &registry());
    (void)coder.decodeObjectForKey("root");
    (void)coder.decodeInt32ForKey("root");
    (void)coder.decodeInt64ForKey("$version");
    (void)coder.decodeBoolForKey("root");
    (void)coder.decodeDoubleForKey("root");
    (void)coder.containsValueForKey("root");

    if (auto plist = NSPropertyListSerialization::propertyListWithData(data, nullptr, &error)) {
        for (auto format : {NSPropertyListFormat::Binary, NSPropertyListFormat::XML}) {
            (void)NSPropertyListSerialization::dataWithPropertyList(*plist, format);
        }
    }
    return 0;
}
