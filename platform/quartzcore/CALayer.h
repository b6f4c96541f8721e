#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/coregraphics/CGContext.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/quartzcore/CATransform3D.h"

class CAAnimation;
class UIView;

// A layer: a frame in its superlayer, a hidden flag, a 3-D transform and
// sublayers in order (the last one frontmost). A view's layer takes its frame
// and hidden flag from the view (setting them sets the view's); other layers
// keep their own. Sublayers are a model only: rendering draws the view's
// tree as it looks in the view's own coordinates (background colours, the
// images of image views scaled to their bounds, subviews in order at their
// frames; hidden views skipped, alpha compounding down the tree) and leaves
// out sublayers that are not views' layers, transforms, clipping, rounded
// corners, text and custom drawing. Nothing animates (see CATransaction):
// animations added by key are kept as records until replaced or removed.
class CALayer : public NSObject {
public:
    CALayer() = default;
    explicit CALayer(std::weak_ptr<const UIView> view) : view_(std::move(view)) {}
    ~CALayer() override;
    std::string className() const override { return "CALayer"; }
    static std::shared_ptr<CALayer> layer() { return std::make_shared<CALayer>(); }

    void renderInContext(const CGContextRef& context) const;

    CGRect frame() const;
    void setFrame(CGRect frame);
    // A view's layer: the view's bounds; others: the frame's size at the origin.
    CGRect bounds() const;
    bool isHidden() const;
    void setHidden(bool hidden);
    const CATransform3D& transform() const { return transform_; }
    void setTransform(const CATransform3D& transform);
    // The animation duration of the transaction the last change of frame,
    // hidden flag or transform fell in; 0 before any change.
    double lastChangeAnimationDuration() const { return lastChangeAnimationDuration_; }

    // Corners rounded by this radius (negative or NaN counts as 0) when
    // drawn; a record only, as rendering leaves corners square.
    CGFloat cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(CGFloat radius);
    // Whether sublayers are clipped to the bounds; a view's layer reads and
    // writes the view's clipsToBounds.
    bool masksToBounds() const;
    void setMasksToBounds(bool masks);

    // Keeps a copy of the animation, stamped with the device's clock, under
    // the key; an animation already under that key is replaced. An empty key
    // keeps an unnamed animation that no key finds.
    void addAnimationForKey(const std::shared_ptr<CAAnimation>& animation, const std::string& key);
    std::shared_ptr<CAAnimation> animationForKey(const std::string& key) const;
    // Named animations in the order they were first added.
    std::vector<std::string> animationKeys() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations() { animations_.clear(); }

    // A layer leaves its old superlayer first. An index past the end appends;
    // a layer cannot become its own sublayer or one of its ancestors' (ignored).
    void addSublayer(const std::shared_ptr<CALayer>& layer);
    void insertSublayerAtIndex(const std::shared_ptr<CALayer>& layer, unsigned index);
    void removeFromSuperlayer();
    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return sublayers_; }
    std::shared_ptr<CALayer> superlayer() const { return superlayer_.lock(); }

private:
    void changed();

    std::weak_ptr<const UIView> view_;
    CGRect frame_{};
    bool hidden_ = false;
    CATransform3D transform_{};
    CGFloat cornerRadius_ = 0;
    bool masksToBounds_ = false;
    std::vector<std::pair<std::string, std::shared_ptr<CAAnimation>>> animations_;
    double lastChangeAnimationDuration_ = 0;
    std::vector<std::shared_ptr<CALayer>> sublayers_;
    std::weak_ptr<CALayer> superlayer_;
};
