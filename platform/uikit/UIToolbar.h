#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UIView.h"

class UIColor;

inline constexpr CGFloat UIToolbarHeight = 44;

// A bar of buttons, normally at the bottom of the screen.
//
// Its layout pass puts the items' views (UIBarButtonItem::view) along it,
// left to right, kEdgeInset in from each side and kItemSpacing apart. An
// item is its width when it has one, else a custom view's own width, a
// title's width in the bar's font (bold, 12 points) plus kItemSpacing on each
// side, or kDefaultItemWidth; flexible spaces share what is left. A button
// is as tall as the bar; a custom view keeps its height, centred. Items that
// do not fit run off the bar's end, where no finger reaches them.
class UIToolbar : public UIView {
public:
    using UIView::UIView;
    std::string className() const override { return "UIToolbar"; }

    static constexpr CGFloat kEdgeInset = 12;
    static constexpr CGFloat kItemSpacing = 10;
    static constexpr CGFloat kDefaultItemWidth = 44;

    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle style) { barStyle_ = style; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }
    const std::shared_ptr<UIColor>& tintColor() const { return tintColor_; }
    void setTintColor(std::shared_ptr<UIColor> color) { tintColor_ = std::move(color); }

    // The buttons, left to right.
    const std::vector<std::shared_ptr<UIBarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated = false);

    void layoutSubviews() override;

private:
    // The views the last layout put on the bar for the items.
    std::vector<std::shared_ptr<UIView>> itemViews_;
    UIBarStyle barStyle_ = UIBarStyle::Default;
    bool translucent_ = false;
    std::shared_ptr<UIColor> tintColor_;
    std::vector<std::shared_ptr<UIBarButtonItem>> items_;
};
