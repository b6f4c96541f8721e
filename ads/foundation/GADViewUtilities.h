#pragma once

#include <memory>
#include <optional>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/Value.h"

class UIImage;
class UIScreen;
class UIView;

class GADViewUtilities {
public:
    // "x", "y", "width", "height" of the view's frame in screen coordinates,
    // and "visible": not hidden itself (ancestors are not asked) and not
    // entirely off the application frame. Nothing for a view without
    // superview or window.
    static std::optional<Dictionary> positionOfView(const std::shared_ptr<UIView>& view,
                                                    const std::shared_ptr<UIScreen>& screen);
};

// The view as an image at its content scale.
std::shared_ptr<UIImage> gad_render(const UIView& view);
// The part of the view's window that the clipping views from the view up
// leave visible, in window coordinates; zero while the application is not
// active, without a visible window, or under a hidden view. Views that do
// not clip contribute nothing.
CGRect gad_visibleBounds(const UIView& view);
// Whether the mask shares an orientation with those the application
// supports for the view's window.
bool gad_supportsOrientations(const UIView& view, unsigned orientationMask);
// Pins the view's edges to its superview's: top, right, bottom, left.
void gad_fillSuperview(const std::shared_ptr<UIView>& view);
