/*
 * Makes fonts from a face name and a size. Every factory ends in the constructor, which works out
 * boldness from the name, so the name and size are all that needs passing on.
 */
#include "platform/uikit/UIFont.h"

#include <algorithm>
#include <sstream>

// The bold test reads the member, since the parameter has been moved from. This relies on
// fontName_ being declared before bold_, as members are initialised in that order.
UIFont::UIFont(std::string fontName, CGFloat pointSize)
    : fontName_(std::move(fontName)),
      pointSize_(std::max<CGFloat>(0, pointSize)),
      bold_(fontName_.find("Bold") != std::string::npos) {}

std::string UIFont::description() const {
    std::ostringstream os;
    os << "<UIFont " << fontName_ << " " << pointSize_ << "pt>";
    return os.str();
}

std::shared_ptr<UIFont> UIFont::systemFontOfSize(CGFloat size) {
    return std::make_shared<UIFont>(UIFontSystemFontName, size);
}

std::shared_ptr<UIFont> UIFont::boldSystemFontOfSize(CGFloat size) {
    return std::make_shared<UIFont>(UIFontBoldSystemFontName, size);
}

std::shared_ptr<UIFont> UIFont::italicSystemFontOfSize(CGFloat size) {
    return std::make_shared<UIFont>(UIFontItalicSystemFontName, size);
}

std::shared_ptr<UIFont> UIFont::fontWithNameSize(const std::string& fontName, CGFloat size) {
    if (fontName.empty()) return nullptr;
    return std::make_shared<UIFont>(fontName, size);
}

// Boldness is found again from the same name, and a negative size becomes 0.
std::shared_ptr<UIFont> UIFont::fontWithSize(CGFloat size) const { return std::make_shared<UIFont>(fontName_, size); }

std::string UIFont::familyName() const {
    // A face's name is its family's, then "-Style".
    auto dash = fontName_.find('-');
    // Cuts at the first dash: "System-Bold" gives "System", and a name without one is returned
    // whole.
    return dash == std::string::npos ? fontName_ : fontName_.substr(0, dash);
}
