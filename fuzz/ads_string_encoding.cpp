// Arbitrary text through every named string encoding's decoder; whatever
// decodes must encode and decode back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ads/foundation/GAD_GTMStringEncoding.h"
#include "fuzz/NamedStringEncodings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    auto encodings = namedStringEncodings();
    // The first bytes as an alphabet of their own, when they make one.
    encodings.push_back(GAD_GTMStringEncoding::stringEncodingWithString(text.substr(0, 16)));
    for (const auto& encoding : encodings) {
        if (!encoding) continue;
        auto data = encoding->decode(text);
        (void)encoding->stringByDecoding(text);
        if (data && encoding->decode(encoding->encode(*data)) != data) std::abort();
    }
    return 0;
}
