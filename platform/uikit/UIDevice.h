#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIKitTypes.h"

class Device;

enum class UIDeviceBatteryState : int { Unknown = 0, Unplugged = 1, Charging = 2, Full = 3 };

// A device's description, from its facts, and its battery.
class UIDevice : public NSObject {
public:
    explicit UIDevice(Device& device) : device_(device) {}
    std::string className() const override { return "UIDevice"; }
    // The running device's.
    static std::shared_ptr<UIDevice> currentDevice();

    std::string name() const;
    std::string model() const;
    std::string localizedModel() const { return model(); }
    std::string systemName() const;
    std::string systemVersion() const;
    // The device's idiom, except phone for a phone-only host on a pad.
    UIUserInterfaceIdiom userInterfaceIdiom() const;
    bool isMultitaskingSupported() const { return true; }
    // How the person holds the device (UIDeviceDriver); portrait at first.
    UIDeviceOrientation orientation() const;

    // The battery is reported only while monitoring is on: a level of -1 and
    // an unknown state otherwise, as when the hardware cannot tell.
    bool isBatteryMonitoringEnabled() const { return batteryMonitoringEnabled_; }
    void setBatteryMonitoringEnabled(bool enabled) { batteryMonitoringEnabled_ = enabled; }
    float batteryLevel() const;
    UIDeviceBatteryState batteryState() const;

private:
    Device& device_;
    bool batteryMonitoringEnabled_ = false;
};

// --- Driver ---
// What the device's holder and hardware do. Kept with the device, so it holds
// across Device::relaunch.
class UIDeviceDriver {
public:
    // The interface orientation the status bar shows (1 to 4; other values are
    // ignored). From system 8 the screen's bounds follow it.
    static void setStatusBarOrientation(Device& device, UIInterfaceOrientation orientation);
    static UIInterfaceOrientation statusBarOrientation(Device& device);
    // How the device is held; the interface follows only through
    // UIRotationDriver or a controller's attempt to rotate.
    static void setDeviceOrientation(Device& device, UIDeviceOrientation orientation);
    // Level 0 to 1, or -1 when the hardware cannot tell.
    static void setBattery(Device& device, float level, UIDeviceBatteryState state);
};
