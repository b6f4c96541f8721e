/*
 * Helpers that measure, draw and lay out views. The two measuring functions convert rectangles
 * through the view tree to window coordinates; positionOfView() goes on to screen coordinates,
 * while gad_visibleBounds() stays in the window's. The functions keep no state between calls.
 */
#include "ads/foundation/GADViewUtilities.h"

#include "platform/quartzcore/CALayer.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

std::optional<Dictionary> GADViewUtilities::positionOfView(const std::shared_ptr<UIView>& view,
                                                           const std::shared_ptr<UIScreen>& screen) {
    // A missing screen counts as one of zero size, so a view whose x or y is above 0 is then
    // reported as not visible.
    const CGRect applicationFrame = screen ? screen->applicationFrame() : CGRectZero;
    if (!view) return std::nullopt;
    auto superview = view->superview();
    auto window = view->window();
    if (!superview || !window) return std::nullopt;
    const CGRect frame = view->frame();
    // A frame is expressed in the superview's coordinates, so the superview does the conversion;
    // nullptr stands for the window.
    CGRect inWindow = superview->convertRectToView(frame, nullptr);
    // Windows lie on the screen at their frame's origin.
    CGRect onScreen = CGRectOffset(inWindow, window->frame().origin.x, window->frame().origin.y);
    const CGFloat x = onScreen.origin.x, y = onScreen.origin.y;
    // Looks at the view's own hidden flag and not at its ancestors'. A view 50 wide at x = -50
    // ends exactly at the edge and counts as not visible.
    bool visible = !(view->isHidden() || x + frame.size.width <= 0 || y + frame.size.height <= 0 ||
                     x > applicationFrame.size.width || y > applicationFrame.size.height);
    return Dictionary{{"x", Value(static_cast<float>(onScreen.origin.x))},
                      {"y", Value(static_cast<float>(onScreen.origin.y))},
                      {"width", Value(static_cast<float>(onScreen.size.width))},
                      {"height", Value(static_cast<float>(onScreen.size.height))},
                      {"visible", Value(visible)}};
}

std::shared_ptr<UIImage> gad_render(const UIView& view) {
    const CGFloat scale = view.contentScaleFactor();
    const CGSize size = view.bounds().size;
    // The context is sized in pixels and the drawing scaled to match: bounds of 100 by 50 at scale
    // 2 give a 200 by 100 image.
    UIGraphicsBeginImageContext(CGSizeMake(size.width * scale, size.height * scale));
    CGContextRef context = UIGraphicsGetCurrentContext();
    CGContextScaleCTM(context, scale, scale);
    view.layer()->renderInContext(context);
    // Must come before the context is ended, which removes it as the current one.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Starts from the window's bounds and cuts them down by each clipping view on the way up. The
// view's own bounds narrow the result only if it clips. The view must be owned by a shared_ptr.
CGRect gad_visibleBounds(const UIView& view) {
    if (UIApplication::sharedApplication()->applicationState() != UIApplicationState::Active) return CGRectZero;
    auto window = view.window();
    if (!window || window->isHidden()) return CGRectZero;
    CGRect visible = window->bounds();
    std::shared_ptr<const UIView> current = std::static_pointer_cast<const UIView>(view.shared_from_this());
    while (current) {
        if (current->isHidden()) return CGRectZero;
        if (current->clipsToBounds()) {
            visible = CGRectIntersection(visible, current->convertRectToView(current->bounds(), nullptr));
            // Rectangles that do not meet intersect to the null rectangle, which is turned into a
            // plain zero one for callers.
            if (CGRectIsNull(visible)) return CGRectZero;
        }
        current = current->superview();
    }
    return visible;
}

bool gad_supportsOrientations(const UIView& view, unsigned orientationMask) {
    auto supported = UIApplication::sharedApplication()->supportedInterfaceOrientationsForWindow(view.window());
    // One shared orientation is enough; a mask of 0 gives false.
    return (supported & orientationMask) != 0;
}

void gad_fillSuperview(const std::shared_ptr<UIView>& view) {
    if (!view) return;
    auto superview = view->superview();
    if (!superview) return;
    for (auto attribute :
         {NSLayoutAttribute::Top, NSLayoutAttribute::Right, NSLayoutAttribute::Bottom, NSLayoutAttribute::Left}) {
        // Multiplier 1 and constant 0 tie each edge exactly to the superview's. Each call adds
        // four more constraints, so call it once per placement.
        superview->addConstraint(NSLayoutConstraint::constraintWithItem(view, attribute, NSLayoutRelation::Equal,
                                                                        superview, attribute, 1, 0));
    }
}
