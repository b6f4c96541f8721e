/*
 * Exercises a map table that holds its keys weakly and its values strongly. A helper reads the
 * table both through its copied entries and through its callback walk, requires the two to agree,
 * and returns the values in order. One test then drives a single table through overwriting, the
 * death of a key, reinsertion and removal, so each expected list depends on the steps before it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/NSMapTable.h"
#include "platform/foundation/NSObject.h"

namespace {

using Table = NSMapTable<NSObject, std::string>;

// The values in entry order; the walk without holds sees the same keys
// with the same values as the copied list.
std::vector<std::string> valuesOf(const Table& table) {
    // Keys are kept as bare addresses, used only for comparison, so a walk that pairs a value with
    // the wrong key fails even when the values match.
    std::vector<std::pair<const NSObject*, std::string>> copied, walked;
    for (auto& [key, value] : table.entries()) copied.emplace_back(key.get(), value);
    table.enumerateKeysAndObjects(
        [&](const NSObject& key, const std::string& value) { walked.emplace_back(&key, value); });
    EXPECT_EQ(walked, copied);
    std::vector<std::string> out;
    for (auto& entry : copied) out.push_back(entry.second);
    return out;
}

TEST(MapTable, KeysAreHeldWeaklyAndToldApartByIdentity) {
    auto table = Table::weakToStrongObjectsMapTable();
    auto a = std::make_shared<NSObject>();
    auto b = std::make_shared<NSObject>();
    auto c = std::make_shared<NSObject>();
    table->setObjectForKey("a", a);
    table->setObjectForKey("b", b);
    table->setObjectForKey("c", c);
    // Setting a present key replaces its value in place: "a again" stays first and the count stays
    // at three.
    table->setObjectForKey("a again", a);
    EXPECT_EQ(valuesOf(*table), (std::vector<std::string>{"a again", "b", "c"})) << "entry order, a kept its place";
    EXPECT_EQ(table->objectForKey(b), "b");
    EXPECT_EQ(table->objectForKey(std::make_shared<NSObject>()), std::nullopt) << "another object";
    EXPECT_EQ(table->objectForKey(nullptr), std::nullopt);

    std::weak_ptr<NSObject> gone = b;
    // This drops the last strong reference, so the entry must vanish from count and walks without
    // a removal call.
    b.reset();
    EXPECT_TRUE(gone.expired()) << "the table does not keep its key alive";
    EXPECT_EQ(table->count(), 2u);
    EXPECT_EQ(valuesOf(*table), (std::vector<std::string>{"a again", "c"}));
    auto later = std::make_shared<NSObject>();
    EXPECT_EQ(table->objectForKey(later), std::nullopt) << "a new object is never a gone key";
    table->setObjectForKey("later", later);
    EXPECT_EQ(valuesOf(*table), (std::vector<std::string>{"a again", "c", "later"}));

    table->removeObjectForKey(a);
    EXPECT_EQ(table->objectForKey(a), std::nullopt);
    EXPECT_EQ(valuesOf(*table), (std::vector<std::string>{"c", "later"}));
    table->removeAllObjects();
    EXPECT_EQ(table->count(), 0u);
}

}  // namespace
