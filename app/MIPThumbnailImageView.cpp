/*
 * Turns touches on a thumbnail into a selection message for its delegate and, in multi-selection,
 * switches the highlight that marks a chosen photo.
 */
#include "app/MIPThumbnailImageView.h"

#include "app/KivvelAppDelegate.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"

void MIPThumbnailImageView::touchesBegan(const UITouchSet&, const std::shared_ptr<UIEvent>&) {
    // Prepared at the start of the touch, so that the picture exists when touchesEnded switches
    // the highlight on.
    createHighlightImageViewIfNecessary();
}

void MIPThumbnailImageView::touchesEnded(const UITouchSet&, const std::shared_ptr<UIEvent>&) {
    auto me = self<MIPThumbnailImageView>();
    if (auto d = delegate()) d->thumbnailImageViewWasSelected(me);
    // The photo's place among the chosen ones and its highlight change together.
    if (KivvelAppDelegate::runningAppIsMultiSelectMode()) setHighlighted(!isHighlighted());
}

void MIPThumbnailImageView::touchesCancelled(const UITouchSet&, const std::shared_ptr<UIEvent>&) {}

void MIPThumbnailImageView::clearSelection() { setHighlighted(false); }

void MIPThumbnailImageView::createHighlightImageViewIfNecessary() {
    if (!KivvelAppDelegate::runningAppIsMultiSelectMode()) return;
    const auto& picture = image();
    // A highlighted picture already made is kept, so whoever changes the image must clear it
    // first, as the album's grid does.
    if (!picture || highlightedImage()) return;
    CGSize size = picture->size();
    UIGraphicsBeginImageContextWithOptions(size, false, picture->scale());
    picture->drawInRectBlendModeAlpha(CGRect{{0, 0}, size}, kCGBlendModeScreen, 0.5);
    // The tick ends at 42 + 30 = 72, 3 points inside the 75-point square.
    if (auto tick = UIImage::imageNamed("Button.png")) tick->drawInRect(CGRectMake(42, 42, 30, 30));
    setHighlightedImage(UIGraphicsGetImageFromCurrentImageContext());
    UIGraphicsEndImageContext();
}
