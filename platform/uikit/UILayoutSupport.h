#pragma once

#include <memory>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"

class UIView;
class UIViewController;

// A view controller's top layout guide: the band across the top of its view
// that the status bar covers, as an item for layout constraints (its Top,
// Bottom, Height and edges). Zero high while the status bar is hidden or the
// view is in no window, or lies below the status bar (a window's root view
// starts below it here).
class UILayoutSupport : public NSObject {
public:
    explicit UILayoutSupport(std::weak_ptr<UIViewController> controller) : controller_(std::move(controller)) {}
    std::string className() const override { return "UILayoutSupport"; }

    CGFloat length() const;
    // The controller's view; nullptr before it is loaded.
    std::shared_ptr<UIView> owningView() const;
    // The band in the owning view's coordinates.
    CGRect frame() const;

private:
    std::weak_ptr<UIViewController> controller_;
};
