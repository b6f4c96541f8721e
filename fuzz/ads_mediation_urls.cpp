// Arbitrary templates and macro values through the mediation pings' URL
// builder: the first line is a template, the next ones the values. A value
// never adds a parameter, a fragment, a blank or a macro sign to a URL, and
// its escaped form reads back as the value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ads/mediation/GADMUtilities.h"
#include "platform/foundation/ASCII.h"
#include "platform/foundation/NSURL.h"

#include "FuzzDevice.h"

namespace {

std::vector<std::string> lines(std::string_view text, std::size_t count) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (out.size() < count) {
        const std::size_t end = text.find('\n', from);
        out.emplace_back(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    out.resize(count);
    return out;
}

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && isASCIIHexDigit(s[i + 1]) && isASCIIHexDigit(s[i + 2])) {
            out += static_cast<char>(asciiHexValue(s[i + 1]) * 16 + asciiHexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const auto v = lines(std::string_view(reinterpret_cast<const char*>(bytes), size), 5);
    for (std::size_t i = 1; i < v.size(); ++i) {
        const std::string escaped = GADMUtilities::escapedMacroValue(v[i]);
        for (char c : {'&', '#', ' ', '+', '@'})
            if (escaped.find(c) != std::string::npos) std::abort();
        // A value that held a valid escape keeps it; every other byte reads back.
        if (v[i].find('%') == std::string::npos && percentDecoded(escaped) != v[i]) std::abort();
    }
    fuzzDevice().run([&] {
        auto url = GADMUtilities::mediationURLFrom(v[0], v[1], size % 2 == 0, v[2], v[3], v[4], "session", "1",
                                                   "1,2", "30,40");
        if (!url) return;
        const std::string text = url->absoluteString();
        for (char c : {'&', '#', '+', '@'}) {
            if (std::count(text.begin(), text.end(), c) > std::count(v[0].begin(), v[0].end(), c)) std::abort();
        }
    });
    return 0;
}
