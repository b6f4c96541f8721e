/*
 * Builds a table cell's standard pieces on demand and places them. The first request for the label
 * or image view creates it inside the content view, itself made on first use, and asks for layout;
 * the layout pass then gives each existing piece its frame from the cell's current bounds.
 */
#include "platform/uikit/UITableViewCell.h"

#include <algorithm>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

namespace {
constexpr CGFloat kStandardMargin = 10;
}

UITableViewCell::UITableViewCell()
    : UIView(CGRectMake(0, 0, UITableViewCellDefaultWidth, UITableViewCellDefaultHeight)) {}

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, UITableViewCellDefaultWidth, UITableViewCellDefaultHeight)),
      style_(style),
      reuseIdentifier_(std::move(reuseIdentifier)) {}

UITableViewCell::UITableViewCell(CGRect frame) : UIView(frame) {}

const std::shared_ptr<UIView>& UITableViewCell::contentView() {
    if (!contentView_) {
        // Sized to the bounds of this moment; layoutSubviews refits it whenever the cell is laid
        // out.
        contentView_ = std::make_shared<UIView>(bounds());
        addSubview(contentView_);
    }
    return contentView_;
}

const std::shared_ptr<UILabel>& UITableViewCell::textLabel() {
    if (!textLabel_) {
        textLabel_ = std::make_shared<UILabel>();
        contentView()->addSubview(textLabel_);
        // The new label has no useful frame until layoutSubviews runs, so a pass is requested.
        setNeedsLayout();
    }
    return textLabel_;
}

const std::shared_ptr<UIImageView>& UITableViewCell::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<UIImageView>();
        contentView()->addSubview(imageView_);
        setNeedsLayout();
    }
    return imageView_;
}

void UITableViewCell::setSelected(bool selected, bool) { selected_ = selected; }

void UITableViewCell::setHighlighted(bool highlighted, bool) { highlighted_ = highlighted; }

void UITableViewCell::prepareForReuse() {
    // Goes through the virtual setters, so a subclass that overrides them also sees the reset.
    setSelected(false);
    setHighlighted(false);
}

void UITableViewCell::layoutSubviews() {
    CGRect b = bounds();
    if (contentView_) contentView_->setFrame(CGRectMake(0, 0, b.size.width, b.size.height));
    // The standard pieces: the image at the left edge, as high as the row,
    // the text after it.
    CGFloat textLeft = kStandardMargin;
    if (imageView_) {
        CGFloat side = 0;
        // The width is capped at the row height: in a 320 by 44 cell, a 60-wide image gets 44, the
        // text starts at 54 and is 256 wide. With no image the side stays 0 and the text starts at
        // the margin.
        if (const auto& image = imageView_->image()) side = std::min(image->size().width, b.size.height);
        imageView_->setFrame(CGRectMake(0, 0, side, side > 0 ? b.size.height : 0));
        if (side > 0) textLeft = side + kStandardMargin;
    }
    if (textLabel_) {
        textLabel_->setFrame(
            CGRectMake(textLeft, 0, std::max<CGFloat>(0, b.size.width - textLeft - kStandardMargin), b.size.height));
    }
}
