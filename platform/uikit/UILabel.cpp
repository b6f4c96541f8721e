/*
 * Measures a label's text inside a box built from its line limit and the offered width.
 */
#include "platform/uikit/UILabel.h"

#include "platform/uikit/NSStringDrawing.h"

CGSize UILabel::sizeThatFits(CGSize size) const {
    if (numberOfLines_ == 1) {
        return sizeWithFontConstrainedToSizeLineBreakMode(text_, font_, CGSizeMake(CGFLOAT_MAX, font_->lineHeight()));
    }
    CGFloat width = size.width > 0 ? size.width : CGFLOAT_MAX;
    // Three lines of height 20 give 60; 0 sets no limit.
    CGFloat height = numberOfLines_ > 1 ? static_cast<CGFloat>(numberOfLines_) * font_->lineHeight() : CGFLOAT_MAX;
    return sizeWithFontConstrainedToSizeLineBreakMode(text_, font_, CGSizeMake(width, height));
}
