#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

inline const std::string GADMobileAdsApplicationVolumeDidChangeNotification =
    "GADMobileAdsApplicationVolumeDidChangeNotification";

// The host's switches for the library: the application volume, crash
// reporting and automatic purchase reporting.
class GADMobileAds : public NSObject {
public:
    std::string className() const override { return "GADMobileAds"; }
    // The one instance of the device's process.
    static std::shared_ptr<GADMobileAds> sharedInstance();

    // Stored as given (not a number is ignored); a change posts the
    // notification at once on the calling thread, with this object as sender.
    float applicationVolume() const { return applicationVolume_; }
    void setApplicationVolume(float volume);
    // The volume ads get: limited to 0 to 1.
    float clampedApplicationVolume() const;

    // Turns the library's crash reports off for the process, for good: the
    // start-up's later switch-on does not undo it.
    static void disableSDKCrashReporting();
    // Purchase reports stop for good: the start-up leaves them off.
    static void disableAutomatedInAppPurchaseReporting();

private:
    float applicationVolume_ = 1.0f;
};
