#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIView.h"

class GADNativeAdAttribution;
class GADPushTransitionView;
class NSLayoutConstraint;
class UILabel;

// A native ad's attribution badge: from left to right a margin, the text, a
// margin and the icons cycling in a push view flush with the right edge; the
// margins are 0.37 of the text's height each, and the badge is as tall as
// the taller of text and icon. Corners rounded by 3 points. Main thread.
class GADNativeAdAttributionView : public UIView {
public:
    static constexpr CGFloat kTextPaddingToTextHeight = 0.37;
    static constexpr CGFloat kCornerRadius = 3.0;

    static std::shared_ptr<GADNativeAdAttributionView> initWithFrame(CGRect frame);
    explicit GADNativeAdAttributionView(CGRect frame) : UIView(frame) {}
    std::string className() const override { return "GADNativeAdAttributionView"; }

    // Text, font, colours and the icons that have an image; the icon area
    // takes the widest icon's width and the tallest one's height (a later
    // attribution replaces an earlier one's sizes). None empties the badge.
    void setAttribution(const std::shared_ptr<GADNativeAdAttribution>& attribution);
    const std::shared_ptr<GADPushTransitionView>& iconView() const { return iconView_; }
    const std::shared_ptr<UILabel>& textView() const { return textView_; }
    const std::shared_ptr<UIView>& textPaddingLeft() const { return textPaddingLeft_; }
    const std::shared_ptr<UIView>& textPaddingRight() const { return textPaddingRight_; }

    void layoutSubviews() override;

private:
    void commonInit();

    std::shared_ptr<GADPushTransitionView> iconView_;
    std::shared_ptr<UILabel> textView_;
    std::shared_ptr<UIView> textPaddingLeft_;
    std::shared_ptr<UIView> textPaddingRight_;
    std::vector<std::shared_ptr<NSLayoutConstraint>> iconSizeConstraints_;
};
