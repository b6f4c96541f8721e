#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Server-tuned settings arrive as user-defaults values, mostly text. Each is
// checked before use: a value of the wrong type, a non-finite number or one
// outside what the field can hold reads as absent, so the caller's default
// applies.

// An integer from a number or numeric text, within [min, max].
std::optional<std::int64_t> GADIntegerSetting(const std::string& key, std::int64_t min, std::int64_t max);
// A finite floating-point number from a number or numeric text.
std::optional<double> GADFiniteDoubleSetting(const std::string& key);
