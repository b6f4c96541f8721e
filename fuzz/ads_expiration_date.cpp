// Arbitrary header lines ("Name: value") into the expiry of an HTTP response
// and its date parsing, on a simulated device.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "ads/foundation/NSHTTPURLResponse+GADHeaderParser.h"
#include "platform/foundation/NSDate.h"
#include "platform/sim/Simulator.h"

namespace {
Simulator* simulator = nullptr;  // one simulated world for the whole run
Device* device = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    simulator = new Simulator();
    device = &simulator->addDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    Dictionary headers;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        if (auto colon = line.find(':'); colon != std::string_view::npos) {
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            headers[std::string(line.substr(0, colon))] = Value(std::string(value));
        }
        start = end + 1;
    }
    device->run([&] {
        (void)gad_dateFromHttpDateString(text);
        if (auto expiry = gad_expirationDateForHeaderFields(headers)) {
            // Lifetimes are capped: never beyond 2^31 seconds from the
            // reference date, which itself is a parsed date or now.
            if (!std::isfinite(expiry->sinceReferenceDate)) std::abort();
        }
    });
    return 0;
}
