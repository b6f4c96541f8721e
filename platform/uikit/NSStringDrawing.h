#pragma once

#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/coregraphics/CGGeometry.h"

class UIFont;

// An unbounded width or height for the constrained measurements.
inline constexpr CGFloat CGFLOAT_MAX = std::numeric_limits<CGFloat>::max();

enum class NSLineBreakMode : int {
    ByWordWrapping = 0,
    ByCharWrapping = 1,
    ByClipping = 2,
    ByTruncatingHead = 3,
    ByTruncatingTail = 4,
    ByTruncatingMiddle = 5,
};

// The sizes of texts set in a font (the metric model is UIFont's), as the
// platform's string-drawing extensions report them: rounded up to whole
// points, and (0, 0) for an empty text.
//
// Line breaking: "\n" always ends a line. Within a paragraph, character
// wrapping breaks after the last character that fits; every other mode
// breaks at the spaces between words (the spaces at a break take no room)
// and breaks a word that is wider than a line by itself after its last
// character that fits. A line holds at least one character, so a width
// narrower than one character still makes progress.
//
// A null font measures nothing: (0, 0).

// One line, never broken except at "\n": as wide as the widest line.
CGSize sizeWithFont(std::string_view text, const std::shared_ptr<UIFont>& font);

// The text broken into lines no wider than size.width, and only as many
// lines as fit whole in size.height (at least one). The width is that of the
// widest line kept, at most size.width.
CGSize sizeWithFontConstrainedToSizeLineBreakMode(std::string_view text, const std::shared_ptr<UIFont>& font,
                                                  CGSize size,
                                                  NSLineBreakMode lineBreakMode = NSLineBreakMode::ByWordWrapping);

// The lines themselves (without the spaces at the breaks or the "\n"s),
// before any cut for the height.
std::vector<std::string> linesWithFont(std::string_view text, const std::shared_ptr<UIFont>& font, CGFloat width,
                                       NSLineBreakMode lineBreakMode = NSLineBreakMode::ByWordWrapping);

// The number of characters in a text, as the metric model counts them.
std::size_t characterCountForMetrics(std::string_view text);
