#pragma once

#include <memory>

class GADMediatedNativeAdInterface;

inline constexpr const char* kGADMediatedNativeAdWillPresentScreenNotification =
    "GADMediatedNativeAdWillPresentScreenNotification";
inline constexpr const char* kGADMediatedNativeAdWillDismissScreenNotification =
    "GADMediatedNativeAdWillDismissScreenNotification";
inline constexpr const char* kGADMediatedNativeAdDidDismissScreenNotification =
    "GADMediatedNativeAdDidDismissScreenNotification";
inline constexpr const char* kGADMediatedNativeAdWillLeaveApplicationNotification =
    "GADMediatedNativeAdWillLeaveApplicationNotification";

// How an adapter reports the screen events of its native ad: each posts its
// notification on the default centre with the adapter's ad as the object and
// no user info. An ad that is not an NSObject cannot be a notification's
// object and posts nothing.
class GADMediatedNativeAdNotificationSource {
public:
    static void mediatedNativeAdWillPresentScreen(const std::shared_ptr<GADMediatedNativeAdInterface>& ad);
    static void mediatedNativeAdWillDismissScreen(const std::shared_ptr<GADMediatedNativeAdInterface>& ad);
    static void mediatedNativeAdDidDismissScreen(const std::shared_ptr<GADMediatedNativeAdInterface>& ad);
    static void mediatedNativeAdWillLeaveApplication(const std::shared_ptr<GADMediatedNativeAdInterface>& ad);
};
