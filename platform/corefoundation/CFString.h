#pragma once

#include <cstdint>
#include <string>

using CFIndex = long;
using CFStringEncoding = std::uint32_t;
inline constexpr CFStringEncoding kCFStringEncodingASCII = 0x0600;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 0x08000100;

// An immutable string stored as the platform stores it: 8-bit when every
// character is ASCII, UTF-16 otherwise. Only 8-bit storage can hand out a
// direct pointer to its bytes.
struct __CFString;
using CFStringRef = const __CFString*;

// nullptr for a null pointer, an encoding other than ASCII or UTF-8, or bytes
// that are not text of that encoding.
CFStringRef CFStringCreateWithCString(const char* cStr, CFStringEncoding encoding);
// UTF-16 code units as given (a lone surrogate is kept, as on the platform).
CFStringRef CFStringCreateWithCharacters(const char16_t* chars, CFIndex numChars);
void CFRelease(CFStringRef string);

// In UTF-16 code units.
CFIndex CFStringGetLength(CFStringRef string);
// The most bytes `length` UTF-16 units can take in the encoding (3 each for
// UTF-8, without the terminator); -1 for an unknown encoding.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding);
// The string's own bytes when they are stored in that encoding; nullptr
// otherwise. Valid while the string lives.
const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding);
// Writes the converted text and a terminator; false (buffer untouched beyond
// its first byte) when it does not fit or cannot be converted.
bool CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding);
