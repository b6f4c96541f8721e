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
class UIToolbar : public UIView {
public:
    using UIView::UIView;
    std::string className() const override { return "UIToolbar"; }

    UIBarStyle barStyle() const { return barStyle_; }
    void setBarStyle(UIBarStyle style) { barStyle_ = style; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent) { translucent_ = translucent; }
    const std::shared_ptr<UIColor>& tintColor() const { return tintColor_; }
    void setTintColor(std::shared_ptr<UIColor> color) { tintColor_ = std::move(color); }

    // The buttons, left to right.
    const std::vector<std::shared_ptr<UIBarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated = false) {
        (void)animated;
        items_ = std::move(items);
    }

private:
    UIBarStyle barStyle_ = UIBarStyle::Default;
    bool translucent_ = false;
    std::shared_ptr<UIColor> tintColor_;
    std::vector<std::shared_ptr<UIBarButtonItem>> items_;
};
