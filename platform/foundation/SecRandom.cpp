/*
 * Fills buffers with random bytes from OpenSSL. The overload taking a generator reference ignores
 * it and forwards to the other.
 */
#include "platform/foundation/SecRandom.h"

#include <openssl/rand.h>

#include <climits>

int SecRandomCopyBytes(std::size_t count, std::uint8_t* bytes) {
    while (count > 0) {
        // RAND_bytes takes an int count, so larger requests go in pieces.
        const std::size_t chunk = count > INT_MAX ? INT_MAX : count;
        if (RAND_bytes(bytes, static_cast<int>(chunk)) != 1) return -1;
        bytes += chunk;
        count -= chunk;
    }
    return 0;
}

int SecRandomCopyBytes(SecRandomRef, std::size_t count, void* bytes) {
    return SecRandomCopyBytes(count, static_cast<std::uint8_t*>(bytes));
}
