#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// The data type's Base64 forms, over base64EncodeBytes/base64DecodeBytes.

// The bytes the string's alphabet characters give. A string with a
// character outside ASCII has no ASCII form and so gives empty data.
Data dataFromBase64String(std::string_view string);

// The data's Base64 text in lines of 64 characters joined by CR LF; none
// only when no buffer for the text can be had.
std::optional<std::string> base64EncodedString(const Data& data);
