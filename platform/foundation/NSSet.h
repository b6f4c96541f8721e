#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// Collections of distinct values (equal as by Value's ==, the platform's
// isEqual:). Members keep the order in which they were first added, so that
// archives and iteration come out the same on every run; for NSOrderedSet that
// order is part of its meaning. Held in a Value as objects; the keyed archiver
// writes and reads them in the platform's layout.
class NSSet : public NSObject {
public:
    // Later duplicates are dropped.
    explicit NSSet(const Array& objects = {});

    std::string className() const override { return "NSSet"; }
    const Array& allObjects() const { return members_; }
    std::size_t count() const { return members_.size(); }
    bool containsObject(const Value& object) const;

protected:
    Array members_;
};

class NSMutableSet : public NSSet {
public:
    using NSSet::NSSet;
    std::string className() const override { return "NSMutableSet"; }
    // Nothing when an equal member is already there.
    void addObject(const Value& object);
    void removeObject(const Value& object);
};

class NSOrderedSet : public NSObject {
public:
    // Later duplicates are dropped; the rest keep their order.
    explicit NSOrderedSet(const Array& objects = {});

    std::string className() const override { return "NSOrderedSet"; }
    const Array& array() const { return members_; }
    std::size_t count() const { return members_.size(); }
    bool containsObject(const Value& object) const;

private:
    Array members_;
};

namespace setdetail {

// `objects` without the later of equal values, in order. Comparing
// collections and long strings costs work; given a budget (in elements and
// bytes looked at), nothing once it is spent, so that untrusted members cannot
// make the comparison run for ever.
std::optional<Array> distinct(const Array& objects, std::size_t* budget = nullptr);

}  // namespace setdetail
