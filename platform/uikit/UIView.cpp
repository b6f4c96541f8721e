/*
 * Keeps a tree of rectangles, with strong links down and weak links up, and does geometry, layout,
 * point conversion, hit testing and animation bookkeeping over it. The add and insert calls all go
 * through attach, which also moves views between parents and calls the hooks in a fixed order.
 * Geometry is stored as bounds, centre and transform; frame is computed from them, and hit testing
 * uses the same mapping as point conversion. A new size or a newly attached view marks views for
 * layout, which layoutIfNeeded works off from parent to child. Animation state lives in the shared
 * UIKitState, not in the view.
 */
#include "platform/uikit/UIView.h"

#include <algorithm>
#include <cmath>

#include "platform/quartzcore/CALayer.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIViewControllerTransitioning.h"
#include "platform/uikit/UIWindow.h"

namespace {

// True for pure scales and flips. The scale factors must be non-zero because setFrame divides by
// them; a quarter turn has a and d at zero and so does not count.
bool isAxisAligned(const CGAffineTransform& t) { return t.b == 0 && t.c == 0 && t.a != 0 && t.d != 0; }

}  // namespace

UIView::UIView() = default;

UIView::UIView(CGRect frame) {
    // A negative width or height is turned into a positive one first: (10, 10, -4, 6) becomes (6,
    // 10, 4, 6), which gives bounds of 4 by 6 and a centre of (8, 13).
    frame = CGRectStandardize(frame);
    bounds_ = CGRectMake(0, 0, frame.size.width, frame.size.height);
    center_ = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
}

UIView::~UIView() {
    // Subviews outlive their superview only through other owners; they must
    // not point back at a view that is gone.
    for (auto& v : subviews_) v->superview_.reset();
}

CGRect UIView::frame() const {
    // The rectangle is built around the origin so that the transform turns about the centre.
    // Bounds of 40 by 20 at centre (50, 30), scaled by 2, give (-40, -20, 80, 40) and then the
    // frame (10, 10, 80, 40). The bounds origin plays no part, so scrolling the content leaves the
    // frame alone.
    CGRect local = CGRectMake(-bounds_.size.width / 2, -bounds_.size.height / 2, bounds_.size.width,
                              bounds_.size.height);
    if (CGAffineTransformIsIdentity(transform_)) return CGRectOffset(local, center_.x, center_.y);
    return CGRectOffset(CGRectApplyAffineTransform(local, transform_), center_.x, center_.y);
}

void UIView::setFrame(CGRect frame) {
    frame = CGRectStandardize(frame);
    center_ = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
    // With a rotation or skew the size stays as it is and only the centre moves, since a bounding
    // box does not say which size produced it.
    CGSize size = bounds_.size;
    if (CGAffineTransformIsIdentity(transform_)) {
        size = frame.size;
    } else if (isAxisAligned(transform_)) {
        // A scaled or flipped view keeps the frame it is given on screen.
        size = CGSizeMake(frame.size.width / std::fabs(transform_.a), frame.size.height / std::fabs(transform_.d));
    }
    if (size != bounds_.size) {
        const CGSize old = bounds_.size;
        // The new size is stored before the subviews are resized; the old one is passed along
        // because it can no longer be read from the view.
        bounds_.size = size;
        resizeSubviewsWithOldSize(old);
        setNeedsLayout();
    }
}

void UIView::setBounds(CGRect bounds) {
    const CGSize old = bounds_.size;
    bounds_ = bounds;
    // A change of origin alone moves the content without resizing or marking anything. The centre
    // is not touched, so a new size grows or shrinks the view about its centre.
    if (bounds.size != old) {
        resizeSubviewsWithOldSize(old);
        setNeedsLayout();
    }
}

void UIView::setAlpha(CGFloat alpha) { alpha_ = std::clamp(alpha, 0.0, 1.0); }

std::shared_ptr<CALayer> UIView::layer() const {
    // shared_from_this needs a shared_ptr owner, so the first call must come after construction.
    if (!layer_) layer_ = std::make_shared<CALayer>(std::static_pointer_cast<const UIView>(shared_from_this()));
    return layer_;
}

CGFloat UIView::contentScaleFactor() const {
    return contentScaleFactor_ > 0 ? contentScaleFactor_ : UIScreen::mainScreen()->scale();
}

bool UIView::isReachableByTouch() const {
    for (const UIView* v = this; v; v = v->superview_.lock().get()) {
        // Each alpha is tested alone, not multiplied down the tree: a view at 0.05 inside another
        // at 0.05 still counts as reachable. The limit of 0.01 matches the one in
        // hitTestWithEvent.
        if (v->hidden_ || !v->userInteractionEnabled_ || v->alpha_ < 0.01) return false;
    }
    return true;
}

// --- The tree ---

void UIView::attach(const std::shared_ptr<UIView>& view, std::size_t index) {
    // Refusing a view that is this one or one of its ancestors keeps the tree free of cycles; the
    // upward walks here would not end in a cycle.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    auto oldSuper = view->superview();
    if (oldSuper.get() == this) {
        // Only the order changes.
        auto it = std::find(subviews_.begin(), subviews_.end(), view);
        // The copy keeps the view alive through the erase, and stays right even when the caller
        // passed a reference to an element of subviews_, which the erase would shift.
        auto keep = *it;
        subviews_.erase(it);
        // The index counts positions after the erase and is clamped to the end. With three
        // subviews, addSubview passes 3, which becomes 2, the last place.
        subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), keep);
        return;
    }
    // Both windows are read before any link changes, as window() follows the superview links. A
    // move within one window leaves them equal and skips the window hooks.
    auto oldWindow = view->window();
    auto newWindow = window();
    view->willMoveToSuperview(self);
    if (oldWindow != newWindow) view->notifyWindowChange(oldWindow, newWindow, false);
    if (oldSuper) {
        oldSuper->willRemoveSubview(view);
        oldSuper->detachSubview(view.get());
    }
    // The index is clamped here, after the hooks, because they are free to change the list of
    // subviews.
    subviews_.insert(subviews_.begin() + static_cast<long>(std::min(index, subviews_.size())), view);
    view->superview_ = self;
    if (oldWindow != newWindow) view->notifyWindowChange(oldWindow, newWindow, true);
    view->didMoveToSuperview();
    didAddSubview(view);
    view->needsLayout_ = true;
    setNeedsLayout();
}

void UIView::detachSubview(UIView* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(),
                           [view](const std::shared_ptr<UIView>& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    // The list may hold the last reference, so this copy keeps the view alive until its superview
    // link is cleared.
    auto keep = *it;
    subviews_.erase(it);
    keep->superview_.reset();
}

void UIView::notifyWindowChange(const std::shared_ptr<UIWindow>& oldWindow, const std::shared_ptr<UIWindow>& newWindow,
                                bool after) {
    if (after) {
        didMoveToWindow();
    } else {
        willMoveToWindow(newWindow);
    }
    // A hook may add or remove subviews, so the walk goes over a copy. Each view is told before
    // its own children.
    auto children = subviews_;
    for (auto& c : children) c->notifyWindowChange(oldWindow, newWindow, after);
}

void UIView::addSubview(const std::shared_ptr<UIView>& view) { attach(view, subviews_.size()); }

void UIView::insertSubviewAtIndex(const std::shared_ptr<UIView>& view, std::size_t index) { attach(view, index); }

void UIView::insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    // When the sibling is not a subview here, the view simply goes on top.
    if (it == subviews_.end()) return addSubview(view);
    std::size_t index = static_cast<std::size_t>(it - subviews_.begin());
    // Moving a view that is already below the sibling shifts the sibling down by one.
    auto cur = std::find(subviews_.begin(), subviews_.end(), view);
    // attach removes the view before inserting it, so positions after it drop by one. In [A, B,
    // C], putting A below C finds index 2, lowers it to 1, and gives [B, A, C].
    if (cur != subviews_.end() && cur < it) --index;
    attach(view, index);
}

void UIView::insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling) {
    auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
    if (it == subviews_.end()) return addSubview(view);
    std::size_t index = static_cast<std::size_t>(it - subviews_.begin()) + 1;
    auto cur = std::find(subviews_.begin(), subviews_.end(), view);
    // The same correction as for inserting below: in [A, B, C], putting A above B starts from
    // index 2, becomes 1, and gives [B, A, C].
    if (cur != subviews_.end() && cur < it) --index;
    attach(view, index);
}

void UIView::bringSubviewToFront(const std::shared_ptr<UIView>& view) {
    // Without the superview check attach would take the view from another parent; this call only
    // reorders direct subviews.
    if (view && view->superview().get() == this) attach(view, subviews_.size());
}

void UIView::sendSubviewToBack(const std::shared_ptr<UIView>& view) {
    if (view && view->superview().get() == this) attach(view, 0);
}

void UIView::removeFromSuperview() {
    auto parent = superview();
    if (!parent) return;
    // The parent may hold the only other reference, so this one keeps the view alive for the hooks
    // that run after it is detached.
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    auto oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWindowChange(oldWindow, nullptr, false);
    parent->willRemoveSubview(self);
    parent->detachSubview(this);
    if (oldWindow) notifyWindowChange(oldWindow, nullptr, true);
    didMoveToSuperview();
}

std::shared_ptr<UIView> UIView::viewWithTag(long tag) {
    // Tags start at 0, so a search for 0 returns this view itself unless it has been given another
    // tag.
    if (tag_ == tag) return std::static_pointer_cast<UIView>(shared_from_this());
    for (auto& v : subviews_) {
        if (auto found = v->viewWithTag(tag)) return found;
    }
    return nullptr;
}

bool UIView::isDescendantOfView(const UIView* view) const {
    if (!view) return false;
    for (const UIView* v = this; v; v = v->superview_.lock().get()) {
        if (v == view) return true;
    }
    return false;
}

std::shared_ptr<UIWindow> UIView::window() const {
    // weak_from_this gives an empty pointer where shared_from_this would throw, so a view with no
    // shared owner yet gets nullptr. That lets setNeedsLayout run during construction.
    std::shared_ptr<const NSObject> root = weak_from_this().lock();
    const UIView* top = this;
    while (auto up = top->superview_.lock()) {
        top = up.get();
        root = up;
    }
    if (!dynamic_cast<const UIWindow*>(top) || !root) return nullptr;
    return std::static_pointer_cast<UIWindow>(std::const_pointer_cast<NSObject>(root));
}

void UIView::willMoveToSuperview(const std::shared_ptr<UIView>&) {}
void UIView::didMoveToSuperview() {}
void UIView::willMoveToWindow(const std::shared_ptr<UIWindow>&) {}
void UIView::didMoveToWindow() {}
void UIView::didAddSubview(const std::shared_ptr<UIView>&) {}
void UIView::willRemoveSubview(const std::shared_ptr<UIView>&) {}

// --- Layout ---

void UIView::setNeedsLayout() {
    needsLayout_ = true;
    // Outside a window only the mark is kept. It is worked off by a direct layoutIfNeeded, or by a
    // pass scheduled when attach marks a parent that is in a window.
    if (!window()) return;
    if (UIKitState* state = UIKitState::currentOrNull()) state->scheduleLayoutPass();
}

void UIView::layoutIfNeeded() {
    auto keep = shared_from_this();
    if (needsLayout_) {
        // The mark is cleared before the work, so a setNeedsLayout made during layoutSubviews
        // survives for another pass. Constraints go first, which lets layoutSubviews adjust the
        // frames they give.
        needsLayout_ = false;
        applyConstraintsToSubviews();
        layoutSubviews();
    }
    // Copied after layoutSubviews so that subviews added there are laid out too. The walk goes on
    // even when this view was not marked, since a mark on a descendant is not passed up.
    auto children = subviews_;
    for (auto& c : children) c->layoutIfNeeded();
}

void UIView::layoutSubviews() {}

CGSize UIView::sizeThatFits(CGSize) const { return bounds_.size; }

void UIView::sizeToFit() {
    CGSize fit = sizeThatFits(bounds_.size);
    CGRect f = frame();
    // The frame's origin is kept, so the centre moves: a frame of (10, 10, 40, 20) that fits 60 by
    // 20 goes from centre x 30 to 40.
    setFrame(CGRectMake(f.origin.x, f.origin.y, fit.width, fit.height));
}

void UIView::drawRect(CGRect) {}

// --- Conversion ---

CGPoint UIView::toSuperview(CGPoint p) const {
    // Measures the point from the middle of the bounds. With bounds (0, 100, 40, 20) and centre
    // (50, 30), the point (0, 100) becomes (-20, -10), and without a transform lands at (30, 20).
    CGPoint rel{p.x - bounds_.origin.x - bounds_.size.width / 2, p.y - bounds_.origin.y - bounds_.size.height / 2};
    CGPoint t = CGPointApplyAffineTransform(rel, transform_);
    return {t.x + center_.x, t.y + center_.y};
}

CGPoint UIView::fromSuperview(CGPoint p) const {
    // Undoes toSuperview in reverse order: centre, then transform, then bounds origin.
    CGPoint rel = CGPointApplyAffineTransform({p.x - center_.x, p.y - center_.y}, CGAffineTransformInvert(transform_));
    return {rel.x + bounds_.origin.x + bounds_.size.width / 2, rel.y + bounds_.origin.y + bounds_.size.height / 2};
}

// Up to the root's own coordinates (the root's frame is not applied).
CGPoint UIView::toRoot(CGPoint p, const UIView** root) const {
    const UIView* v = this;
    while (auto up = v->superview_.lock()) {
        p = v->toSuperview(p);
        v = up.get();
    }
    *root = v;
    return p;
}

CGPoint UIView::fromRoot(CGPoint p, const UIView** root) const {
    std::vector<const UIView*> chain;
    const UIView* v = this;
    chain.push_back(v);
    while (auto up = v->superview_.lock()) {
        v = up.get();
        chain.push_back(v);
    }
    *root = v;
    // chain.back() is the root; walk down, leaving the root's own coordinates.
    for (std::size_t i = chain.size() - 1; i-- > 0;) p = chain[i]->fromSuperview(p);
    return p;
}

CGPoint UIView::convertPointToView(CGPoint point, const std::shared_ptr<UIView>& view) const {
    const UIView* myRoot = nullptr;
    CGPoint p = toRoot(point, &myRoot);
    if (!view) return p;
    const UIView* theirRoot = nullptr;
    // Only the root is wanted from this call; the converted point is dropped.
    view->toRoot(CGPointZero, &theirRoot);
    if (theirRoot != myRoot) {
        // Different trees meet on the screen, in the roots' superview coordinates.
        p = theirRoot->fromSuperview(myRoot->toSuperview(p));
    }
    return view->fromRoot(p, &theirRoot);
}

CGPoint UIView::convertPointFromView(CGPoint point, const std::shared_ptr<UIView>& view) const {
    const UIView* myRoot = nullptr;
    if (!view) return fromRoot(point, &myRoot);
    const UIView* theirRoot = nullptr;
    CGPoint p = view->toRoot(point, &theirRoot);
    toRoot(CGPointZero, &myRoot);
    if (theirRoot != myRoot) p = myRoot->fromSuperview(theirRoot->toSuperview(p));
    return fromRoot(p, &myRoot);
}

CGRect UIView::convertRectToView(CGRect rect, const std::shared_ptr<UIView>& view) const {
    // All four corners are mapped and boxed, so under a rotation the result is larger than the
    // source: a 10 by 10 square turned by 45 degrees gives about 14.1 by 14.1.
    return CGRectBoundingBoxOfMappedCorners(rect, [&](CGPoint p) { return convertPointToView(p, view); });
}

CGRect UIView::convertRectFromView(CGRect rect, const std::shared_ptr<UIView>& view) const {
    return CGRectBoundingBoxOfMappedCorners(rect, [&](CGPoint p) { return convertPointFromView(p, view); });
}

std::shared_ptr<UIResponder> UIView::nextResponder() const {
    // A controller's own view passes on to its controller before the superview.
    if (auto vc = viewController_.lock()) return vc;
    return superview();
}

// --- Animations ---

void UIView::beginAnimations(const std::string& animationID, void* context) {
    UIKitState::OpenAnimation a;
    a.name = animationID;
    a.context = context;
    // Open animations form a stack, so begin and commit pairs can nest. The setters below change
    // the innermost one and do nothing when none is open.
    UIKitState::current().openAnimations.push_back(std::move(a));
}

void UIView::setAnimationDuration(double duration) {
    auto& open = UIKitState::current().openAnimations;
    if (!open.empty()) open.back().duration = std::max(0.0, duration);
}

void UIView::setAnimationDelay(double delay) {
    auto& open = UIKitState::current().openAnimations;
    if (!open.empty()) open.back().delay = std::max(0.0, delay);
}

void UIView::setAnimationCurve(UIViewAnimationCurve curve) {
    auto& open = UIKitState::current().openAnimations;
    if (!open.empty()) open.back().curve = curve;
}

void UIView::setAnimationDelegate(const std::shared_ptr<NSObject>& delegate) {
    auto& open = UIKitState::current().openAnimations;
    if (open.empty()) return;
    open.back().delegate = delegate;
    open.back().hasDelegate = static_cast<bool>(delegate);
}

void UIView::setAnimationDidStopSelector(AnimationDidStop didStop) {
    // Wrapping an empty function would give a non-empty one that passes the check in
    // commitAnimations and throws when called.
    if (!didStop) return setAnimationDidStopForDelegate(nullptr);
    setAnimationDidStopForDelegate(
        [didStop = std::move(didStop)](const std::shared_ptr<NSObject>&, const std::string& id, bool finished,
                                       void* context) { didStop(id, finished, context); });
}

void UIView::setAnimationDidStopForDelegate(
    std::function<void(const std::shared_ptr<NSObject>&, const std::string&, bool, void*)> didStop) {
    auto& open = UIKitState::current().openAnimations;
    if (!open.empty()) open.back().didStop = std::move(didStop);
}

void UIView::commitAnimations() {
    UIKitState& state = UIKitState::current();
    if (state.openAnimations.empty()) return;
    UIKitState::OpenAnimation a = std::move(state.openAnimations.back());
    state.openAnimations.pop_back();
    // With animations disabled the end is reported after a length of 0, while the record below
    // keeps the requested times. A delay of 0.5 and a duration of 0.25 otherwise give 0.75.
    double length = state.animationsEnabled ? a.delay + a.duration : 0;
    state.committedAnimations.push_back({a.name, a.duration, a.delay, a.curve, false});
    if (!a.hasDelegate || !a.didStop) return;
    UIKitState::later(length, [a] {
        if (auto delegate = a.delegate.lock()) a.didStop(delegate, a.name, true, a.context);
    });
}

void UIView::setAnimationsEnabled(bool enabled) { UIKitState::current().animationsEnabled = enabled; }

bool UIView::areAnimationsEnabled() { return UIKitState::current().animationsEnabled; }

void UIView::animateWithDuration(double duration, std::function<void()> animations,
                                 std::function<void(bool)> completion) {
    animateWithDurationDelayOptions(duration, 0, UIViewAnimationOptionNone, std::move(animations),
                                    std::move(completion));
}

void UIView::animateWithDurationDelayOptions(double duration, double delay, unsigned options,
                                             std::function<void()> animations, std::function<void(bool)> completion) {
    UIKitState& state = UIKitState::current();
    duration = std::max(0.0, duration);
    delay = std::max(0.0, delay);
    // The curve sits in bits 16 and 17 of the options: 0x20000 shifted right by 16 and masked
    // gives 2.
    auto curve = static_cast<UIViewAnimationCurve>((options >> 16) & 0x3u);
    // Recorded before the block runs, so animations started inside it come later in the list.
    state.committedAnimations.push_back({"", duration, delay, curve, true});
    // When the interactive transition takes the animation, neither the block nor the completion is
    // run from here.
    if (UIPercentDrivenInteractiveTransition::captureAnimation(duration, animations, completion)) return;
    if (animations) animations();
    if (!completion) return;
    double length = state.animationsEnabled ? delay + duration : 0;
    UIKitState::later(length, [completion = std::move(completion)] { completion(true); });
}

std::vector<UIViewAnimationRecord> UIView::committedAnimations() { return UIKitState::current().committedAnimations; }

// --- Touches ---

bool UIView::pointInsideWithEvent(CGPoint point, const std::shared_ptr<UIEvent>&) const {
    return CGRectContainsPoint(bounds_, point);
}

std::shared_ptr<UIView> UIView::hitTestWithEvent(CGPoint point, const std::shared_ptr<UIEvent>& event) {
    if (hidden_ || !userInteractionEnabled_ || alpha_ < 0.01 || !pointInsideWithEvent(point, event)) return nullptr;
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    auto children = subviews_;
    // Later subviews lie in front, so the search runs from the end and the first hit wins. As the
    // bounds were tested above, a child is not found where it sticks out of its parent, unless
    // pointInsideWithEvent is overridden.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto hit = (*it)->hitTestWithEvent(convertPointToView(point, *it), event)) return hit;
    }
    return self;
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    // The old owner lets go first, because its removal clears the recognizer's view_, which is set
    // to this view at the end.
    if (auto owner = recognizer->view(); owner && owner != self) owner->removeGestureRecognizer(recognizer);
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) != gestureRecognizers_.end()) {
        return;
    }
    gestureRecognizers_.push_back(recognizer);
    recognizer->view_ = self;
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
    if (it == gestureRecognizers_.end()) return;
    gestureRecognizers_.erase(it);
    recognizer->view_.reset();
}
