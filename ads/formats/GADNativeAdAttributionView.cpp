/*
 * Builds the badge's subviews and fixed constraints once, then swaps only the contents and the
 * icon area's size for each attribution. A badge has to come from initWithFrame, because the
 * constructor alone leaves the subview pointers null and setAttribution uses them unchecked.
 * Heights flow from text and icons into the left margin and from there to the badge, while the
 * text's height also sets both margins' widths.
 */
#include "ads/formats/GADNativeAdAttributionView.h"

#include <algorithm>
#include <map>

#include "ads/formats/GADNativeAdAttribution.h"
#include "ads/formats/GADPushTransitionView.h"
#include "platform/quartzcore/CALayer.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"

std::shared_ptr<GADNativeAdAttributionView> GADNativeAdAttributionView::initWithFrame(CGRect frame) {
    auto view = std::make_shared<GADNativeAdAttributionView>(frame);
    view->commonInit();
    return view;
}

void GADNativeAdAttributionView::commonInit() {
    setClipsToBounds(true);
    iconView_ = GADPushTransitionView::initWithFrame(CGRectZero);
    textView_ = std::make_shared<UILabel>(CGRectZero);
    textPaddingLeft_ = std::make_shared<UIView>(CGRectZero);
    textPaddingRight_ = std::make_shared<UIView>(CGRectZero);
    for (const std::shared_ptr<UIView>& view :
         {std::static_pointer_cast<UIView>(iconView_), std::static_pointer_cast<UIView>(textView_), textPaddingLeft_,
          textPaddingRight_}) {
        // Autoresizing masks would otherwise turn into constraints of their own and clash with the
        // ones added below.
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(view);
    }
    const std::map<std::string, std::shared_ptr<UIView>> views{{"_iconView", iconView_},
                                                               {"_textView", textView_},
                                                               {"_textPaddingLeft", textPaddingLeft_},
                                                               {"_textPaddingRight", textPaddingRight_}};
    // This row fixes the horizontal order and ties its two ends to the badge's edges, so the
    // badge's width is the sum of the four parts. All parts share one vertical centre.
    addConstraints(NSLayoutConstraint::constraintsWithVisualFormat(
        "H:|[_textPaddingLeft][_textView][_textPaddingRight][_iconView]|", NSLayoutFormatAlignAllCenterY, {}, views));
    addConstraints(NSLayoutConstraint::constraintsWithVisualFormat("V:|[_textPaddingLeft]|", 0, {}, views));
    // The left margin doubles as a strut: it is pinned to the badge's top and bottom and may not
    // be shorter than text or icon. With text 20 points high and an icon of 16, it is at least 20
    // high, and so is the badge.
    addConstraints(
        NSLayoutConstraint::constraintsWithVisualFormat("V:[_textPaddingLeft(>=_textView,>=_iconView)]", 0, {}, views));
    for (const auto& padding : {textPaddingLeft_, textPaddingRight_}) {
        // The margin follows the font through the text's height: text 20 points high gives 0.37 *
        // 20 = 7.4 points on each side.
        addConstraint(NSLayoutConstraint::constraintWithItem(padding, NSLayoutAttribute::Width, NSLayoutRelation::Equal,
                                                             textView_, NSLayoutAttribute::Height,
                                                             kTextPaddingToTextHeight, 0));
    }
}

void GADNativeAdAttributionView::setAttribution(const std::shared_ptr<GADNativeAdAttribution>& attribution) {
    textView_->setText(attribution && attribution->text() ? *attribution->text() : std::string());
    textView_->setFont(attribution ? attribution->font() : nullptr);
    textView_->setTextColor(attribution ? attribution->textColor() : nullptr);
    setBackgroundColor(attribution ? attribution->backgroundColor() : nullptr);

    std::vector<std::shared_ptr<UIView>> icons;
    // Width and height are maximised separately, so icons of 20 x 10 and 12 x 16 give an area of
    // 20 x 16. Without icons both stay 0 and the area collapses.
    CGFloat widest = 0, tallest = 0;
    if (attribution) {
        for (const auto& icon : attribution->icons()) {
            if (!icon || !icon->image()) continue;
            auto imageView = std::make_shared<UIImageView>(icon->image());
            const CGSize size = icon->image()->size();
            imageView->setFrame(CGRectMake(0, 0, size.width, size.height));
            widest = std::max(widest, size.width);
            tallest = std::max(tallest, size.height);
            icons.push_back(std::move(imageView));
        }
        iconView_->setAnimationDuration(attribution->iconAnimationDuration());
        iconView_->setPresentationDuration(attribution->iconPresentationDuration());
    }
    // Called for an empty list too, so that a former attribution's icons do not stay.
    iconView_->setViews(icons);

    // Kept once per badge: each attribution's sizes replace the last one's.
    removeConstraints(iconSizeConstraints_);
    // Constants of the icon view itself, hence no second item. The list is kept so that the next
    // call can remove exactly these two.
    iconSizeConstraints_ = {
        NSLayoutConstraint::constraintWithItem(iconView_, NSLayoutAttribute::Width, NSLayoutRelation::Equal, nullptr,
                                               NSLayoutAttribute::NotAnAttribute, 1, widest),
        NSLayoutConstraint::constraintWithItem(iconView_, NSLayoutAttribute::Height, NSLayoutRelation::Equal, nullptr,
                                               NSLayoutAttribute::NotAnAttribute, 1, tallest)};
    addConstraints(iconSizeConstraints_);
}

void GADNativeAdAttributionView::layoutSubviews() {
    UIView::layoutSubviews();
    layer()->setCornerRadius(kCornerRadius);
    layer()->setMasksToBounds(true);
}
