/*
 * Keeps opaque pointers in a vector arranged by the standard heap algorithms, so the smallest
 * value sits in front. The compare callback, or address order without one, decides what is
 * smaller. A value is retained once on its way in and released once on its way out. Apart from
 * CFBinaryHeapRelease, the functions need a non-null heap.
 */
#include "platform/corefoundation/CFBinaryHeap.h"

#include <algorithm>
#include <cstdint>
#include <functional>

struct __CFBinaryHeap {
    CFBinaryHeapCallBacks callBacks;
    CFBinaryHeapCompareContext context;
    std::vector<const void*> values;  // a min-heap under `greater`

    CFComparisonResult compare(const void* a, const void* b) const {
        if (callBacks.compare) return callBacks.compare(a, b, context.info);
        auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
        return x < y ? kCFCompareLessThan : x > y ? kCFCompareGreaterThan : kCFCompareEqualTo;
    }
    // The standard algorithms put the largest element first; answering "greater" where they expect
    // "less" puts the smallest there, so 5, 2, 9 has 2 in front. The function captures `this` and
    // must not outlive the heap.
    std::function<bool(const void*, const void*)> greater() const {
        return [this](const void* a, const void* b) { return compare(a, b) == kCFCompareGreaterThan; };
    }
    void release(const void* v) const {
        if (callBacks.release) callBacks.release(v);
    }
};

CFBinaryHeapRef CFBinaryHeapCreate(CFIndex capacity, const CFBinaryHeapCallBacks* callBacks,
                                   const CFBinaryHeapCompareContext* compareContext) {
    auto* heap = new __CFBinaryHeap{callBacks ? *callBacks : CFBinaryHeapCallBacks{},
                                    compareContext ? *compareContext : CFBinaryHeapCompareContext{}, {}};
    // The capacity is only a hint: at most 65536 slots are reserved up front, and the vector grows
    // past that as needed.
    if (capacity > 0) heap->values.reserve(static_cast<std::size_t>(std::min<CFIndex>(capacity, 1 << 16)));
    return heap;
}

void CFBinaryHeapRelease(CFBinaryHeapRef heap) {
    if (!heap) return;
    // Must come before the delete, since destroying the vector releases none of its values.
    CFBinaryHeapRemoveAllValues(heap);
    delete heap;
}

void CFBinaryHeapAddValue(CFBinaryHeapRef heap, const void* value) {
    heap->values.push_back(heap->callBacks.retain ? heap->callBacks.retain(value) : value);
    std::push_heap(heap->values.begin(), heap->values.end(), heap->greater());
}

CFIndex CFBinaryHeapGetCount(CFBinaryHeapRef heap) { return static_cast<CFIndex>(heap->values.size()); }

bool CFBinaryHeapContainsValue(CFBinaryHeapRef heap, const void* value) {
    // Heap order does not tell where a value lies, so this looks at the values one by one.
    return std::any_of(heap->values.begin(), heap->values.end(),
                       [&](const void* v) { return heap->compare(v, value) == kCFCompareEqualTo; });
}

const void* CFBinaryHeapGetMinimum(CFBinaryHeapRef heap) { return heap->values.empty() ? nullptr : heap->values.front(); }

bool CFBinaryHeapGetMinimumIfPresent(CFBinaryHeapRef heap, const void** value) {
    if (heap->values.empty()) return false;
    if (value) *value = heap->values.front();
    return true;
}

void CFBinaryHeapRemoveMinimumValue(CFBinaryHeapRef heap) {
    if (heap->values.empty()) return;
    // Moves the smallest value to the back and restores heap order among the rest. It is released
    // only after leaving the vector, so the callback never finds it still stored.
    std::pop_heap(heap->values.begin(), heap->values.end(), heap->greater());
    const void* removed = heap->values.back();
    heap->values.pop_back();
    heap->release(removed);
}

void CFBinaryHeapRemoveAllValues(CFBinaryHeapRef heap) {
    // Taken out first, so a release callback that looks at the heap finds it empty.
    auto values = std::move(heap->values);
    heap->values.clear();
    for (const void* v : values) heap->release(v);
}

// The values are handed out without a retain; the heap still owns them.
void CFBinaryHeapGetValues(CFBinaryHeapRef heap, const void** values) {
    // Popping a copy gives the heap's own order and, unlike a sort, stays in
    // bounds whatever the compare callback answers.
    std::vector<const void*> rest = heap->values;
    auto greater = heap->greater();
    while (!rest.empty()) {
        std::pop_heap(rest.begin(), rest.end(), greater);
        *values++ = rest.back();
        rest.pop_back();
    }
}
