/*
 * Checks keyed archives in both directions. What the archiver writes is read as a plain property
 * list through layout(), so the format is tested apart from the unarchiver; what the unarchiver
 * reads is largely built by hand with libplist. In those tables uid(n) is an index into
 * "$objects", with "$null" at 0 and, unless a test says otherwise, the root at 1, so an inserted
 * entry shifts all references behind it. KVPoint stands for classes that decode through a
 * ClassRegistry, either passed in or taken from the current device. A refused archive gives an
 * error and no partial value.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <limits>

#include "platform/foundation/NSKeyedArchiver.h"
#include "platform/foundation/NSPropertyListSerialization.h"
#include "platform/foundation/NSSet.h"
#include "support/CompactPlist.h"
#include "support/TypedValue.h"
#include "platform/sim/Device.h"
#include "platform/sim/Simulator.h"

namespace {

using testsupport::typed;

// A custom class with a field for each kind of coder call. The two methods must use the same keys
// and types: a key missing on reading gives 0 or null and no error, so a mismatch would show only
// as a lost field.
class KVPoint : public NSObject, public NSCoding {
public:
    std::int32_t x = 0, y = 0;
    bool visible = false;
    double scale = 0;
    Value label, extra;
    std::shared_ptr<KVPoint> next;

    std::string className() const override { return "KVPoint"; }
    void encodeWithCoder(NSCoder& c) const override {
        c.encodeInt32ForKey(x, "x");
        c.encodeInt32ForKey(y, "y");
        c.encodeBoolForKey(visible, "visible");
        c.encodeDoubleForKey(scale, "scale");
        c.encodeObjectForKey(label, "label");
        // The leading "$" is deliberate, because the archive format uses such names for itself, as
        // in "$class". The archiver has to store this key in another form and the unarchiver has
        // to find it again under the plain one.
        c.encodeObjectForKey(extra, "$extra");
        c.encodeObjectForKey(Value(next), "next");
    }
    static std::shared_ptr<NSObject> decode(NSCoder& c) {
        auto p = std::make_shared<KVPoint>();
        p->x = c.decodeInt32ForKey("x");
        p->y = c.decodeInt32ForKey("y");
        p->visible = c.decodeBoolForKey("visible");
        p->scale = c.decodeDoubleForKey("scale");
        p->label = c.decodeObjectForKey("label");
        p->extra = c.decodeObjectForKey("$extra");
        // A null reference gives a null pointer here, which is how a chain of points ends.
        p->next = c.decodeObjectForKey("next").objectAs<KVPoint>();
        // encodeWithCoder never writes this key. Only a hand-built archive has it, to see what
        // becomes of an exception thrown in the middle of decoding.
        if (c.containsValueForKey("boom")) throw NSException(NSInvalidArgumentException, "boom");
        return p;
    }
};

void registerPoint(ClassRegistry& registry) {
    // KVShape has neither a factory nor a decoder and serves only as a superclass. It appears in
    // the class chain of archived points and lets a test allow KVPoint by naming its parent.
    registry.registerClass({"KVShape", "NSObject", {}, {}});
    registry.registerClass({"KVPoint", "KVShape", [] { return std::make_shared<KVPoint>(); }, &KVPoint::decode});
}

// The archive as a plain property list, UIDs shown as {"CF$UID": n}.
Value layout(const Data& archive) {
    // A list that cannot be read becomes null, so the caller's comparisons fail instead of an
    // empty optional being read.
    auto v = NSPropertyListSerialization::propertyListWithData(archive);
    return v ? *v : Value();
}
std::uint64_t uidOf(const Value& v) { return v["CF$UID"].unsignedIntegerValue(); }

// A plist tree written with libplist, as another writer of the layout would.
struct Plist {
    // Owned by this struct: the destructor frees the node with everything put into it.
    plist_t node;
    ~Plist() { plist_free(node); }
    Data bin() const {
        char* b = nullptr;
        std::uint32_t n = 0;
        // libplist allocates the buffer and leaves it to the caller, hence the copy into Data and
        // the free() below.
        plist_to_bin(node, &b, &n);
        Data d(b, b + n);
        std::free(b);
        return d;
    }
};
plist_t dict(std::initializer_list<std::pair<const char*, plist_t>> items) {
    plist_t d = plist_new_dict();
    // The container takes ownership of the item. A node can therefore be put into one container
    // only, and a subtree needed twice has to be built twice.
    for (auto& [k, v] : items) plist_dict_set_item(d, k, v);
    return d;
}
plist_t array(std::initializer_list<plist_t> items) {
    plist_t a = plist_new_array();
    for (plist_t v : items) plist_array_append_item(a, v);
    return a;
}
plist_t str(const char* s) { return plist_new_string(s); }
plist_t uid(std::uint64_t u) { return plist_new_uid(u); }
// The chain is what the archive claims about the class, starting with the class itself and going
// up. Tests may pass a chain that is incomplete or untrue.
plist_t classDict(const char* name, std::initializer_list<plist_t> chain) {
    return dict({{"$classname", str(name)}, {"$classes", array(chain)}});
}
Data archive(plist_t objects, plist_t top = nullptr) {
    // Takes over both trees and frees them with the outer dictionary on return. Without a top of
    // its own the archive names object 1 as its root, so callers put the root right after "$null".
    Plist p{dict({{"$archiver", str("NSKeyedArchiver")},
                  {"$version", plist_new_uint(100000)},
                  {"$top", top ? top : dict({{"root", uid(1)}})},
                  {"$objects", objects}})};
    return p.bin();
}

// A packet as the platform writes it: an NSDictionary of a number, raw bytes
// and a string.
Data platformPacket() {
    // Object 1 is the dictionary, 2 to 4 are its keys, 5 to 7 its values in the same order, and 8
    // is its class. The raw bytes are passed with their length, 3, because the second one is zero.
    return archive(array({str("$null"),
                          dict({{"NS.keys", array({uid(2), uid(3), uid(4)})},
                                {"NS.objects", array({uid(5), uid(6), uid(7)})},
                                {"$class", uid(8)}}),
                          str("id"), str("data"), str("subtype"), plist_new_uint(3), plist_new_data("\x01\x00\xff", 3),
                          str("x"), classDict("NSDictionary", {str("NSDictionary"), str("NSObject")})}));
}

}  // namespace

TEST(KeyedArchive, RoundTripsEveryValueType) {
    Value root = Dictionary{
        {"string", "h\u00e9llo \U0001F600"},
        {"numbers", Array{true, false, 0, -7, std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::uint64_t>::max(), 2.5}},
        {"data", Array{Data{}, Data{0, 1, 2, 255}}},
        {"date", Date{-12.5}},
        {"null in a list", Array{Value(), "after"}},
        {"empty", Array{Array{}, Dictionary{}}},
        {"nested", Dictionary{{"a", Dictionary{{"b", Array{Dictionary{{"c", "deep"}}}}}}}},
        {"$dollar", "key"},
    };
    // The last value refers to the same dictionary twice, so shared objects are covered along with
    // each single type.
    for (Value v : {root, Value("solo"), Value(42), Value(Array{root, root})}) {
        NSError error;
        auto data = NSKeyedArchiver::archivedDataWithRootObject(v, &error);
        ASSERT_TRUE(data) << error.localizedDescription();
        auto back = NSKeyedUnarchiver::unarchiveObjectWithData(*data, &error);
        ASSERT_TRUE(back) << error.localizedDescription();
        // typed() spells out the kind of each value, so a number that comes back as another kind
        // fails even where == would accept it.
        EXPECT_EQ(typed(*back), typed(v));
    }
    auto nil = NSKeyedArchiver::archivedDataWithRootObject(Value());
    ASSERT_TRUE(nil);
    auto back = NSKeyedUnarchiver::unarchiveObjectWithData(*nil);
    // An archived null is a success: the optional is set and holds a null value. An empty optional
    // would mean that reading failed.
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isNull());
}

TEST(KeyedArchive, WritesThePlatformLayout) {
    auto data = NSKeyedArchiver::archivedDataWithRootObject(
        Dictionary{{"a", "same"}, {"b", "same"}, {"when", Date{5.5}}, {"list", Array{Value(), 1}}});
    ASSERT_TRUE(data);
    // The archive has to be a binary property list, which starts with these eight characters.
    ASSERT_EQ(std::string(data->begin(), data->begin() + 8), "bplist00");
    Value a = layout(*data);
    EXPECT_EQ(a["$archiver"], Value("NSKeyedArchiver"));
    EXPECT_EQ(typed(a["$version"]), "i100000");
    EXPECT_EQ(typed(a["$top"]), "{root={CF$UID=u1,},}");
    const Value& objects = a["$objects"];
    EXPECT_EQ(objects.at(0), Value("$null"));
    // Follows a reference: the number in {"CF$UID": n} is the position in "$objects".
    auto object = [&](const Value& ref) { return objects.at(uidOf(ref)); };
    auto classOf = [&](const Value& o) { return typed(object(o["$class"])); };

    const Value& root = objects.at(1);
    EXPECT_EQ(classOf(root), "{$classes=['NSDictionary','NSObject',],$classname='NSDictionary',}");
    ASSERT_EQ(root["NS.keys"].count(), 4u);
    Dictionary fields;
    for (std::size_t i = 0; i < 4; ++i) {
        // Pairs each key with the object at the same position, so the checks below can go by name.
        // Both lists hold references, and so both sides have to be looked up.
        fields[*object(root["NS.keys"].at(i)).string()] = object(root["NS.objects"].at(i));
    }
    EXPECT_EQ(root["NS.objects"].at(0), root["NS.objects"].at(1));  // equal strings stored once
    EXPECT_EQ(typed(fields["a"]), "'same'");
    EXPECT_EQ(typed(fields["when"]["NS.time"]), "d5.5");
    EXPECT_EQ(classOf(fields["when"]), "{$classes=['NSDate','NSObject',],$classname='NSDate',}");
    EXPECT_EQ(classOf(fields["list"]), "{$classes=['NSArray','NSObject',],$classname='NSArray',}");
    const Value& null = object(fields["list"]["NS.objects"].at(0));
    // A null inside an array is archived as an instance of NSNull and not as a reference to the
    // "$null" at position 0.
    EXPECT_EQ(classOf(null), "{$classes=['NSNull','NSObject',],$classname='NSNull',}");
    EXPECT_EQ(typed(object(fields["list"]["NS.objects"].at(1))), "i1");
}

TEST(KeyedArchive, ReadsArchivesInThePlatformLayout) {
    auto v = NSKeyedUnarchiver::unarchiveObjectWithData(platformPacket());
    ASSERT_TRUE(v);
    EXPECT_EQ(typed(*v), "{data=x<0100ff>,id=i3,subtype='x',}");

    // The mutable classes and the instance forms of strings and data.
    Data other = archive(array({str("$null"),
                                dict({{"NS.objects", array({uid(2), uid(4), uid(6), uid(8), uid(0)})}, {"$class", uid(10)}}),
                                dict({{"NS.data", plist_new_data("ab", 2)}, {"$class", uid(3)}}),
                                classDict("NSMutableData", {str("NSMutableData"), str("NSData"), str("NSObject")}),
                                dict({{"NS.time", plist_new_real(-1.5)}, {"$class", uid(5)}}),
                                classDict("NSDate", {str("NSDate"), str("NSObject")}),
                                dict({{"NS.string", str("mutable")}, {"$class", uid(7)}}),
                                classDict("NSMutableString", {str("NSMutableString"), str("NSString"), str("NSObject")}),
                                dict({{"$class", uid(9)}}), classDict("NSNull", {str("NSNull"), str("NSObject")}),
                                classDict("NSMutableArray", {str("NSMutableArray"), str("NSArray"), str("NSObject")})}));
    v = NSKeyedUnarchiver::unarchiveObjectWithData(other);
    ASSERT_TRUE(v);
    EXPECT_EQ(typed(*v), "[x<6162>,t-1.5,'mutable',null,null,]");
}

// Sets as the platform writes them: members by reference, the same object or
// an equal one (1 and 1.0) possibly more than once.
TEST(KeyedArchive, ReadsSetsInThePlatformLayout) {
    // The outer set names objects 2, 3, 2, 4, 5 and 6: "a", 1, "a" again, 1.0, a mutable set and
    // an ordered set. Of equal members the first one stays, so "a" is kept once, 1.0 gives way to
    // 1, and four members remain. The ordered set names 10, 2 and 11, that is "b", "a" and another
    // "b", and keeps "b", "a" in that order.
    Data data = archive(array({str("$null"),
                               dict({{"NS.objects", array({uid(2), uid(3), uid(2), uid(4), uid(5), uid(6)})},
                                     {"$class", uid(7)}}),
                               str("a"), plist_new_uint(1), plist_new_real(1.0),
                               dict({{"NS.objects", array({uid(2)})}, {"$class", uid(8)}}),
                               dict({{"NS.objects", array({uid(10), uid(2), uid(11)})}, {"$class", uid(9)}}),
                               classDict("NSSet", {str("NSSet"), str("NSObject")}),
                               classDict("NSMutableSet", {str("NSMutableSet"), str("NSSet"), str("NSObject")}),
                               classDict("NSOrderedSet", {str("NSOrderedSet"), str("NSObject")}), str("b"),
                               str("b")}));
    auto v = NSKeyedUnarchiver::unarchiveObjectWithData(data);
    ASSERT_TRUE(v);
    auto set = v->objectAs<NSSet>();
    ASSERT_TRUE(set);
    // Inner sets keep the class they were archived with, so a mutable set does not come back as a
    // plain one.
    EXPECT_EQ(set->className(), "NSSet");
    EXPECT_EQ(typed(set->allObjects()), "['a',i1,obj:NSMutableSet,obj:NSOrderedSet,]");
    auto inner = set->allObjects()[2].objectAs<NSMutableSet>();
    ASSERT_TRUE(inner);
    EXPECT_EQ(typed(inner->allObjects()), "['a',]");
    auto ordered = set->allObjects()[3].objectAs<NSOrderedSet>();
    ASSERT_TRUE(ordered);
    EXPECT_EQ(typed(ordered->array()), "['b','a',]");
    // NSMutableSet is not listed, yet the inner mutable set passes as a subclass of NSSet.
    // NSOrderedSet needs its own entry, because it is no subclass of NSSet.
    EXPECT_TRUE(NSKeyedUnarchiver::unarchivedObjectOfClassesFromData(
        {"NSSet", "NSOrderedSet", "NSString", "NSNumber"}, data));
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClassesFromData({"NSArray", "NSString", "NSNumber"}, data));
}

TEST(KeyedArchive, WritesSetsInThePlatformLayout) {
    // Duplicates go when a set is built, before anything is archived: "z", "y", "z" leaves two
    // members, and 2.0 with 2 leaves the 2.0 that came first.
    auto shared = std::make_shared<NSOrderedSet>(Array{"z", "y", "z"});
    auto mutableSet = std::make_shared<NSMutableSet>(Array{2.0, 2});
    mutableSet->addObject(Value(shared));
    mutableSet->addObject(Value(shared));
    // The two Array{1} are separate but equal, so only one stays. The ordered set is both an
    // element of this array and a member of the mutable set, which shows whether it is archived
    // once or twice.
    Value root = Array{Value(std::make_shared<NSSet>(Array{"x", Array{1}, "x", Array{1}})), Value(mutableSet),
                       Value(shared)};
    auto data = NSKeyedArchiver::archivedDataWithRootObject(root);
    ASSERT_TRUE(data);
    Value a = layout(*data);
    const Value& objects = a["$objects"];
    auto object = [&](const Value& ref) { return objects.at(uidOf(ref)); };
    const Value& refs = object(a["$top"]["root"])["NS.objects"];
    ASSERT_EQ(refs.count(), 3u);
    std::vector<std::string> classes, members;
    for (std::size_t i = 0; i < 3; ++i) {
        const Value& set = object(refs.at(i));
        EXPECT_EQ(set.count(), 2u) << typed(set);  // "NS.objects" and "$class" only
        classes.push_back(typed(object(set["$class"])));
        std::string listed;
        // The first three characters tell the members apart: 'x' for a string, d2 for the double,
        // and {$c for an object stored as a dictionary, whose text starts with its "$class" key.
        for (const Value& member : *set["NS.objects"].array()) listed += typed(object(member)).substr(0, 3) + " ";
        members.push_back(listed);
    }
    EXPECT_EQ(classes, (std::vector<std::string>{
                           "{$classes=['NSSet','NSObject',],$classname='NSSet',}",
                           "{$classes=['NSMutableSet','NSSet','NSObject',],$classname='NSMutableSet',}",
                           "{$classes=['NSOrderedSet','NSObject',],$classname='NSOrderedSet',}"}));
    EXPECT_EQ(members, (std::vector<std::string>{"'x' {$c ", "d2 {$c ", "'z' 'y' "}));
    EXPECT_EQ(object(refs.at(1))["NS.objects"].at(1), refs.at(2));  // the ordered set is archived once

    auto back = NSKeyedUnarchiver::unarchiveObjectWithData(*data);
    ASSERT_TRUE(back);
    auto set = back->at(0).objectAs<NSSet>();
    ASSERT_TRUE(set);
    EXPECT_EQ(typed(set->allObjects()), "['x',[i1,],]");
    auto copy = back->at(1).objectAs<NSMutableSet>();
    ASSERT_TRUE(copy);
    EXPECT_EQ(typed(copy->allObjects()), "[d2,obj:NSOrderedSet,]");
    // Compares the objects themselves and not their contents: one archived object must come back
    // as one object, shared by the mutable set and the array.
    EXPECT_EQ(copy->allObjects()[1].object(), back->at(2).object());
    EXPECT_EQ(typed(back->at(2).objectAs<NSOrderedSet>()->array()), "['z','y',]");
}

TEST(KeyedArchive, AcceptsOnlyTheGivenClasses) {
    const Data packet = platformPacket();
    EXPECT_TRUE(NSKeyedUnarchiver::unarchivedObjectOfClassesFromData({"NSDictionary", "NSString", "NSNumber", "NSData"},
                                                                       packet));
    // The packet holds a dictionary, strings, a number and data, so it needs all four classes.
    // Leaving out any one must fail the whole packet, even if only a single value inside has that
    // class.
    for (auto missing : {"NSDictionary", "NSString", "NSNumber", "NSData"}) {
        std::set<std::string, std::less<>> classes{"NSDictionary", "NSString", "NSNumber", "NSData"};
        classes.erase(missing);
        NSError error;
        EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClassesFromData(classes, packet, &error)) << missing;
        EXPECT_EQ(error.code, NSCoderReadCorruptError);
    }
    // Subclasses of an allowed class pass; the archive's own claim of a
    // superclass does not make a class acceptable.
    Data mutableDict = archive(array({str("$null"), dict({{"NS.keys", array({})}, {"NS.objects", array({})}, {"$class", uid(2)}}),
                                      classDict("NSMutableDictionary", {str("NSMutableDictionary"), str("NSDictionary")})}));
    EXPECT_TRUE(NSKeyedUnarchiver::unarchivedObjectOfClassesFromData({"NSDictionary"}, mutableDict));
    // The chain lists NSDictionary, but Evil is not a class the unarchiver knows, so the claim
    // must not count.
    Data forged = archive(array({str("$null"), dict({{"NS.keys", array({})}, {"NS.objects", array({})}, {"$class", uid(2)}}),
                                 classDict("Evil", {str("Evil"), str("NSDictionary"), str("NSObject")})}));
    EXPECT_FALSE(NSKeyedUnarchiver::unarchivedObjectOfClassesFromData({"NSDictionary"}, forged));
}

TEST(KeyedArchive, CustomClassesRoundTripThroughTheRegistry) {
    ClassRegistry registry;
    registerPoint(registry);
    // Reached both through p->next and through the dictionary in p->extra, to see that the two
    // references lead to one object after decoding.
    auto shared = std::make_shared<KVPoint>();
    shared->x = -3;
    auto p = std::make_shared<KVPoint>();
    p->x = 10;
    p->y = std::numeric_limits<std::int32_t>::min();
    p->visible = true;
    p->scale = 0.25;
    p->label = "point";
    p->extra = Dictionary{{"again", Value(shared)}};
    p->next = shared;

    NSKeyedArchiver archiver(&registry);
    archiver.encodeObjectForKey(Value(p), "root");
    // 0x100000005 is 2^32 + 5, so reading it as 32 bits and as 64 bits gives different results, 5
    // and the full number.
    archiver.encodeInt64ForKey(std::int64_t{0x100000005}, "wide");
    archiver.encodeObjectForKey("text", "text");
    auto data = archiver.encodedData();
    ASSERT_TRUE(data);

    Value a = layout(*data);
    // The root was encoded first and therefore stands at position 1; its "$class" leads to the
    // class dictionary.
    const Value& pointClass = a["$objects"].at(uidOf(a["$objects"].at(1)["$class"]));
    EXPECT_EQ(typed(pointClass["$classes"]), "['KVPoint','KVShape','NSObject',]");
    // The key "$extra" is stored with a second "$", so that it cannot be taken for one of the
    // format's own names.
    EXPECT_TRUE(a["$objects"].at(1).dictionary()->count("$$extra"));

    NSKeyedUnarchiver coder(*data, &registry);
    auto back = coder.decodeObjectForKey("root").objectAs<KVPoint>();
    ASSERT_TRUE(back) << coder.error().value_or(NSError{}).localizedDescription();
    EXPECT_EQ(back->x, 10);
    EXPECT_EQ(back->y, std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(back->visible);
    EXPECT_EQ(back->scale, 0.25);
    EXPECT_EQ(back->label, Value("point"));
    ASSERT_TRUE(back->next);
    EXPECT_EQ(back->next->x, -3);
    EXPECT_FALSE(back->next->next);
    // The pointers are compared, since two equal copies would be wrong as well.
    EXPECT_EQ(back->extra["again"].object(), back->next);  // one object, referred to twice

    // A missing key and a value of the wrong kind both read as 0. Neither counts as a failure, as
    // the check of failed() at the end of this group shows, so a reader that has to tell them from
    // a real 0 must ask containsValueForKey().
    EXPECT_EQ(coder.decodeInt32ForKey("absent"), 0);
    EXPECT_EQ(coder.decodeInt32ForKey("text"), 0);
    EXPECT_EQ(coder.decodeInt32ForKey("wide"), 5);  // low 32 bits
    EXPECT_EQ(coder.decodeInt64ForKey("wide"), 0x100000005);
    EXPECT_TRUE(coder.containsValueForKey("text"));
    EXPECT_FALSE(coder.containsValueForKey("absent"));
    EXPECT_FALSE(coder.failed());

    // Without the class in the registry, or not allowed, there is no object.
    EXPECT_FALSE(NSKeyedUnarchiver::unarchiveObjectWithData(*data));
    NSKeyedUnarchiver restricted(*data, &registry);
    // KVShape admits KVPoint through the registry's class chain. NSString is needed for the label
    // and NSDictionary for extra, but not NSNumber, since the point's numbers are read with the
    // typed calls and not as objects.
    restricted.setAllowedClasses({"KVShape", "NSString", "NSDictionary"});
    EXPECT_TRUE(restricted.decodeObjectForKey("root").isObject());
    NSKeyedUnarchiver refused(*data, &registry);
    refused.setAllowedClasses({"NSString", "NSDictionary"});
    // A refused object reads as null, just as an archived null does. Only failed() tells the two
    // apart.
    EXPECT_TRUE(refused.decodeObjectForKey("root").isNull());
    EXPECT_TRUE(refused.failed());
}

TEST(KeyedArchive, UsesTheCurrentDevicesRegistry) {
    Simulator sim;
    Device& device = sim.addDevice();
    device.run([&] {
        // Neither call below is given a registry, so both can find KVPoint only in the one of the
        // device running this block. The class must be registered before the point is archived.
        registerPoint(device.classRegistry());
        auto p = std::make_shared<KVPoint>();
        p->label = "on device";
        auto data = NSKeyedArchiver::archivedDataWithRootObject(Value(p));
        ASSERT_TRUE(data);
        auto back = NSKeyedUnarchiver::unarchiveObjectWithData(*data);
        ASSERT_TRUE(back);
        ASSERT_TRUE(back->objectAs<KVPoint>());
        EXPECT_EQ(back->objectAs<KVPoint>()->label, Value("on device"));
    });
}

TEST(KeyedArchive, ObjectsWithoutCodingCannotBeArchived) {
    NSError error;
    // The array itself could be archived. One element without coding methods fails the whole
    // archive.
    EXPECT_FALSE(NSKeyedArchiver::archivedDataWithRootObject(Array{Value(std::make_shared<NSObject>())}, &error));
    EXPECT_EQ(error.domain, NSCocoaErrorDomain);
    EXPECT_EQ(error.code, NSCoderInvalidValueError);

    NSKeyedArchiver archiver;
    archiver.finishEncoding();
    // Encoding after finishEncoding() does not throw. It spoils the archive, which shows only when
    // the data is asked for.
    archiver.encodeInt32ForKey(1, "late");
    EXPECT_FALSE(archiver.encodedData());
    // An archiver only writes, so a decode call on it is a programming error and raises an
    // exception instead of returning null.
    EXPECT_THROW(archiver.decodeObjectForKey("x"), NSException);
}

// Packets from another device arrive here: every malformed archive is refused
// as a whole with a read error.
// A set of two arrays, each the top of its own chain of `levels` arrays that
// hold the next level twice: equal, but comparing them looks at 2^levels
// elements.
Data costlySet(std::uint64_t levels) {
    // Positions for levels = 4: the set is 1 and its class 2, the first chain takes 3 to 6 with
    // its leaf at 7, the second 8 to 11 with its leaf at 12, and the array class is 13. The set's
    // members are thus 3 and 4 + levels = 8, and the class is 5 + 2 * levels.
    plist_t objects =
        array({str("$null"), dict({{"NS.objects", array({uid(3), uid(4 + levels)})}, {"$class", uid(2)}})});
    plist_array_append_item(objects, classDict("NSSet", {str("NSSet"), str("NSObject")}));
    for (std::uint64_t chain = 0; chain < 2; ++chain) {
        // Each chain takes levels + 1 positions, its arrays and its leaf.
        const std::uint64_t first = 3 + chain * (levels + 1);
        for (std::uint64_t i = 0; i < levels; ++i) {
            // Both elements are the next position, so the last array of a chain refers to the leaf
            // twice.
            plist_array_append_item(objects, dict({{"NS.objects", array({uid(first + i + 1), uid(first + i + 1)})},
                                                   {"$class", uid(5 + 2 * levels)}}));
        }
        plist_array_append_item(objects, str("leaf"));
    }
    plist_array_append_item(objects, classDict("NSArray", {str("NSArray"), str("NSObject")}));
    return archive(objects);
}

TEST(KeyedArchive, HostileArchivesGiveNoObject) {
    auto nested = [](int levels) {
        plist_t objects = array({str("$null")});
        for (int i = 1; i <= levels; ++i) {
            // Array i holds array i + 1, and the innermost holds a reference to "$null". The class
            // comes after all arrays, at levels + 1.
            plist_array_append_item(objects, dict({{"NS.objects", array({uid(i < levels ? i + 1 : 0)})},
                                                   {"$class", uid(levels + 1)}}));
        }
        plist_array_append_item(objects, classDict("NSArray", {str("NSArray"), str("NSObject")}));
        return archive(objects);
    };
    // Puts the root at position 1 and the further objects from 2 on, which is why the rows below
    // usually give uid(2) as the class.
    auto withRoot = [](plist_t root, std::initializer_list<plist_t> more = {}) {
        plist_t objects = array({str("$null"), root});
        for (plist_t m : more) plist_array_append_item(objects, m);
        return archive(objects);
    };
    // These are functions and not ready nodes because the archive that receives a node also frees
    // it; each row needs one of its own.
    auto arrayClass = [] { return classDict("NSArray", {str("NSArray"), str("NSObject")}); };
    auto dictClass = [] { return classDict("NSDictionary", {str("NSDictionary"), str("NSObject")}); };
    // Serializes a tree as it stands, for rows whose outermost dictionary is itself wrong or
    // absent.
    auto bin = [](plist_t node) { return Plist{node}.bin(); };
    auto objects = [] { return array({str("$null"), str("x")}); };

    // Each row is meant to break one rule and be well formed otherwise, so that it shows that rule
    // being checked. When adding one, count the positions again: a wrong uid() would also be
    // refused, but for another reason than its name says.
    std::vector<std::pair<std::string, Data>> cases = {
        {"not a property list", Data{'n', 'o', 'p', 'e'}},
        {"xml archive", [] {
             // The contents do not matter much here: an archive has to be in the binary format,
             // and this one is XML.
             auto d = NSPropertyListSerialization::dataWithPropertyList(Dictionary{{"$archiver", "NSKeyedArchiver"}},
                                                                        NSPropertyListFormat::XML);
             return *d;
         }()},
        {"not a dictionary", bin(array({str("x")}))},
        {"wrong archiver", bin(dict({{"$archiver", str("NSArchiver")}, {"$version", plist_new_uint(100000)},
                                     {"$top", dict({{"root", uid(1)}})}, {"$objects", objects()}}))},
        {"wrong version", bin(dict({{"$archiver", str("NSKeyedArchiver")}, {"$version", plist_new_uint(99)},
                                    {"$top", dict({{"root", uid(1)}})}, {"$objects", objects()}}))},
        {"no objects", bin(dict({{"$archiver", str("NSKeyedArchiver")}, {"$version", plist_new_uint(100000)},
                                 {"$top", dict({{"root", uid(1)}})}}))},
        {"$top not a dictionary", archive(objects(), array({uid(1)}))},
        {"no root", archive(objects(), dict({{"other", uid(1)}}))},
        {"root not a UID", archive(objects(), dict({{"root", plist_new_uint(1)}}))},
        {"UID out of range", archive(objects(), dict({{"root", uid(9)}}))},
        {"first object not $null", archive(array({str("x"), str("y")}))},
        {"array containing itself", withRoot(dict({{"NS.objects", array({uid(1)})}, {"$class", uid(2)}}), {arrayClass()})},
        {"two arrays in a cycle",
         withRoot(dict({{"NS.objects", array({uid(2)})}, {"$class", uid(3)}}),
                  {dict({{"NS.objects", array({uid(1)})}, {"$class", uid(3)}}), arrayClass()})},
        {"nesting too deep", nested(300)},
        {"unknown class", withRoot(dict({{"$class", uid(2)}}), {classDict("EvilClass", {str("EvilClass"), str("NSObject")})})},
        {"NS.objects not an array", withRoot(dict({{"NS.objects", uid(0)}, {"$class", uid(2)}}), {arrayClass()})},
        {"element not a UID", withRoot(dict({{"NS.objects", array({str("x")})}, {"$class", uid(2)}}), {arrayClass()})},
        {"keys and objects differ in length",
         withRoot(dict({{"NS.keys", array({uid(3)})}, {"NS.objects", array({})}, {"$class", uid(2)}}), {dictClass(), str("k")})},
        {"key not a string",
         withRoot(dict({{"NS.keys", array({uid(3)})}, {"NS.objects", array({uid(3)})}, {"$class", uid(2)}}),
                  {dictClass(), plist_new_uint(4)})},
        {"$class not a class", withRoot(dict({{"NS.objects", array({})}, {"$class", uid(2)}}), {str("NSArray")})},
        {"$class out of range", withRoot(dict({{"NS.objects", array({})}, {"$class", uid(7)}}))},
        {"$class not a UID", withRoot(dict({{"NS.objects", array({})}, {"$class", str("NSArray")}}))},
        {"date without a time",
         withRoot(dict({{"NS.time", str("now")}, {"$class", uid(2)}}), {classDict("NSDate", {str("NSDate")})})},
        {"UID as an object", withRoot(uid(1))},
        {"plain array as an object", withRoot(array({}))},
        {"set containing itself",
         withRoot(dict({{"NS.objects", array({uid(1)})}, {"$class", uid(2)}}), {classDict("NSSet", {str("NSSet")})})},
        {"set without members",
         withRoot(dict({{"NS.objects", str("x")}, {"$class", uid(2)}}), {classDict("NSMutableSet", {str("NSSet")})})},
        {"set members too costly to compare", costlySet(40)},
        {"custom decoder raises",
         withRoot(dict({{"boom", plist_new_bool(1)}, {"$class", uid(2)}}), {classDict("KVPoint", {str("KVPoint")})})},
    };

    // On a device that knows the custom class, so that its decoder runs too.
    Simulator sim;
    Device& device = sim.addDevice();
    device.run([&] {
        // Without this the row with the raising decoder would be refused as an unknown class and
        // its decoder would never run. With it the exception from KVPoint::decode has to end up as
        // an ordinary read error and not leave the unarchiver.
        registerPoint(device.classRegistry());
        for (const auto& [name, data] : cases) {
            SCOPED_TRACE(name);
            NSError error;
            EXPECT_FALSE(NSKeyedUnarchiver::unarchiveObjectWithData(data, &error));
            EXPECT_EQ(error.domain, NSCocoaErrorDomain);
            EXPECT_EQ(error.code, NSCoderReadCorruptError);
        }
        // The limit on nesting lies between the two depths used here: 200 levels are read, while
        // 300 are refused above.
        EXPECT_TRUE(NSKeyedUnarchiver::unarchiveObjectWithData(nested(200)));
        // Four levels make 2^4 = 16 pairs of leaves to compare, which is allowed; the 40 levels
        // above would make about 10^12. The two chains are equal, so the set keeps one member.
        auto cheap = NSKeyedUnarchiver::unarchiveObjectWithData(costlySet(4));
        ASSERT_TRUE(cheap && cheap->objectAs<NSSet>());
        EXPECT_EQ(cheap->objectAs<NSSet>()->count(), 1u);
    });
}

// Each object is decoded once, however often it is referred to: 60 levels of
// arrays holding the next level twice decode in 60 steps, not 2^60.
TEST(KeyedArchive, SharedReferencesDecodeOnce) {
    plist_t objects = array({str("$null")});
    for (std::uint64_t i = 1; i <= 60; ++i) {
        // Arrays take positions 1 to 60, so the last refers to the leaf at 61, and their class
        // follows at 62.
        plist_array_append_item(objects, dict({{"NS.objects", array({uid(i + 1), uid(i + 1)})}, {"$class", uid(62)}}));
    }
    plist_array_append_item(objects, str("leaf"));
    plist_array_append_item(objects, classDict("NSArray", {str("NSArray"), str("NSObject")}));
    auto v = NSKeyedUnarchiver::unarchiveObjectWithData(archive(objects));
    ASSERT_TRUE(v);
    // Looks at three levels only. Walking the whole value would visit every path to the leaf, 2^60
    // of them.
    EXPECT_EQ(v->at(1).at(0).count(), 2u);
}

// An archive names an object by a reference of a byte or two, and every
// reference is a whole copy to whoever takes the value: strings and data named
// far more often than the archive's size allows fail it, however they are
// named, and archives that name their strings as writers do decode as always.
TEST(KeyedArchive, StringsAndDataNamedOftenCostInProportionToTheArchive) {
    using plistdetail::makeUID;
    using testsupport::compactKeyedArchive;
    // Named 5,000 times, this string would come to 50,000,000 bytes if each reference were copied
    // out, from an archive of less than 25,000.
    const Value text(std::string(10000, 'e'));
    const Value bytes(Data(10000, 0xEE));
    auto classOf = [](const char* name) {
        return Dictionary{{"$classname", name}, {"$classes", Array{name, "NSObject"}}};
    };
    // Makes n references to the same object. The compact writer is used so that they take up
    // little room in the archive.
    auto refs = [](std::uint64_t uid, std::size_t n) { return Array(n, makeUID(uid)); };
    const Dictionary root{{"root", makeUID(1)}};

    struct Case {
        std::string name;
        Data archive;
    };
    const Case refused[] = {
        {"an array naming one string 5,000 times",
         compactKeyedArchive(root, {"$null", Dictionary{{"NS.objects", refs(2, 5000)}, {"$class", makeUID(3)}}, text,
                                    classOf("NSArray")})},
        {"a dictionary whose keys and objects name it",
         compactKeyedArchive(root, {"$null",
                                    Dictionary{{"NS.keys", refs(2, 5000)}, {"NS.objects", refs(2, 5000)},
                                               {"$class", makeUID(3)}},
                                    text, classOf("NSDictionary")})},
        {"the string as an instance",
         compactKeyedArchive(root, {"$null", Dictionary{{"NS.objects", refs(2, 5000)}, {"$class", makeUID(3)}},
                                    Dictionary{{"NS.string", text}, {"$class", makeUID(4)}}, classOf("NSArray"),
                                    classOf("NSMutableString")})},
        {"data", compactKeyedArchive(root, {"$null", Dictionary{{"NS.objects", refs(2, 5000)}, {"$class", makeUID(3)}},
                                            bytes, classOf("NSArray")})},
        // No reference of the archive is repeated: its property list lists
        // one string object under 5,000 indexes.
        {"$objects listing one string object 5,000 times",
         compactKeyedArchive(root, [&] {
             // The root is only "small" and names nothing else. This archive has to be refused for
             // what its property list unfolds to, before any object is decoded.
             Array objects{"$null", "small"};
             objects.insert(objects.end(), 5000, testsupport::CompactPlistWriter::once(text));
             return objects;
         }())},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // Guards the test itself: if the writer stored the string more than once, the archive
        // would be large and refusing it would prove nothing.
        EXPECT_LT(c.archive.size(), 25000u);
        NSError error;
        EXPECT_FALSE(NSKeyedUnarchiver::unarchiveObjectWithData(c.archive, &error));
        EXPECT_EQ(error.domain, NSCocoaErrorDomain);
        EXPECT_EQ(error.code, NSCoderReadCorruptError);
    }

    // As writers name them: a label on each of 500 entries, a text twice,
    // and 60 levels of arrays each naming the next twice, whose innermost
    // names a string twice (the levels are shared, not copied).
    Array entries;
    for (int i = 0; i < 500; ++i) {
        entries.push_back("_$!<Mobile>!$_");
        entries.push_back(std::to_string(5550100 + i));
    }
    // The repeats here are ordinary: a short label 500 times and a long string twice. They must
    // stay within what an archive of this size may name.
    const Value kivvels = Array{Value(entries), text, text, bytes};
    auto written = NSKeyedArchiver::archivedDataWithRootObject(kivvels);
    ASSERT_TRUE(written);
    auto back = NSKeyedUnarchiver::unarchiveObjectWithData(*written);
    ASSERT_TRUE(back);
    EXPECT_EQ(typed(*back), typed(kivvels));

    Array levels{"$null"};
    // Arrays stand at 1 to 60, each naming the next twice. The innermost array follows at 61, the
    // string at 62 and the class at 63.
    for (std::uint64_t i = 1; i <= 60; ++i) {
        levels.push_back(Dictionary{{"NS.objects", Array{makeUID(i + 1), makeUID(i + 1)}}, {"$class", makeUID(63)}});
    }
    levels.push_back(Dictionary{{"NS.objects", Array{makeUID(62), makeUID(62)}}, {"$class", makeUID(63)}});
    levels.push_back(text);
    levels.push_back(classOf("NSArray"));
    back = NSKeyedUnarchiver::unarchiveObjectWithData(compactKeyedArchive(root, levels));
    ASSERT_TRUE(back);
    Value innermost = *back;
    // Sixty steps lead from the array at 1 to the one at 61. Only that one is compared, because
    // writing out the whole value would repeat it 2^60 times.
    for (int i = 0; i < 60; ++i) innermost = innermost.at(1);
    EXPECT_EQ(typed(innermost), typed(Array{text, text}));
}
