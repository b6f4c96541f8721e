#include "platform/uikit/UIGeometry.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "platform/foundation/Value.h"

std::string NSStringFromCGSize(CGSize size) {
    return "{" + valueconv::formatDouble(size.width) + ", " + valueconv::formatDouble(size.height) + "}";
}

namespace {

// One number at `i`, after optional white space; nothing when there is none.
std::optional<double> readDimension(std::string_view text, std::size_t& i) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // strtod needs a terminated buffer; a number never needs more than this.
    std::string chunk(text.substr(i, 64));
    char* end = nullptr;
    const double d = std::strtod(chunk.c_str(), &end);
    if (end == chunk.c_str() || !std::isfinite(d)) return std::nullopt;
    i += static_cast<std::size_t>(end - chunk.c_str());
    return d;
}

}  // namespace

CGSize CGSizeFromString(std::string_view text) {
    std::size_t i = text.find('{');
    if (i == std::string_view::npos) return CGSizeZero;
    ++i;
    const auto width = readDimension(text, i);
    if (!width) return CGSizeZero;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || text[i] != ',') return CGSizeZero;
    ++i;
    const auto height = readDimension(text, i);
    if (!height) return CGSizeZero;
    return CGSizeMake(*width, *height);
}
