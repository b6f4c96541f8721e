/*
 * Keeps the advertising identifier and the tracking switch in one settings struct looked up by
 * device. The manager holds no copy of either and looks the struct up on each call, so a value set
 * through the driver shows at the next read, even on a manager obtained earlier.
 */
#include "platform/adsupport/ASIdentifierManager.h"

#include "platform/sim/Device.h"
#include "platform/sim/DeviceState.h"

namespace {
struct AdvertisingSettings {
    NSUUID identifier;
    bool trackingEnabled = true;
};
}  // namespace

std::shared_ptr<ASIdentifierManager> ASIdentifierManager::sharedManager() {
    Device& d = Device::require("ASIdentifierManager");
    return d.shared<ASIdentifierManager>([&d] { return std::make_shared<ASIdentifierManager>(d); });
}

std::shared_ptr<NSUUID> ASIdentifierManager::advertisingIdentifier() const {
    // Builds a new object from the bytes, so changing the setting later leaves identifiers already
    // handed out as they were.
    return std::make_shared<NSUUID>(deviceState<AdvertisingSettings>(device_).identifier.bytes());
}

bool ASIdentifierManager::isAdvertisingTrackingEnabled() const {
    return deviceState<AdvertisingSettings>(device_).trackingEnabled;
}

void ASIdentifierDriver::setAdvertisingIdentifier(Device& device, const NSUUID& identifier) {
    deviceState<AdvertisingSettings>(device).identifier = identifier;
}

void ASIdentifierDriver::setTrackingEnabled(Device& device, bool enabled) {
    deviceState<AdvertisingSettings>(device).trackingEnabled = enabled;
}
