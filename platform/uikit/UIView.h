#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/uikit/UIKitState.h"
#include "platform/uikit/UIKitTypes.h"
#include "platform/uikit/UIResponder.h"

class UIColor;
class UIViewController;
class UIWindow;
class NSLayoutConstraint;
class UIGestureRecognizer;
class CALayer;

// A rectangle on screen with a place in the view tree. Geometry follows the
// platform: `center` is in the superview's coordinates, `bounds` in the view's
// own, the transform turns about the centre, and `frame` is derived from the
// three (the bounding box of the transformed bounds).
//
// Views are always held by std::shared_ptr: build subviews after construction
// (a factory or an init step), since a view cannot hand itself out from its
// own constructor. A view keeps its subviews; its superview is weak.
//
// Layout: a view starts out needing layout; setNeedsLayout marks it again.
// The layout pass runs on the next turn of the main run loop for views that
// are in a window, or at once for a subtree with layoutIfNeeded. Changing the
// bounds size or adding a subview marks the view. A view's pass first sets
// its subviews' frames from the constraints that name them, then calls
// layoutSubviews, then lays out the subviews that need it.
inline constexpr CGFloat UIViewNoIntrinsicMetric = -1;
inline constexpr CGSize UILayoutFittingCompressedSize = {0, 0};

class UIView : public UIResponder {
public:
    UIView();
    explicit UIView(CGRect frame);
    ~UIView() override;
    std::string className() const override { return "UIView"; }

    // Geometry.
    virtual CGRect frame() const;
    virtual void setFrame(CGRect frame);
    CGRect bounds() const { return bounds_; }
    virtual void setBounds(CGRect bounds);
    CGPoint center() const { return center_; }
    void setCenter(CGPoint center) { center_ = center; }
    CGAffineTransform transform() const { return transform_; }
    void setTransform(CGAffineTransform transform) { transform_ = transform; }

    // Appearance.
    bool isHidden() const { return hidden_; }
    virtual void setHidden(bool hidden) { hidden_ = hidden; }
    CGFloat alpha() const { return alpha_; }
    virtual void setAlpha(CGFloat alpha);
    virtual bool isOpaque() const { return opaque_; }
    virtual void setOpaque(bool opaque) { opaque_ = opaque; }
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    // What a screen reader says for the view.
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    virtual std::shared_ptr<UIColor> backgroundColor() const { return backgroundColor_; }
    virtual void setBackgroundColor(std::shared_ptr<UIColor> color) { backgroundColor_ = std::move(color); }
    UIViewContentMode contentMode() const { return contentMode_; }
    void setContentMode(UIViewContentMode mode) { contentMode_ = mode; }
    bool clipsToBounds() const { return clipsToBounds_; }
    void setClipsToBounds(bool clips) { clipsToBounds_ = clips; }
    // The layer that draws the view (made on first use; it holds the view weakly).
    std::shared_ptr<CALayer> layer() const;
    // Pixels per point when the view is rendered: the main screen's scale
    // until set.
    CGFloat contentScaleFactor() const;
    void setContentScaleFactor(CGFloat scale) { contentScaleFactor_ = scale; }
    // True when this view and all its ancestors are shown, not transparent,
    // and take touches: what a person could tap.
    bool isReachableByTouch() const;

    // The tree.
    std::shared_ptr<UIView> superview() const { return superview_.lock(); }
    // Whether the view is this one's superview; for walks over many views,
    // as it asks without taking a hold on the superview.
    bool isSubviewOf(const std::shared_ptr<UIView>& view) const {
        return view && !superview_.expired() && !superview_.owner_before(view) && !view.owner_before(superview_);
    }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    // Adds on top; a view that has another superview leaves it first; adding a
    // view that is already a subview brings it to the front. Adding a view to
    // itself or to one of its descendants is refused.
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubviewAtIndex(const std::shared_ptr<UIView>& view, std::size_t index);
    void insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    void insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const std::shared_ptr<UIView>& sibling);
    void bringSubviewToFront(const std::shared_ptr<UIView>& view);
    void sendSubviewToBack(const std::shared_ptr<UIView>& view);
    void removeFromSuperview();
    // This view or the first descendant (depth first) with the tag.
    std::shared_ptr<UIView> viewWithTag(long tag);
    bool isDescendantOfView(const UIView* view) const;
    // The window at the root of this view's tree (the view itself for a window).
    std::shared_ptr<UIWindow> window() const;

    // Hooks for subclasses; the base versions do nothing.
    virtual void willMoveToSuperview(const std::shared_ptr<UIView>& newSuperview);
    virtual void didMoveToSuperview();
    virtual void willMoveToWindow(const std::shared_ptr<UIWindow>& newWindow);
    virtual void didMoveToWindow();
    virtual void didAddSubview(const std::shared_ptr<UIView>& subview);
    virtual void willRemoveSubview(const std::shared_ptr<UIView>& subview);

    // Layout and drawing.
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSubviews();
    bool needsLayout() const { return needsLayout_; }
    virtual CGSize sizeThatFits(CGSize size) const;
    // The size the content asks for, each dimension UIViewNoIntrinsicMetric
    // when it asks for none (the default). The layout pass gives it to a
    // view that does not translate its mask, where no constraint sets that
    // dimension.
    virtual CGSize intrinsicContentSize() const { return {UIViewNoIntrinsicMetric, UIViewNoIntrinsicMetric}; }
    // The content asks for another size: the view needs layout again.
    // The superview's pass is the one that places a view by its intrinsic size.
    void invalidateIntrinsicContentSize() {
        if (auto s = superview()) s->setNeedsLayout();
        setNeedsLayout();
    }
    void sizeToFit();
    // The smallest size the constraints inside this view allow when it is
    // laid out alone (UILayoutFittingCompressedSize): its intrinsic size
    // where it has one, else what the constraints from its subviews to its
    // right and bottom sides (or its width, height or centre) ask for, else
    // the target's dimension. The layout pass gives it to a view that does
    // not translate its mask and has no intrinsic size, where no constraint
    // sets that dimension.
    CGSize systemLayoutSizeFittingSize(CGSize targetSize);
    void setNeedsDisplay() { needsDisplay_ = true; }
    bool needsDisplay() const { return needsDisplay_; }
    virtual void drawRect(CGRect rect);

    // Coordinate conversion; a null view means the window (the root of this
    // view's tree). Views in different trees convert through the screen.
    CGPoint convertPointToView(CGPoint point, const std::shared_ptr<UIView>& view) const;
    CGPoint convertPointFromView(CGPoint point, const std::shared_ptr<UIView>& view) const;
    CGRect convertRectToView(CGRect rect, const std::shared_ptr<UIView>& view) const;
    CGRect convertRectFromView(CGRect rect, const std::shared_ptr<UIView>& view) const;

    // From system 7 (nullptr below): a new view, the size of the bounds at
    // the origin, showing a picture of this view and its subviews as they
    // are drawn now; after screen updates the pending layout is done first.
    // The picture does not change with the view afterwards.
    std::shared_ptr<UIView> snapshotViewAfterScreenUpdates(bool afterUpdates);

    // Autoresizing: when this view's bounds change size, each subview that
    // translates its mask into constraints moves and resizes by its mask
    // (UIViewAutoresizing): the change is shared among the flexible parts of
    // each axis in proportion to their sizes (equally when all are zero);
    // with none flexible the frame stays. Constraints naming a subview win
    // over its mask in the layout pass.
    unsigned autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool resizes) { autoresizesSubviews_ = resizes; }
    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates) { translatesAutoresizingMask_ = translates; }

    // The constraints this view holds (NSLayoutConstraint.h says how the
    // layout pass resolves them). Adding takes a constraint from the view
    // that held it; adding or removing one lays out the views it places.
    const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return constraints_; }
    void addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void removeConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);

    std::shared_ptr<UIResponder> nextResponder() const override;

    // Touches. A view that is not multiple-touch enabled (the default) is
    // given only the first of the fingers on it. Hit testing finds the
    // deepest, frontmost view under a point (in this view's coordinates)
    // that takes touches; nullptr when the point is outside, or the view is
    // hidden, transparent or ignores touches.
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }
    virtual std::shared_ptr<UIView> hitTestWithEvent(CGPoint point, const std::shared_ptr<UIEvent>& event);
    virtual bool pointInsideWithEvent(CGPoint point, const std::shared_ptr<UIEvent>& event) const;
    // Recognizers see the touches on this view and its subviews before the
    // views do (UIGestureRecognizer.h). Adding one that belongs to another
    // view moves it here.
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }

    // --- Animations (class operations of the running device) ---
    // Changes made inside an animation take effect at once (the end state);
    // the did-stop operation or completion is reported after the animation's
    // delay and duration, on the main run loop, with finished = true.
    using AnimationDidStop = std::function<void(const std::string& animationID, bool finished, void* context)>;

    static void beginAnimations(const std::string& animationID, void* context = nullptr);
    static void commitAnimations();
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(UIViewAnimationCurve curve);
    // The delegate is held weakly: when it is gone by the end, nothing is called.
    static void setAnimationDelegate(const std::shared_ptr<NSObject>& delegate);
    // Called at the end for the delegate (none is called without a delegate).
    static void setAnimationDidStopSelector(AnimationDidStop didStop);
    // The selector form: the delegate's member function.
    template <class T>
    static void setAnimationDidStopSelector(void (T::*selector)(const std::string&, bool, void*)) {
        setAnimationDidStopForDelegate([selector](const std::shared_ptr<NSObject>& delegate, const std::string& id,
                                                  bool finished, void* context) {
            if (auto target = std::dynamic_pointer_cast<T>(delegate)) ((*target).*selector)(id, finished, context);
        });
    }
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();

    static void animateWithDuration(double duration, std::function<void()> animations,
                                    std::function<void(bool finished)> completion = nullptr);
    static void animateWithDurationDelayOptions(double duration, double delay, unsigned options,
                                                std::function<void()> animations,
                                                std::function<void(bool finished)> completion);

    // Driver: every animation committed on the running device, in order.
    static std::vector<UIViewAnimationRecord> committedAnimations();

private:
    friend class UIViewController;
    static void setAnimationDidStopForDelegate(
        std::function<void(const std::shared_ptr<NSObject>&, const std::string&, bool, void*)> didStop);

    void attach(const std::shared_ptr<UIView>& view, std::size_t index);
    void detachSubview(UIView* view);
    void notifyWindowChange(const std::shared_ptr<UIWindow>& oldWindow, const std::shared_ptr<UIWindow>& newWindow,
                            bool after);
    void resizeSubviewsWithOldSize(CGSize oldSize);
    void applyConstraintsToSubviews();
    // The subviews' frames the constraints give (false: none places any);
    // with `fitted`, for this view at its compressed size, and the size its
    // subviews' constraints ask of it (UIViewNoIntrinsicMetric where they
    // ask nothing).
    bool solveSubviewFrames(std::vector<CGRect>& rects, CGSize* fitted);
    CGSize fittedSize();
    CGPoint toSuperview(CGPoint p) const;
    CGPoint fromSuperview(CGPoint p) const;
    CGPoint toRoot(CGPoint p, const UIView** root) const;
    CGPoint fromRoot(CGPoint p, const UIView** root) const;

    CGRect bounds_{};
    CGPoint center_{};
    CGAffineTransform transform_{};
    bool hidden_ = false;
    CGFloat alpha_ = 1;
    bool opaque_ = true;
    bool userInteractionEnabled_ = true;
    long tag_ = 0;
    std::string accessibilityLabel_;
    std::shared_ptr<UIColor> backgroundColor_;
    UIViewContentMode contentMode_ = UIViewContentMode::ScaleToFill;
    bool clipsToBounds_ = false;
    mutable std::shared_ptr<CALayer> layer_;
    CGFloat contentScaleFactor_ = 0;  // 0: the main screen's
    bool needsLayout_ = true;
    bool needsDisplay_ = true;

    std::weak_ptr<UIView> superview_;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::vector<std::shared_ptr<NSLayoutConstraint>> constraints_;
    unsigned autoresizingMask_ = 0;
    bool autoresizesSubviews_ = true;
    bool translatesAutoresizingMask_ = true;
    std::weak_ptr<UIViewController> viewController_;  // set when this is a controller's view
    bool multipleTouchEnabled_ = false;
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers_;
};
