#pragma once

#include <memory>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIView.h"

// A person's finger aimed at what they see: a tap at the middle of `view`'s
// place on its window (the top of its tree), where the hit test decides
// which view it lands on. A control covered by another view, moved off its
// window or hidden is not pressed. Main thread of the view's device.
inline void tapWhereSeen(const std::shared_ptr<UIView>& view) {
    std::shared_ptr<UIView> root = view;
    while (auto up = root->superview()) root = up;
    const CGRect b = view->bounds();
    UITouchDriver(root).tap(view->convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), nullptr));
}

// A plain view laid over `view` on its window, as a view the screen forgot
// on top would be; the caller takes it away again.
inline std::shared_ptr<UIView> coverWithView(const std::shared_ptr<UIView>& view) {
    std::shared_ptr<UIView> root = view;
    while (auto up = root->superview()) root = up;
    auto cover = std::make_shared<UIView>(view->convertRectToView(view->bounds(), nullptr));
    root->addSubview(cover);
    return cover;
}

// A finger aimed at `view` while another view lies over it; the cover goes
// again after the tap. Nothing of what lies under it should answer.
inline void tapWhereSeenUnderACover(const std::shared_ptr<UIView>& view) {
    auto cover = coverWithView(view);
    tapWhereSeen(view);
    cover->removeFromSuperview();
}
