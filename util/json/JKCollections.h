#pragma once

#include <cstdint>
#include <memory>

#include "util/json/JKCommon.h"
#include "util/json/JKSlab.h"

// The reader's own array and dictionary: they behave as the platform's
// mutable collections, but only the parser makes them, moving the element
// references it already owns straight in. Each is immutable (mutations 0) or
// mutable for its whole life.

class JKArray;
class JKDictionary;

// Only the reader may construct the two collections.
class JKCollectionKey {
    JKCollectionKey() = default;
    friend std::shared_ptr<JKArray> _JKArrayCreate(JKObject* objects, std::uint32_t count, bool mutableCollection,
                                                   JKSlabArena* arena);
    friend std::shared_ptr<JKDictionary> _JKDictionaryCreate(JKObject* keys, const std::uint32_t* keyHashes,
                                                             JKObject* objects, std::uint32_t count,
                                                             bool mutableCollection, JKSlabArena* arena);
};

// Takes over count references (the caller's slots are left empty); nullptr
// when memory can't be had, and the caller keeps the references. With an
// arena the collection is carved from the parse's slabs.
std::shared_ptr<JKArray> _JKArrayCreate(JKObject* objects, std::uint32_t count, bool mutableCollection,
                                        JKSlabArena* arena = nullptr);
// Adds the pairs in order with their given hashes; nullptr (references kept
// by the caller) when memory can't be had or the table would be too large.
std::shared_ptr<JKDictionary> _JKDictionaryCreate(JKObject* keys, const std::uint32_t* keyHashes, JKObject* objects,
                                                  std::uint32_t count, bool mutableCollection,
                                                  JKSlabArena* arena = nullptr);

// The slot where probing for a key of this placing hash (an entry's
// placeHash) starts, in a table of `capacity` (> 0) slots: the hash mixed
// with a seed drawn once per process, so the table's layout and key order
// differ between runs.
std::uint32_t _JKDictionaryHomeSlot(std::uint32_t placeHash, std::uint32_t capacity);

// Capacity for n entries, or 0 with ok false past the largest table.
std::uint32_t _JKDictionaryCapacityForCount(std::uint32_t count, bool* ok = nullptr);

// What the creation functions and the atom cache need, fixed at build time.
struct JKClassCacheRecord {
    std::size_t arrayInstanceSize;
    std::size_t dictionaryInstanceSize;
    std::shared_ptr<NSNumber> (*numberWithUnsignedLongLong)(unsigned long long);
};
extern const JKClassCacheRecord JKSetUpClassCache;

class JKArray final : public NSMutableArray {
public:
    // `slots` is storage for `count` references made in the same allocation
    // as the array (see _JKArrayCreate).
    JKArray(JKCollectionKey, JKObject* objects, std::uint32_t count, bool mutableCollection, void* const* slots);
    ~JKArray() override;
    JKArray(const JKArray&) = delete;
    JKArray& operator=(const JKArray&) = delete;

    // The public allocation entry: always refuses.
    [[noreturn]] static void allocWithZone();

    std::string className() const override { return "JKArray"; }
    std::uint64_t count() const override { return count_; }
    const JKObject& objectAtIndex(std::uint64_t index) const override;
    void getObjectsRange(NSObject** buffer, NSRange range) const override;
    unsigned long countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                              unsigned long len) override;
    void insertObjectAtIndex(JKObject object, std::uint64_t index) override;
    void removeObjectAtIndex(std::uint64_t index) override;
    void replaceObjectAtIndexWithObject(std::uint64_t index, JKObject object) override;
    std::shared_ptr<NSArray> copy() override;
    std::shared_ptr<NSMutableArray> mutableCopy() const override;

    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t mutations() const { return mutations_; }
    bool isMutable() const { return mutations_ != 0; }
    // Drivers: start the counter near its wrap.
    void setMutationsForTesting(std::uint32_t m) { mutations_ = m; }

private:
    void checkMutable(const char* selector) const;
    void mutated();

    JKObject* objects_ = nullptr;
    bool slotsInline_ = false;
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 0;
    std::uint32_t mutations_ = 0;
};

struct JKHashTableEntry {
    // The key's platform hash, as the dictionary reports it.
    std::uint32_t keyHash = 0;
    // What the key's home slot is found from: its platform hash, or in a
    // dictionary placed by its keys' bytes, a string key's keyed hash of them.
    std::uint32_t placeHash = 0;
    JKObject key;
    JKObject object;
};

class JKDictionary final : public NSMutableDictionary {
public:
    // `table` is storage for `capacity` entries made in the same allocation
    // as the dictionary (see _JKDictionaryCreate).
    JKDictionary(JKCollectionKey, std::uint32_t capacity, bool mutableCollection, void* const* table);
    ~JKDictionary() override;
    JKDictionary(const JKDictionary&) = delete;
    JKDictionary& operator=(const JKDictionary&) = delete;

    [[noreturn]] static void allocWithZone();

    std::string className() const override { return "JKDictionary"; }
    std::uint64_t count() const override { return count_; }
    NSObject* objectForKey(const NSObject* key) const override;
    using NSDictionary::objectForKey;
    void getObjectsAndKeys(NSObject** objects, NSObject** keys) const override;
    unsigned long countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                              unsigned long len) override;
    std::shared_ptr<NSEnumerator> keyEnumerator() override;
    void setObjectForKey(JKObject object, JKObject key) override;
    void removeObjectForKey(const NSObject* key) override;
    std::shared_ptr<NSDictionary> copy() override;
    std::shared_ptr<NSMutableDictionary> mutableCopy() const override;

    std::uint32_t capacity() const { return capacity_; }
    std::uint32_t mutations() const { return mutations_; }
    bool isMutable() const { return mutations_ != 0; }
    void setMutationsForTesting(std::uint32_t m) { mutations_ = m; }
    // Slot of a key, or -1: for drivers checking the table's layout.
    long slotOfKey(const NSObject* key) const;
    const JKHashTableEntry& entryAt(std::uint32_t slot) const { return entry_[slot]; }
    // Slots walked to place keys (inserts, and entries moved by removal or
    // growth) over the dictionary's life: for drivers bounding the work of
    // building one. A key's lookup walks what its insert walked.
    std::uint64_t placementSteps() const { return placementSteps_; }

    // Algorithms on the table, used by creation and mutation.
    JKHashTableEntry* entryForKey(const NSObject* key) const;
    void addObject(std::uint32_t keyHash, JKObject key, JKObject object);
    void removeObjectWithEntry(JKHashTableEntry* entry);

private:
    void checkMutable(const char* selector) const;
    void resizeIfNecessary();
    void mutated();
    std::uint32_t placeHashOf(const NSObject* key, std::uint32_t keyHash) const;
    // Puts an entry that is not in the table in the first free slot from its home.
    void placeEntry(JKHashTableEntry&& entry);
    // Moves every entry into `table` (`capacity` slots), placed by their
    // keys' bytes from then on when `byKeyBytes`.
    void moveEntriesTo(JKHashTableEntry* table, std::uint32_t capacity, bool byKeyBytes);

    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 0;
    std::uint32_t mutations_ = 0;
    bool tableInline_ = false;
    bool placedByKeyBytes_ = false;
    JKHashTableEntry* entry_ = nullptr;
    std::uint64_t placementSteps_ = 0;
};

class JKDictionaryEnumerator final : public NSEnumerator {
public:
    explicit JKDictionaryEnumerator(std::shared_ptr<JKDictionary> collection)
        : collection_(std::move(collection)) {}
    std::string className() const override { return "JKDictionaryEnumerator"; }
    JKObject nextObject() override;
    std::shared_ptr<NSArray> allObjects() override;

private:
    std::shared_ptr<JKDictionary> collection_;
    std::uint32_t nextObject_ = 0;
};
