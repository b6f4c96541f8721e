// Arbitrary text into the Base64 decoder. The fast decoder must agree with a
// character-at-a-time decoder, with and without a NUL-terminated length, and
// what it gives must encode and decode back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/base64/Base64.h"
#include "util/base64/NSData+Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

Data slowDecode(const std::uint8_t* text, std::size_t length) {
    Data out;
    std::uint32_t group = 0;
    int have = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // strchr finds the terminator for a NUL, which is no alphabet character.
        const char* at = text[i] ? std::strchr(kAlphabet, text[i]) : nullptr;
        if (!at) continue;
        group = group << 6 | static_cast<std::uint32_t>(at - kAlphabet);
        if (++have == 4) {
            out.insert(out.end(), {std::uint8_t(group >> 16), std::uint8_t(group >> 8), std::uint8_t(group)});
            group = 0;
            have = 0;
        }
    }
    if (have == 3) out.insert(out.end(), {std::uint8_t(group >> 10), std::uint8_t(group >> 2)});
    if (have == 2) out.push_back(std::uint8_t(group >> 4));
    return out;
}

Data decode(const char* text, std::size_t length) {
    std::size_t count = 0;
    void* bytes = base64DecodeBytes(text, length, &count);
    if (!bytes) std::abort();
    Data out(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + count);
    std::free(bytes);
    return out;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(bytes);
    const Data decoded = decode(text, size);
    check(decoded == slowDecode(bytes, size));

    const std::string terminated(text, size);
    check(decode(terminated.c_str(), kBase64NulTerminated) == slowDecode(bytes, std::strlen(terminated.c_str())));

    for (bool lines : {false, true}) {
        std::size_t length = 0;
        char* again = base64EncodeBytes(decoded.data(), decoded.size(), lines, &length);
        check(again && std::strlen(again) == length);
        check(decode(again, length) == decoded);
        std::free(again);
    }

    bool ascii = true;
    for (std::size_t i = 0; i < size; ++i) ascii = ascii && bytes[i] < 0x80;
    check(dataFromBase64String(terminated) == (ascii ? decoded : Data{}));
    return 0;
}
