#pragma once

#include "platform/uikit/UIKitTypes.h"

class Device;

// Driver: the person turns the device, run as the device's main thread. The
// interface follows when the key window's root controller may autorotate and
// the orientation is in both its supported orientations and the
// application's for that window. Then, in order: will-rotate for the root
// controller and every controller it contains or presents (parents first),
// with the rotation's length; the status bar takes the orientation; the
// window takes the screen's bounds (from system 8 they swap between portrait
// and landscape) and the root controller's view fills it below the status
// bar (before system 8 that view turns inside the portrait window, its
// bounds swapped); did-rotate with the former orientation comes at the end
// of the rotation, UIKitTransitionDuration of virtual time later.
//
// UIKit itself turns the interface when the top full-screen controller (the
// last full-screen one the key window's root presents, else the root) does
// not support the current orientation: when a controller is presented, when
// one is dismissed and at attemptRotationToDeviceOrientation. It then takes
// the device's orientation when allowed, else the first allowed of
// portrait, landscape (3), landscape (4), upside down.
class UIRotationDriver {
public:
    // The person turns the device to the orientation (the device's
    // orientation follows). Whether the interface rotated (false for the
    // orientation it is in).
    static bool rotate(Device& device, UIInterfaceOrientation orientation);
    // UIKit's own turn for the top full-screen controller; `toDevice` first
    // tries the device's orientation (attemptRotationToDeviceOrientation).
    static bool followTopController(Device& device, bool toDevice = false);
};
