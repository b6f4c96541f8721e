#pragma once

#include <memory>

#include "platform/coregraphics/CGContext.h"

class UIView;

// Draws a view and its subviews into a context, as the platform's
// rendering of a view's layer does, in the context's user space with the
// view's own origin at (0, 0) and y going down (an image context from
// UIGraphics). Each shown view (not hidden, alpha above 0) fills its bounds
// with its background colour, draws its content (drawRect, with the context
// current for UIKit drawing), then its subviews at their frames; alphas
// multiply down the tree. Clipping and transforms other than the frame's
// translation are not drawn.
void UIViewRenderLayerInContext(const std::shared_ptr<UIView>& view, const CGContextRef& context);
