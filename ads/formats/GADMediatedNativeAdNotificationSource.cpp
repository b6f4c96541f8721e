/*
 * Turns an adapter's screen events into notifications on the default centre. Each entry point
 * pairs one name with the ad and goes through a single helper; a GADNativeAd wrapping that ad
 * observes the same names.
 */
#include "ads/formats/GADMediatedNativeAdNotificationSource.h"

#include "ads/formats/GADMediatedNativeAdInterface.h"
#include "platform/foundation/NSNotificationCenter.h"

namespace {
void postMediatedNativeAdNotification(const char* name, const std::shared_ptr<GADMediatedNativeAdInterface>& ad) {
    // The interface does not derive from NSObject, so the cast reaches the ad's other base. It
    // yields null for a null ad too. Observers are registered with the same cast of the same ad,
    // so the two objects match.
    auto object = std::dynamic_pointer_cast<NSObject>(ad);
    if (!object) return;
    NSNotificationCenter::defaultCenter().postNotificationName(name, object);
}
}  // namespace

void GADMediatedNativeAdNotificationSource::mediatedNativeAdWillPresentScreen(
    const std::shared_ptr<GADMediatedNativeAdInterface>& ad) {
    postMediatedNativeAdNotification(kGADMediatedNativeAdWillPresentScreenNotification, ad);
}

void GADMediatedNativeAdNotificationSource::mediatedNativeAdWillDismissScreen(
    const std::shared_ptr<GADMediatedNativeAdInterface>& ad) {
    postMediatedNativeAdNotification(kGADMediatedNativeAdWillDismissScreenNotification, ad);
}

void GADMediatedNativeAdNotificationSource::mediatedNativeAdDidDismissScreen(
    const std::shared_ptr<GADMediatedNativeAdInterface>& ad) {
    postMediatedNativeAdNotification(kGADMediatedNativeAdDidDismissScreenNotification, ad);
}

void GADMediatedNativeAdNotificationSource::mediatedNativeAdWillLeaveApplication(
    const std::shared_ptr<GADMediatedNativeAdInterface>& ad) {
    postMediatedNativeAdNotification(kGADMediatedNativeAdWillLeaveApplicationNotification, ad);
}
