#include "platform/uikit/UIBarButtonItem.h"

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
    hasTarget_ = static_cast<bool>(target);
    action_ = std::move(action);
}

bool UIBarButtonItem::simulateTap() {
    if (!enabled_ || !action_) return false;
    if (hasTarget_ && target_.expired()) return false;
    auto keep = shared_from_this();
    auto action = action_;
    action(keep);
    return true;
}
