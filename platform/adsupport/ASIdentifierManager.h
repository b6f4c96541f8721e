#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/NSUUID.h"

class Device;

// The advertising identifier and whether the user allows tracking with it,
// read live from the device's settings.
class ASIdentifierManager : public NSObject {
public:
    explicit ASIdentifierManager(Device& device) : device_(device) {}
    std::string className() const override { return "ASIdentifierManager"; }
    static std::shared_ptr<ASIdentifierManager> sharedManager();

    std::shared_ptr<NSUUID> advertisingIdentifier() const;
    bool isAdvertisingTrackingEnabled() const;

private:
    Device& device_;
};

// --- Driver ---
// The device's privacy settings, kept across relaunches. A new device has a
// random identifier and tracking enabled.
class ASIdentifierDriver {
public:
    static void setAdvertisingIdentifier(Device& device, const NSUUID& identifier);
    static void setTrackingEnabled(Device& device, bool enabled);
};
