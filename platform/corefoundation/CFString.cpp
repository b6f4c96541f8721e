/*
 * Creates, measures and converts immutable strings that use one of two storages, chosen at
 * creation and never changed. C strings are validated first and then stored as bytes or as UTF-16;
 * units given directly stay UTF-16. Reading functions branch on the storage and accept a null
 * string.
 */
#include "platform/corefoundation/CFString.h"

#include <algorithm>
#include <cstring>

#include <unicode/utf16.h>

#include "platform/foundation/NSString.h"

// eightBit tells which of the two members holds the text; the other stays empty.
struct __CFString {
    bool eightBit = false;
    std::string bytes;      // 8-bit storage, NUL-terminated by std::string
    std::u16string units;   // UTF-16 storage
};

namespace {
bool isASCII(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x80; });
}

// UTF-8 of UTF-16 units; false for a lone surrogate, which has no UTF-8 form.
bool toUTF8(const std::u16string& units, std::string& out) {
    for (std::size_t i = 0; i < units.size();) {
        // Steps over one unit or a whole pair: D83D DE00 is read as one character, while a lone
        // surrogate comes back as itself.
        UChar32 c;
        U16_NEXT(units.data(), i, units.size(), c);
        if (U_IS_SURROGATE(c)) return false;
    }
    out = fromUTF16(units);
    return true;
}
}  // namespace

CFStringRef CFStringCreateWithCString(const char* cStr, CFStringEncoding encoding) {
    if (!cStr) return nullptr;
    const std::string_view text(cStr);
    // The checks all come before the allocation, so a refusal has nothing to free.
    if (encoding == kCFStringEncodingASCII && !isASCII(text)) return nullptr;
    if (encoding != kCFStringEncodingASCII && encoding != kCFStringEncodingUTF8) return nullptr;
    if (!isValidUTF8(text)) return nullptr;
    auto* s = new __CFString;
    if (isASCII(text)) {
        s->eightBit = true;
        s->bytes = std::string(text);
    } else {
        s->units = toUTF16(text);
    }
    return s;
}

CFStringRef CFStringCreateWithCharacters(const char16_t* chars, CFIndex numChars) {
    // A null pointer is accepted with a count of zero or less, giving an empty string.
    if (!chars && numChars > 0) return nullptr;
    auto* s = new __CFString;
    s->units.assign(chars, chars + std::max<CFIndex>(numChars, 0));
    return s;
}

// There is no reference count: one call frees the string.
void CFRelease(CFStringRef string) { delete string; }

CFIndex CFStringGetLength(CFStringRef string) {
    if (!string) return 0;
    // An ASCII byte stands for exactly one UTF-16 unit, so both sizes are in the same measure.
    return static_cast<CFIndex>(string->eightBit ? string->bytes.size() : string->units.size());
}

CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    // Three per unit is enough, since a character of four bytes takes two units.
    if (encoding == kCFStringEncodingUTF8) return length * 3;
    if (encoding == kCFStringEncodingASCII) return length;
    return -1;
}

const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding) {
    if (!string || !string->eightBit) return nullptr;
    if (encoding != kCFStringEncodingUTF8 && encoding != kCFStringEncodingASCII) return nullptr;
    return string->bytes.c_str();
}

bool CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    if (!string || !buffer || bufferSize <= 0) return false;
    std::string out;
    if (string->eightBit) {
        out = string->bytes;
    } else if (!toUTF8(string->units, out)) {
        buffer[0] = '\0';
        return false;
    }
    // The terminator counts too: "abc" needs a bufferSize of 4. Converting into a temporary string
    // first keeps a failure from leaving partial text in the buffer.
    if ((encoding != kCFStringEncodingUTF8 && encoding != kCFStringEncodingASCII) ||
        (encoding == kCFStringEncodingASCII && !isASCII(out)) || static_cast<CFIndex>(out.size()) + 1 > bufferSize) {
        buffer[0] = '\0';
        return false;
    }
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
}
