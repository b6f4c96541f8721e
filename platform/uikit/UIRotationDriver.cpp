/*
 * Turns the interface of a device between its four orientations. The two public entry points only
 * decide whether a turn is due and to which orientation: one answers a person turning the device,
 * the other the needs of the controller on top. Both hand over to turnInterface, which asks no
 * permission and carries the turn out. Its order matters, because UIScreen computes its rectangles
 * from the status bar's orientation, so that must change before the window and views are measured.
 */
#include "platform/uikit/UIRotationDriver.h"

#include <memory>
#include <vector>

#include "platform/sim/Device.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIKitState.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Exact quarter turns, so frames come out whole.
CGAffineTransform turnFor(UIInterfaceOrientation o) {
    switch (o) {
        case UIInterfaceOrientation::PortraitUpsideDown: return CGAffineTransformMake(-1, 0, 0, -1, 0, 0);
        // Sends (x, y) to (-y, x): a view's top, towards (0, -1), ends up towards (1, 0), the
        // right edge of the portrait screen.
        case UIInterfaceOrientation::LandscapeRight: return CGAffineTransformMake(0, 1, -1, 0, 0, 0);
        case UIInterfaceOrientation::LandscapeLeft: return CGAffineTransformMake(0, -1, 1, 0, 0, 0);
        case UIInterfaceOrientation::Portrait: break;
    }
    return CGAffineTransformIdentity;
}

// Depth first, so a parent precedes its children, and a controller's children precede what it
// presents. A null controller ends the recursion.
void collect(const std::shared_ptr<UIViewController>& controller, std::vector<std::shared_ptr<UIViewController>>& out) {
    if (!controller) return;
    out.push_back(controller);
    for (auto& child : controller->childViewControllers()) collect(child, out);
    collect(controller->presentedViewController(), out);
}

// Turns the interface whatever the controllers say.
bool turnInterface(Device& device, UIInterfaceOrientation orientation) {
    // Read before the status bar changes below; did-rotate needs the former value.
    const UIInterfaceOrientation from = UIDeviceDriver::statusBarOrientation(device);
    auto application = UIApplication::sharedApplication();
    auto window = application->keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    if (!root) return false;
    std::vector<std::shared_ptr<UIViewController>> controllers;
    // The list is taken once, before any callback, and holds the controllers strongly. One
    // presented during will-rotate is therefore not part of this turn.
    collect(root, controllers);
    const double duration = UIKitTransitionDuration;
    for (auto& c : controllers) c->willRotateToInterfaceOrientationDuration(orientation, duration);

    UIDeviceDriver::setStatusBarOrientation(device, orientation);
    auto screen = UIScreen::mainScreen();
    // From system 8 these bounds already have the new shape, as the status bar was turned just
    // above.
    window->setFrame(screen->bounds());
    const bool turnsInside = !device.facts().systemVersionAtLeast(8);
    const CGRect b = window->bounds();
    const CGRect below = CGRectMake(b.origin.x, b.origin.y + UIKitStatusBarHeight, b.size.width,
                                    b.size.height - UIKitStatusBarHeight);
    for (auto& c : controllers) {
        // Testing isViewLoaded first avoids asking for a view that does not exist yet. Views
        // nested inside another controller's view are skipped, since they move with their
        // superview.
        if (!c->isViewLoaded() || c->view()->superview() != window) continue;
        auto view = c->view();
        if (!turnsInside) {
            // The transform is cleared first because a view's frame depends on it.
            view->setTransform(CGAffineTransformIdentity);
            view->setFrame(c == root ? below : b);
            continue;
        }
        // The portrait window keeps its coordinates; the view turns in it.
        const CGRect area = c == root ? screen->applicationFrame() : b;
        const bool swap = UIInterfaceOrientationIsLandscape(orientation);
        view->setTransform(turnFor(orientation));
        // Bounds and centre are set instead of the frame, as the view is turned. For example, an
        // area of 300 by 480 in landscape gives bounds of 480 by 300, which after the quarter turn
        // cover the 300 by 480 area again.
        view->setBounds(CGRectMake(0, 0, swap ? area.size.height : area.size.width,
                                   swap ? area.size.width : area.size.height));
        view->setCenter(CGPointMake(CGRectGetMidX(area), CGRectGetMidY(area)));
    }

    // Weak, so that the pending report keeps no controller alive; those gone by then are skipped.
    std::vector<std::weak_ptr<UIViewController>> told(controllers.begin(), controllers.end());
    UIKitState::later(duration, [told, from] {
        for (auto& weak : told) {
            if (auto c = weak.lock()) c->didRotateFromInterfaceOrientation(from);
        }
    });
    return true;
}

}  // namespace

bool UIRotationDriver::rotate(Device& device, UIInterfaceOrientation orientation) {
    const int raw = static_cast<int>(orientation);
    const UIInterfaceOrientation from = UIDeviceDriver::statusBarOrientation(device);
    if (raw < 1 || raw > 4) return false;
    // Set before the checks below, so the device counts as turned even when the interface refuses
    // to follow.
    UIDeviceDriver::setDeviceOrientation(device, static_cast<UIDeviceOrientation>(raw));
    if (orientation == from) return false;
    auto application = UIApplication::sharedApplication();
    auto window = application->keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    // Orientation masks use the orientation's number as bit position: orientation 3 is bit 8.
    const unsigned bit = 1u << raw;
    if (!root || !root->shouldAutorotate() || !(root->supportedInterfaceOrientations() & bit) ||
        !(application->supportedInterfaceOrientationsForWindow(window) & bit)) {
        return false;
    }
    return turnInterface(device, orientation);
}

bool UIRotationDriver::followTopController(Device& device, bool toDevice) {
    auto application = UIApplication::sharedApplication();
    auto window = application->keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    if (!top) return false;
    // The walk goes on past a controller that does not count, as one presented further up may
    // still be full screen.
    for (auto c = top->presentedViewController(); c; c = c->presentedViewController()) {
        if (c->modalPresentationStyle() == UIModalPresentationStyle::FullScreen ||
            UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Phone) {
            top = c;
        }
    }
    const unsigned allowed = top->supportedInterfaceOrientations() & application->supportedInterfaceOrientationsForWindow(window);
    const int current = static_cast<int>(UIDeviceDriver::statusBarOrientation(device));
    const int held = static_cast<int>(UIDevice::currentDevice()->orientation());
    int chosen = 0;
    // The range test comes before the shift, since a device orientation outside 1 to 4 has no
    // interface orientation.
    if (toDevice && held >= 1 && held <= 4 && held != current && top->shouldAutorotate() && (allowed & (1u << held))) {
        // A forced turn, made without asking shouldAutorotate. With current 1, held 1 and only 3
        // and 4 allowed, the loop below picks 3. If nothing is allowed at all, the interface stays
        // as it is.
        chosen = held;
    } else if (allowed && !(allowed & (1u << current))) {
        if (held >= 1 && held <= 4 && (allowed & (1u << held))) {
            chosen = held;
        } else {
            for (int candidate : {1, 3, 4, 2}) {
                if (allowed & (1u << candidate)) {
                    chosen = candidate;
                    break;
                }
            }
        }
    }
    return chosen && turnInterface(device, static_cast<UIInterfaceOrientation>(chosen));
}
