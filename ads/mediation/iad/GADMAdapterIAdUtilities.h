#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/sim/Device.h"

// What the ad network adapter asks of the running system. The version is read
// from UIDevice's system version text each time, not from GADDevice, whose
// cached facts read 0 until the library's start-up has run.
class GADMAdapterIAdUtilities : public NSObject {
public:
    std::string className() const override { return "GADMAdapterIAdUtilities"; }
    // One per process.
    static std::shared_ptr<GADMAdapterIAdUtilities> sharedInstance();

    // The system version's first three parts, each the integer value of its
    // text; a missing part reads 0. A null out-reference is skipped.
    static void getOSMajorMinorBugFix(int* major, int* minor, int* bugFix);
    // The running version is the given one or later, compared part by part
    // as numbers (10.0 is above 7.0).
    static bool isOSAtLeastMajorMinorBug(int major, int minor, int bug);
    // The current device's idiom (phone when the device cannot tell).
    static UIUserInterfaceIdiom deviceIdiom();
    // Whether a banner may animate in with this animation type: every type
    // but 7.
    static bool isBannerAnimationOK(int animationType);

    // The main screen's scale, read once, on the main thread (a caller on
    // another queue waits for it there).
    float screenScale();

private:
    std::optional<float> screenScale_;
};
