#pragma once

#include <array>
#include <optional>
#include <string_view>

// A CSS colour of the paint model as red, green, blue, alpha from 0 to 1:
// "#rgb", "#rrggbb", "rgb(r, g, b)", "rgba(r, g, b, a)", "transparent" and
// the names black, white, red, green, blue, yellow, gray/grey, orange,
// purple. nullopt for anything else (it is then not drawn).
std::optional<std::array<double, 4>> webColorFromCSS(std::string_view text);
