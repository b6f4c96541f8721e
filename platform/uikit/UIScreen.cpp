#include "platform/uikit/UIScreen.h"

#include "platform/sim/Device.h"
#include "platform/uikit/UIKitTypes.h"

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
    Device& d = Device::require("UIScreen");
    return d.shared<UIScreen>([&d] { return std::make_shared<UIScreen>(d); });
}

CGRect UIScreen::bounds() const {
    const DeviceFacts& f = device_.facts();
    return CGRectMake(0, 0, f.screenWidth, f.screenHeight);
}

CGRect UIScreen::applicationFrame() const {
    CGRect b = bounds();
    return CGRectMake(0, UIKitStatusBarHeight, b.size.width, b.size.height - UIKitStatusBarHeight);
}

CGFloat UIScreen::scale() const { return device_.facts().screenScale; }
