#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIKitTypes.h"

class Device;

// A device's description, from its facts.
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
    UIUserInterfaceIdiom userInterfaceIdiom() const;
    bool isMultitaskingSupported() const { return true; }
    UIDeviceOrientation orientation() const { return UIDeviceOrientation::Portrait; }

private:
    Device& device_;
};
