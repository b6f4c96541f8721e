/*
 * Answers questions about the system version from the facts of the current device. The version
 * query applies the same test as the probe, so it throws exactly where the probe says no.
 */
#include "platform/foundation/NSProcessInfo.h"

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSException.h"
#include "platform/sim/Device.h"

std::shared_ptr<NSProcessInfo> NSProcessInfo::processInfo() {
    Device& d = Device::require("NSProcessInfo");
    // The factory captures the device by reference, and the object it makes keeps that reference,
    // so the device must outlive it.
    return d.shared<NSProcessInfo>([&d] { return std::make_shared<NSProcessInfo>(d); });
}

bool NSProcessInfo::respondsToOperatingSystemVersion() const { return device_.facts().systemVersionAtLeast(8); }

NSOperatingSystemVersion NSProcessInfo::operatingSystemVersion() const {
    if (!respondsToOperatingSystemVersion()) {
        throw NSException(NSInvalidArgumentException,
                          "-[NSProcessInfo operatingSystemVersion]: unrecognized selector sent to instance");
    }
    const auto parts = device_.facts().systemVersionNumbers();
    return {parts[0], parts[1], parts[2]};
}
