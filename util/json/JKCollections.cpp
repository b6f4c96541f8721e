/*
 * Implements an array and a linearly probed hash table whose first storage lies in the same block
 * as the object itself. A creation function has TailAllocator make the block, the constructor
 * finds the storage through a pointer the allocator filled in, and the dictionary then takes its
 * pairs through addObject. Growth moves the contents to separate storage, after which they are no
 * longer inline. In both classes mutations_ is 0 for an immutable collection and otherwise the
 * change counter that fast enumeration exposes. The dictionary's lookup, insertion and removal
 * rely on one rule: no empty slot lies between a key's home slot and its own.
 */
#include "util/json/JKCollections.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "platform/foundation/NSString.h"

namespace {

// Must stay in ascending order, since _JKDictionaryCapacityForCount does a binary search on it.
// The leading 0 lets an empty dictionary go without a table.
constexpr std::uint32_t kCapacities[] = {
    0,        3,         7,         13,        23,        41,        71,        127,       191,       251,
    383,      631,       1087,      1723,      2803,      4523,      7351,      11959,     19447,     31231,
    50683,    81919,     132607,    214519,    346607,    561109,    907759,    1468927,   2376191,   3845119,
    6221311,  10066421,  16287743,  26354171,  42641881,  68996069,  111638519, 180634607, 292272623, 472907251};

std::string privateMessage(const char* className) {
    return jk_format("*** - [%s %s]: The %s class is private to Jotter and should not be used in this fashion.",
                     className, "allocWithZone:", className);
}

// Steps over 0 when the counter wraps, because 0 marks a collection as immutable: after UINT32_MAX
// comes 1.
std::uint32_t nextMutation(std::uint32_t m) { return m == UINT32_MAX ? 1 : m + 1; }

// Slots are kept constructed (null past count) so elements move with plain
// assignments and nothing is ever read uninitialised.
JKObject* allocateSlots(std::uint32_t n) { return n ? new (std::nothrow) JKObject[n] : nullptr; }

// Allocates a collection, its control block and room for `tail` elements of
// its first storage in one block: the reader makes one allocation per
// collection instead of two. The constructor finds the room through `*where`.
// With an arena the block is carved from the parse's slabs.
template <class T, class Element>
struct TailAllocator {
    using value_type = T;
    static_assert(alignof(T) <= 8 && alignof(Element) <= 8, "slab objects are 8-byte aligned");
    std::size_t tail;
    void** where;
    JKSlabArena* arena;
    TailAllocator(std::size_t t, void** w, JKSlabArena* a) : tail(t), where(w), arena(a) {}
    template <class U>
    TailAllocator(const TailAllocator<U, Element>& o) : tail(o.tail), where(o.where), arena(o.arena) {}
    // Bytes taken by n objects, rounded up to the alignment of Element so that the tail starts on
    // a valid address: 100 bytes at an alignment of 8 become 104.
    static std::size_t head(std::size_t n) {
        return (n * sizeof(T) + alignof(Element) - 1) / alignof(Element) * alignof(Element);
    }
    // allocate_shared gets the block before it runs the collection's constructor, which is why
    // *where is already set when the constructor reads it. Later *where must not be used: it is a
    // local of the creating function.
    T* allocate(std::size_t n) {
        const std::size_t size = head(n) + tail * sizeof(Element);
        char* p = static_cast<char*>(arena ? arena->allocate(size) : ::operator new(size));
        *where = tail ? p + head(n) : nullptr;
        return reinterpret_cast<T*>(p);
    }
    // Only whether an arena was used is read here: the arena itself may be gone.
    void deallocate(T* p, std::size_t n) {
        if (arena) JKSlabArena::deallocate(p, head(n) + tail * sizeof(Element));
        else ::operator delete(p);
    }
    template <class U>
    bool operator==(const TailAllocator<U, Element>& o) const {
        return tail == o.tail && where == o.where && arena == o.arena;
    }
};

}  // namespace

const JKClassCacheRecord JKSetUpClassCache = {
    std::max<std::size_t>(sizeof(JKArray), 16),
    std::max<std::size_t>(sizeof(JKDictionary), 16),
    &NSNumber::numberWithUnsignedLongLong,
};

// What keys are placed by in every dictionary of this process: drawn once at
// load, like JKSetUpClassCache, and read-only afterwards.
struct JKHashSeed {
    // Mixed with a key's placing hash for its home slot.
    std::uint64_t value;
    // The key of the hash of a string key's bytes.
    std::uint64_t bytesKey[2];
};

namespace {

std::uint64_t splitMix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The clock and a stack address go into the words whether or not random_device worked. An
// exception must not leave this function, as it runs during static initialisation, where that
// would end the process.
JKHashSeed hashSeedForThisProcess() {
    std::uint64_t words[3] = {};
    try {
        std::random_device device;
        for (std::uint64_t& w : words) w = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        // No entropy source: the clock and this process's layout still differ from run to run.
    }
    std::uint64_t state = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    state ^= reinterpret_cast<std::uintptr_t>(&state);
    for (std::uint64_t& w : words) w ^= splitMix(state);
    return {words[0], {words[1], words[2]}};
}

}  // namespace

// Made before ordinary load-time code runs, so no dictionary is ever placed
// with another seed than the one it is read with.
const JKHashSeed JKDictionaryHashSeed __attribute__((init_priority(101))) = hashSeedForThisProcess();

namespace {

inline std::uint64_t rotl(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    void absorb(std::uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
};

// SipHash-2-4 (words read in the host's order): without the key, no one can
// choose strings that meet in it.
std::uint64_t keyedBytesHash(const unsigned char* p, std::size_t n, const std::uint64_t key[2]) {
    SipState s{0x736F6D6570736575ull ^ key[0], 0x646F72616E646F6Dull ^ key[1], 0x6C7967656E657261ull ^ key[0],
               0x7465646279746573ull ^ key[1]};
    // For 13 bytes whole is 8: one word goes through the loop and the 5 bytes left fill the low 40
    // bits of the last word. At most 7 bytes can be left, so the top byte is free for the length
    // (modulo 256).
    const std::size_t whole = n - n % 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m;
        std::memcpy(&m, p + i, 8);
        s.absorb(m);
    }
    std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
    for (std::size_t i = whole; i < n; ++i) last |= static_cast<std::uint64_t>(p[i]) << (8 * (i - whole));
    s.absorb(last);
    s.v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// Random 32-bit hashes hardly ever repeat within one dictionary: when an
// insert meets this many other keys of its own hash, they were made to
// share it, which anyone can do for the platform hash. Each insert and
// lookup of such keys would walk them all, so from then on the dictionary
// is placed by its keys' bytes.
constexpr std::uint32_t kKeysOfOneHashBeforePlacingByBytes = 8;

}  // namespace

std::uint32_t _JKDictionaryHomeSlot(std::uint32_t placeHash, std::uint32_t capacity) {
    // The platform hash is public and cheap to aim, so keys chosen for their
    // hashes could all get home slots in one corner of the table and make
    // every insert walk one growing cluster. Mixed with a seed of this
    // process their home slots can't be foreseen from outside. The mixed
    // value is mapped onto the table by a product, which also spares a
    // division per probe start.
    std::uint64_t x = placeHash ^ JKDictionaryHashSeed.value;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    // The low 32 bits are taken as a fraction of 2^32 and scaled by the capacity, so the slot is
    // always below capacity: with 7 slots, 0x80000000 gives (7 * 2^31) >> 32 = 3.
    return static_cast<std::uint32_t>(((x & 0xFFFFFFFFull) * capacity) >> 32);
}

std::uint32_t _JKDictionaryCapacityForCount(std::uint32_t count, bool* ok) {
    // floor(count * 1.33) in integers: the double nearest 1.33 lies above
    // it by less than 1e-16, too little to reach the next integer for any
    // 32-bit count.
    const std::uint64_t target = static_cast<std::uint64_t>(count) * 133 / 100;
    const std::uint32_t* end = std::end(kCapacities);
    // Finds the first listed capacity not below the target: 10 entries give 13 and a table of 13,
    // 4 give 5 and a table of 7. A table may end up completely full, as 3 entries give 3 and a
    // table of 3, so probing can't count on meeting an empty slot.
    const std::uint32_t* it = std::lower_bound(std::begin(kCapacities), end, target,
                                               [](std::uint32_t c, std::uint64_t t) { return c < t; });
    if (ok) *ok = it != end;
    // Past the largest table there is no capacity to give; the callers fail.
    return it == end ? 0 : *it;
}

// --- JKArray ---

std::shared_ptr<JKArray> _JKArrayCreate(JKObject* objects, std::uint32_t count, bool mutableCollection,
                                        JKSlabArena* arena) {
    try {
        void* slots = nullptr;
        // Allocation comes before construction, so when it throws no reference has left objects
        // yet. The address of slots is passed on, not its value, since the allocator fills it in
        // only during this call.
        return std::allocate_shared<JKArray>(TailAllocator<JKArray, JKObject>(count, &slots, arena), JKCollectionKey{},
                                             objects, count, mutableCollection, &slots);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

JKArray::JKArray(JKCollectionKey, JKObject* objects, std::uint32_t count, bool mutableCollection, void* const* slots)
    : count_(count), capacity_(count), mutations_(mutableCollection ? 1 : 0) {
    // The tail is raw memory, hence placement new for each slot. An empty array has no tail:
    // objects_ stays null and capacity_ 0 until the first insertion.
    if (count) {
        objects_ = static_cast<JKObject*>(*slots);
        slotsInline_ = true;
        for (std::uint32_t i = 0; i < count; ++i) new (&objects_[i]) JKObject(std::move(objects[i]));
    }
}

// Destroys the slots; inline ones live in the array's own block.
static void releaseSlots(JKObject* slots, std::uint32_t capacity, bool isInline) {
    // Grown storage came from new[]; inline slots are only destroyed, as their memory goes back
    // with the whole block.
    if (!isInline) {
        delete[] slots;
        return;
    }
    for (std::uint32_t i = 0; i < capacity; ++i) slots[i].~JKObject();
}

JKArray::~JKArray() { releaseSlots(objects_, capacity_, slotsInline_); }

void JKArray::allocWithZone() { throw NSException(NSInvalidArgumentException, privateMessage("JKArray")); }

void JKArray::checkMutable(const char* selector) const {
    if (mutations_ == 0) {
        throw NSException(NSInternalInconsistencyException,
                          collectionMessage(*this, selector, "mutating method sent to immutable object"));
    }
}

void JKArray::mutated() { mutations_ = nextMutation(mutations_); }

const JKObject& JKArray::objectAtIndex(std::uint64_t index) const {
    if (index >= count_) {
        throw NSException(NSRangeException, collectionMessage(*this, "objectAtIndex:", beyondBounds(index, count_)));
    }
    JK_ASSERT(objects_ && objects_[index]);
    return objects_[index];
}

void JKArray::getObjectsRange(NSObject** buffer, NSRange range) const {
    std::uint64_t end = range.location + range.length;
    if (!buffer && end > 0) {
        throw NSException(NSRangeException,
                          collectionMessage(*this, "getObjects:range:",
                                            jk_format("pointer to objects array is NULL but range length is %lu",
                                                      static_cast<unsigned long>(end))));
    }
    // A sum that wrapped around comes out below location, which the last test refuses; otherwise a
    // small wrapped end could pass the count test and the loop would read past the slots.
    if (range.location > count_ || end > count_ || end < range.location) {
        throw NSException(NSRangeException, collectionMessage(*this, "getObjects:range:", beyondBounds(end, count_)));
    }
    for (std::uint64_t i = 0; i < range.length; ++i) buffer[i] = objects_[range.location + i].get();
}

// extra[0] is the index of the next element and state the started mark, so the caller passes both
// as 0 on the first call. With 20 elements and a len of 16 the calls return 16, 4 and then 0,
// which means the end.
unsigned long JKArray::countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                                   unsigned long len) {
    if (state->state == 0) state->mutationsPtr = &mutations_;
    state->itemsPtr = buffer;
    unsigned long n = 0;
    while (n < len && state->extra[0] < count_) buffer[n++] = objects_[state->extra[0]++].get();
    state->state = 1;
    return n;
}

void JKArray::insertObjectAtIndex(JKObject object, std::uint64_t index) {
    checkMutable("insertObject:atIndex:");
    if (!object) {
        throw NSException(NSInvalidArgumentException,
                          collectionMessage(*this, "insertObject:atIndex:", "attempt to insert nil"));
    }
    if (index > count_) {
        throw NSException(NSRangeException,
                          collectionMessage(*this, "insertObject:atIndex:", beyondBounds(index, count_ + 1ull)));
    }
    // Grows by 16 once the insertion would fill the last slot: a parsed array of 3 (capacity 3)
    // goes to 19, then to 35 when an insertion finds 18 elements. The sums are 64-bit so that they
    // can't wrap before the UINT32_MAX test.
    if (count_ + 1ull >= capacity_) {
        std::uint64_t grown = capacity_ + 16ull;
        JKObject* slots = grown <= UINT32_MAX ? allocateSlots(static_cast<std::uint32_t>(grown)) : nullptr;
        if (!slots) throw NSException(NSMallocException, "Unable to resize objects array.");
        for (std::uint32_t i = 0; i < count_; ++i) slots[i] = std::move(objects_[i]);
        releaseSlots(objects_, capacity_, slotsInline_);
        slotsInline_ = false;
        objects_ = slots;
        capacity_ = static_cast<std::uint32_t>(grown);
    }
    // Works from the end down so that no element is overwritten before it has moved: inserting at
    // 1 in [A, B, C] moves C to 3, then B to 2. At index == count_ nothing moves.
    std::move_backward(objects_ + index, objects_ + count_, objects_ + count_ + 1);
    objects_[index] = std::move(object);
    ++count_;
    mutated();
}

void JKArray::removeObjectAtIndex(std::uint64_t index) {
    checkMutable("removeObjectAtIndex:");
    if (index >= count_) {
        throw NSException(NSRangeException, collectionMessage(*this, "removeObjectAtIndex:", beyondBounds(index, count_)));
    }
    objects_[index].reset();
    std::move(objects_ + index + 1, objects_ + count_, objects_ + index);
    // The slot at the old end now lies outside the array, and slots past count_ must be null: [A,
    // B, C] without index 1 becomes [A, C, null].
    objects_[count_ - 1].reset();
    --count_;
    mutated();
}

void JKArray::replaceObjectAtIndexWithObject(std::uint64_t index, JKObject object) {
    checkMutable("replaceObjectAtIndex:withObject:");
    if (!object) {
        throw NSException(NSInvalidArgumentException,
                          collectionMessage(*this, "replaceObjectAtIndex:withObject:", "attempt to insert nil"));
    }
    if (index >= count_) {
        throw NSException(NSRangeException,
                          collectionMessage(*this, "replaceObjectAtIndex:withObject:", beyondBounds(index, count_)));
    }
    objects_[index] = std::move(object);
    mutated();
}

std::shared_ptr<NSArray> JKArray::copy() {
    // An immutable array can stand as its own copy; a mutable one needs a separate array that
    // later changes here don't reach.
    if (mutations_ == 0) return std::static_pointer_cast<NSArray>(shared_from_this());
    return NSArray::arrayWithObjects(std::vector<JKObject>(objects_, objects_ + count_));
}

std::shared_ptr<NSMutableArray> JKArray::mutableCopy() const {
    return std::make_shared<NSConcreteMutableArray>(std::vector<JKObject>(objects_, objects_ + count_));
}

// --- JKDictionary ---

std::shared_ptr<JKDictionary> _JKDictionaryCreate(JKObject* keys, const std::uint32_t* keyHashes, JKObject* objects,
                                                  std::uint32_t count, bool mutableCollection, JKSlabArena* arena) {
    bool ok = false;
    std::uint32_t capacity = _JKDictionaryCapacityForCount(count, &ok);
    if (!ok) return nullptr;
    std::shared_ptr<JKDictionary> d;
    try {
        void* table = nullptr;
        d = std::allocate_shared<JKDictionary>(TailAllocator<JKDictionary, JKHashTableEntry>(capacity, &table, arena),
                                               JKCollectionKey{}, capacity, mutableCollection, &table);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The table was sized for all count pairs, so addObject finds each a free slot without
    // growing. When a key occurs twice the later pair replaces the earlier. mutations_ keeps its
    // starting 0 or 1 throughout.
    for (std::uint32_t i = 0; i < count; ++i) d->addObject(keyHashes[i], std::move(keys[i]), std::move(objects[i]));
    return d;
}

JKDictionary::JKDictionary(JKCollectionKey, std::uint32_t capacity, bool mutableCollection, void* const* table)
    : capacity_(capacity), mutations_(mutableCollection ? 1 : 0) {
    if (capacity) {
        entry_ = static_cast<JKHashTableEntry*>(*table);
        tableInline_ = true;
        for (std::uint32_t i = 0; i < capacity; ++i) new (&entry_[i]) JKHashTableEntry();
    }
}

static void releaseTable(JKHashTableEntry* table, std::uint32_t capacity, bool isInline) {
    if (!isInline) {
        delete[] table;
        return;
    }
    for (std::uint32_t i = 0; i < capacity; ++i) table[i].~JKHashTableEntry();
}

JKDictionary::~JKDictionary() { releaseTable(entry_, capacity_, tableInline_); }

void JKDictionary::allocWithZone() { throw NSException(NSInvalidArgumentException, privateMessage("JKDictionary")); }

void JKDictionary::checkMutable(const char* selector) const {
    if (mutations_ == 0) {
        throw NSException(NSInternalInconsistencyException,
                          collectionMessage(*this, selector, "mutating method sent to immutable object"));
    }
}

void JKDictionary::mutated() { mutations_ = nextMutation(mutations_); }

JKHashTableEntry* JKDictionary::entryForKey(const NSObject* key) const {
    if (!key || capacity_ == 0) return nullptr;
    const std::uint32_t h = CFHash(key), placeHash = placeHashOf(key, h);
    std::uint32_t c = capacity_;
    std::uint32_t slot = _JKDictionaryHomeSlot(placeHash, c);
    // Walks at most c slots, because a full table has no empty slot to stop at; after slot c - 1
    // comes slot 0.
    for (std::uint32_t i = 0; i < c; ++i, slot = slot + 1 == c ? 0 : slot + 1) {
        JKHashTableEntry& e = entry_[slot];
        // An empty slot proves the key absent, since removal closes the gaps it makes.
        if (!e.key) return nullptr;
        if (e.keyHash == h && e.placeHash == placeHash && (e.key.get() == key || CFEqual(e.key.get(), key))) return &e;
    }
    return nullptr;
}

// Probes from the key's home slot to the first free one, replacing an equal key on the way. The
// caller must have made room beforehand and records the mutation itself.
void JKDictionary::addObject(std::uint32_t keyHash, JKObject key, JKObject object) {
    JK_ASSERT(count_ < capacity_ && entry_);
    const std::uint32_t placeHash = placeHashOf(key.get(), keyHash);
    std::uint32_t c = capacity_;
    std::uint32_t slot = _JKDictionaryHomeSlot(placeHash, c);
    std::uint32_t keysOfThisHash = 0;
    for (std::uint32_t i = 0; i < c; ++i, slot = slot + 1 == c ? 0 : slot + 1) {
        ++placementSteps_;
        JKHashTableEntry& e = entry_[slot];
        if (e.key && e.keyHash == keyHash && e.placeHash == placeHash) {
            // Removing the old pair may pull a later entry into this very slot, so e.key is tested
            // afresh below; if the slot is taken again the walk goes on.
            if (e.key == key || CFEqual(e.key.get(), key.get())) removeObjectWithEntry(&e);
            else ++keysOfThisHash;
        }
        if (!e.key) {
            e.keyHash = keyHash;
            e.placeHash = placeHash;
            e.key = std::move(key);
            e.object = std::move(object);
            ++count_;
            // Tested after the new entry is stored, so that it moves along with the rest: a ninth
            // key that passes 8 others of its hash sets this off. moveEntriesTo releases the table
            // that e lies in, so e must not be touched after it.
            if (keysOfThisHash >= kKeysOfOneHashBeforePlacingByBytes && !placedByKeyBytes_) {
                // Without memory for the new table the keys stay where they
                // are: still found, only slower to reach.
                if (auto* table = new (std::nothrow) JKHashTableEntry[c]) moveEntriesTo(table, c, true);
            }
            return;
        }
    }
    // No free slot: the references are dropped, as nothing can hold them.
}

// Frees a slot, then takes up each entry after it, as far as the next empty slot, and places it
// anew from its home slot. Suppose A and B both have home 2 and sit in slots 2 and 3: with A gone,
// a lookup of B would stop at the empty slot 2, so B is moved back there. A pointer to an entry
// may therefore mean another key, or none, afterwards.
void JKDictionary::removeObjectWithEntry(JKHashTableEntry* entry) {
    JK_ASSERT(entry && entry->key && count_ > 0);
    entry->key.reset();
    entry->object.reset();
    entry->keyHash = entry->placeHash = 0;
    --count_;
    std::uint32_t c = capacity_;
    auto removed = static_cast<std::uint32_t>(entry - entry_);
    std::uint32_t slot = removed;
    for (std::uint32_t i = 1; i < c; ++i) {
        slot = slot + 1 == c ? 0 : slot + 1;
        ++placementSteps_;
        JKHashTableEntry& e = entry_[slot];
        if (!e.key) break;
        // The entry is taken out before it is placed, so its own slot is free to receive it when
        // nothing nearer its home is. The hashes are plain integers that a move leaves behind, so
        // they are cleared by hand.
        JKHashTableEntry moving = std::move(e);
        e.keyHash = e.placeHash = 0;
        e.key.reset();
        e.object.reset();
        placeEntry(std::move(moving));
    }
}

// Until the switch to key bytes a key's placing hash is its platform hash. After it, strings that
// CFEqual treats as equal must have the same storage() bytes, or a lookup would start from another
// home slot than the insert did.
std::uint32_t JKDictionary::placeHashOf(const NSObject* key, std::uint32_t keyHash) const {
    if (!placedByKeyBytes_) return keyHash;
    // Only strings come from outside; other keys keep their platform hash.
    auto* s = dynamic_cast<const NSString*>(key);
    if (!s) return keyHash;
    const std::string& bytes = s->storage();
    return static_cast<std::uint32_t>(keyedBytesHash(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                     bytes.size(), JKDictionaryHashSeed.bytesKey));
}

void JKDictionary::placeEntry(JKHashTableEntry&& entry) {
    const std::uint32_t c = capacity_;
    std::uint32_t to = _JKDictionaryHomeSlot(entry.placeHash, c);
    // This walk has no bound and compares no keys: the caller guarantees a free slot and that the
    // key isn't in the table. The first step counted is the home slot itself.
    for (++placementSteps_; entry_[to].key; ++placementSteps_) to = to + 1 == c ? 0 : to + 1;
    entry_[to] = std::move(entry);
}

void JKDictionary::moveEntriesTo(JKHashTableEntry* table, std::uint32_t capacity, bool byKeyBytes) {
    JKHashTableEntry* old = entry_;
    const std::uint32_t oldCapacity = capacity_;
    const bool newPlacement = byKeyBytes && !placedByKeyBytes_;
    // The members are switched first because placeHashOf reads placedByKeyBytes_ and placeEntry
    // works on entry_ and capacity_. The new table needs at least count_ slots; count_ itself
    // doesn't change.
    entry_ = table;
    capacity_ = capacity;
    placedByKeyBytes_ = byKeyBytes;
    for (std::uint32_t i = 0; i < oldCapacity; ++i) {
        if (!old[i].key) continue;
        // Plain growth keeps each placeHash, as capacity affects only the home slot derived from
        // it.
        if (newPlacement) old[i].placeHash = placeHashOf(old[i].key.get(), old[i].keyHash);
        placeEntry(std::move(old[i]));
    }
    releaseTable(old, oldCapacity, tableInline_);
    tableInline_ = false;
}

// Makes room for one more entry before an insertion, even if the key turns out to be present. With
// capacity 3 a third entry still fits (3 * 133 / 100 = 3), while a fourth needs 5 and so a table
// of 7. The table never shrinks, and both failures are thrown before any entry has moved.
void JKDictionary::resizeIfNecessary() {
    bool ok = false;
    std::uint32_t n = count_ == UINT32_MAX ? 0 : _JKDictionaryCapacityForCount(count_ + 1, &ok);
    if (!ok) throw NSException(NSMallocException, "Unable to allocate memory for hash table.");
    if (n <= capacity_) return;
    auto* table = new (std::nothrow) JKHashTableEntry[n];
    if (!table) throw NSException(NSMallocException, "Unable to allocate memory for hash table.");
    moveEntriesTo(table, n, placedByKeyBytes_);
}

NSObject* JKDictionary::objectForKey(const NSObject* key) const {
    JKHashTableEntry* e = entryForKey(key);
    return e ? e->object.get() : nullptr;
}

long JKDictionary::slotOfKey(const NSObject* key) const {
    JKHashTableEntry* e = entryForKey(key);
    return e ? static_cast<long>(e - entry_) : -1;
}

// Both buffers, where given, need room for count_ pointers; the same index in each belongs to one
// pair.
void JKDictionary::getObjectsAndKeys(NSObject** objects, NSObject** keys) const {
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < capacity_; ++i) {
        if (!entry_[i].key) continue;
        if (objects) objects[at] = entry_[i].object.get();
        if (keys) keys[at] = entry_[i].key.get();
        ++at;
    }
}

// Hands out keys, not objects. extra[0] is a slot number here, so empty slots are passed over
// without using up the buffer.
unsigned long JKDictionary::countByEnumeratingWithState(NSFastEnumerationState* state, NSObject** buffer,
                                                        unsigned long len) {
    if (state->state == 0) state->mutationsPtr = &mutations_;
    state->itemsPtr = buffer;
    unsigned long n = 0;
    while (n < len && state->extra[0] < capacity_) {
        const JKHashTableEntry& e = entry_[state->extra[0]++];
        if (e.key) buffer[n++] = e.key.get();
    }
    state->state = 1;
    return n;
}

std::shared_ptr<NSEnumerator> JKDictionary::keyEnumerator() {
    return std::make_shared<JKDictionaryEnumerator>(std::static_pointer_cast<JKDictionary>(shared_from_this()));
}

void JKDictionary::setObjectForKey(JKObject object, JKObject key) {
    checkMutable("setObject:forKey:");
    if (!key) {
        throw NSException(NSInvalidArgumentException, collectionMessage(*this, "setObject:forKey:", "attempt to insert nil key"));
    }
    if (!object) {
        throw NSException(NSInvalidArgumentException,
                          collectionMessage(*this, "setObject:forKey:",
                                            "attempt to insert nil value (key: " + key->description() + ")"));
    }
    // Has to come before addObject, which never enlarges the table itself.
    resizeIfNecessary();
    JKObject copy = NSCopyObject(key);
    std::uint32_t h = CFHash(copy.get());
    addObject(h, std::move(copy), std::move(object));
    mutated();
}

void JKDictionary::removeObjectForKey(const NSObject* key) {
    checkMutable("removeObjectForKey:");
    if (!key) {
        throw NSException(NSInvalidArgumentException, collectionMessage(*this, "removeObjectForKey:", "attempt to remove nil key"));
    }
    // An absent key is no error and leaves the counter alone, so a running enumeration sees no
    // change.
    if (JKHashTableEntry* e = entryForKey(key)) {
        removeObjectWithEntry(e);
        mutated();
    }
}

std::shared_ptr<NSDictionary> JKDictionary::copy() {
    if (mutations_ == 0) return std::static_pointer_cast<NSDictionary>(shared_from_this());
    return NSDictionary::copy();
}

std::shared_ptr<NSMutableDictionary> JKDictionary::mutableCopy() const { return NSDictionary::mutableCopy(); }

// Yields keys in slot order, then null. nextObject_ is a slot number, so it keeps its meaning only
// while the dictionary is unchanged: insertion and removal can move entries.
JKObject JKDictionaryEnumerator::nextObject() {
    while (nextObject_ < collection_->capacity()) {
        const JKHashTableEntry& e = collection_->entryAt(nextObject_++);
        if (e.key) return e.key;
    }
    return nullptr;
}

// Gives only the keys not yet handed out, and leaves the enumerator at its end.
std::shared_ptr<NSArray> JKDictionaryEnumerator::allObjects() {
    std::vector<JKObject> keys;
    while (JKObject k = nextObject()) keys.push_back(std::move(k));
    return NSArray::arrayWithObjects(std::move(keys));
}
