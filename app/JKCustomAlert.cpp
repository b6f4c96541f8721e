/*
 * Shows a panel that paints its own background image and keeps a bold label centred slightly above
 * the middle. The factory decides once whether there is a label, and the text methods and the
 * layout do nothing without one. Showing sizes the panel from the image, and layout then places
 * the label within those bounds.
 */
#include "app/JKCustomAlert.h"

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UILabel.h"

std::shared_ptr<JKCustomAlert> JKCustomAlert::createWithImageText(std::shared_ptr<UIImage> image,
                                                                  const std::string& text) {
    auto panel = std::make_shared<JKCustomAlert>();
    // The given image is dropped too, and later calls to setAlertText have no effect on such a
    // panel.
    if (text == kBareText) return panel;
    panel->alertTextLabel_ = std::make_shared<UILabel>();
    panel->alertTextLabel_->setTextColor(UIColor::blackColor());
    panel->alertTextLabel_->setBackgroundColor(UIColor::clearColor());
    panel->alertTextLabel_->setFont(UIFont::boldSystemFontOfSize(kTextSize));
    panel->addSubview(panel->alertTextLabel_);
    panel->setBackgroundImage(std::move(image));
    panel->setAlertText(text);
    return panel;
}

std::string JKCustomAlert::alertText() const { return alertTextLabel_ ? alertTextLabel_->text() : std::string(); }

void JKCustomAlert::setAlertText(const std::string& text) {
    if (alertTextLabel_) alertTextLabel_->setText(text);
}

std::shared_ptr<UIImage> JKCustomAlert::backgroundImage() const {
    // The lock covers only the pointer. The caller gets its own reference, so the image outlives a
    // replacement made meanwhile.
    std::lock_guard lock(backgroundImageLock_);
    return backgroundImage_;
}

void JKCustomAlert::setBackgroundImage(std::shared_ptr<UIImage> image) {
    std::lock_guard lock(backgroundImageLock_);
    backgroundImage_ = std::move(image);
}

void JKCustomAlert::show() {
    BrindleAlertView::show();
    // Without an image the panel ends up 0 wide and 15 high.
    CGSize size = CGSizeZero;
    if (auto image = backgroundImage()) size = image->size();
    setBounds(CGRectMake(0, 0, size.width, size.height + kTextRaise));
}

void JKCustomAlert::layoutSubviews() {
    if (!alertTextLabel_) return;
    // A view's frame is not meaningful under a transform, so it is reset before measuring and
    // placing.
    alertTextLabel_->setTransform(CGAffineTransformIdentity);
    alertTextLabel_->sizeToFit();
    CGSize label = alertTextLabel_->frame().size;
    CGSize panel = bounds().size;
    // In a panel 115 high, a label 20 high gets y = 47.5 - 15 = 32.5.
    alertTextLabel_->setFrame(CGRectMake((panel.width - label.width) * 0.5,
                                         (panel.height - label.height) * 0.5 - kTextRaise, label.width, label.height));
}

void JKCustomAlert::drawRect(CGRect) {
    // Drawn unscaled from the top left, so the extra 15 points that show adds stay empty at the
    // bottom.
    if (auto image = backgroundImage()) image->drawAtPoint(CGPointZero);
}
