/*
 * Paints a view tree into a context by recursion, parents beneath their children and later
 * siblings over earlier ones. Saved graphics states keep one view's alpha and offset from reaching
 * its siblings.
 */
#include "platform/uikit/UIViewRender.h"

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIView.h"

namespace {

void render(const std::shared_ptr<UIView>& view, const CGContextRef& c, int depth) {
    // A view tree deeper than this is not a real one; stop rather than recurse on.
    if (depth > 256 || view->isHidden() || view->alpha() <= 0) return;
    CGContextSaveGState(c);
    // The current alpha already holds the ancestors' product: 0.5 inside 0.5 draws at 0.25.
    CGContextSetAlpha(c, c->gstate().alpha * view->alpha());
    CGRect b = view->bounds();
    if (auto bg = view->backgroundColor(); bg && bg->alpha() > 0) {
        CGContextSetRGBFillColor(c, bg->red(), bg->green(), bg->blue(), bg->alpha());
        CGContextFillRect(c, CGRectMake(0, 0, b.size.width, b.size.height));
    }
    UIGraphicsPushContext(c);
    view->drawRect(CGRectMake(0, 0, b.size.width, b.size.height));
    UIGraphicsPopContext();
    for (auto& sub : view->subviews()) {
        CGRect f = sub->frame();
        CGContextSaveGState(c);
        // With bounds starting at y = 30, a subview at y = 100 is drawn at 70.
        CGContextTranslateCTM(c, f.origin.x - b.origin.x, f.origin.y - b.origin.y);
        render(sub, c, depth + 1);
        CGContextRestoreGState(c);
    }
    CGContextRestoreGState(c);
}

}  // namespace

void UIViewRenderLayerInContext(const std::shared_ptr<UIView>& view, const CGContextRef& context) {
    if (!view || !context) return;
    render(view, context, 0);
}
