/*
 * Answers what the device is and how it is held. Names and versions come from the device's facts;
 * orientation and battery come from one hardware record per device, which UIDeviceDriver writes
 * and UIDevice reads. UIDevice itself stores only the battery monitoring switch, so a driver
 * change shows at the next read.
 */
#include "platform/uikit/UIDevice.h"

#include <algorithm>

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/sim/Device.h"
#include "platform/sim/DeviceState.h"
#include "platform/uikit/UIApplication.h"

namespace {
// The starting values describe a device held upright whose battery cannot be read, until a driver
// call changes them.
struct UIDeviceHardware {
    UIInterfaceOrientation statusBarOrientation = UIInterfaceOrientation::Portrait;
    UIDeviceOrientation orientation = UIDeviceOrientation::Portrait;
    float batteryLevel = -1;
    UIDeviceBatteryState batteryState = UIDeviceBatteryState::Unknown;
};
}  // namespace

std::shared_ptr<UIDevice> UIDevice::currentDevice() {
    Device& d = Device::require("UIDevice");
    // The new object keeps a reference to the device, not ownership, so it must not be used after
    // the device is gone.
    return d.shared<UIDevice>([&d] { return std::make_shared<UIDevice>(d); });
}

std::string UIDevice::name() const { return device_.facts().name; }
std::string UIDevice::model() const { return device_.facts().model; }
std::string UIDevice::systemName() const { return device_.facts().systemName; }
std::string UIDevice::systemVersion() const { return device_.facts().systemVersion; }
UIUserInterfaceIdiom UIDevice::userInterfaceIdiom() const {
    // A host built for phones only ("UIDeviceFamily" without 2) runs on a pad
    // as on a phone.
    if (device_.facts().idiom == UIUserInterfaceIdiom::Pad) {
        // Only a list without 2 turns a pad into a phone: [1] gives Phone, [1, 2] gives Pad, and
        // an empty list gives Phone. When the entry is absent or not a list, the device's own
        // idiom stands.
        const Value families = device_.mainBundle().objectForInfoDictionaryKey("UIDeviceFamily");
        if (const Array* list = families.array()) {
            const bool pad = std::any_of(list->begin(), list->end(), [](const Value& v) { return v.integerValue() == 2; });
            if (!pad) return UIUserInterfaceIdiom::Phone;
        }
    }
    return device_.facts().idiom;
}

UIUserInterfaceIdiom UI_USER_INTERFACE_IDIOM() {
    Device::require("UI_USER_INTERFACE_IDIOM");
    return UIDevice::currentDevice()->userInterfaceIdiom();
}

float UIDevice::batteryLevel() const {
    // Monitoring hides the level but does not stop it being recorded: a level of 0.5 set while
    // monitoring is off reads -1, then 0.5 once it is switched on.
    return batteryMonitoringEnabled_ ? deviceState<UIDeviceHardware>(device_).batteryLevel : -1.0f;
}

UIDeviceBatteryState UIDevice::batteryState() const {
    return batteryMonitoringEnabled_ ? deviceState<UIDeviceHardware>(device_).batteryState
                                     : UIDeviceBatteryState::Unknown;
}

void UIDeviceDriver::setStatusBarOrientation(Device& device, UIInterfaceOrientation orientation) {
    // An enum class can hold any int through a cast, so the range is checked on the raw number.
    const int raw = static_cast<int>(orientation);
    if (raw < 1 || raw > 4) return;
    auto& hardware = deviceState<UIDeviceHardware>(device);
    // Setting the current orientation again posts nothing.
    if (hardware.statusBarOrientation == orientation) return;
    // Stored before the notification is queued, so a listener that asks for the orientation gets
    // the new one. The post is asynchronous: the caller may return before listeners have run.
    hardware.statusBarOrientation = orientation;
    // Heard on the main thread, as the application hears its own rotation.
    device.mainQueue()->async([] {
        NSNotificationCenter::defaultCenter().postNotificationName(UIApplicationDidChangeStatusBarOrientationNotification);
    });
}

UIInterfaceOrientation UIDeviceDriver::statusBarOrientation(Device& device) {
    return deviceState<UIDeviceHardware>(device).statusBarOrientation;
}

void UIDeviceDriver::setBattery(Device& device, float level, UIDeviceBatteryState state) {
    auto& hardware = deviceState<UIDeviceHardware>(device);
    hardware.batteryLevel = level;
    hardware.batteryState = state;
}

// Unlike the battery, this is read without any switch having to be on.
UIDeviceOrientation UIDevice::orientation() const { return deviceState<UIDeviceHardware>(device_).orientation; }

void UIDeviceDriver::setDeviceOrientation(Device& device, UIDeviceOrientation orientation) {
    // A separate field from the status bar's orientation, which stays as it was, and no
    // notification is posted here.
    deviceState<UIDeviceHardware>(device).orientation = orientation;
}
