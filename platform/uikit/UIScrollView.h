#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>
#include <string>

#include "platform/uikit/UIGeometry.h"
#include "platform/uikit/UIView.h"

class UIScrollView;

// Every operation is optional. The void ones return false when not
// implemented. viewForZoomingInScrollView's default (nullptr) means the
// content does not zoom, which is also what a delegate answering nil means.
class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual bool scrollViewDidScroll(const std::shared_ptr<UIScrollView>&) { return false; }
    virtual bool scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>&) { return false; }
    virtual bool scrollViewDidEndDraggingWillDecelerate(const std::shared_ptr<UIScrollView>&, bool) { return false; }
    virtual bool scrollViewDidEndScrollingAnimation(const std::shared_ptr<UIScrollView>&) { return false; }
    virtual std::shared_ptr<UIView> viewForZoomingInScrollView(const std::shared_ptr<UIScrollView>&) {
        return nullptr;
    }
    virtual bool scrollViewWillBeginZoomingWithView(const std::shared_ptr<UIScrollView>&,
                                                    const std::shared_ptr<UIView>&) {
        return false;
    }
    virtual bool scrollViewDidZoom(const std::shared_ptr<UIScrollView>&) { return false; }
    virtual bool scrollViewDidEndZoomingWithViewAtScale(const std::shared_ptr<UIScrollView>&,
                                                        const std::shared_ptr<UIView>&, CGFloat) {
        return false;
    }
};

// A view that shows a window onto larger content. The content offset is the
// origin of the scroll view's bounds, so subviews placed in content
// coordinates move as it scrolls; a change of offset asks for layout (views
// that lay out rows as they come into sight rely on it).
//
// The offset's resting range is from (-inset.left, -inset.top) to
// (contentSize + inset.right/bottom - bounds size), never below the start.
// Code may set any offset; a person's drag (simulateDrag) stays in the range,
// overshooting and snapping back when the view bounces.
//
// Zooming: the delegate's viewForZoomingInScrollView names the zoomed view.
// A zoom scale (kept within minimum..maximum, 1..1 by default) becomes that
// view's transform (a pure scale), its frame is moved to the content's
// origin and the content size follows its frame. The point at the middle of
// the visible area stays put, within the resting range. Without a zoomed view
// the scale stays 1.
//
// Animated changes take their end state at once, report "did scroll" / "did
// zoom" at once, and report their end (did end scrolling animation / did end
// zooming) UIKitTransitionDuration later.
class UIScrollView : public UIView {
public:
    using UIView::UIView;
    std::string className() const override { return "UIScrollView"; }

    CGPoint contentOffset() const { return bounds().origin; }
    virtual void setContentOffset(CGPoint offset);
    void setContentOffset(CGPoint offset, bool animated);
    CGSize contentSize() const { return contentSize_; }
    // Every change is observable as "contentSize" (NSKeyValueObserving.h).
    void setContentSize(CGSize size);
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets inset) { contentInset_ = inset; }

    CGFloat zoomScale() const { return zoomScale_; }
    void setZoomScale(CGFloat scale) { setZoomScale(scale, false); }
    void setZoomScale(CGFloat scale, bool animated);
    CGFloat minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(CGFloat scale) { minimumZoomScale_ = scale; }
    CGFloat maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(CGFloat scale) { maximumZoomScale_ = scale; }

    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool scrollsToTop() const { return scrollsToTop_; }
    void setScrollsToTop(bool scrollsToTop) { scrollsToTop_ = scrollsToTop; }
    bool showsVerticalScrollIndicator() const { return showsVerticalScrollIndicator_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVerticalScrollIndicator_ = shows; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontalScrollIndicator_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontalScrollIndicator_ = shows; }
    bool isDragging() const { return dragging_; }
    bool isZooming() const { return zooming_; }

    std::shared_ptr<UIScrollViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIScrollViewDelegate>& delegate) { delegate_ = delegate; }

    // Scrolls the least distance that brings the rectangle (content
    // coordinates) into sight, within the resting range. Nothing happens
    // when it is already in sight.
    void scrollRectToVisible(CGRect rect, bool animated);

    // The resting range of the offset now.
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;

    // --- Driver ---
    // A person drags the content by `translation` (finger movement: dragging
    // up scrolls down) and lifts the finger without a flick. Will begin
    // dragging, did scroll, did end dragging (no deceleration) reach the
    // delegate. A bouncing view overshoots the range while the finger is down
    // and snaps back after lifting; a view that does not bounce stops at the
    // ends. False (and nothing happens) when scrolling is off or the view
    // cannot be touched.
    bool simulateDrag(CGPoint translation);
    // A person pinches the zoomed view to `scale` (an absolute zoom scale)
    // and lifts the fingers: will begin zooming, did zoom, and did end zooming
    // at the scale it settles on (within the limits). False when there is no
    // zoomed view, the limits allow no zooming or the view cannot be touched.
    bool simulatePinchToScale(CGFloat scale);

private:
    std::shared_ptr<UIScrollView> selfPtr() { return std::static_pointer_cast<UIScrollView>(shared_from_this()); }
    CGPoint clampedOffset(CGPoint offset) const;
    void applyZoom(CGFloat scale, const std::shared_ptr<UIView>& zoomView);
    void reportLater(bool zoomEnd);

    CGSize contentSize_{};
    UIEdgeInsets contentInset_{};
    CGFloat zoomScale_ = 1;
    CGFloat minimumZoomScale_ = 1;
    CGFloat maximumZoomScale_ = 1;
    bool bounces_ = true;
    bool scrollEnabled_ = true;
    bool scrollsToTop_ = true;
    bool showsVerticalScrollIndicator_ = true;
    bool showsHorizontalScrollIndicator_ = true;
    bool dragging_ = false;
    bool zooming_ = false;
    std::weak_ptr<UIScrollViewDelegate> delegate_;
};
