#pragma once

#include <string>
#include <string_view>

// Byte tests and case mapping for protocol text (URLs, header fields, dates,
// markup), where only ASCII letters and digits count, whatever the locale.

inline bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

inline bool isASCIIHexDigit(char c) {
    return isASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 0 to 15; -1 for a byte that is not a hex digit.
inline int asciiHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline char asciiToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII-only lower case, for header names, schemes and host names.
inline std::string asciiLowercase(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = asciiToLower(c);
    return out;
}
