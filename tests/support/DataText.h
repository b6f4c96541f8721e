#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace testsupport {

// Text as the bytes of a data object, and back, byte for byte.
inline Data bytes(std::string_view s) { return Data(s.begin(), s.end()); }
inline std::string text(const Data& d) { return std::string(d.begin(), d.end()); }

}  // namespace testsupport
