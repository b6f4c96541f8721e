/*
 * Shows one photo and lets touches zoom and move it inside its superview, the container. The state
 * of a gesture lives in the view's affine transform, which is only ever scaled and shifted, so its
 * a and d fields are the horizontal and vertical scale. While fingers move, the photo may pass its
 * limits with resistance; when they lift, the zoom is corrected first, then the position, in one
 * animation. Without a container the gestures do nothing.
 */
#include "app/PhotoViewController.h"

#include <cmath>

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIEvent.h"
#include "platform/uikit/UIImageView.h"

namespace {

CGPoint midpoint(CGPoint a, CGPoint b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

CGFloat distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

std::shared_ptr<PhotoViewController> PhotoViewController::create() {
    auto controller = std::make_shared<PhotoViewController>(Token{});
    controller->setWantsFullScreenLayout(true);
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
    // Asking for the view loads it, so the spinner has somewhere to turn until setImage replaces
    // that view.
    auto view = controller->view();
    CGRect b = view->bounds();
    spinner->setCenter({CGRectGetMidX(b), CGRectGetMidY(b)});
    view->addSubview(spinner);
    spinner->startAnimating();
    controller->setActivityIndicatorView(spinner);
    return controller;
}

std::shared_ptr<PhotoViewController> PhotoViewController::createWithImage(std::shared_ptr<UIImage> image) {
    auto controller = std::make_shared<PhotoViewController>(Token{});
    controller->setWantsFullScreenLayout(true);
    // Set before the image, because setImage hides and stops whatever indicator it finds.
    controller->setActivityIndicatorView(
        std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge));
    controller->setImage(std::move(image));
    return controller;
}

void PhotoViewController::setImage(std::shared_ptr<UIImage> image) {
    image_ = std::move(image);
    auto imageView = std::make_shared<UIImageView>(image_);
    imageView->setUserInteractionEnabled(true);
    imageView->setMultipleTouchEnabled(true);
    imageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    imageView->setBackgroundColor(UIColor::blackColor());

    // A viewer pushed before its photo was ready is already on screen: a
    // new view of the controller would not appear there by itself.
    auto old = isViewLoaded() ? view() : nullptr;
    auto superview = old ? old->superview() : nullptr;
    if (superview) {
        // Bounds and centre are copied instead of the frame, which grows with a zoomed view's
        // transform. The new view starts with no transform, so the photo appears unzoomed.
        imageView->setBounds(CGRectMake(0, 0, old->bounds().size.width, old->bounds().size.height));
        imageView->setCenter(old->center());
        // The new view goes in before the old one leaves, which keeps its place among its
        // siblings.
        superview->insertSubviewAboveSubview(imageView, old);
        old->removeFromSuperview();
    } else if (image_) {
        imageView->setFrame(CGRectMake(0, 0, image_->size().width, image_->size().height));
    }
    setView(imageView);

    if (activityIndicatorView_) {
        activityIndicatorView_->setHidden(true);
        activityIndicatorView_->stopAnimating();
    }
}

void PhotoViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto c = container()) c->setBackgroundColor(UIColor::blackColor());
}

// Tests isViewLoaded first so that a mere question does not load the view. The result is null
// until the view has been put on screen.
std::shared_ptr<UIView> PhotoViewController::container() { return isViewLoaded() ? view()->superview() : nullptr; }

// --- Gestures ---

void PhotoViewController::touchesBegan(const UITouchSet&, const std::shared_ptr<UIEvent>& event) {
    auto v = view();
    auto c = container();
    if (!c || !event) return;
    auto onView = event->touchesForView(v);
    if (onView.size() != 1 || onView.front()->tapCount() != 2) return;
    CGRect area = c->bounds();
    // Equal widths mean the photo is not zoomed, so a double tap zooms in; at a different width it
    // returns to the starting size.
    if (area.size.width == v->frame().size.width) {
        CGPoint tap = onView.front()->locationInView(c);
        CGPoint middle{CGRectGetMidX(area), CGRectGetMidY(area)};
        UIView::beginAnimations(kZoomInAnimation);
        UIView::setAnimationDuration(kDoubleTapDuration);
        CGAffineTransform t = v->transform();
        // Brings the tapped point to the middle. With zoom z, a tap 80 points right of the middle
        // would land at 80z after scaling, and the shift of -80z cancels that. fixPan then pulls
        // the photo back if an edge would show a gap.
        t = CGAffineTransformTranslate(t, (tap.x - middle.x) * -kDoubleTapZoom, (tap.y - middle.y) * -kDoubleTapZoom);
        t = CGAffineTransformScale(t, kDoubleTapZoom, kDoubleTapZoom);
        v->setTransform(fixPan(t));
        UIView::commitAnimations();
    } else {
        UIView::beginAnimations(kResetAnimation);
        UIView::setAnimationDuration(kDoubleTapDuration);
        v->setTransform(CGAffineTransformIdentity);
        UIView::commitAnimations();
    }
}

void PhotoViewController::touchesMoved(const UITouchSet&, const std::shared_ptr<UIEvent>& event) {
    auto v = view();
    auto c = container();
    if (!c || !event) return;
    auto onView = event->touchesForView(v);
    if (onView.size() == 1) {
        // Measured in the photo's own coordinates because the translation is applied before the
        // scale. At scale 2, a 10-point drag on screen reads as 5 here and moves the photo 10
        // points again.
        CGPoint now = onView.front()->locationInView(v);
        CGPoint before = onView.front()->previousLocationInView(v);
        CGFloat dx = now.x - before.x;
        CGFloat dy = now.y - before.y;
        // Once an edge has come inside the container, the photo follows the finger at half speed.
        if (restrictPan()) {
            dx /= 2;
            dy /= 2;
        }
        v->setTransform(CGAffineTransformTranslate(v->transform(), dx, dy));
    } else if (onView.size() == 2) {
        const auto& one = onView[0];
        const auto& two = onView[1];
        CGFloat now = distance(one->locationInView(v), two->locationInView(v));
        CGFloat before = distance(one->previousLocationInView(v), two->previousLocationInView(v));
        // Fingers on the same point would give a division by zero or a scale of zero, and the
        // latter would break the division by t.a below; a factor of 1 leaves the size alone.
        CGFloat f = (now == 0 || before == 0) ? 1 : now / before;
        if (restrictZoom()) {
            CGFloat r = v->frame().size.width / c->bounds().size.width;
            // Damps the factor towards 1. Too large, 1.2 becomes 1.1. Too small, the damping grows
            // as the photo shrinks: at r = 0.9 the formula is (f + 11) / 12, so 0.88 becomes 0.99.
            // At r = 1 both formulas agree, so there is no jump.
            f = r < 1 ? (f + 101 - 100 * r) / (102 - 100 * r) : (f + 1) * 0.5;
        }
        // The fingers' middle and the photo's centre are both taken on the
        // container, so the point under the fingers stays under them at any zoom.
        CGPoint middle = midpoint(one->locationInView(c), two->locationInView(c));
        CGRect frame = v->frame();
        CGFloat u = middle.x - CGRectGetMidX(frame);
        CGFloat w = middle.y - CGRectGetMidY(frame);
        CGAffineTransform t = CGAffineTransformScale(v->transform(), f, f);
        // Scaling works from the centre, so a point at offset u moves to f * u and has to be
        // brought back by the difference. With u = 100 and f = 1.1 that is -10 container points,
        // divided by the new scale because the translation is scaled too.
        t = CGAffineTransformTranslate(t, -(f * u - u) / t.a, -(f * w - w) / t.d);
        v->setTransform(t);
    }
}

void PhotoViewController::touchesEnded(const UITouchSet&, const std::shared_ptr<UIEvent>& event) {
    auto v = view();
    if (!container() || !event || event->touchesForView(v).size() > 2) return;
    UIView::beginAnimations(kSnapAnimation);
    UIView::setAnimationDuration(kSnapDuration);
    // The zoom is settled first, since the position limits depend on the final size.
    v->setTransform(fixPan(fixZoom(v->transform())));
    UIView::commitAnimations();
}

// --- Limits ---

bool PhotoViewController::restrictPan() {
    auto c = container();
    if (!c) return false;
    CGRect f = view()->frame();
    CGRect area = c->bounds();
    // True when at least one edge of the photo lies inside the container, so that background shows
    // beside it.
    return CGRectGetMinY(f) > CGRectGetMinY(area) || CGRectGetMinX(f) > CGRectGetMinX(area) ||
           CGRectGetMaxY(f) < CGRectGetMaxY(area) || CGRectGetMaxX(f) < CGRectGetMaxX(area);
}

bool PhotoViewController::restrictZoom() {
    auto c = container();
    if (!c) return false;
    CGRect f = view()->frame();
    CGRect area = c->bounds();
    return f.size.width < area.size.width || f.size.height < area.size.height ||
           f.size.width > kMaximumZoom * area.size.width;
}

// Finds the frame a transform would give by trying it on a scratch view as large as the container.
// Animations are switched off meanwhile because callers are inside an animation block, then put
// back as they were. The container must exist; both callers check that first.
CGRect PhotoViewController::measure(CGAffineTransform transform) {
    bool animating = UIView::areAnimationsEnabled();
    UIView::setAnimationsEnabled(false);
    auto scratch = std::make_shared<UIView>(container()->frame());
    scratch->setTransform(transform);
    CGRect frame = scratch->frame();
    UIView::setAnimationsEnabled(animating);
    return frame;
}

CGAffineTransform PhotoViewController::fixZoom(CGAffineTransform transform) {
    auto c = container();
    if (!c) return transform;
    CGFloat width = measure(transform).size.width;
    CGFloat limit = c->frame().size.width;
    if (width > kMaximumZoom * limit) {
        // A photo twice as wide as the maximum gets k = 0.5 and lands exactly on the limit.
        CGFloat k = kMaximumZoom * limit / width;
        return CGAffineTransformScale(transform, k, k);
    }
    // Returning the identity drops the shift as well, so a photo made too small goes back to its
    // starting place.
    if (width < limit) return CGAffineTransformIdentity;
    return transform;
}

CGAffineTransform PhotoViewController::fixPan(CGAffineTransform transform) {
    auto c = container();
    if (!c) return transform;
    CGRect f = measure(transform);
    CGRect area = c->frame();
    // Gives the move that closes a gap on one axis. For an area of 0 to 320, a photo from 20 to
    // 660 moves by -20 and one from -400 to 240 by 80. If both ends fall short, the lower end is
    // aligned.
    auto shift = [](CGFloat areaMin, CGFloat areaMax, CGFloat min, CGFloat max) -> CGFloat {
        if (areaMin < min) return areaMin - min;
        if (max < areaMax) return areaMax - max;
        return 0;
    };
    CGFloat dx = shift(CGRectGetMinX(area), CGRectGetMaxX(area), CGRectGetMinX(f), CGRectGetMaxX(f));
    CGFloat dy = shift(CGRectGetMinY(area), CGRectGetMaxY(area), CGRectGetMinY(f), CGRectGetMaxY(f));
    // The gaps are in screen points but the translation is scaled, so a move of -20 at scale 2 is
    // entered as -10.
    return CGAffineTransformTranslate(transform, dx / transform.a, dy / transform.d);
}
