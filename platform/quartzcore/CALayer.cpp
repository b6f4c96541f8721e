#include "platform/quartzcore/CALayer.h"

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIView.h"

namespace {

void renderView(const CGContextRef& c, const UIView& view, CGFloat inheritedAlpha) {
    if (view.isHidden()) return;
    const CGFloat alpha = inheritedAlpha * view.alpha();
    if (alpha <= 0) return;
    const CGRect bounds = view.bounds();
    if (const auto color = view.backgroundColor()) {
        CGContextSetRGBFillColor(c, color->red(), color->green(), color->blue(), color->alpha() * alpha);
        CGContextFillRect(c, bounds);
    }
    if (const auto* imageView = dynamic_cast<const UIImageView*>(&view)) {
        if (const auto& image = imageView->displayedImage()) {
            image->drawInRectBlendModeAlpha(bounds, kCGBlendModeNormal, alpha);
        }
    }
    for (const auto& sub : view.subviews()) {
        const CGRect frame = sub->frame();
        const CGRect subBounds = sub->bounds();
        CGContextSaveGState(c);
        CGContextTranslateCTM(c, frame.origin.x - subBounds.origin.x, frame.origin.y - subBounds.origin.y);
        renderView(c, *sub, alpha);
        CGContextRestoreGState(c);
    }
}

}  // namespace

void CALayer::renderInContext(const CGContextRef& context) const {
    auto view = view_.lock();
    if (!view || !context) return;
    // Images draw into UIKit's current context.
    UIGraphicsPushContext(context);
    CGContextSaveGState(context);
    CGContextTranslateCTM(context, -view->bounds().origin.x, -view->bounds().origin.y);
    renderView(context, *view, 1.0);
    CGContextRestoreGState(context);
    UIGraphicsPopContext();
}
