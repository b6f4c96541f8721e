#include "platform/uikit/UIDevice.h"

#include "platform/sim/Device.h"

std::shared_ptr<UIDevice> UIDevice::currentDevice() {
    Device& d = Device::require("UIDevice");
    return d.shared<UIDevice>([&d] { return std::make_shared<UIDevice>(d); });
}

std::string UIDevice::name() const { return device_.facts().name; }
std::string UIDevice::model() const { return device_.facts().model; }
std::string UIDevice::systemName() const { return device_.facts().systemName; }
std::string UIDevice::systemVersion() const { return device_.facts().systemVersion; }
UIUserInterfaceIdiom UIDevice::userInterfaceIdiom() const { return device_.facts().idiom; }

UIUserInterfaceIdiom UI_USER_INTERFACE_IDIOM() { return Device::require("UI_USER_INTERFACE_IDIOM").facts().idiom; }
