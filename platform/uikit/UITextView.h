#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIScrollView.h"

class UIColor;

// A scrolling block of text, editable unless told otherwise. Only the text
// and its presentation settings are kept; nothing is laid out.
class UITextView : public UIScrollView {
public:
    using UIScrollView::UIScrollView;
    std::string className() const override { return "UITextView"; }

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    bool isEditable() const { return editable_; }
    void setEditable(bool editable) { editable_ = editable; }
    NSTextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(NSTextAlignment alignment) { textAlignment_ = alignment; }
    const std::shared_ptr<UIColor>& textColor() const { return textColor_; }
    void setTextColor(std::shared_ptr<UIColor> color) { textColor_ = std::move(color); }

private:
    std::string text_;
    bool editable_ = true;
    NSTextAlignment textAlignment_ = NSTextAlignment::Left;
    std::shared_ptr<UIColor> textColor_;
};
