#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/foundation/NSArray.h"
#include "platform/foundation/NSNumber.h"
#include "platform/foundation/Value.h"

class NSMutableDictionary;

// The platform's abstract dictionary: keys are compared with CFEqual and
// hashed with CFHash; fast enumeration walks the keys.
class NSDictionary : public NSObject, public NSFastEnumeration {
public:
    std::string className() const override { return "NSDictionary"; }
    std::string description() const override;

    virtual std::uint64_t count() const = 0;
    // Unretained; nullptr when the key is missing.
    virtual NSObject* objectForKey(const NSObject* key) const = 0;
    // Unretained values and keys in the dictionary's own order; either buffer
    // may be null.
    virtual void getObjectsAndKeys(NSObject** objects, NSObject** keys) const = 0;
    virtual std::shared_ptr<NSEnumerator> keyEnumerator() = 0;
    std::shared_ptr<NSArray> allKeys();
    virtual std::shared_ptr<NSDictionary> copy();
    virtual std::shared_ptr<NSMutableDictionary> mutableCopy() const;

    NSObject* objectForKey(std::string_view key) const;
};

class NSMutableDictionary : public NSDictionary {
public:
    std::string className() const override { return "NSMutableDictionary"; }
    virtual void setObjectForKey(std::shared_ptr<NSObject> object, std::shared_ptr<NSObject> key) = 0;
    virtual void removeObjectForKey(const NSObject* key) = 0;

    static std::shared_ptr<NSMutableDictionary> dictionary();
};

// Plain concrete dictionaries, as copies and Value conversions make them.
// Keys keep the order they were added in; removal moves the last pair into
// the gap.
class NSConcreteDictionaryStore {
public:
    std::uint64_t size() const { return pairs_.size(); }
    NSObject* find(const NSObject* key) const;
    void set(std::shared_ptr<NSObject> object, std::shared_ptr<NSObject> key);
    bool remove(const NSObject* key);
    void getObjectsAndKeys(NSObject** objects, NSObject** keys) const;
    NSObject* const* keys() const { return keys_.data(); }
    const std::vector<std::pair<std::shared_ptr<NSObject>, std::shared_ptr<NSObject>>>& pairs() const {
        return pairs_;
    }

private:
    struct Hash {
        std::size_t operator()(const NSObject* k) const { return CFHash(k); }
    };
    struct Eq {
        bool operator()(const NSObject* a, const NSObject* b) const { return CFEqual(a, b); }
    };
    std::vector<std::pair<std::shared_ptr<NSObject>, std::shared_ptr<NSObject>>> pairs_;  // key, object
    std::vector<NSObject*> keys_;
    std::unordered_map<const NSObject*, std::size_t, Hash, Eq> index_;
};

class NSConcreteDictionary final : public NSDictionary {
public:
    explicit NSConcreteDictionary(NSConcreteDictionaryStore store) : store_(std::move(store)) {}
    std::uint64_t count() const override { return store_.size(); }
    NSObject* objectForKey(const NSObject* key) const override { return store_.find(key); }
    void getObjectsAndKeys(NSObject** objects, NSObject** keys) const override {
        store_.getObjectsAndKeys(objects, keys);
    }
    unsigned long countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                              unsigned long len) override;
    std::shared_ptr<NSEnumerator> keyEnumerator() override;
    std::shared_ptr<NSDictionary> copy() override {
        return std::static_pointer_cast<NSDictionary>(shared_from_this());
    }
    using NSDictionary::objectForKey;

private:
    NSConcreteDictionaryStore store_;
};

class NSConcreteMutableDictionary final : public NSMutableDictionary {
public:
    NSConcreteMutableDictionary() = default;
    explicit NSConcreteMutableDictionary(NSConcreteDictionaryStore store) : store_(std::move(store)) {}
    std::uint64_t count() const override { return store_.size(); }
    NSObject* objectForKey(const NSObject* key) const override { return store_.find(key); }
    void getObjectsAndKeys(NSObject** objects, NSObject** keys) const override {
        store_.getObjectsAndKeys(objects, keys);
    }
    unsigned long countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                              unsigned long len) override;
    std::shared_ptr<NSEnumerator> keyEnumerator() override;
    void setObjectForKey(std::shared_ptr<NSObject> object, std::shared_ptr<NSObject> key) override;
    void removeObjectForKey(const NSObject* key) override;
    using NSDictionary::objectForKey;

private:
    NSConcreteDictionaryStore store_;
    std::uint32_t mutations_ = 1;
};

// The copy a dictionary keeps of a key: immutable objects are their own copy.
std::shared_ptr<NSObject> NSCopyObject(const std::shared_ptr<NSObject>& object);

// Conversion between object trees and Value. Objects of other classes stay
// objects. A dictionary key that is not a string, nesting deeper than 512
// levels or a collection that contains itself gives nullopt.
std::optional<Value> valueFromObject(const NSObject* object);
// Data and dates have no object form here and give nullptr.
std::shared_ptr<NSObject> objectFromValue(const Value& value);
