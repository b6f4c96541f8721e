#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

namespace testsupport {

// Text as the bytes of a data object, and back, byte for byte.
inline Data bytes(std::string_view s) { return Data(s.begin(), s.end()); }
inline std::string text(const Data& d) { return std::string(d.begin(), d.end()); }

// The parts of text a page joined with `separator`; none for empty text.
inline std::vector<std::string> splitJoined(const std::string& joined, char separator) {
    std::vector<std::string> out;
    for (std::size_t start = 0; !joined.empty();) {
        auto end = joined.find(separator, start);
        out.push_back(joined.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace testsupport
