/*
 * Derives the screen's rectangles from the device's facts and the status bar's current
 * orientation. Nothing is cached, so a caller that turns the interface must set that orientation
 * before asking.
 */
#include "platform/uikit/UIScreen.h"

#include "platform/sim/Device.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIKitTypes.h"

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
    Device& d = Device::require("UIScreen");
    return d.shared<UIScreen>([&d] { return std::make_shared<UIScreen>(d); });
}

CGRect UIScreen::bounds() const {
    const DeviceFacts& f = device_.facts();
    // A 320 by 568 screen reports 568 by 320 in landscape from system 8.
    if (f.systemVersionAtLeast(8) && UIInterfaceOrientationIsLandscape(UIDeviceDriver::statusBarOrientation(device_))) {
        return CGRectMake(0, 0, f.screenHeight, f.screenWidth);
    }
    return CGRectMake(0, 0, f.screenWidth, f.screenHeight);
}

CGRect UIScreen::applicationFrame() const {
    const CGRect b = bounds();
    const CGFloat w = b.size.width;
    const CGFloat h = b.size.height;
    const CGFloat bar = UIKitStatusBarHeight;
    // These bounds are already turned with the interface, so the bar is at the top in every
    // orientation.
    if (device_.facts().systemVersionAtLeast(8)) return CGRectMake(0, bar, w, h - bar);
    switch (UIDeviceDriver::statusBarOrientation(device_)) {
    // The interface's top is the portrait screen's bottom edge, so only the height shrinks.
    case UIInterfaceOrientation::PortraitUpsideDown: return CGRectMake(0, 0, w, h - bar);
    // The interface's top lies on the portrait screen's right edge in one
    // landscape orientation and on its left edge in the other.
    case UIInterfaceOrientation::LandscapeRight: return CGRectMake(0, 0, w - bar, h);
    case UIInterfaceOrientation::LandscapeLeft: return CGRectMake(bar, 0, w - bar, h);
    case UIInterfaceOrientation::Portrait: break;
    }
    return CGRectMake(0, bar, w, h - bar);
}

CGFloat UIScreen::scale() const { return device_.facts().screenScale; }

std::shared_ptr<UIScreenMode> UIScreen::currentMode() const {
    const DeviceFacts& f = device_.facts();
    // Built from the facts, not bounds(), so it never swaps: 320 by 568 at scale 2 gives 640 by
    // 1136.
    return std::make_shared<UIScreenMode>(CGSizeMake(f.screenWidth * f.screenScale, f.screenHeight * f.screenScale));
}
