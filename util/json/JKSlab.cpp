#include "util/json/JKSlab.h"

#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JK_SLAB_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define JK_SLAB_ASAN 1
#endif
#ifdef JK_SLAB_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr std::size_t kSlabSize = 4096;
// Larger requests get a block of their own.
constexpr std::size_t kLargest = 512;
// Each object is preceded by its slab's address (null for a block of its own).
constexpr std::size_t kHeader = sizeof(JKSlab*);
// Far more than a slab can hold, so the count can't reach zero while open.
constexpr std::uint64_t kOpen = std::uint64_t{1} << 40;

constexpr std::size_t roundUp(std::size_t n) { return (n + 7) / 8 * 8; }

void release(JKSlab* slab, std::uint64_t n) noexcept {
    if (slab->live.fetch_sub(n, std::memory_order_acq_rel) == n) {
        slab->~JKSlab();
        std::free(slab);
    }
}

}  // namespace

void* JKSlabArena::allocate(std::size_t size) {
    const std::size_t need = kHeader + roundUp(size);
    if (size > kLargest) {
        void* block = std::malloc(need);
        if (!block) throw std::bad_alloc();
        *static_cast<JKSlab**>(block) = nullptr;
        return static_cast<char*>(block) + kHeader;
    }
    if (!slab_ || static_cast<std::size_t>(end_ - next_) < need) {
        void* memory = std::malloc(kSlabSize);
        if (!memory) throw std::bad_alloc();
        retire();
        slab_ = new (memory) JKSlab{kOpen};
        next_ = static_cast<char*>(memory) + roundUp(sizeof(JKSlab));
        end_ = static_cast<char*>(memory) + kSlabSize;
    }
    char* p = next_;
    next_ += need;
    ++carved_;
    *reinterpret_cast<JKSlab**>(p) = slab_;
    return p + kHeader;
}

void JKSlabArena::deallocate(void* p, std::size_t size) noexcept {
    char* start = static_cast<char*>(p) - kHeader;
    JKSlab* slab = *reinterpret_cast<JKSlab**>(start);
    if (!slab) {
        std::free(start);
        return;
    }
#ifdef JK_SLAB_ASAN
    // A use after release still shows up, as it would with a block of its own.
    ASAN_POISON_MEMORY_REGION(p, roundUp(size));
#else
    (void)size;
#endif
    release(slab, 1);
}

void JKSlabArena::retire() noexcept {
    if (!slab_) return;
    JKSlab* slab = slab_;
    const std::uint64_t carved = carved_;
    slab_ = nullptr;
    next_ = end_ = nullptr;
    carved_ = 0;
    release(slab, kOpen - carved);
}
