#pragma once

#include <optional>

#include "platform/foundation/NSError.h"
#include "platform/foundation/Value.h"

// Reading options, with the platform's values. Containers read into a Value
// are always mutable (copy-on-write), so the first two change nothing.
using NSJSONReadingOptions = unsigned;
inline constexpr NSJSONReadingOptions NSJSONReadingMutableContainers = 1u << 0;
inline constexpr NSJSONReadingOptions NSJSONReadingMutableLeaves = 1u << 1;
inline constexpr NSJSONReadingOptions NSJSONReadingFragmentsAllowed = 1u << 2;

// Writing options. Keys are always written sorted (Dictionary is ordered).
using NSJSONWritingOptions = unsigned;
inline constexpr NSJSONWritingOptions NSJSONWritingPrettyPrinted = 1u << 0;
inline constexpr NSJSONWritingOptions NSJSONWritingSortedKeys = 1u << 1;
inline constexpr NSJSONWritingOptions NSJSONWritingFragmentsAllowed = 1u << 2;
inline constexpr NSJSONWritingOptions NSJSONWritingWithoutEscapingSlashes = 1u << 3;

// The platform's JSON reader and writer over Value.
//
// Reading: UTF-8 (with or without a byte-order mark), UTF-16 or UTF-32 text;
// the top level must be an array or an object unless fragments are allowed;
// booleans stay Bool, integers that fit stay Int (UInt above INT64_MAX), other
// numbers are Double; null reads as a null Value; the last of duplicate keys
// wins. Nesting deeper than kMaxDepth, malformed text or invalid Unicode fail
// with NSCocoaErrorDomain 3840.
//
// Writing: compact, or with NSJSONWritingPrettyPrinted two-space indents and
// "key" : value pairs; "/" is written "\/" unless asked not to; doubles use the
// shortest text that reads back the same. Data, Date and object values, NaN,
// infinities and invalid UTF-8 strings cannot be written (NSCocoaErrorDomain 3852).
struct NSJSONSerialization {
    static constexpr int kMaxDepth = 512;

    static std::optional<Value> JSONObjectWithData(const Data& data, NSJSONReadingOptions options = 0,
                                                   NSError* error = nullptr);
    static std::optional<Data> dataWithJSONObject(const Value& object, NSJSONWritingOptions options = 0,
                                                  NSError* error = nullptr);
    // Whether dataWithJSONObject would accept the value (arrays and objects at
    // the top level, or anything writable with NSJSONWritingFragmentsAllowed).
    static bool isValidJSONObject(const Value& object, NSJSONWritingOptions options = 0);
};
