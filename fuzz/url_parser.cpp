// Arbitrary text into URL parsing, resolution against a base and percent decoding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/foundation/NSURL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    // Text that is refused here still goes on to the resolver and the percent decoder.
    if (auto url = NSURL::URLWithString(text)) {
        (void)url->path();
        (void)url->pathComponents();
        (void)url->query();
        (void)url->URLByDeletingLastPathComponent();
    }
    // A base with directories to climb: by the URL standard, ../g drops d;p?q and c and leaves the
    // path /b/g.
    auto base = NSURL::URLWithString("http://a/b/c/d;p?q");
    if (auto rel = NSURL::URLWithStringRelativeToURL(text, base)) (void)rel->absoluteString();
    (void)removePercentEncoding(text);
    return 0;
}
