/*
 * Holds the application volume and announces its changes, and passes the two opt-outs on to the
 * singletons that do the reporting. The raw volume is stored and limited only when read through
 * the clamped getter, so a change from 1.5 to 2 still posts a notification although both clamp to
 * 1.
 */
#include "ads/foundation/GADMobileAds.h"

#include <cmath>

#include "ads/display/GADInAppPurchaseTransactionReporter.h"
#include "ads/measurement/GADCrashReporter.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/sim/Device.h"

std::shared_ptr<GADMobileAds> GADMobileAds::sharedInstance() {
    return Device::require("GADMobileAds").shared<GADMobileAds>();
}

void GADMobileAds::setApplicationVolume(float volume) {
    // Not a number is no volume: kept, it would reach every page as nothing.
    if (std::isnan(volume) || volume == applicationVolume_) return;
    // Stored before posting, so an observer that reads the volume gets the new one.
    applicationVolume_ = volume;
    NSNotificationCenter::defaultCenter().postNotificationName(GADMobileAdsApplicationVolumeDidChangeNotification,
                                                               shared_from_this());
}

float GADMobileAds::clampedApplicationVolume() const {
    if (applicationVolume_ < 0.0f) return 0.0f;
    if (applicationVolume_ > 1.0f) return 1.0f;
    return applicationVolume_;
}

void GADMobileAds::disableSDKCrashReporting() { GADCrashReporter::sharedInstance()->disableReporting(); }

void GADMobileAds::disableAutomatedInAppPurchaseReporting() {
    GADInAppPurchaseTransactionReporter::sharedInstance()->disableReporting();
}
