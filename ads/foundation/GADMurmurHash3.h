#pragma once

#include <cstddef>
#include <cstdint>

// MurmurHash3, x86 32-bit variant.
std::uint32_t GADMurmurHash3(const void* bytes, std::size_t length, std::uint32_t seed);
