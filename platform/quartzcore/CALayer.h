#pragma once

#include <memory>
#include <string>

#include "platform/coregraphics/CGContext.h"
#include "platform/foundation/NSObject.h"

class UIView;

// The layer behind a view. Rendering draws the view's tree as it looks in
// the view's own coordinates: background colours, the images of image
// views (scaled to their bounds), subviews in order at their frames; hidden
// views are skipped and alpha compounds down the tree. Transforms, clipping,
// text and custom drawing are not rendered.
class CALayer : public NSObject {
public:
    explicit CALayer(std::weak_ptr<const UIView> view) : view_(std::move(view)) {}
    std::string className() const override { return "CALayer"; }

    void renderInContext(const CGContextRef& context) const;

private:
    std::weak_ptr<const UIView> view_;
};
