/*
 * Converts between Data and Base64 text by way of the C-allocator buffers of Base64.h, which
 * FreeBuffer releases once their contents have been copied into the result.
 */
#include "util/base64/NSData+Base64.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "util/base64/Base64.h"

namespace {

struct FreeBuffer {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

Data dataFromBase64String(std::string_view string) {
    // The cast matters where char is signed: byte 0xC3 would be -61 there and slip past the test.
    if (std::any_of(string.begin(), string.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return {};
    }
    std::size_t count = 0;
    std::unique_ptr<void, FreeBuffer> bytes(base64DecodeBytes(string.data(), string.size(), &count));
    if (!bytes) return {};
    const auto* first = static_cast<const std::uint8_t*>(bytes.get());
    return Data(first, first + count);
}

std::optional<std::string> base64EncodedString(const Data& data) {
    std::size_t length = 0;
    std::unique_ptr<char, FreeBuffer> text(base64EncodeBytes(data.data(), data.size(), true, &length));
    if (!text) return std::nullopt;
    return std::string(text.get(), length);
}
