#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

// Storage for the many small objects one parse makes (string and number
// objects with their control blocks, collections with their first slots).
// A parse carves them one after another out of 4 KiB slabs instead of asking
// the general allocator once per value; each slab counts the objects still
// alive in it and is given back when the last one goes, on whatever thread
// that happens. A slab stays while any object carved from it lives, so an
// object kept for long (an atom cache entry, say) keeps at most its slab.

struct JKSlab {
    // Objects carved and not yet released, plus kOpen while a parse may still
    // carve from it.
    std::atomic<std::uint64_t> live;
};

class JKSlabArena {
public:
    JKSlabArena() = default;
    ~JKSlabArena() { retire(); }
    JKSlabArena(const JKSlabArena&) = delete;
    JKSlabArena& operator=(const JKSlabArena&) = delete;

    // Room for `size` bytes aligned to 8; throws std::bad_alloc.
    void* allocate(std::size_t size);
    // Gives back what allocate returned, from any thread.
    static void deallocate(void* p, std::size_t size) noexcept;
    // Stops carving from the current slab.
    void retire() noexcept;

private:
    JKSlab* slab_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::uint64_t carved_ = 0;
};

// An allocator over an arena for std::allocate_shared. Only allocation uses
// the arena: the copy a control block keeps never touches it, so objects may
// outlive the arena.
template <class T>
struct JKSlabAllocator {
    using value_type = T;
    static_assert(alignof(T) <= 8, "slab objects are 8-byte aligned");
    JKSlabArena* arena;
    explicit JKSlabAllocator(JKSlabArena* a) : arena(a) {}
    template <class U>
    JKSlabAllocator(const JKSlabAllocator<U>& o) : arena(o.arena) {}
    T* allocate(std::size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { JKSlabArena::deallocate(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const JKSlabAllocator<U>& o) const { return arena == o.arena; }
};
