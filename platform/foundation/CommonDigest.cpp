/*
 * Computes MD5, SHA-1 and SHA-256 digests through OpenSSL's EVP interface and writes bytes as
 * hexadecimal text. Whole buffers go through one shared helper, while the context class takes MD5
 * input in pieces and owns an OpenSSL context between calls. OpenSSL results pass through a check
 * that ends the process on failure, so callers get no error to handle.
 */
#include "platform/foundation/CommonDigest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// Digests cannot fail for lack of input; a failure here means the crypto
// library itself is unusable, and a wrong checksum would be worse than a stop.
void check(int ok, const char* what) {
    // The EVP calls used here return 1 for success, so 0 and negative results both count as
    // failure.
    if (ok != 1) {
        std::fprintf(stderr, "digest: %s failed\n", what);
        std::abort();
    }
}

// The caller's buffer must hold the full digest of the chosen type; its length is not reported
// back, hence the nullptr after md.
unsigned char* oneShot(const EVP_MD* type, const void* data, std::size_t length, unsigned char* md) {
    check(EVP_Digest(data, length, md, nullptr, type, nullptr), "EVP_Digest");
    return md;
}

}  // namespace

unsigned char* CC_MD5(const void* data, std::size_t length, unsigned char* md) {
    return oneShot(EVP_md5(), data, length, md);
}

unsigned char* CC_SHA1(const void* data, std::size_t length, unsigned char* md) {
    return oneShot(EVP_sha1(), data, length, md);
}

unsigned char* CC_SHA256(const void* data, std::size_t length, unsigned char* md) {
    return oneShot(EVP_sha256(), data, length, md);
}

MD5Context::MD5Context() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_) check(0, "EVP_MD_CTX_new");
    check(EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_md5(), nullptr), "EVP_DigestInit_ex");
}

MD5Context::~MD5Context() {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

// The source is left with a null context, so it may be destroyed or assigned to but not updated or
// finished.
MD5Context::MD5Context(MD5Context&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

MD5Context& MD5Context::operator=(MD5Context&& other) noexcept {
    if (this != &other) {
        // The old context is released before the new one is taken over; freeing null is allowed,
        // so a moved-from target works too.
        EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
        ctx_ = std::exchange(other.ctx_, nullptr);
    }
    return *this;
}

void MD5Context::update(const void* data, std::size_t length) {
    check(EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, length), "EVP_DigestUpdate");
}

std::array<std::uint8_t, CC_MD5_DIGEST_LENGTH> MD5Context::finish() {
    std::array<std::uint8_t, CC_MD5_DIGEST_LENGTH> out{};
    auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
    check(EVP_DigestFinal_ex(ctx, out.data(), nullptr), "EVP_DigestFinal_ex");
    // A finalised context accepts no more data until it is initialised again, so this step makes
    // the object ready for the next message.
    check(EVP_DigestInit_ex(ctx, EVP_md5(), nullptr), "EVP_DigestInit_ex");
    return out;
}

std::string hexString(const void* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::string out(length * 2, '0');
    for (std::size_t i = 0; i < length; ++i) {
        // High four bits first: the byte 0x4f becomes "4f".
        out[2 * i] = kDigits[p[i] >> 4];
        out[2 * i + 1] = kDigits[p[i] & 0xf];
    }
    return out;
}

std::array<std::uint8_t, CC_MD5_DIGEST_LENGTH> md5(const void* data, std::size_t length) {
    std::array<std::uint8_t, CC_MD5_DIGEST_LENGTH> out{};
    CC_MD5(data, length, out.data());
    return out;
}

std::string md5Hex(const Data& data) {
    return hexString(md5(data.data(), data.size()));
}

std::string md5Hex(std::string_view text) {
    return hexString(md5(text.data(), text.size()));
}
