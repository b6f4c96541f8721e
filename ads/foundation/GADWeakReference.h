#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSValue.h"

// A hashable weak handle, so that an object can sit in a set unretained.
// Identity is the object's address when the reference was made: two
// references to one object are equal, and a reference stays equal to itself
// after the object is gone (and to a later object at the same address).
class GADWeakReference : public NSObject {
public:
    // initWithObject:; nullptr for no object.
    static std::shared_ptr<GADWeakReference> create(const std::shared_ptr<NSObject>& object);
    GADWeakReference(const std::shared_ptr<NSObject>& object);
    std::string className() const override { return "GADWeakReference"; }
    std::string description() const override;

    std::shared_ptr<NSObject> weakObject() const { return weakObject_.lock(); }
    const std::shared_ptr<NSValue>& uniqueID() const { return uniqueID_; }
    std::size_t hash() const { return uniqueID_->hash(); }
    bool isEqual(const GADWeakReference& other) const { return uniqueID_->isEqualToValue(*other.uniqueID_); }

    struct Hash {
        std::size_t operator()(const std::shared_ptr<GADWeakReference>& r) const { return r ? r->hash() : 0; }
    };
    struct Equal {
        bool operator()(const std::shared_ptr<GADWeakReference>& a, const std::shared_ptr<GADWeakReference>& b) const {
            return a && b ? a->isEqual(*b) : a == b;
        }
    };
    using Set = std::unordered_set<std::shared_ptr<GADWeakReference>, Hash, Equal>;

    // set:containsObject:
    static bool setContainsObject(const Set& set, const std::shared_ptr<NSObject>& object);

private:
    std::weak_ptr<NSObject> weakObject_;
    std::shared_ptr<NSValue> uniqueID_;
};
