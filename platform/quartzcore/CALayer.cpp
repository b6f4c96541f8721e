/*
 * Gives a layer its state, its place in a tree of layers and a way to draw its view. While the
 * view lives, frame, bounds, hidden flag and clipping go through to it; without one the layer's
 * own fields serve. Changes of frame, hidden flag or transform also note the duration of the
 * transaction in force. Superlayers own their sublayers and are pointed back to weakly, so
 * insertion has to keep the tree free of cycles.
 */
#include "platform/quartzcore/CALayer.h"

#include <algorithm>
#include <cmath>

#include "platform/quartzcore/CAAnimation.h"
#include "platform/quartzcore/CATransaction.h"
#include "platform/sim/Device.h"

#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIView.h"

namespace {

// Draws the view, then its subviews on top, recursively. The caller must already have moved the
// context so that the view's own bounds coordinates apply.
void renderView(const CGContextRef& c, const UIView& view, CGFloat inheritedAlpha) {
    if (view.isHidden()) return;
    // Alpha multiplies down the tree: a 0.5 subview in a 0.5 view draws at 0.25. Once the product
    // reaches 0 the whole subtree is skipped.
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
        // Places the subview's bounds origin at its frame origin. With a frame origin of (10, 20)
        // and a bounds origin of (0, 5) the shift is (10, 15), so content at y = 5 lands at 20.
        // The saved state keeps this shift from reaching the next sibling.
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
    // The view's own frame plays no part here: the top left of its bounds goes to the context's
    // current origin, even when the bounds are scrolled.
    CGContextTranslateCTM(context, -view->bounds().origin.x, -view->bounds().origin.y);
    renderView(context, *view, 1.0);
    CGContextRestoreGState(context);
    UIGraphicsPopContext();
}

CALayer::~CALayer() {
    for (auto& sub : sublayers_) sub->superlayer_.reset();
}

namespace {
// The layer holds its view as const, but the setters have to write to it. Null when there was no
// view or it is gone, and callers then use the layer's own fields.
std::shared_ptr<UIView> liveView(const std::weak_ptr<const UIView>& view) {
    return std::const_pointer_cast<UIView>(view.lock());
}
}  // namespace

CGRect CALayer::frame() const {
    if (auto view = liveView(view_)) return view->frame();
    return frame_;
}

void CALayer::setFrame(CGRect frame) {
    if (auto view = liveView(view_)) {
        view->setFrame(frame);
    } else {
        frame_ = frame;
    }
    changed();
}

CGRect CALayer::bounds() const {
    if (auto view = liveView(view_)) return view->bounds();
    return CGRect{{0, 0}, frame_.size};
}

bool CALayer::isHidden() const {
    if (auto view = liveView(view_)) return view->isHidden();
    return hidden_;
}

void CALayer::setHidden(bool hidden) {
    if (auto view = liveView(view_)) {
        view->setHidden(hidden);
    } else {
        hidden_ = hidden;
    }
    changed();
}

void CALayer::setTransform(const CATransform3D& transform) {
    transform_ = transform;
    changed();
}

// An infinite radius counts as 0 too.
void CALayer::setCornerRadius(CGFloat radius) { cornerRadius_ = std::isfinite(radius) && radius > 0 ? radius : 0; }

bool CALayer::masksToBounds() const {
    if (auto view = liveView(view_)) return view->clipsToBounds();
    return masksToBounds_;
}

void CALayer::setMasksToBounds(bool masks) {
    if (auto view = liveView(view_)) {
        view->setClipsToBounds(masks);
    } else {
        masksToBounds_ = masks;
    }
}

void CALayer::addAnimationForKey(const std::shared_ptr<CAAnimation>& animation, const std::string& key) {
    if (!animation) return;
    // The copy is made before the time is set, so the caller's animation keeps its own begin time
    // and can be added again.
    auto kept = animation->copy();
    Device* device = Device::current();
    kept->setBeginTime(device ? device->scheduler().now() : 0);
    if (!key.empty()) {
        for (auto& entry : animations_) {
            if (entry.first == key) {
                // Replaced in place, so the key keeps its position in animationKeys().
                entry.second = std::move(kept);
                return;
            }
        }
    }
    animations_.emplace_back(key, std::move(kept));
}

std::shared_ptr<CAAnimation> CALayer::animationForKey(const std::string& key) const {
    // Unnamed animations are stored under the empty key, so without this check an empty key would
    // find the first of them.
    if (key.empty()) return nullptr;
    for (const auto& entry : animations_) {
        if (entry.first == key) return entry.second;
    }
    return nullptr;
}

std::vector<std::string> CALayer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& entry : animations_) {
        if (!entry.first.empty()) keys.push_back(entry.first);
    }
    return keys;
}

void CALayer::removeAnimationForKey(const std::string& key) {
    if (key.empty()) return;
    animations_.erase(std::remove_if(animations_.begin(), animations_.end(),
                                     [&](const auto& entry) { return entry.first == key; }),
                      animations_.end());
}

void CALayer::changed() { lastChangeAnimationDuration_ = CATransaction::animationDuration(); }

void CALayer::addSublayer(const std::shared_ptr<CALayer>& layer) {
    // -1 becomes the largest unsigned value, which the insertion cuts down to the end of the list.
    insertSublayerAtIndex(layer, static_cast<unsigned>(-1));
}

void CALayer::insertSublayerAtIndex(const std::shared_ptr<CALayer>& layer, unsigned index) {
    if (!layer) return;
    // Walks from this layer up to the root. Inserting the layer itself or an ancestor would make a
    // cycle of owning pointers that is never released.
    for (const CALayer* up = this; up; up = up->superlayer_.lock().get()) {
        if (up == layer.get()) return;
    }
    auto keep = layer;  // removing it from its old superlayer may drop the last other hold
    keep->removeFromSuperlayer();
    // Measured after the removal, which shortens the list when the layer was already here. Moving
    // a to index 3 in [a, b, c] leaves [b, c], so the index becomes 2 and the result is [b, c, a].
    const auto at = std::min<std::size_t>(index, sublayers_.size());
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(at), keep);
    keep->superlayer_ = weakSelf<CALayer>();
}

void CALayer::removeFromSuperlayer() {
    auto parent = superlayer_.lock();
    superlayer_.reset();
    if (!parent) return;
    auto& list = parent->sublayers_;
    // This may drop the last hold on the layer, so nothing after it may touch a member; `parent`
    // keeps the list itself alive meanwhile.
    list.erase(std::remove_if(list.begin(), list.end(), [this](const auto& l) { return l.get() == this; }),
               list.end());
}
