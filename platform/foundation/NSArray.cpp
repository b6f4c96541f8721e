/*
 * Implements the array operations that need nothing but a count and access by index, and two
 * concrete arrays that keep shared pointers in a vector. Description, enumeration and copying in
 * the base class all go through objectAtIndex, so another concrete array gets them by supplying
 * those two methods. The mutable array also keeps a change counter, which enumeration exposes so
 * that the walking code can notice an edit. Bad indexes and nil objects raise platform exceptions
 * with texts built by the two helpers at the top.
 */
#include "platform/foundation/NSArray.h"

std::string collectionMessage(const NSObject& receiver, const char* selector, const std::string& rest) {
    // Gives for example "*** -[NSArray objectAtIndex:]: index (5) beyond bounds (3)".
    return "*** -[" + receiver.className() + " " + selector + "]: " + rest;
}

std::string beyondBounds(std::uint64_t index, std::uint64_t bound) {
    return "index (" + std::to_string(index) + ") beyond bounds (" + std::to_string(bound) + ")";
}

std::string NSArray::description() const {
    std::string out = "(";
    for (std::uint64_t i = 0; i < count(); ++i) {
        out += i ? ",\n    " : "\n    ";
        out += objectAtIndex(i)->description();
    }
    return out + (count() ? "\n)" : ")");
}

void NSArray::getObjectsRange(NSObject** buffer, NSRange range) const {
    // The buffer needs room for range.length pointers. A range past the end raises from
    // objectAtIndex after the earlier slots have been filled.
    for (std::uint64_t i = 0; i < range.length; ++i) buffer[i] = objectAtIndex(range.location + i).get();
}

unsigned long NSArray::countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                                   unsigned long len) {
    // A zero state marks the first call, so the caller must start with a zeroed structure.
    // extra[0] holds the index of the next object: 20 objects with room for 16 come as 16, then 4,
    // then 0, which ends the walk.
    if (state->state == 0) state->mutationsPtr = &kNeverMutated;
    state->itemsPtr = buffer;
    unsigned long n = 0;
    while (n < len && state->extra[0] < count()) buffer[n++] = objectAtIndex(state->extra[0]++).get();
    state->state = 1;
    return n;
}

std::shared_ptr<NSArray> NSArray::copy() {
    std::vector<std::shared_ptr<NSObject>> objects;
    objects.reserve(count());
    // The new array shares the elements with this one; the objects themselves are not duplicated.
    for (std::uint64_t i = 0; i < count(); ++i) objects.push_back(objectAtIndex(i));
    return std::make_shared<NSConcreteArray>(std::move(objects));
}

std::shared_ptr<NSMutableArray> NSArray::mutableCopy() const {
    std::vector<std::shared_ptr<NSObject>> objects;
    objects.reserve(count());
    for (std::uint64_t i = 0; i < count(); ++i) objects.push_back(objectAtIndex(i));
    return std::make_shared<NSConcreteMutableArray>(std::move(objects));
}

std::shared_ptr<NSArray> NSArray::arrayWithObjects(std::vector<std::shared_ptr<NSObject>> objects) {
    return std::make_shared<NSConcreteArray>(std::move(objects));
}

std::shared_ptr<NSMutableArray> NSMutableArray::array() { return std::make_shared<NSConcreteMutableArray>(); }

const std::shared_ptr<NSObject>& NSConcreteArray::objectAtIndex(std::uint64_t index) const {
    if (index >= objects_.size()) {
        throw NSException(NSRangeException, collectionMessage(*this, "objectAtIndex:", beyondBounds(index, objects_.size())));
    }
    return objects_[index];
}

const std::shared_ptr<NSObject>& NSConcreteMutableArray::objectAtIndex(std::uint64_t index) const {
    if (index >= objects_.size()) {
        throw NSException(NSRangeException, collectionMessage(*this, "objectAtIndex:", beyondBounds(index, objects_.size())));
    }
    return objects_[index];
}

unsigned long NSConcreteMutableArray::countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                                                  unsigned long len) {
    unsigned long n = NSArray::countByEnumeratingWithState(state, buffer, len);
    // Set after the base call, which on the first batch points it at the constant counter; left
    // there, changes during a walk would go unseen.
    state->mutationsPtr = &mutations_;
    return n;
}

void NSConcreteMutableArray::insertObjectAtIndex(std::shared_ptr<NSObject> object, std::uint64_t index) {
    if (!object) throw NSException(NSInvalidArgumentException, collectionMessage(*this, "insertObject:atIndex:", "attempt to insert nil"));
    // An index equal to the size is allowed and appends, which addObject relies on. The reported
    // bound is therefore one more than the size: index 5 in an array of 3 reads "index (5) beyond
    // bounds (4)".
    if (index > objects_.size()) {
        throw NSException(NSRangeException, collectionMessage(*this, "insertObject:atIndex:", beyondBounds(index, objects_.size() + 1)));
    }
    objects_.insert(objects_.begin() + static_cast<std::ptrdiff_t>(index), std::move(object));
    // Counted after the change has been made, so a call refused above leaves both contents and
    // counter as they were.
    mutated();
}

void NSConcreteMutableArray::removeObjectAtIndex(std::uint64_t index) {
    if (index >= objects_.size()) {
        throw NSException(NSRangeException, collectionMessage(*this, "removeObjectAtIndex:", beyondBounds(index, objects_.size())));
    }
    // Drops the array's share of the object, so raw pointers handed out by enumeration may no
    // longer be valid, and later objects move down one place.
    objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(index));
    mutated();
}

void NSConcreteMutableArray::replaceObjectAtIndexWithObject(std::uint64_t index, std::shared_ptr<NSObject> object) {
    if (!object) {
        throw NSException(NSInvalidArgumentException, collectionMessage(*this, "replaceObjectAtIndex:withObject:", "attempt to insert nil"));
    }
    if (index >= objects_.size()) {
        throw NSException(NSRangeException,
                          collectionMessage(*this, "replaceObjectAtIndex:withObject:", beyondBounds(index, objects_.size())));
    }
    objects_[index] = std::move(object);
    // A replacement keeps the count but still counts as a mutation, so NSForIn raises before
    // passing on another object.
    mutated();
}
