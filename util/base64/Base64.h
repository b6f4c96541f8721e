#pragma once

#include <cstddef>
#include <cstdint>

// Base64 with the standard alphabet and "=" padding, over plain byte buffers.
// Both functions hand back a buffer from the C allocator that the caller
// frees with free().

// The text of `length` bytes, NUL-terminated; *outputLength (when given) is
// the text length without the NUL. With `separateLines` the text comes in
// lines of 64 characters, each but the last followed by CR LF. nullptr when
// no buffer can be had (or `bytes` is null while `length` is not 0).
char* base64EncodeBytes(const void* bytes, std::size_t length, bool separateLines, std::size_t* outputLength);

// Passed as the text length when the text is NUL-terminated.
inline constexpr std::size_t kBase64NulTerminated = static_cast<std::size_t>(-1);

// The bytes of `length` characters of text (kBase64NulTerminated: up to the
// NUL). Every byte outside the alphabet is skipped wherever it stands, "="
// included, so malformed text decodes to what its alphabet characters give;
// a last group of 3 characters gives 2 bytes, of 2 gives 1, of 1 nothing.
// *outputLength (when given) is the byte count. nullptr only when no buffer
// can be had (then the count is 0).
void* base64DecodeBytes(const char* text, std::size_t length, std::size_t* outputLength);
