/*
 * Keeps the scroll position in the origin of the view's bounds and derives everything else from
 * it. Setting an offset does not limit it; dragging, zooming and scrolling to a rectangle clamp to
 * the resting range themselves. Delegates hear of movement at once, while the end of an animated
 * change is queued through reportLater.
 */
#include "platform/uikit/UIScrollView.h"

#include <algorithm>

#include "platform/foundation/NSKeyValueObserving.h"
#include "platform/uikit/UIKitState.h"

CGPoint UIScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

CGPoint UIScrollView::maximumContentOffset() const {
    CGPoint low = minimumContentOffset();
    CGSize view = bounds().size;
    // Content smaller than the view would give a maximum below the minimum: 100 points in a view
    // of 300 gives -200, raised to 0 without insets. std::clamp in clampedOffset needs this order.
    return {std::max(low.x, contentSize_.width + contentInset_.right - view.width),
            std::max(low.y, contentSize_.height + contentInset_.bottom - view.height)};
}

CGPoint UIScrollView::clampedOffset(CGPoint offset) const {
    CGPoint low = minimumContentOffset();
    CGPoint high = maximumContentOffset();
    return {std::clamp(offset.x, low.x, high.x), std::clamp(offset.y, low.y, high.y)};
}

void UIScrollView::setContentOffset(CGPoint offset) {
    CGRect b = bounds();
    // A delegate that sets the same offset again from did-scroll ends here instead of recursing.
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
    setNeedsLayout();
    if (auto d = delegate()) d->scrollViewDidScroll(selfPtr());
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    // Compared before the change, as afterwards the two would be equal.
    bool moves = offset != contentOffset();
    setContentOffset(offset);
    if (animated && moves) reportLater(false);
}

void UIScrollView::reportLater(bool zoomEnd) {
    // Weak, so the queued report does not keep the view alive. The delegate is looked up when the
    // report runs, so one set in the meantime receives it.
    std::weak_ptr<UIScrollView> weak = std::static_pointer_cast<UIScrollView>(shared_from_this());
    UIKitState::later(UIKitTransitionDuration, [weak, zoomEnd] {
        auto me = weak.lock();
        if (!me) return;
        auto d = me->delegate();
        if (!d) return;
        if (!zoomEnd) {
            d->scrollViewDidEndScrollingAnimation(me);
        } else {
            d->scrollViewDidEndZoomingWithViewAtScale(me, d->viewForZoomingInScrollView(me), me->zoomScale_);
        }
    });
}

void UIScrollView::applyZoom(CGFloat scale, const std::shared_ptr<UIView>& zoomView) {
    // Keep the content point at the middle of the visible area where it is.
    CGSize view = bounds().size;
    CGPoint offset = contentOffset();
    CGFloat ratio = scale / zoomScale_;
    // Going from scale 1 to 2 with offset 100 in a view 200 wide, the middle moves from 200 to
    // 400, and the new offset is 300.
    CGPoint middle{(offset.x + view.width / 2) * ratio, (offset.y + view.height / 2) * ratio};

    zoomScale_ = scale;
    zoomView->setTransform(CGAffineTransformMakeScale(scale, scale));
    CGSize size = zoomView->bounds().size;
    CGSize scaled{size.width * scale, size.height * scale};
    zoomView->setCenter({scaled.width / 2, scaled.height / 2});
    // Must precede clampedOffset below, whose upper limit comes from the content size.
    setContentSize(scaled);

    CGRect b = bounds();
    b.origin = clampedOffset({middle.x - view.width / 2, middle.y - view.height / 2});
    bool moved = b.origin != offset;
    setBounds(b);
    setNeedsLayout();
    auto d = delegate();
    if (d && moved) d->scrollViewDidScroll(selfPtr());
    if (d) d->scrollViewDidZoom(selfPtr());
}

void UIScrollView::setZoomScale(CGFloat scale, bool animated) {
    auto d = delegate();
    auto zoomView = d ? d->viewForZoomingInScrollView(selfPtr()) : nullptr;
    if (!zoomView) return;
    // The inner max keeps the upper limit from falling below the lower one, which std::clamp
    // requires.
    scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    if (scale == zoomScale_) return;
    applyZoom(scale, zoomView);
    if (animated) reportLater(true);
}

void UIScrollView::scrollRectToVisible(CGRect rect, bool animated) {
    rect = CGRectStandardize(rect);
    CGPoint offset = contentOffset();
    CGSize view = bounds().size;
    // With 0 to 100 visible, a rectangle from 150 to 180 gives 80, while one from 150 to 400 is
    // too long to fit and gives its start, 150.
    auto axis = [](CGFloat at, CGFloat length, CGFloat lo, CGFloat hi) {
        if (lo < at) return lo;                    // starts before the visible area
        if (hi > at + length) return std::min(lo, hi - length);  // ends after it; keep its start in sight
        return at;
    };
    CGPoint target{axis(offset.x, view.width, rect.origin.x, CGRectGetMaxX(rect)),
                   axis(offset.y, view.height, rect.origin.y, CGRectGetMaxY(rect))};
    target = clampedOffset(target);
    setContentOffset(target, animated);
}

bool UIScrollView::simulateDrag(CGPoint translation) {
    if (!scrollEnabled_ || !isReachableByTouch()) return false;
    // Holds the view through the delegate calls, which might release it.
    auto keep = selfPtr();
    dragging_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDragging(keep);
    CGPoint target{contentOffset().x - translation.x, contentOffset().y - translation.y};
    CGPoint rest = clampedOffset(target);
    // At offset 0, dragging down by 30 gives -30 when bouncing. The second call below then returns
    // to 0, and does nothing if the target was already in range.
    setContentOffset(bounces_ ? target : rest);
    dragging_ = false;
    if (auto d = delegate()) d->scrollViewDidEndDraggingWillDecelerate(keep, false);
    setContentOffset(rest);
    return true;
}

bool UIScrollView::simulatePinchToScale(CGFloat scale) {
    auto keep = selfPtr();
    auto d = delegate();
    auto zoomView = d ? d->viewForZoomingInScrollView(keep) : nullptr;
    if (!zoomView || minimumZoomScale_ >= maximumZoomScale_ || !isReachableByTouch() || scale <= 0) return false;
    zooming_ = true;
    d->scrollViewWillBeginZoomingWithView(keep, zoomView);
    CGFloat rest = std::clamp(scale, minimumZoomScale_, maximumZoomScale_);
    if (scale != zoomScale_) applyZoom(bounces_ ? scale : rest, zoomView);
    zooming_ = false;
    // With limits 1 to 3, a bouncing pinch to 5 reports did-zoom at 5 and again at 3, then ends at
    // 3.
    if (rest != zoomScale_) applyZoom(rest, zoomView);
    if (auto dd = delegate()) dd->scrollViewDidEndZoomingWithViewAtScale(keep, zoomView, zoomScale_);
    return true;
}

void UIScrollView::setContentSize(CGSize size) {
    if (size.width == contentSize_.width && size.height == contentSize_.height) return;
    contentSize_ = size;
    // Uses weak_from_this because shared_from_this throws while no shared_ptr owns the view.
    if (auto self = weak_from_this().lock()) NSDidChangeValueForKey(self, "contentSize");
}
