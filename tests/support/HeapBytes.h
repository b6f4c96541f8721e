#pragma once

#include <malloc.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define KIVVEL_HEAP_BYTES_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVVEL_HEAP_BYTES_FROM_SANITIZER 1
#endif
#endif
#ifdef KIVVEL_HEAP_BYTES_FROM_SANITIZER
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC's runtime has the call but ships no header that declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#endif

namespace kivveltest {

// Bytes the C allocator has handed out and not had back, large blocks mapped
// on their own included. The sanitizer build replaces the allocator, so there
// its own count stands in: a bound on growth means the same in both builds.
inline std::size_t heapBytesInUse() {
#ifdef KIVVEL_HEAP_BYTES_FROM_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace kivveltest
