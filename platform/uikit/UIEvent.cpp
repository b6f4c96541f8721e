/*
 * Answers where a finger is and which touches belong to a view, window or recognizer. A touch
 * stores its points in its root's coordinates and converts them on request. It holds views and
 * recognizers weakly, so each query looks at what is still alive.
 */
#include "platform/uikit/UIEvent.h"

#include <algorithm>

#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UIView.h"

CGPoint UITouch::convert(CGPoint rootPoint, const std::shared_ptr<UIView>& view) const {
    if (!view) return rootPoint;
    auto root = root_.lock();
    // With the root gone there is no source view left to name, so null is passed in its place.
    if (!root) return view->convertPointFromView(rootPoint, nullptr);
    return view->convertPointFromView(rootPoint, root);
}

CGPoint UITouch::locationInView(const std::shared_ptr<UIView>& view) const { return convert(location_, view); }

CGPoint UITouch::previousLocationInView(const std::shared_ptr<UIView>& view) const {
    return convert(previousLocation_, view);
}

std::vector<std::shared_ptr<UIGestureRecognizer>> UITouch::gestureRecognizers() const {
    std::vector<std::shared_ptr<UIGestureRecognizer>> out;
    for (auto& w : recognizers_) {
        // Recognizers that are gone are left out, so the result can be shorter than the stored
        // list.
        if (auto r = w.lock()) out.push_back(r);
    }
    return out;
}

UITouchSet UIEvent::touchesForView(const std::shared_ptr<UIView>& view) const {
    UITouchSet out;
    for (auto& t : touches_) {
        // A touch whose view is gone reports null, so without this test a null argument would
        // match it.
        if (view && t->view() == view) out.push_back(t);
    }
    return out;
}

UITouchSet UIEvent::touchesForWindow(const std::shared_ptr<UIView>& window) const {
    UITouchSet out;
    for (auto& t : touches_) {
        if (window && t->window() == window) out.push_back(t);
    }
    return out;
}

UITouchSet UIEvent::touchesForGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) const {
    UITouchSet out;
    for (auto& t : touches_) {
        auto list = t->gestureRecognizers();
        // Uses the list of living recognizers, in which a null can never appear.
        if (recognizer && std::find(list.begin(), list.end(), recognizer) != list.end()) out.push_back(t);
    }
    return out;
}
