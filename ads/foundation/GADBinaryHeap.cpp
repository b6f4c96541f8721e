/*
 * Adapts CoreFoundation's binary heap to hold values. The retain callback copies each added value
 * into a box of its own, the release callback deletes that box, and each comparison returns to
 * compareBoxes, which finds its heap object through the context pointer. Reading methods copy
 * values out, so no caller keeps a pointer to a box.
 */
#include "ads/foundation/GADBinaryHeap.h"

#include <vector>

namespace {

// The heap stores the pointer returned here, not the one passed in, so addObject may hand over the
// address of a temporary.
const void* retainBox(const void* value) { return new Value(*static_cast<const Value*>(value)); }
void releaseBox(const void* value) { delete static_cast<const Value*>(value); }

template <class T>
NSComparisonResult order(const T& a, const T& b) {
    // Only operator< is needed. A NaN is neither below nor above anything, so it counts as the
    // same.
    return a < b ? NSOrderedAscending : b < a ? NSOrderedDescending : NSOrderedSame;
}

NSComparisonResult platformCompare(const Value& a, const Value& b) {
    if (a.isNumber() && b.isNumber()) {
        if (a.type() == Value::Type::Double || b.type() == Value::Type::Double) {
            // One double makes the comparison a double one, so large integers lose precision:
            // 9007199254740993 and 9007199254740992.0 count as the same.
            return order(a.doubleValue(), b.doubleValue());
        }
        if (a.type() == Value::Type::UInt || b.type() == Value::Type::UInt) {
            // A negative signed value is below every unsigned one.
            if (a.type() != Value::Type::UInt && a.integerValue() < 0) return NSOrderedAscending;
            // With a = unsigned 3 and b = -1 this gives descending. Past this point neither value
            // is negative, so comparing both as unsigned is exact.
            if (b.type() != Value::Type::UInt && b.integerValue() < 0) return NSOrderedDescending;
            return order(a.unsignedIntegerValue(), b.unsignedIntegerValue());
        }
        return order(a.integerValue(), b.integerValue());
    }
    if (a.isString() && b.isString()) return compare(*a.string(), *b.string());
    if (a.isDate() && b.isDate()) return order(*a.date(), *b.date());
    return NSOrderedSame;
}

}  // namespace

CFComparisonResult GADBinaryHeap::compareBoxes(const void* a, const void* b, void* info) {
    const auto* heap = static_cast<const GADBinaryHeap*>(info);
    const auto& x = *static_cast<const Value*>(a);
    const auto& y = *static_cast<const Value*>(b);
    NSComparisonResult r = heap->comparator_ ? heap->comparator_(x, y, nullptr) : platformCompare(x, y);
    return r < 0 ? kCFCompareLessThan : r > 0 ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

GADBinaryHeap::GADBinaryHeap(GADBinaryHeapComparator comparator) : comparator_(comparator) {
    CFBinaryHeapCallBacks callBacks;
    callBacks.retain = retainBox;
    callBacks.release = releaseBox;
    callBacks.compare = compareBoxes;
    CFBinaryHeapCompareContext context;
    // The heap keeps this raw pointer for its comparisons, so the object must stay at one address;
    // that is why copying is deleted.
    context.info = this;
    heap_ = CFBinaryHeapCreate(0, &callBacks, &context);
}

GADBinaryHeap::~GADBinaryHeap() { CFBinaryHeapRelease(heap_); }

void GADBinaryHeap::addObject(const Value& object) { CFBinaryHeapAddValue(heap_, &object); }

bool GADBinaryHeap::containsObject(const Value& object) const {
    if (object.isNull()) return false;
    // Membership is decided by the comparison, not by identity: a value that compares as the same
    // as a stored one is found.
    return CFBinaryHeapContainsValue(heap_, &object);
}

std::uint32_t GADBinaryHeap::count() const { return static_cast<std::uint32_t>(CFBinaryHeapGetCount(heap_)); }

Value GADBinaryHeap::minimum() const {
    const void* box = nullptr;
    if (!CFBinaryHeapGetMinimumIfPresent(heap_, &box)) return Value();
    return *static_cast<const Value*>(box);
}

Value GADBinaryHeap::removedMinimum() {
    // Copied out before the removal, which deletes the box.
    Value min = minimum();
    if (!min.isNull()) CFBinaryHeapRemoveMinimumValue(heap_);
    return min;
}

std::optional<Array> GADBinaryHeap::sortedObjects() const {
    auto n = CFBinaryHeapGetCount(heap_);
    if (n == 0) return std::nullopt;
    std::vector<const void*> boxes(static_cast<std::size_t>(n));
    // Fills the buffer from least to greatest without checking its size, so it is sized from the
    // count first. The boxes still belong to the heap.
    CFBinaryHeapGetValues(heap_, boxes.data());
    Array out;
    out.reserve(boxes.size());
    for (const void* box : boxes) out.push_back(*static_cast<const Value*>(box));
    return out;
}
