/*
 * Implements dictionaries over a store that keeps pairs in a vector and finds them through a hash
 * index, plus conversion between object trees and Value. The immutable and mutable classes share
 * the store, and the mutable one adds a change counter that fast enumeration exposes to its
 * caller. Copies are shallow: values are shared, while keys pass through NSCopyObject. Conversion
 * recurses through arrays and dictionaries, and one element that cannot be converted fails the
 * whole tree.
 */
#include "platform/foundation/NSDictionary.h"

namespace {

// Keys handed out by an enumerator, taken when it was made.
class SnapshotEnumerator final : public NSEnumerator {
public:
    // Holds strong references in its own vector, so changing the dictionary while enumerating
    // neither shifts the position nor frees a pending key.
    explicit SnapshotEnumerator(std::vector<std::shared_ptr<NSObject>> objects) : objects_(std::move(objects)) {}
    std::shared_ptr<NSObject> nextObject() override {
        return next_ < objects_.size() ? objects_[next_++] : nullptr;
    }
    // Returns what nextObject has not yet handed out and uses it up; a later nextObject gives
    // nullptr.
    std::shared_ptr<NSArray> allObjects() override {
        std::vector<std::shared_ptr<NSObject>> rest(objects_.begin() + static_cast<std::ptrdiff_t>(next_), objects_.end());
        next_ = objects_.size();
        return NSArray::arrayWithObjects(std::move(rest));
    }

private:
    std::vector<std::shared_ptr<NSObject>> objects_;
    std::size_t next_ = 0;
};

std::vector<std::shared_ptr<NSObject>> keysOf(const NSConcreteDictionaryStore& store) {
    std::vector<std::shared_ptr<NSObject>> keys;
    keys.reserve(store.size());
    for (auto& [k, v] : store.pairs()) keys.push_back(k);
    return keys;
}

// Hands out all keys in one batch that points straight into the store's key array, so the caller's
// buffer is not needed. The state field holds the position: with 3 keys the first call returns 3
// and the next returns 0. A change to the store can move that array, which is why the caller gets
// a mutation counter to watch.
unsigned long enumerateKeys(const NSConcreteDictionaryStore& store, NSFastEnumerationState* state,
                            const std::uint32_t* mutations) {
    state->mutationsPtr = mutations;
    if (state->state >= store.size()) return 0;
    state->itemsPtr = store.keys() + state->state;
    unsigned long n = store.size() - state->state;
    state->state = store.size();
    return n;
}

// Reads any dictionary through its virtual interface and turns the unretained pointers into owning
// ones with shared_from_this, so the entries must already be held by a shared_ptr.
NSConcreteDictionaryStore storeOf(const NSDictionary& d) {
    std::vector<NSObject*> keys(d.count()), objects(d.count());
    d.getObjectsAndKeys(objects.data(), keys.data());
    NSConcreteDictionaryStore store;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        store.set(objects[i]->shared_from_this(), NSCopyObject(keys[i]->shared_from_this()));
    }
    return store;
}

}  // namespace

std::string NSDictionary::description() const {
    std::vector<NSObject*> keys(count()), objects(count());
    getObjectsAndKeys(objects.data(), keys.data());
    std::string out = "{\n";
    for (std::size_t i = 0; i < keys.size(); ++i) out += "    " + keys[i]->description() + " = " + objects[i]->description() + ";\n";
    return out + "}";
}

std::shared_ptr<NSArray> NSDictionary::allKeys() {
    std::vector<NSObject*> keys(count());
    getObjectsAndKeys(nullptr, keys.data());
    std::vector<std::shared_ptr<NSObject>> out;
    out.reserve(keys.size());
    for (auto k : keys) out.push_back(k->shared_from_this());
    return NSArray::arrayWithObjects(std::move(out));
}

// The new store makes the result independent of later insertions and removals here, but a mutable
// value inside is still the same object in both.
std::shared_ptr<NSDictionary> NSDictionary::copy() { return std::make_shared<NSConcreteDictionary>(storeOf(*this)); }

std::shared_ptr<NSMutableDictionary> NSDictionary::mutableCopy() const {
    return std::make_shared<NSConcreteMutableDictionary>(storeOf(*this));
}

// The temporary string only needs to live for the lookup; the returned pointer refers to the
// dictionary's object, not to the key made here.
NSObject* NSDictionary::objectForKey(std::string_view key) const {
    auto k = NSString::string(key);
    return objectForKey(k.get());
}

std::shared_ptr<NSMutableDictionary> NSMutableDictionary::dictionary() {
    return std::make_shared<NSConcreteMutableDictionary>();
}

NSObject* NSConcreteDictionaryStore::find(const NSObject* key) const {
    if (!key) return nullptr;
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : pairs_[it->second].second.get();
}

// The three containers move in step: index_ maps a key to its position in both pairs_ and keys_.
// Only pairs_ owns the key, and the other two hold its raw address. For an equal key only the
// object is replaced, so the stored key, its address and its position stay as they were.
void NSConcreteDictionaryStore::set(std::shared_ptr<NSObject> object, std::shared_ptr<NSObject> key) {
    auto it = index_.find(key.get());
    if (it != index_.end()) {
        pairs_[it->second].second = std::move(object);
        return;
    }
    index_.emplace(key.get(), pairs_.size());
    keys_.push_back(key.get());
    pairs_.emplace_back(std::move(key), std::move(object));
}

bool NSConcreteDictionaryStore::remove(const NSObject* key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    std::size_t i = it->second;
    // The index entry goes first, while the key it points to is still alive; the pair that owns
    // the key is overwritten or popped below.
    index_.erase(it);
    // Filling the gap with the last pair avoids shifting the rest. Removing position 1 of A, B, C,
    // D leaves A, D, C, and D's index entry changes from 3 to 1. The last pair itself needs no
    // move.
    if (i + 1 != pairs_.size()) {
        pairs_[i] = std::move(pairs_.back());
        keys_[i] = keys_.back();
        index_[keys_[i]] = i;
    }
    pairs_.pop_back();
    keys_.pop_back();
    return true;
}

void NSConcreteDictionaryStore::getObjectsAndKeys(NSObject** objects, NSObject** keys) const {
    for (std::size_t i = 0; i < pairs_.size(); ++i) {
        if (objects) objects[i] = pairs_[i].second.get();
        if (keys) keys[i] = pairs_[i].first.get();
    }
}

unsigned long NSConcreteDictionary::countByEnumeratingWithState(NSFastEnumerationState* state, NSObject**,
                                                                unsigned long) {
    return enumerateKeys(store_, state, &kNeverMutated);
}

std::shared_ptr<NSEnumerator> NSConcreteDictionary::keyEnumerator() {
    return std::make_shared<SnapshotEnumerator>(keysOf(store_));
}

unsigned long NSConcreteMutableDictionary::countByEnumeratingWithState(NSFastEnumerationState* state, NSObject**,
                                                                       unsigned long) {
    return enumerateKeys(store_, state, &mutations_);
}

std::shared_ptr<NSEnumerator> NSConcreteMutableDictionary::keyEnumerator() {
    return std::make_shared<SnapshotEnumerator>(keysOf(store_));
}

// A nil key or value raises before the store is touched. The key is stored as a copy, because
// changing a collection used as a key would alter its hash and lose its entry.
void NSConcreteMutableDictionary::setObjectForKey(std::shared_ptr<NSObject> object, std::shared_ptr<NSObject> key) {
    if (!key) throw NSException(NSInvalidArgumentException, collectionMessage(*this, "setObject:forKey:", "attempt to insert nil key"));
    if (!object) {
        throw NSException(NSInvalidArgumentException,
                          collectionMessage(*this, "setObject:forKey:", "attempt to insert nil value (key: " + key->description() + ")"));
    }
    store_.set(std::move(object), NSCopyObject(key));
    // Replacing the value of an existing key counts as a mutation too. The counter wraps from
    // UINT32_MAX to 1, skipping 0.
    mutations_ = mutations_ == UINT32_MAX ? 1 : mutations_ + 1;
}

void NSConcreteMutableDictionary::removeObjectForKey(const NSObject* key) {
    if (!key) throw NSException(NSInvalidArgumentException, collectionMessage(*this, "removeObjectForKey:", "attempt to remove nil key"));
    // Removing a missing key changes nothing, so a running enumeration is not told of a mutation.
    if (store_.remove(key)) mutations_ = mutations_ == UINT32_MAX ? 1 : mutations_ + 1;
}

// Arrays and dictionaries give their own copy, and other objects come back as the same reference.
// A null pointer fails both casts and is returned as null.
std::shared_ptr<NSObject> NSCopyObject(const std::shared_ptr<NSObject>& object) {
    if (auto a = std::dynamic_pointer_cast<NSArray>(object)) return a->copy();
    if (auto d = std::dynamic_pointer_cast<NSDictionary>(object)) return d->copy();
    return object;
}

// --- Value conversion ---

namespace {

constexpr int kMaxValueDepth = 512;

// A missing object and NSNull both become the null Value. Depth starts at 0 and grows by one per
// collection level, so a collection that contains itself ends at the limit instead of exhausting
// the stack.
std::optional<Value> toValue(const NSObject* o, int depth) {
    if (!o || dynamic_cast<const NSNull*>(o)) return Value();
    if (depth > kMaxValueDepth) return std::nullopt;
    if (auto s = dynamic_cast<const NSString*>(o)) {
        auto utf8 = s->UTF8String();
        if (!utf8) return std::nullopt;
        return Value(std::move(*utf8));
    }
    if (auto n = dynamic_cast<const NSNumber*>(o)) {
        // Booleans are tested before the type code, so they stay booleans whatever code they
        // report.
        if (n->isBoolean()) return Value(n->boolValue());
        const char* t = n->objCType();
        // Only one-character type codes are accepted; a null, empty or longer one becomes 0 and
        // falls to the default case. Signed and unsigned codes take separate paths so that large
        // unsigned values keep their magnitude.
        char c = t && t[0] && !t[1] ? t[0] : 0;
        switch (c) {
        case 'f':
        case 'd': return Value(n->doubleValue());
        case 'B': return Value(n->boolValue());
        case 'C':
        case 'I':
        case 'S':
        case 'L':
        case 'Q': return Value(n->unsignedLongLongValue());
        case 'c':
        case 'i':
        case 's':
        case 'l':
        case 'q': return Value(n->longLongValue());
        default: return std::nullopt;
        }
    }
    if (auto a = dynamic_cast<const NSArray*>(o)) {
        Array out;
        out.reserve(a->count());
        for (std::uint64_t i = 0; i < a->count(); ++i) {
            auto v = toValue(a->objectAtIndex(i).get(), depth + 1);
            if (!v) return std::nullopt;
            out.push_back(std::move(*v));
        }
        return Value(std::move(out));
    }
    if (auto d = dynamic_cast<const NSDictionary*>(o)) {
        std::vector<NSObject*> keys(d->count()), objects(d->count());
        d->getObjectsAndKeys(objects.data(), keys.data());
        Dictionary out;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto k = dynamic_cast<const NSString*>(keys[i]);
            // Keys become plain UTF-8 text, so one that UTF-8 cannot represent faithfully fails
            // the conversion rather than being altered.
            if (!k || !k->hasFaithfulUTF8()) return std::nullopt;
            auto v = toValue(objects[i], depth + 1);
            if (!v) return std::nullopt;
            out.insert_or_assign(k->storage(), std::move(*v));
        }
        return Value(std::move(out));
    }
    // Any other class is kept by reference. The cast is there because shared_from_this on a const
    // object would give a pointer to const.
    return Value(const_cast<NSObject*>(o)->shared_from_this());
}

}  // namespace

std::optional<Value> valueFromObject(const NSObject* object) { return toValue(object, 0); }

// Builds new immutable collections from the bottom up. A nullptr from any element is passed
// upwards, so a single date deep inside an array makes the whole result nullptr, whereas a null
// Value becomes the kCFNull object and does not.
std::shared_ptr<NSObject> objectFromValue(const Value& value) {
    switch (value.type()) {
    case Value::Type::Null: return kCFNull;
    case Value::Type::Bool: return NSNumber::numberWithBool(value.boolValue());
    case Value::Type::Int: return NSNumber::numberWithLongLong(value.integerValue());
    case Value::Type::UInt: return NSNumber::numberWithUnsignedLongLong(value.unsignedIntegerValue());
    case Value::Type::Double: return NSNumber::numberWithDouble(value.doubleValue());
    case Value::Type::String: return NSString::string(*value.string());
    case Value::Type::Array: {
        std::vector<std::shared_ptr<NSObject>> objects;
        for (const Value& v : *value.array()) {
            auto o = objectFromValue(v);
            if (!o) return nullptr;
            objects.push_back(std::move(o));
        }
        return NSArray::arrayWithObjects(std::move(objects));
    }
    case Value::Type::Dictionary: {
        NSConcreteDictionaryStore store;
        for (const auto& [k, v] : *value.dictionary()) {
            auto o = objectFromValue(v);
            if (!o) return nullptr;
            store.set(std::move(o), NSString::string(k));
        }
        return std::make_shared<NSConcreteDictionary>(std::move(store));
    }
    case Value::Type::Object: return value.object();
    case Value::Type::Data:
    case Value::Type::Date: return nullptr;
    }
    return nullptr;
}
