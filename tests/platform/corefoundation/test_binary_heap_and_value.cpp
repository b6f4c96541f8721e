/*
 * Checks the CFBinaryHeap functions and NSValue's pointer boxes. The heap test counts retains and
 * releases through the global counters, which must point at a live Counters while those callbacks
 * are installed, and counts comparisons through the context's info pointer. The heap holds
 * addresses of ints, so the ints must outlive it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/corefoundation/CFBinaryHeap.h"
#include "platform/foundation/NSValue.h"

namespace {

struct Counters {
    int retained = 0;
    int released = 0;
};
Counters* counters = nullptr;  // set by the test that installs the callbacks

const void* countRetain(const void* v) {
    ++counters->retained;
    return v;
}
void countRelease(const void*) { ++counters->released; }
// Compares with < and > instead of subtracting, which could overflow for distant ints.
CFComparisonResult byInt(const void* a, const void* b, void* info) {
    ++*static_cast<int*>(info);
    int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? kCFCompareLessThan : x > y ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

TEST(CFBinaryHeap, OrdersByTheCallbackAndRetainsUntilRemovedOrReleased) {
    Counters c;
    counters = &c;
    int compares = 0;
    CFBinaryHeapCallBacks callBacks;
    callBacks.retain = countRetain;
    callBacks.release = countRelease;
    callBacks.compare = byInt;
    CFBinaryHeapCompareContext context;
    context.info = &compares;
    auto heap = CFBinaryHeapCreate(0, &callBacks, &context);
    std::vector<int> numbers{5, 1, 3, 1, 9};
    // n has to be a reference: its address is then that of the element in numbers, not of a loop
    // copy that is gone after each pass.
    for (const int& n : numbers) CFBinaryHeapAddValue(heap, &n);
    EXPECT_EQ(c.retained, 5);
    EXPECT_EQ(CFBinaryHeapGetCount(heap), 5);
    EXPECT_EQ(*static_cast<const int*>(CFBinaryHeapGetMinimum(heap)), 1);
    int three = 3, four = 4;
    // three lives at another address than the stored 3, so it is found through the compare
    // callback and not by pointer.
    EXPECT_TRUE(CFBinaryHeapContainsValue(heap, &three));
    EXPECT_FALSE(CFBinaryHeapContainsValue(heap, &four));
    // The value 1 was added twice and only one of them goes, so 1, 3, 5, 9 remain.
    CFBinaryHeapRemoveMinimumValue(heap);
    EXPECT_EQ(c.released, 1);
    // GetValues is given no length, so the buffer must already have room for all four.
    std::vector<const void*> values(4);
    CFBinaryHeapGetValues(heap, values.data());
    std::vector<int> sorted;
    for (const void* v : values) sorted.push_back(*static_cast<const int*>(v));
    EXPECT_EQ(sorted, (std::vector<int>{1, 3, 5, 9}));
    EXPECT_EQ(CFBinaryHeapGetCount(heap), 4);
    EXPECT_GT(compares, 0);
    CFBinaryHeapRelease(heap);
    // One release at the removal and four at the heap's end balance the five retains.
    EXPECT_EQ(c.released, 5);
    // c is about to go out of scope, so the global must not keep its address.
    counters = nullptr;

    auto empty = CFBinaryHeapCreate(0, nullptr, nullptr);
    const void* none = &three;
    EXPECT_FALSE(CFBinaryHeapGetMinimumIfPresent(empty, &none));
    EXPECT_EQ(CFBinaryHeapGetMinimum(empty), nullptr);
    CFBinaryHeapRemoveMinimumValue(empty);
    CFBinaryHeapRelease(empty);
}

TEST(NSValue, PointerBoxesCompareAndHashByAddress) {
    // Both hold 0, so a comparison by the pointed-to value would take the two boxes for equal.
    int a = 0, b = 0;
    auto boxA = NSValue::valueWithPointer(&a);
    EXPECT_EQ(boxA->pointerValue(), &a);
    EXPECT_EQ(*boxA, *NSValue::valueWithPointer(&a));
    EXPECT_FALSE(*boxA == *NSValue::valueWithPointer(&b));
    EXPECT_EQ(boxA->hash(), NSValue::valueWithPointer(&a)->hash());
    EXPECT_EQ(NSValue::valueWithPointer(nullptr)->description(), "<0x0>");
    // Another kind of box is never equal to a pointer box of the same bytes.
    NSValue other("q", std::vector<std::uint8_t>(sizeof(void*), 0));
    EXPECT_FALSE(other == *NSValue::valueWithPointer(nullptr));
    EXPECT_EQ(other.pointerValue(), nullptr);
}

}  // namespace
