#include "ads/foundation/GADStringFromValue.h"

#include <charconv>
#include <string_view>

#include "platform/foundation/NSStringFormat.h"

std::string GADStringFromBOOL(bool value) { return value ? "1" : "0"; }

std::string GADStringFromFloat(float value) {
    // The text of "%f" (six decimals, rounded as printf rounds them; "inf" and
    // "nan" as printf writes them) without the cost of a format: a request
    // writes six of these.
    char buffer[64];  // the largest float has 39 digits before the point
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 6);
    if (error != std::errc()) return stringWithFormat("%f", static_cast<double>(value));
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    // Only a decimal text has zeros to drop: "inf" and "nan" stay whole.
    if (text.find('.') == std::string_view::npos) return std::string(text);
    while (text.back() == '0') text.remove_suffix(1);
    if (text.back() == '.') text.remove_suffix(1);
    return std::string(text);
}
