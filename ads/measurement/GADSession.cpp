/*
 * Draws eight random bytes when the object is built and keeps them as decimal text, its
 * identifier.
 */
#include "ads/measurement/GADSession.h"

#include <cstdint>

#include "platform/foundation/SecRandom.h"

GADSession::GADSession() {
    std::uint8_t bytes[8] = {};
    SecRandomCopyBytes(kSecRandomDefault, sizeof bytes, bytes);
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    uniqueID_ = std::to_string(value);
}
