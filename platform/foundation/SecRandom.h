#pragma once

#include <cstddef>
#include <cstdint>
// The C library's arc4random() and arc4random_uniform(): a system-seeded
// secure generator, and a uniform draw below a bound without modulo bias
// (0 for bounds 0 and 1). The names are the platform's, so they are used as
// they are rather than defined again.
#include <cstdlib>

#if defined(__GLIBC__) && !__GLIBC_PREREQ(2, 36)
#error "arc4random() needs glibc 2.36 or later"
#endif

using SecRandomRef = const struct SecRandomOpaque*;
inline constexpr SecRandomRef kSecRandomDefault = nullptr;

// Fills `bytes` with `count` cryptographically secure random bytes; 0 on
// success, -1 when no randomness could be had.
int SecRandomCopyBytes(std::size_t count, std::uint8_t* bytes);
int SecRandomCopyBytes(SecRandomRef rnd, std::size_t count, void* bytes);
