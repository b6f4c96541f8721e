// Live heap bytes of the whole process, so a run can tell how much a structure keeps.
// Include it from one source of a benchmark program only: it replaces the global
// operator new and delete.
//
// operator new sees only the C++ objects. The script engine's heaps, the
// drawing library's surfaces and the URL loader's buffers come from malloc
// directly, so every figure carries malloc's own count beside the live heap.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

inline std::atomic<std::int64_t> gLiveBytes{0};

// Bytes malloc has handed out and not had back, in every arena and in its
// own mappings: the C allocations and the live heap above together, with
// malloc's per-block overhead.
inline std::int64_t mallocBytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
}

// Both counts at one moment.
struct HeapReading {
    std::int64_t live = 0;    // through operator new
    std::int64_t malloc = 0;  // everything malloc holds
    friend HeapReading operator-(const HeapReading& a, const HeapReading& b) {
        return {a.live - b.live, a.malloc - b.malloc};
    }
};
inline HeapReading readHeap() { return {gLiveBytes.load(), mallocBytesInUse()}; }

// "12.3 KB (malloc 45.6 KB)", a figure's two counts.
inline std::string kilobytes(const HeapReading& r) {
    char text[80];
    std::snprintf(text, sizeof text, "%.1f KB (malloc %.1f KB)", static_cast<double>(r.live) / 1024,
                  static_cast<double>(r.malloc) / 1024);
    return text;
}

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    gLiveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
// Memory from the replacement operator new above is malloc's own.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    if (!p) return;
    gLiveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
