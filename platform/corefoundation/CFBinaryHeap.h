#pragma once

#include <cstdint>
#include <vector>

using CFIndex = long;
enum CFComparisonResult : CFIndex { kCFCompareLessThan = -1, kCFCompareEqualTo = 0, kCFCompareGreaterThan = 1 };

// A priority queue of opaque values ordered by a compare callback. The heap
// stores what `retain` returns for each added value (the value itself when
// there is no retain callback) and gives every stored value to `release`
// when it leaves, also when the heap is released.
struct CFBinaryHeapCallBacks {
    CFIndex version = 0;
    const void* (*retain)(const void* value) = nullptr;
    void (*release)(const void* value) = nullptr;
    CFComparisonResult (*compare)(const void* a, const void* b, void* info) = nullptr;
};
struct CFBinaryHeapCompareContext {
    CFIndex version = 0;
    void* info = nullptr;
};

struct __CFBinaryHeap;
using CFBinaryHeapRef = __CFBinaryHeap*;

// No compare callback orders values by address.
CFBinaryHeapRef CFBinaryHeapCreate(CFIndex capacity, const CFBinaryHeapCallBacks* callBacks,
                                   const CFBinaryHeapCompareContext* compareContext);
void CFBinaryHeapRelease(CFBinaryHeapRef heap);

void CFBinaryHeapAddValue(CFBinaryHeapRef heap, const void* value);
CFIndex CFBinaryHeapGetCount(CFBinaryHeapRef heap);
// Whether a stored value compares equal to the value.
bool CFBinaryHeapContainsValue(CFBinaryHeapRef heap, const void* value);
// The smallest stored value; nullptr for an empty heap.
const void* CFBinaryHeapGetMinimum(CFBinaryHeapRef heap);
bool CFBinaryHeapGetMinimumIfPresent(CFBinaryHeapRef heap, const void** value);
void CFBinaryHeapRemoveMinimumValue(CFBinaryHeapRef heap);
void CFBinaryHeapRemoveAllValues(CFBinaryHeapRef heap);
// Every stored value, smallest first, into `values` (room for the count).
void CFBinaryHeapGetValues(CFBinaryHeapRef heap, const void** values);
