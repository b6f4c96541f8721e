#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

// The window a person sees `view` on; a failure of the calling test when
// there is none, as nobody can touch what is on no screen.
inline std::shared_ptr<UIWindow> windowSeenOn(const std::shared_ptr<UIView>& view) {
    auto window = view ? view->window() : nullptr;
    if (!window) ADD_FAILURE() << "a finger aimed at a view on no window: nobody can see it to press it";
    return window;
}

// A person's finger aimed at what they see: a tap at the middle of `view`'s
// place on its window, where the hit test decides which view it lands on. A
// control covered by another view, moved off its window or hidden is not
// pressed; one on no window fails the test. Main thread of the view's device.
inline void tapWhereSeen(const std::shared_ptr<UIView>& view) {
    auto window = windowSeenOn(view);
    if (!window) return;
    const CGRect b = view->bounds();
    UITouchDriver(window).tap(view->convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), window));
}

// A plain view laid over `view` on its window, as a view the screen forgot
// on top would be; the caller takes it away again. None (and a failure) for
// a view on no window.
inline std::shared_ptr<UIView> coverWithView(const std::shared_ptr<UIView>& view) {
    auto window = windowSeenOn(view);
    if (!window) return nullptr;
    auto cover = std::make_shared<UIView>(view->convertRectToView(view->bounds(), window));
    window->addSubview(cover);
    return cover;
}

// A finger aimed at `view` while another view lies over it; the cover goes
// again after the tap. Nothing of what lies under it should answer.
inline void tapWhereSeenUnderACover(const std::shared_ptr<UIView>& view) {
    auto cover = coverWithView(view);
    if (!cover) return;
    tapWhereSeen(view);
    cover->removeFromSuperview();
}
