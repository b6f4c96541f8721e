#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "JsonTestSupport.h"
#include "tests/support/OneHashKeys.h"

using namespace jsontest;

namespace {

std::shared_ptr<JKArray> makeArray(std::vector<JKObject> objects, bool mutableCollection) {
    return _JKArrayCreate(objects.data(), static_cast<std::uint32_t>(objects.size()), mutableCollection);
}

std::shared_ptr<JKDictionary> makeDictionary(std::vector<std::pair<std::string, JKObject>> pairs, bool mutableCollection) {
    std::vector<JKObject> keys, values;
    std::vector<std::uint32_t> hashes;
    for (auto& [k, v] : pairs) {
        keys.push_back(str(k));
        hashes.push_back(CFHash(keys.back().get()));
        values.push_back(v);
    }
    return _JKDictionaryCreate(keys.data(), hashes.data(), values.data(), static_cast<std::uint32_t>(pairs.size()),
                               mutableCollection);
}

JKObject num(int i) { return NSNumber::numberWithInt(i); }

TEST(JsonCollections, CapacityRule) {
    struct Case {
        std::uint32_t count, capacity;
    } cases[] = {{0, 0}, {1, 3}, {3, 3}, {4, 7}, {6, 7}, {7, 13}, {10, 13}, {11, 23}, {355561089, 472907251}};
    for (const Case& c : cases) EXPECT_EQ(_JKDictionaryCapacityForCount(c.count), c.capacity) << c.count;
    bool ok = true;
    EXPECT_EQ(_JKDictionaryCapacityForCount(400000000, &ok), 0u);
    EXPECT_FALSE(ok) << "past the largest table there is no capacity";
    // Refused before a key, hash or value is read.
    EXPECT_EQ(_JKDictionaryCreate(nullptr, nullptr, nullptr, 400000000, false), nullptr);
}

TEST(JsonCollections, OnlyTheReaderConstructsThem) {
    EXPECT_EQ(raised([] { JKArray::allocWithZone(); }),
              "NSInvalidArgumentException: *** - [JKArray allocWithZone:]: The JKArray class is private to Jotter and "
              "should not be used in this fashion.");
    EXPECT_EQ(raised([] { JKDictionary::allocWithZone(); }),
              "NSInvalidArgumentException: *** - [JKDictionary allocWithZone:]: The JKDictionary class is private to "
              "Jotter and should not be used in this fashion.");
}

TEST(JsonCollections, ArraysAreExactlyFullAndGrowBy16) {
    auto a = makeArray({num(1), num(2)}, true);
    EXPECT_EQ(a->capacity(), 2u);
    a->insertObjectAtIndex(num(3), 2);  // at count: appends
    EXPECT_EQ(a->capacity(), 18u);
    a->insertObjectAtIndex(num(0), 0);
    a->removeObjectAtIndex(1);
    a->replaceObjectAtIndexWithObject(0, num(9));
    std::vector<long long> seen;
    NSForIn(*a, [&](NSObject* o) { seen.push_back(static_cast<NSNumber*>(o)->longLongValue()); });
    EXPECT_EQ(seen, (std::vector<long long>{9, 2, 3}));
    for (int i = 0; i < 3; ++i) a->removeObjectAtIndex(0);
    EXPECT_EQ(a->count(), 0u);
    EXPECT_EQ(a->capacity(), 18u) << "removal never shrinks";
}

// What the reader hands out is built exactly full: each array's capacity is
// its count, each object's table the capacity rule's size for its members.
// A mutable one then grows by 16 slots, or to the next size of the table.
TEST(JsonCollections, ParsedCollectionsAreExactlyFullAndGrowByTheirRules) {
    for (std::uint32_t n : {0u, 1u, 17u, 1500u}) {
        std::string array = "[", object = "{";
        for (std::uint32_t i = 0; i < n; ++i) {
            array += (i ? "," : "") + std::to_string(i);
            object += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
        }
        auto a = std::dynamic_pointer_cast<JKArray>(parseMutable(array + "]"));
        auto d = std::dynamic_pointer_cast<JKDictionary>(parseMutable(object + "}"));
        ASSERT_TRUE(a && d) << n;
        EXPECT_EQ(a->capacity(), n);
        EXPECT_EQ(d->capacity(), _JKDictionaryCapacityForCount(n)) << n;
        a->insertObjectAtIndex(num(-1), n);
        EXPECT_EQ(a->capacity(), n + 16);
        std::uint32_t capacity = d->capacity();
        for (std::uint32_t i = n; i < n + 40; ++i) {
            d->setObjectForKey(num(static_cast<int>(i)), str("k" + std::to_string(i)));
            if (d->capacity() == capacity) continue;
            EXPECT_EQ(d->capacity(), _JKDictionaryCapacityForCount(i + 1)) << "grew past " << capacity;
            capacity = d->capacity();
        }
        EXPECT_EQ(d->count(), n + 40);
    }
}

TEST(JsonCollections, ExceptionTexts) {
    auto im = makeArray({num(1)}, false);
    auto mu = makeArray({num(1)}, true);
    auto dim = makeDictionary({{"a", num(1)}}, false);
    auto dmu = makeDictionary({{"a", num(1)}}, true);
    struct Case {
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {[&] { im->insertObjectAtIndex(nullptr, 0); },
         "NSInternalInconsistencyException: *** -[JKArray insertObject:atIndex:]: mutating method sent to immutable object"},
        {[&] { im->removeObjectAtIndex(5); },
         "NSInternalInconsistencyException: *** -[JKArray removeObjectAtIndex:]: mutating method sent to immutable object"},
        {[&] { im->replaceObjectAtIndexWithObject(0, num(2)); },
         "NSInternalInconsistencyException: *** -[JKArray replaceObjectAtIndex:withObject:]: mutating method sent to "
         "immutable object"},
        {[&] { mu->insertObjectAtIndex(nullptr, 0); },
         "NSInvalidArgumentException: *** -[JKArray insertObject:atIndex:]: attempt to insert nil"},
        {[&] { mu->replaceObjectAtIndexWithObject(0, nullptr); },
         "NSInvalidArgumentException: *** -[JKArray replaceObjectAtIndex:withObject:]: attempt to insert nil"},
        {[&] { mu->insertObjectAtIndex(num(2), 2); },
         "NSRangeException: *** -[JKArray insertObject:atIndex:]: index (2) beyond bounds (2)"},
        {[&] { mu->objectAtIndex(1); }, "NSRangeException: *** -[JKArray objectAtIndex:]: index (1) beyond bounds (1)"},
        {[&] { mu->removeObjectAtIndex(1); },
         "NSRangeException: *** -[JKArray removeObjectAtIndex:]: index (1) beyond bounds (1)"},
        {[&] { mu->replaceObjectAtIndexWithObject(3, num(1)); },
         "NSRangeException: *** -[JKArray replaceObjectAtIndex:withObject:]: index (3) beyond bounds (1)"},
        {[&] { mu->getObjectsRange(nullptr, NSMakeRange(0, 1)); },
         "NSRangeException: *** -[JKArray getObjects:range:]: pointer to objects array is NULL but range length is 1"},
        {[&] {
             NSObject* buffer[4];
             mu->getObjectsRange(buffer, NSMakeRange(1, 2));
         },
         "NSRangeException: *** -[JKArray getObjects:range:]: index (3) beyond bounds (1)"},
        {[&] { dim->setObjectForKey(nullptr, nullptr); },
         "NSInternalInconsistencyException: *** -[JKDictionary setObject:forKey:]: mutating method sent to immutable object"},
        {[&] { dim->removeObjectForKey(nullptr); },
         "NSInternalInconsistencyException: *** -[JKDictionary removeObjectForKey:]: mutating method sent to immutable "
         "object"},
        {[&] { dmu->setObjectForKey(num(1), nullptr); },
         "NSInvalidArgumentException: *** -[JKDictionary setObject:forKey:]: attempt to insert nil key"},
        {[&] { dmu->setObjectForKey(nullptr, str("k")); },
         "NSInvalidArgumentException: *** -[JKDictionary setObject:forKey:]: attempt to insert nil value (key: k)"},
        {[&] { dmu->removeObjectForKey(nullptr); },
         "NSInvalidArgumentException: *** -[JKDictionary removeObjectForKey:]: attempt to remove nil key"},
    };
    for (const Case& c : cases) EXPECT_EQ(raised(c.call), c.text);
    NSObject* buffer[1];
    EXPECT_EQ(raised([&] { mu->getObjectsRange(buffer, NSMakeRange(0, 1)); }), "");
    EXPECT_EQ(buffer[0], mu->objectAtIndex(0).get());
}

TEST(JsonCollections, DictionaryTableEdgeCases) {
    auto empty = makeDictionary({}, true);
    EXPECT_EQ(empty->capacity(), 0u);
    EXPECT_EQ(empty->objectForKey("x"), nullptr);
    EXPECT_EQ(empty->keyEnumerator()->nextObject(), nullptr);
    empty->setObjectForKey(num(1), str("x"));
    EXPECT_EQ(empty->capacity(), 3u);

    auto three = makeDictionary({{"a", num(1)}, {"b", num(2)}, {"c", num(3)}}, true);
    EXPECT_EQ(three->capacity(), 3u) << "a full table is allowed";
    EXPECT_EQ(three->objectForKey("missing"), nullptr);
    three->setObjectForKey(num(4), str("d"));
    EXPECT_EQ(three->capacity(), 7u);

    auto repeated = makeDictionary({{"k", num(1)}, {"k", num(2)}, {"k", num(3)}}, false);
    EXPECT_EQ(repeated->count(), 1u);
    EXPECT_EQ(static_cast<NSNumber*>(repeated->objectForKey("k"))->longLongValue(), 3);

    // Keys are walked in slot order by every means of walking.
    auto d = makeDictionary({{"one", num(1)}, {"two", num(2)}, {"three", num(3)}, {"four", num(4)}}, false);
    std::vector<NSObject*> bySlot;
    for (std::uint32_t i = 0; i < d->capacity(); ++i) {
        if (d->entryAt(i).key) bySlot.push_back(d->entryAt(i).key.get());
    }
    std::vector<NSObject*> byFast, byEnumerator, byGet(4);
    NSForIn(*d, [&](NSObject* k) { byFast.push_back(k); });
    auto e = d->keyEnumerator();
    byEnumerator.push_back(e->nextObject().get());
    auto rest = e->allObjects();
    for (std::uint64_t i = 0; i < rest->count(); ++i) byEnumerator.push_back(rest->objectAtIndex(i).get());
    EXPECT_EQ(e->nextObject(), nullptr);
    d->getObjectsAndKeys(nullptr, byGet.data());
    EXPECT_EQ(byFast, bySlot);
    EXPECT_EQ(byEnumerator, bySlot);
    EXPECT_EQ(byGet, bySlot);
}

TEST(JsonCollections, DictionaryMatchesAReferenceMapUnderRandomChanges) {
    // Few distinct keys in a small table make long clusters, so removals
    // re-place entries often.
    std::mt19937 random(15);
    auto d = makeDictionary({}, true);
    std::map<std::string, int> reference;
    for (int step = 0; step < 20000; ++step) {
        std::string key = "k" + std::to_string(random() % 300);
        if (random() % 3) {
            int value = static_cast<int>(random() % 1000);
            d->setObjectForKey(num(value), str(key));
            reference[key] = value;
        } else {
            d->removeObjectForKey(str(key).get());
            reference.erase(key);
        }
        if (step % 500 == 0 || step == 19999) {
            ASSERT_EQ(d->count(), reference.size());
            for (int k = 0; k < 300; ++k) {
                std::string name = "k" + std::to_string(k);
                auto found = static_cast<NSNumber*>(d->objectForKey(name));
                auto it = reference.find(name);
                if (it == reference.end()) {
                    ASSERT_EQ(found, nullptr) << name;
                } else {
                    ASSERT_TRUE(found) << name;
                    ASSERT_EQ(found->longLongValue(), it->second);
                }
            }
        }
    }
}

TEST(JsonCollections, RemovalRePlacesTheFollowingCluster) {
    // Keys with the same home slot form one cluster, each key in the first
    // free slot from that home on; removing its head must move every other
    // key back by one and leave it reachable.
    constexpr std::uint32_t capacity = 7;
    std::vector<JKObject> keys, values;
    std::vector<std::uint32_t> hashes;
    const std::uint32_t home = _JKDictionaryHomeSlot(CFHash(str("c0").get()), capacity);
    for (int i = 0; keys.size() < 4 && i < 100000; ++i) {
        auto k = str("c" + std::to_string(i));
        if (_JKDictionaryHomeSlot(CFHash(k.get()), capacity) == home) {
            keys.push_back(k);
            hashes.push_back(CFHash(k.get()));
            values.push_back(num(i));
        }
    }
    ASSERT_EQ(keys.size(), 4u);
    auto held = keys;
    auto d = _JKDictionaryCreate(keys.data(), hashes.data(), values.data(), 4, true);
    keys = held;
    ASSERT_EQ(d->capacity(), capacity);
    auto at = [&](std::uint32_t step) { return static_cast<long>((home + step) % capacity); };
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(d->slotOfKey(keys[i].get()), at(i)) << i;
    d->removeObjectForKey(keys[0].get());
    for (std::uint32_t i = 1; i < 4; ++i) EXPECT_EQ(d->slotOfKey(keys[i].get()), at(i - 1)) << i;
    EXPECT_FALSE(d->entryAt(static_cast<std::uint32_t>(at(3))).key);
}

// Keys picked offline so that their platform hashes all fall in the first 16
// slots of the table would, placed by hash alone, make one cluster that
// every insert walks (a parse quadratic in the number of keys). Placed from
// seeded home slots they spread over the table like any other keys.
TEST(JsonCollections, KeysAimedAtOneCornerOfTheTableDoNotMakeOneCluster) {
    constexpr std::uint32_t count = 1000, capacity = 1723;
    ASSERT_EQ(_JKDictionaryCapacityForCount(count), capacity);
    std::string json = "{";
    std::uint32_t found = 0;
    for (std::uint64_t i = 0; found < count; ++i) {
        const std::string key = std::to_string(i);
        if (CFHash(str(key).get()) % capacity >= 16) continue;
        json += (found++ ? ",\"" : "\"") + key + "\":0";
    }
    json += "}";
    auto d = std::dynamic_pointer_cast<JKDictionary>(parse(json));
    ASSERT_TRUE(d);
    ASSERT_EQ(d->count(), count);
    ASSERT_EQ(d->capacity(), capacity);
    // The longest run of occupied slots bounds the probes of every insert
    // and lookup. At this load (0.58) a run of 200 has odds far below one in
    // 10^20 for keys spread evenly; by hash alone it would be all 1000.
    std::uint32_t longest = 0, run = 0;
    for (std::uint32_t i = 0; i < 2 * capacity; ++i) {
        run = d->entryAt(i % capacity).key ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LT(longest, 200u);
}

// Keys that share the whole platform hash share every home slot made from it
// alone, seeded or not: an object of them would make each insert walk (and
// compare its key with) one cluster of all the keys before it. Such keys
// must cost about what random keys of the same length cost, to build the
// object from a parse and to change it afterwards, and stay found.
TEST(JsonCollections, KeysOfOneHashCostAboutWhatRandomKeysCost) {
    const std::vector<std::string> crafted = onehash::keys(13), random = onehash::randomKeysLike(crafted);
    ASSERT_EQ(crafted.size(), 8192u);
    for (const std::string& key : crafted) ASSERT_EQ(CFHash(str(key).get()), CFHash(str(crafted[0]).get())) << key;

    auto parsed = [](const std::vector<std::string>& keys) {
        return std::dynamic_pointer_cast<JKDictionary>(parseMutable(onehash::object(keys)));
    };
    const auto c = parsed(crafted), r = parsed(random);
    ASSERT_TRUE(c && r);
    // Fatal: placed by the hash alone, each removal below would re-place the
    // rest of one cluster of thousands, each entry walking from the cluster's
    // start: tens of billions of steps in all.
    ASSERT_LE(c->placementSteps(), 3 * r->placementSteps()) << "random " << r->placementSteps();

    // Every key is found, and stays found while every third is removed and
    // put back with another value (-1: absent).
    auto check = [](JKDictionary& d, const std::vector<std::string>& keys, std::optional<long long> thirds) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto n = dynamic_cast<NSNumber*>(d.objectForKey(keys[i]));
            const auto own = static_cast<long long>(i);
            ASSERT_EQ(n ? n->longLongValue() : -1, i % 3 ? own : thirds.value_or(own)) << keys[i];
        }
        EXPECT_EQ(d.count(), keys.size() - (thirds == -1 ? (keys.size() + 2) / 3 : 0));
    };
    for (auto [d, keys] : {std::pair{c.get(), &crafted}, std::pair{r.get(), &random}}) {
        check(*d, *keys, std::nullopt);
        for (std::size_t i = 0; i < keys->size(); i += 3) d->removeObjectForKey(str((*keys)[i]).get());
        check(*d, *keys, -1);
        for (std::size_t i = 0; i < keys->size(); i += 3) d->setObjectForKey(num(-2), str((*keys)[i]));
        check(*d, *keys, -2);
    }
    EXPECT_LE(c->placementSteps(), 3 * r->placementSteps());
}

TEST(JsonCollections, MutationsCounterWrapsToOneAndEnumerationSeesChanges) {
    auto a = makeArray({num(1)}, true);
    EXPECT_EQ(a->mutations(), 1u);
    a->setMutationsForTesting(UINT32_MAX);
    a->addObject(num(2));
    EXPECT_EQ(a->mutations(), 1u);
    EXPECT_EQ(makeArray({}, false)->mutations(), 0u);

    std::vector<JKObject> many;
    for (int i = 0; i < 40; ++i) many.push_back(num(i));
    auto walked = makeArray(many, true);
    EXPECT_EQ(raised([&] { NSForIn(*walked, [&](NSObject*) { walked->addObject(num(0)); }); }),
              "NSGenericException: *** Collection was mutated while being enumerated.");
    auto d = makeDictionary({{"a", num(1)}, {"b", num(2)}}, true);
    EXPECT_THROW(NSForIn(*d, [&](NSObject*) { d->setObjectForKey(num(3), str("c")); }), NSException);
}

TEST(JsonCollections, CopyRules) {
    auto im = makeArray({num(1)}, false);
    auto mu = makeArray({num(1)}, true);
    EXPECT_EQ(im->copy(), im);
    auto copied = mu->copy();
    EXPECT_NE(copied, mu);
    EXPECT_FALSE(std::dynamic_pointer_cast<NSMutableArray>(copied));
    EXPECT_TRUE(CFEqual(copied.get(), mu.get()));
    auto mcopy = im->mutableCopy();
    mcopy->addObject(num(2));
    EXPECT_EQ(im->count(), 1u);

    auto dim = makeDictionary({{"a", num(1)}}, false);
    auto dmu = makeDictionary({{"a", num(1)}}, true);
    EXPECT_EQ(dim->copy(), dim);
    auto dcopy = dmu->copy();
    EXPECT_NE(dcopy, dmu);
    EXPECT_FALSE(std::dynamic_pointer_cast<NSMutableDictionary>(dcopy));
    EXPECT_TRUE(CFEqual(dcopy.get(), dmu.get()));
    auto dm = dim->mutableCopy();
    dm->setObjectForKey(num(2), str("b"));
    EXPECT_EQ(dim->count(), 1u);
    EXPECT_EQ(dm->count(), 2u);
}

TEST(JsonObjects, ConvertToAndFromValue) {
    auto tree = parse(R"({"a":[1,-2,1.5,true,null,"s",18446744073709551615],"b":{}})");
    ASSERT_TRUE(tree);
    auto v = valueFromObject(tree.get());
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["a"].at(0), Value(std::int64_t{1}));
    EXPECT_EQ((*v)["a"].at(1).integerValue(), -2);
    EXPECT_EQ((*v)["a"].at(2).doubleValue(), 1.5);
    EXPECT_TRUE((*v)["a"].at(3).isBool());
    EXPECT_TRUE((*v)["a"].at(4).isNull());
    EXPECT_EQ(*(*v)["a"].at(5).string(), "s");
    EXPECT_EQ((*v)["a"].at(6).unsignedIntegerValue(), UINT64_MAX);
    auto back = objectFromValue(*v);
    EXPECT_TRUE(CFEqual(back.get(), tree.get()));
    // The round trip keeps each number's kind as well as its value: numbers
    // that compare equal across kinds are written differently (true and 1,
    // the largest unsigned integer and the double nearest it). Pretty text
    // sorts the keys, so the two dictionaries' orders don't matter.
    EXPECT_EQ(write(*back, JKSerializeOptionPretty), write(*tree, JKSerializeOptionPretty));

    auto numberKey = NSMutableDictionary::dictionary();
    numberKey->setObjectForKey(kCFNull, num(1));
    EXPECT_FALSE(valueFromObject(numberKey.get()));
    auto loop = NSMutableArray::array();
    loop->addObject(loop);
    EXPECT_FALSE(valueFromObject(loop.get()));
    loop->removeObjectAtIndex(0);
}

}  // namespace
