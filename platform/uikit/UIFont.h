#pragma once

#include <memory>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"

// A typeface at a size. Nothing here draws glyphs, so a font carries the
// metrics of one deterministic model instead of a real typeface's; every
// layout made from it is the same on every machine:
//
//   advance of a character   0.5 × pointSize (a bold face 0.55 × pointSize);
//                            every Unicode code point counts as one
//                            character, a byte that is not UTF-8 as well
//   ascender                 0.95 × pointSize
//   descender                −0.25 × pointSize
//   lineHeight               1.2 × pointSize (ascender − descender)
//
// Line breaking and the sizes of whole texts: NSStringDrawing.h.
class UIFont : public NSObject {
public:
    // A font of this name; its face is bold when the name holds "Bold".
    // Negative sizes become 0.
    UIFont(std::string fontName, CGFloat pointSize);
    std::string className() const override { return "UIFont"; }
    std::string description() const override;

    static std::shared_ptr<UIFont> systemFontOfSize(CGFloat size);
    static std::shared_ptr<UIFont> boldSystemFontOfSize(CGFloat size);
    static std::shared_ptr<UIFont> italicSystemFontOfSize(CGFloat size);
    // nullptr for an empty name.
    static std::shared_ptr<UIFont> fontWithNameSize(const std::string& fontName, CGFloat size);
    // The platform's standard sizes.
    static CGFloat labelFontSize() { return 17; }
    static CGFloat buttonFontSize() { return 18; }
    static CGFloat smallSystemFontSize() { return 12; }
    static CGFloat systemFontSize() { return 14; }

    // The same face at another size.
    std::shared_ptr<UIFont> fontWithSize(CGFloat size) const;

    const std::string& fontName() const { return fontName_; }
    std::string familyName() const;
    CGFloat pointSize() const { return pointSize_; }
    bool isBold() const { return bold_; }
    CGFloat ascender() const { return 0.95 * pointSize_; }
    CGFloat descender() const { return -0.25 * pointSize_; }
    CGFloat lineHeight() const { return 1.2 * pointSize_; }
    // How far one character moves the pen.
    CGFloat characterAdvance() const { return (bold_ ? 0.55 : 0.5) * pointSize_; }

    bool isEqual(const UIFont& other) const {
        return fontName_ == other.fontName_ && pointSize_ == other.pointSize_;
    }

private:
    std::string fontName_;
    CGFloat pointSize_;
    bool bold_;
};

// The names of the system faces.
inline constexpr const char* UIFontSystemFontName = "System";
inline constexpr const char* UIFontBoldSystemFontName = "System-Bold";
inline constexpr const char* UIFontItalicSystemFontName = "System-Italic";
