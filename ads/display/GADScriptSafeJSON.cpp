/*
 * Copies JSON text byte by byte, swapping two UTF-8 separators for their escapes.
 */
#include "ads/display/GADScriptSafeJSON.h"

std::string scriptSafeJSON(std::string json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        // Each separator takes three bytes, E2 80 A8 or E2 80 A9; other sequences starting with E2
        // pass unchanged.
        if (static_cast<unsigned char>(json[i]) == 0xE2 && i + 2 < json.size() &&
            static_cast<unsigned char>(json[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(json[i + 2]) == 0xA8 || static_cast<unsigned char>(json[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(json[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += json[i];
        }
    }
    return out;
}
