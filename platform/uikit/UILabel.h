#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIView.h"

class UIColor;

// A label: text and how it is drawn. Labels ignore touches by default.
// The font starts as the system font at the label size (17 points); a null
// font goes back to it. sizeThatFits measures the text in the font
// (NSStringDrawing.h): one line when numberOfLines is 1, else broken at the
// given width (none when it is 0) into at most numberOfLines lines (0: any
// number).
class UILabel : public UIView {
public:
    UILabel() { setUserInteractionEnabled(false); }
    explicit UILabel(CGRect frame) : UIView(frame) { setUserInteractionEnabled(false); }
    std::string className() const override { return "UILabel"; }

    const std::string& text() const { return text_; }
    void setText(std::string text) {
        text_ = std::move(text);
        invalidateIntrinsicContentSize();
    }
    const std::shared_ptr<UIColor>& textColor() const { return textColor_; }
    void setTextColor(std::shared_ptr<UIColor> color) { textColor_ = std::move(color); }
    NSTextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(NSTextAlignment alignment) { textAlignment_ = alignment; }
    const std::shared_ptr<UIFont>& font() const { return font_; }
    void setFont(std::shared_ptr<UIFont> font) {
        font_ = font ? std::move(font) : UIFont::systemFontOfSize(UIFont::labelFontSize());
        invalidateIntrinsicContentSize();
    }
    CGSize sizeThatFits(CGSize size) const override;
    // The text's size in the font: one line, or its lines unbroken by width
    // when numberOfLines is not 1 ((0, 0) for no text).
    CGSize intrinsicContentSize() const override { return sizeThatFits(CGSizeZero); }
    long numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(long lines) {
        numberOfLines_ = lines;
        invalidateIntrinsicContentSize();
    }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { adjustsFontSizeToFitWidth_ = adjusts; }

private:
    std::string text_;
    std::shared_ptr<UIFont> font_ = UIFont::systemFontOfSize(UIFont::labelFontSize());
    std::shared_ptr<UIColor> textColor_;
    NSTextAlignment textAlignment_ = NSTextAlignment::Left;
    long numberOfLines_ = 1;
    bool adjustsFontSizeToFitWidth_ = false;
};
