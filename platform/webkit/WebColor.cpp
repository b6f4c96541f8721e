/*
 * Turns the text of a CSS colour into red, green, blue and alpha, each from 0 to 1, or nullopt
 * when it can't be read. The text is first stripped of spaces and lowercased, then tried as a
 * name, as hex and as rgb() or rgba().
 */
#include "platform/webkit/WebColor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/foundation/ASCII.h"

namespace {

std::optional<double> number(const std::string& s) {
    // strtod consumes nothing from an empty string, which would pass the end check below as 0, so
    // "rgb(1,,3)" needs this test.
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

}  // namespace

std::optional<std::array<double, 4>> webColorFromCSS(std::string_view text) {
    std::string s;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (s.ends_with("!important")) s.resize(s.size() - 10);
    static constexpr std::pair<std::string_view, std::array<double, 4>> kNames[] = {
        {"transparent", {0, 0, 0, 0}},     {"black", {0, 0, 0, 1}},       {"white", {1, 1, 1, 1}},
        {"red", {1, 0, 0, 1}},             {"green", {0, 128 / 255.0, 0, 1}}, {"blue", {0, 0, 1, 1}},
        {"yellow", {1, 1, 0, 1}},          {"gray", {128 / 255.0, 128 / 255.0, 128 / 255.0, 1}},
        {"grey", {128 / 255.0, 128 / 255.0, 128 / 255.0, 1}},
        {"orange", {1, 165 / 255.0, 0, 1}}, {"purple", {128 / 255.0, 0, 128 / 255.0, 1}}};
    // Names go before the length test, which would reject "blue" or "gray" for lacking a '#'.
    for (auto& [name, rgba] : kNames)
        if (s == name) return rgba;
    if (s.size() == 4 || s.size() == 7) {
        if (s[0] != '#') return std::nullopt;
        std::array<double, 4> out{0, 0, 0, 1};
        bool shortForm = s.size() == 4;
        for (int k = 0; k < 3; ++k) {
            int hi = asciiHexValue(s[1 + (shortForm ? k : 2 * k)]);
            // A short digit is doubled: the 8 in "#f80" gives 8 * 16 + 8 = 136, as "88" would.
            int lo = shortForm ? hi : asciiHexValue(s[2 + 2 * k]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out[k] = (hi * 16 + lo) / 255.0;
        }
        return out;
    }
    bool alpha = s.starts_with("rgba(");
    if (!(alpha || s.starts_with("rgb(")) || s.back() != ')') return std::nullopt;
    std::string inner = s.substr(alpha ? 5 : 4, s.size() - (alpha ? 6 : 5));
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Running to i == size closes the last part, which has no comma after it.
    for (std::size_t i = 0; i <= inner.size(); ++i) {
        if (i == inner.size() || inner[i] == ',') {
            parts.push_back(inner.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != (alpha ? 4u : 3u)) return std::nullopt;
    std::array<double, 4> out{0, 0, 0, 1};
    for (std::size_t k = 0; k < parts.size(); ++k) {
        auto v = number(parts[k]);
        if (!v) return std::nullopt;
        // Out-of-range values are clamped, not refused: "rgb(300,-5,51)" gives 1, 0, 0.2. Alpha is
        // already on the 0 to 1 scale.
        out[k] = k < 3 ? std::clamp(*v, 0.0, 255.0) / 255.0 : std::clamp(*v, 0.0, 1.0);
    }
    return out;
}
