#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

class UIColor;

// A label: text and how it is drawn. Labels ignore touches by default.
class UILabel : public UIView {
public:
    UILabel() { setUserInteractionEnabled(false); }
    explicit UILabel(CGRect frame) : UIView(frame) { setUserInteractionEnabled(false); }
    std::string className() const override { return "UILabel"; }

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    const std::shared_ptr<UIColor>& textColor() const { return textColor_; }
    void setTextColor(std::shared_ptr<UIColor> color) { textColor_ = std::move(color); }
    NSTextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(NSTextAlignment alignment) { textAlignment_ = alignment; }
    long numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(long lines) { numberOfLines_ = lines; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { adjustsFontSizeToFitWidth_ = adjusts; }

private:
    std::string text_;
    std::shared_ptr<UIColor> textColor_;
    NSTextAlignment textAlignment_ = NSTextAlignment::Left;
    long numberOfLines_ = 1;
    bool adjustsFontSizeToFitWidth_ = false;
};
