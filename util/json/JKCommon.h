#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/NSDictionary.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/NSNumber.h"

// What the JSON library shares among its reader, writer and collections.

using JKObject = std::shared_ptr<NSObject>;

// Broken internal invariants are the library's own faults: they raise, as
// the platform's assertions do, and never let the caller read freed memory.
#define JK_ASSERT(cond)                                                                         \
    do {                                                                                        \
        if (!(cond)) throw NSException(NSInternalInconsistencyException, "Invalid parameter not satisfying: " #cond); \
    } while (0)

inline constexpr const char* JKErrorDomain = "JKErrorDomain";
inline constexpr const char* JKAtIndexKey = "JKAtIndexKey";
inline constexpr const char* JKLineNumberKey = "JKLineNumberKey";

// The deepest nesting of arrays and objects read or written; deeper input
// would otherwise recurse without bound.
inline constexpr std::uint32_t JKMaxDepth = 512;

// Only this file's name, for the messages that carry a source position.
constexpr const char* jk_fileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/') name = p + 1;
    }
    return name;
}

// printf-style formatting that never looks at the process locale for the
// conversions the library uses (%s %d %u %x %c and their length forms).
std::string jk_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
