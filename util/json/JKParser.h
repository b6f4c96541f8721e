#pragma once

#include "util/json/JKParseState.h"

// The byte scanner and the recursive parser: one document from the state's
// input into JKArray/JKDictionary trees, or nullptr with the first error
// recorded in the state.

enum ConversionResult { conversionOK = 0, sourceExhausted = 1, sourceIllegal = 3 };

// One UTF-8 sequence from `start`: the code point and the position after it;
// an illegal sequence reports U+FFFD and where to go on.
ConversionResult ConvertSingleCodePointInUTF8(const unsigned char* start, const unsigned char* end,
                                              const unsigned char** nextUTF8, std::uint32_t* convertedCodePoint);

JKObject json_parse_it(JKParseState* state);
int jk_parse_next_token(JKParseState* state);
void jk_parse_skip_whitespace(JKParseState* state);
// Bytes of the line break at p, 0 when there is none.
std::uint32_t jk_parse_is_newline(const JKParseState* state, const unsigned char* p);
