// Arbitrary page text into the markup reader, the page URL resolver and the
// conversions of text into and out of the script engine. Every page URL must
// come out as one the platform's URL parser accepts, and text must come out
// of the engine's form as valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/foundation/NSURL.h"
#include "platform/webkit/HTMLReader.h"
#include "platform/webkit/ScriptHeap.h"
#include "platform/webkit/WebURL.h"

namespace {

bool validUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 9;
        if (n == 9 || i + n >= s.size()) return false;
        std::uint32_t cp = n == 0 ? b : b & (0x3F >> n);
        for (std::size_t k = 1; k <= n; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

std::size_t depth(const HTMLNode& n) {
    std::size_t d = 0;
    for (auto& c : n.children) d = std::max(d, depth(c));
    return d + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    HTMLNode document = readHTMLDocument(text);
    if (depth(document) > kHTMLMaxDepth + 4) std::abort();

    auto base = NSURL::URLWithString("http://ads.test/dir/page.html?q=1");
    if (auto url = webURLFromPageText(text, base)) {
        if (!NSURL::URLWithString(url->absoluteString())) std::abort();
    }
    std::string encoded = webPercentEncodeForbidden(text);
    for (unsigned char c : encoded)
        if (c >= 0x80 || c <= 0x20) std::abort();

    if (!validUTF8(ScriptHeap::engineToUTF8(text))) std::abort();
    if (ScriptHeap::engineToUTF8(ScriptHeap::utf8ToEngine(ScriptHeap::engineToUTF8(text))) !=
        ScriptHeap::engineToUTF8(text))
        std::abort();
    return 0;
}
