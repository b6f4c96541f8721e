#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

class Device;

struct NSOperatingSystemVersion {
    long majorVersion = 0;
    long minorVersion = 0;
    long patchVersion = 0;
};

// The running process as the system describes it.
class NSProcessInfo : public NSObject {
public:
    explicit NSProcessInfo(Device& device) : device_(device) {}
    std::string className() const override { return "NSProcessInfo"; }
    static std::shared_ptr<NSProcessInfo> processInfo();

    // The version query came with system 8: code probes for it first.
    bool respondsToOperatingSystemVersion() const;
    // The system version's three numbers (missing parts 0). Raises
    // NSInvalidArgumentException (an unrecognised selector) before system 8.
    NSOperatingSystemVersion operatingSystemVersion() const;

private:
    Device& device_;
};
