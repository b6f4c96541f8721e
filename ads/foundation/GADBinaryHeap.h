#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/corefoundation/CFBinaryHeap.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSString.h"
#include "platform/foundation/Value.h"

// Orders two values; `context` is the heap's comparison context (none here).
using GADBinaryHeapComparator = NSComparisonResult (*)(const Value& a, const Value& b, void* context);

// A priority queue of values that keeps its own copy of each. Without a
// comparator values compare as the platform's compare: does (numbers by
// value, strings, dates); values it cannot compare count as the same. Held
// by one queue at a time: no lock.
class GADBinaryHeap : public NSObject {
public:
    explicit GADBinaryHeap(GADBinaryHeapComparator comparator = nullptr);
    ~GADBinaryHeap() override;
    GADBinaryHeap(const GADBinaryHeap&) = delete;
    GADBinaryHeap& operator=(const GADBinaryHeap&) = delete;
    std::string className() const override { return "GADBinaryHeap"; }

    void addObject(const Value& object);
    bool containsObject(const Value& object) const;
    std::uint32_t count() const;
    // Null for an empty heap.
    Value minimum() const;
    Value removedMinimum();
    // Ascending; nothing (not an empty array) for an empty heap.
    std::optional<Array> sortedObjects() const;

private:
    static CFComparisonResult compareBoxes(const void* a, const void* b, void* info);
    GADBinaryHeapComparator comparator_;
    CFBinaryHeapRef heap_;
};
