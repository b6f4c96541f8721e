#pragma once

#include <functional>
#include <memory>

#include "ads/foundation/GADDevice.h"
#include "platform/foundation/NSBundle.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace adstest {

// A host on one simulated device whose start-up cached the device's static
// facts, as the library's start-up would.
struct HostDevice {
    explicit HostDevice(DeviceFacts facts, const std::function<void()>& beforeStart = {})
        : device(sim.addDevice(std::move(facts))) {
        device.run([&] {
            NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value("iphoneos8.1"), "DTSDKName");
            NSBundle::mainBundle().setObjectForInfoDictionaryKey(Value("iphoneos"), "DTPlatformName");
            if (beforeStart) beforeStart();
            gad = GADDevice::sharedInstance();
            gad->cacheStaticParameters();
        });
        // The telephony object is made on a background queue.
        sim.runUntilIdle();
    }

    // As a slot asks before each request.
    Dictionary parameters() {
        Dictionary p;
        device.run([&] {
            gad->updateDynamicParameters();
            p = gad->parameters();
        });
        return p;
    }

    // A key window filling the screen in its current coordinates.
    void showKeyWindow() {
        device.run([&] {
            window = std::make_shared<UIWindow>(UIScreen::mainScreen()->bounds());
            window->makeKeyAndVisible();
            gad->updateDynamicParameters();
        });
    }

    Simulator sim;
    Device& device;
    std::shared_ptr<GADDevice> gad;
    std::shared_ptr<UIWindow> window;
};

}  // namespace adstest
