#pragma once

#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>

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

// The process's resident memory ("VmRSS") or its most since the last reset
// ("VmHWM"), in bytes; 0 when the system does not tell.
inline std::size_t residentBytes(const char* field = "VmRSS:") {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field)) return std::stoull(line.substr(std::string(field).size())) * 1024;
    }
    return 0;
}

// The most the process's resident memory rose by from when this was made:
// the peak of work that frees what it made before a test can look (one task
// of the main loop) shows only there. It sets the system's high-water mark
// back, so one measures at a time; not measurable where the system does not
// allow that.
class ResidentPeak {
public:
    ResidentPeak() {
#ifndef KIVVEL_HEAP_BYTES_FROM_SANITIZER
        // Freed heap still resident would take the peak unseen.
        malloc_trim(0);
#endif
        std::ofstream("/proc/self/clear_refs") << "5";
        start_ = residentBytes();
        const std::size_t peak = residentBytes("VmHWM:");
        measurable_ = start_ != 0 && peak <= start_ + 1024 * 1024;
    }
    bool measurable() const { return measurable_; }
    std::size_t rise() const {
        const std::size_t peak = residentBytes("VmHWM:");
        return peak > start_ ? peak - start_ : 0;
    }

private:
    std::size_t start_ = 0;
    bool measurable_ = false;
};

}  // namespace kivveltest
