/*
 * Makes bar items, builds the view a toolbar shows for them and delivers their taps. A driver's
 * tap and a press on the button both end in sendAction, so the same refusals apply to both. The
 * button is made once and refreshed from the item on each barView call; a new title or image
 * therefore shows after the next call, while setEnabled reaches an existing button at once.
 */
#include "platform/uikit/UIBarButtonItem.h"

#include "platform/uikit/UIButton.h"

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::createWithTitle(std::string title, UIBarButtonItemStyle style) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->title_ = std::move(title);
    item->style_ = style;
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::createWithImage(std::shared_ptr<UIImage> image,
                                                                  UIBarButtonItemStyle style) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->image_ = std::move(image);
    item->style_ = style;
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::createWithBarButtonSystemItem(UIBarButtonSystemItem systemItem) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->systemItem_ = systemItem;
    // The system's Done button is drawn in the done style.
    if (systemItem == UIBarButtonSystemItem::Done) item->style_ = UIBarButtonItemStyle::Done;
    return item;
}

std::shared_ptr<UIBarButtonItem> UIBarButtonItem::createWithCustomView(std::shared_ptr<UIView> view) {
    auto item = std::make_shared<UIBarButtonItem>();
    item->customView_ = std::move(view);
    return item;
}

void UIBarButtonItem::setTargetAction(const std::shared_ptr<NSObject>& target, Action action) {
    target_ = target;
    // An expired weak pointer looks the same whether the target was null or has died. This flag
    // tells them apart: with no target the action is still sent, with a dead one it is not.
    hasTarget_ = static_cast<bool>(target);
    action_ = std::move(action);
}

bool UIBarButtonItem::simulateTap() { return sendAction(); }

bool UIBarButtonItem::sendAction() {
    if (!enabled_ || !action_) return false;
    if (hasTarget_ && target_.expired()) return false;
    // The action may release the item or give it a new action while it runs, so both the item and
    // a copy of the function are held.
    auto keep = shared_from_this();
    auto action = action_;
    action(keep);
    return true;
}

void UIBarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    // A custom view is left alone. With no button yet, barView applies the flag when it makes one.
    if (auto button = std::dynamic_pointer_cast<UIControl>(view_); button && !customView_) button->setEnabled(enabled);
}

std::shared_ptr<UIView> UIBarButtonItem::barView() {
    if (customView_) return view_ = customView_;
    if (systemItem_ == UIBarButtonSystemItem::FlexibleSpace || systemItem_ == UIBarButtonSystemItem::FixedSpace) {
        return nullptr;
    }
    auto button = std::dynamic_pointer_cast<UIButton>(view_);
    if (!button) {
        button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setShowsTouchWhenHighlighted(true);
        // The item owns its button: the button's action holds the item weakly.
        std::weak_ptr<UIBarButtonItem> weak = std::static_pointer_cast<UIBarButtonItem>(shared_from_this());
        // Calls sendAction instead of capturing the action, so a later setTargetAction works
        // without a new button.
        button->addTarget(nullptr, [weak](const std::shared_ptr<NSObject>&) {
            if (auto item = weak.lock()) item->sendAction();
        }, UIControlEventTouchUpInside);
        view_ = button;
    }
    button->setTitle(title_, UIControlStateNormal);
    button->setImage(image_, UIControlStateNormal);
    button->setAccessibilityLabel(accessibilityLabel_);
    button->setEnabled(enabled_);
    return button;
}
