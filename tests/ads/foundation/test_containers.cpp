/*
 * Checks three containers: a bounded set that gives up its objects one at a time, a heap ordered
 * by a comparator, and a weak reference that can be an element of a set. The cache set is used
 * inside device.run, since it listens for memory warnings through the process's notification
 * centre. The heap and the weak references are plain objects here and are used outside any
 * simulated process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/foundation/GADBinaryHeap.h"
#include "ads/foundation/GADCacheSet.h"
#include "ads/foundation/GADWeakReference.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIApplication.h"

namespace {

class ContainersTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the simulator must stay above the device
    // reference that is obtained from it.
    Simulator sim;
    Device& device = sim.addDevice();
};

// With room for two, the second a adds nothing and c finds the set full, so a and b are held.
// Taking one removes it and makes room, so c gets in on its second try; the next two takes give c
// and the object left over, and the fourth finds nothing.
TEST_F(ContainersTest, CacheSetHoldsAtMostItsCapacityAndTakesWhatWasQueued) {
    device.run([] {
        auto set = GADCacheSet::create(2);
        EXPECT_EQ(set->maxCapacity(), 2u);
        auto a = std::make_shared<NSObject>(), b = std::make_shared<NSObject>(), c = std::make_shared<NSObject>();
        set->addObject(a);
        set->addObject(a);
        set->addObject(b);
        set->addObject(c);
        // The take waits for the adds queued before it.
        auto first = set->anyObject();
        EXPECT_TRUE(first == a || first == b);
        set->addObject(c);
        auto second = set->anyObject();
        auto third = set->anyObject();
        EXPECT_NE(second, first);
        EXPECT_NE(third, first);
        EXPECT_NE(second, third);
        EXPECT_TRUE(second == c || third == c);
        EXPECT_EQ(set->anyObject(), nullptr);
    });
}

TEST_F(ContainersTest, MemoryWarningEmptiesLiveCacheSetsAndReleasedOnesStopListening) {
    std::shared_ptr<GADCacheSet> kept;
    std::size_t observersBefore = 0;
    device.run([&] {
        observersBefore = NSNotificationCenter::defaultCenter().observerCount();
        kept = GADCacheSet::create(4);
        auto released = GADCacheSet::create(4);
        // Each live set accounts for one observer, so the count rises by two here and falls by one
        // as soon as the last reference to a set goes.
        EXPECT_EQ(NSNotificationCenter::defaultCenter().observerCount(), observersBefore + 2);
        released.reset();
        EXPECT_EQ(NSNotificationCenter::defaultCenter().observerCount(), observersBefore + 1);
        kept->addObject(std::make_shared<NSObject>());
        UIApplication::sharedApplication()->simulateMemoryWarning();
    });
    // Lets any work queued by the warning finish before the set is looked at.
    sim.runUntilIdle();
    device.run([&] { EXPECT_EQ(kept->anyObject(), nullptr); });
}

// Orders by length alone, so different words of the same length compare as equal. The context
// pointer is not used.
NSComparisonResult byLength(const Value& a, const Value& b, void*) {
    auto x = a.stringValue().size(), y = b.stringValue().size();
    return x < y ? NSOrderedAscending : x > y ? NSOrderedDescending : NSOrderedSame;
}

TEST_F(ContainersTest, BinaryHeapGivesTheMinimumAndSortsWithoutChanging) {
    GADBinaryHeap numbers;
    EXPECT_TRUE(numbers.minimum().isNull());
    EXPECT_TRUE(numbers.removedMinimum().isNull());
    EXPECT_EQ(numbers.sortedObjects(), std::nullopt);
    for (int n : {5, 1, 3}) numbers.addObject(Value(n));
    EXPECT_EQ(numbers.minimum(), Value(1));
    // The heap holds the integer 3; a floating-point 3.0 matches it under the default comparison.
    EXPECT_TRUE(numbers.containsObject(Value(3.0)));
    EXPECT_FALSE(numbers.containsObject(Value()));
    EXPECT_EQ(numbers.removedMinimum(), Value(1));
    EXPECT_EQ(numbers.minimum(), Value(3));
    // Sorting works without consuming the heap: both remaining numbers are still counted
    // afterwards.
    EXPECT_EQ(numbers.sortedObjects(), (Array{Value(3), Value(5)}));
    EXPECT_EQ(numbers.count(), 2u);

    GADBinaryHeap words(byLength);
    for (const char* w : {"ccc", "a", "bb", "a"}) words.addObject(Value(w));
    EXPECT_EQ(words.sortedObjects(), (Array{Value("a"), Value("a"), Value("bb"), Value("ccc")}));
    EXPECT_TRUE(words.containsObject(Value("zz")));  // equal by the comparator
}

TEST_F(ContainersTest, WeakReferencesAreEqualByAddressAndDoNotKeepTheirObject) {
    EXPECT_EQ(GADWeakReference::create(nullptr), nullptr);
    auto object = std::make_shared<NSObject>();
    auto one = GADWeakReference::create(object), two = GADWeakReference::create(object);
    EXPECT_TRUE(one->isEqual(*two));
    EXPECT_EQ(one->hash(), two->hash());
    EXPECT_FALSE(one->isEqual(*GADWeakReference::create(std::make_shared<NSObject>())));
    GADWeakReference::Set set{one};
    EXPECT_TRUE(GADWeakReference::setContainsObject(set, object));
    EXPECT_FALSE(GADWeakReference::setContainsObject(set, std::make_shared<NSObject>()));
    EXPECT_FALSE(GADWeakReference::setContainsObject(set, nullptr));
    EXPECT_NE(one->description().find("weakObject:<NSObject"), std::string::npos) << one->description();
    object.reset();
    EXPECT_EQ(one->weakObject(), nullptr);
    // The object is gone, yet the entry made through one is still found through two. Hash and
    // equality must therefore not depend on the object being alive, or entries would be lost in
    // the set when their objects die.
    EXPECT_TRUE(set.count(two));
    EXPECT_NE(one->description().find("weakObject:(null)"), std::string::npos) << one->description();
}

}  // namespace
