#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

inline constexpr std::size_t CC_MD5_DIGEST_LENGTH = 16;
inline constexpr std::size_t CC_SHA1_DIGEST_LENGTH = 20;
inline constexpr std::size_t CC_SHA256_DIGEST_LENGTH = 32;

// One-shot digests: write the digest to `md` (sized as above) and return it.
unsigned char* CC_MD5(const void* data, std::size_t length, unsigned char* md);
unsigned char* CC_SHA1(const void* data, std::size_t length, unsigned char* md);
unsigned char* CC_SHA256(const void* data, std::size_t length, unsigned char* md);

// MD5 over data that arrives in pieces. finish() returns the digest and
// starts the context afresh.
class MD5Context {
public:
    MD5Context();
    ~MD5Context();
    MD5Context(MD5Context&& other) noexcept;
    MD5Context& operator=(MD5Context&& other) noexcept;
    MD5Context(const MD5Context&) = delete;
    MD5Context& operator=(const MD5Context&) = delete;

    void update(const void* data, std::size_t length);
    void update(const Data& data) { update(data.data(), data.size()); }
    std::array<std::uint8_t, CC_MD5_DIGEST_LENGTH> finish();

private:
    void* ctx_;
};

// Bytes as lowercase hexadecimal, two digits each.
std::string hexString(const void* bytes, std::size_t length);
template <std::size_t N>
std::string hexString(const std::array<std::uint8_t, N>& bytes) {
    return hexString(bytes.data(), N);
}
std::array<std::uint8_t, CC_MD5_DIGEST_LENGTH> md5(const void* data, std::size_t length);
// 32 lowercase hexadecimal digits.
std::string md5Hex(const Data& data);
std::string md5Hex(std::string_view text);
