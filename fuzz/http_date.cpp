// Arbitrary text into the HTTP date parser; what parses must format and parse back to the same date.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/foundation/NSDate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    auto date = parseHTTPDate(text);
    if (date) {
        auto again = parseHTTPDate(formatHTTPDate(*date));
        // Formatting keeps whole seconds only.
        if (!again || static_cast<long long>(again->unixTime()) != static_cast<long long>(date->unixTime())) std::abort();
    }
    return 0;
}
