/*
 * Lays toolbar items out from left to right in two passes: the first measures each item and counts
 * the flexible spaces, the second hands those spaces the leftover width and places the views.
 * Replacing the items only requests layout; views of dropped items leave the bar during that pass.
 */
#include "platform/uikit/UIToolbar.h"

#include <algorithm>

#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIFont.h"

void UIToolbar::setItems(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated) {
    (void)animated;
    items_ = std::move(items);
    setNeedsLayout();
}

void UIToolbar::layoutSubviews() {
    UIView::layoutSubviews();
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    std::vector<std::shared_ptr<UIView>> views;
    std::vector<CGFloat> widths;
    std::size_t flexible = 0;
    CGFloat used = 2 * kEdgeInset;
    for (const auto& item : items_) {
        auto view = item ? item->barView() : nullptr;
        CGFloat width = 0;
        // The first matching case decides: a flexible space ignores its own width, and an explicit
        // width wins over a custom view's frame or the title's measure.
        const bool flex = item && item->systemItem() == UIBarButtonSystemItem::FlexibleSpace;
        if (flex) {
            ++flexible;
        } else if (item && item->width() > 0) {
            width = item->width();
        } else if (item && item->customView()) {
            width = item->customView()->frame().size.width;
        } else if (item && !item->title().empty()) {
            width = sizeWithFont(item->title(), UIFont::boldSystemFontOfSize(12)).width + 2 * kItemSpacing;
        } else if (view) {
            width = kDefaultItemWidth;
        }
        // Pushed even when null, so views and widths keep the same indexes as items_.
        views.push_back(view);
        widths.push_back(width);
        used += width;
    }
    if (!items_.empty()) used += kItemSpacing * static_cast<CGFloat>(items_.size() - 1);
    const CGRect b = bounds();
    // With a bar 320 wide, 200 used and two flexible spaces, each gets 60. When the items need
    // more than the bar has, the share is 0 and they run on to the right.
    const CGFloat share = flexible ? std::max<CGFloat>(0, b.size.width - used) / static_cast<CGFloat>(flexible) : 0;

    // Views of items that left the bar go with them.
    for (auto& old : itemViews_) {
        // A view that now sits under another parent is left there.
        if (old->isSubviewOf(self) && std::find(views.begin(), views.end(), old) == views.end()) {
            old->removeFromSuperview();
        }
    }
    itemViews_.clear();
    CGFloat x = b.origin.x + kEdgeInset;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const bool flex = items_[i] && items_[i]->systemItem() == UIBarButtonSystemItem::FlexibleSpace;
        const CGFloat width = flex ? share : widths[i];
        if (auto& view = views[i]) {
            if (items_[i]->customView()) {
                // A custom view keeps its height and is centred: 30 high in a 44-high bar puts it
                // 7 down.
                const CGFloat h = view->frame().size.height;
                view->setFrame(CGRectMake(x, b.origin.y + (b.size.height - h) / 2, width, h));
            } else {
                view->setFrame(CGRectMake(x, b.origin.y, width, b.size.height));
            }
            if (!view->isSubviewOf(self)) addSubview(view);
            itemViews_.push_back(view);
        }
        x += width + kItemSpacing;
    }
}
