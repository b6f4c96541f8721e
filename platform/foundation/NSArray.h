#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSString.h"

// The platform's fast enumeration: a collection fills the caller's buffer
// (or points itemsPtr at its own storage) with unretained objects, and points
// mutationsPtr at a counter that must not change while the walk goes on.
struct NSFastEnumerationState {
    unsigned long state = 0;
    NSObject* const* itemsPtr = nullptr;
    const std::uint32_t* mutationsPtr = nullptr;
    unsigned long extra[5] = {};
};

// The counter immutable collections point mutationsPtr at: it never moves.
inline constexpr std::uint32_t kNeverMutated = 0;

class NSFastEnumeration {
public:
    virtual ~NSFastEnumeration() = default;
    virtual unsigned long countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                                      unsigned long len) = 0;
};

// for (x in collection): batches of 16; a mutation seen mid-walk raises
// NSGenericException as the platform does.
template <class F>
void NSForIn(NSFastEnumeration& collection, F&& body) {
    NSFastEnumerationState state;
    NSObject* buffer[16];
    std::uint32_t start = 0;
    bool first = true;
    for (;;) {
        unsigned long n = collection.countByEnumeratingWithState(&state, buffer, 16);
        if (n == 0) return;
        if (first) {
            start = state.mutationsPtr ? *state.mutationsPtr : 0;
            first = false;
        }
        for (unsigned long i = 0; i < n; ++i) {
            if (state.mutationsPtr && *state.mutationsPtr != start) {
                throw NSException(NSGenericException, "*** Collection was mutated while being enumerated.");
            }
            body(state.itemsPtr[i]);
        }
    }
}

class NSArray;
class NSMutableArray;

class NSEnumerator : public NSObject {
public:
    std::string className() const override { return "NSEnumerator"; }
    // nullptr once exhausted.
    virtual std::shared_ptr<NSObject> nextObject() = 0;
    // What nextObject would still return; the enumerator is then exhausted.
    virtual std::shared_ptr<NSArray> allObjects() = 0;
};

// The platform's abstract array; concrete forms below and in the JSON library.
class NSArray : public NSObject, public NSFastEnumeration {
public:
    std::string className() const override { return "NSArray"; }
    std::string description() const override;

    virtual std::uint64_t count() const = 0;
    // Raises NSRangeException at or past count().
    virtual const std::shared_ptr<NSObject>& objectAtIndex(std::uint64_t index) const = 0;
    // Unretained objects of the range into the caller's buffer.
    virtual void getObjectsRange(NSObject** buffer, NSRange range) const;
    unsigned long countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                              unsigned long len) override;
    virtual std::shared_ptr<NSArray> copy();
    virtual std::shared_ptr<NSMutableArray> mutableCopy() const;

    static std::shared_ptr<NSArray> arrayWithObjects(std::vector<std::shared_ptr<NSObject>> objects);
};

class NSMutableArray : public NSArray {
public:
    std::string className() const override { return "NSMutableArray"; }
    virtual void insertObjectAtIndex(std::shared_ptr<NSObject> object, std::uint64_t index) = 0;
    virtual void removeObjectAtIndex(std::uint64_t index) = 0;
    virtual void replaceObjectAtIndexWithObject(std::uint64_t index, std::shared_ptr<NSObject> object) = 0;
    void addObject(std::shared_ptr<NSObject> object) { insertObjectAtIndex(std::move(object), count()); }

    static std::shared_ptr<NSMutableArray> array();
};

// Plain concrete arrays, as copies and Value conversions make them.
class NSConcreteArray final : public NSArray {
public:
    explicit NSConcreteArray(std::vector<std::shared_ptr<NSObject>> objects) : objects_(std::move(objects)) {}
    std::uint64_t count() const override { return objects_.size(); }
    const std::shared_ptr<NSObject>& objectAtIndex(std::uint64_t index) const override;
    std::shared_ptr<NSArray> copy() override { return std::static_pointer_cast<NSArray>(shared_from_this()); }

private:
    std::vector<std::shared_ptr<NSObject>> objects_;
};

class NSConcreteMutableArray final : public NSMutableArray {
public:
    explicit NSConcreteMutableArray(std::vector<std::shared_ptr<NSObject>> objects = {})
        : objects_(std::move(objects)) {}
    std::uint64_t count() const override { return objects_.size(); }
    const std::shared_ptr<NSObject>& objectAtIndex(std::uint64_t index) const override;
    unsigned long countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                              unsigned long len) override;
    void insertObjectAtIndex(std::shared_ptr<NSObject> object, std::uint64_t index) override;
    void removeObjectAtIndex(std::uint64_t index) override;
    void replaceObjectAtIndexWithObject(std::uint64_t index, std::shared_ptr<NSObject> object) override;

private:
    void mutated() { mutations_ = mutations_ == UINT32_MAX ? 1 : mutations_ + 1; }
    std::vector<std::shared_ptr<NSObject>> objects_;
    std::uint32_t mutations_ = 1;
};

// The text of a platform exception raised by a collection operation.
std::string collectionMessage(const NSObject& receiver, const char* selector, const std::string& rest);
// "index (i) beyond bounds (n)"
std::string beyondBounds(std::uint64_t index, std::uint64_t bound);
