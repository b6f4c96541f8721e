#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ads/foundation/GADRequestError.h"
#include "ads/loading/GADAdSize.h"
#include "platform/foundation/NSObject.h"

class GADBannerView;
class GADInterstitial;
class GADNativeExpressAdView;
class ZUDCustomRenderedAd;

// What a publisher hears from its ad objects. Every operation is optional
// unless it is pure: a default body answers "not implemented" (false, or an
// empty optional), and the ad objects send an operation only to a delegate
// that implements it. The sender is always the ad object itself.

class GADAdDelegate {
public:
    virtual ~GADAdDelegate() = default;
    // The ad wants the audio session's category changed.
    virtual std::optional<bool> adShouldChangeAudioSessionToCategory(const std::shared_ptr<NSObject>& /*ad*/,
                                                                      const std::string& /*category*/) {
        return std::nullopt;
    }
};

class GADBannerViewDelegate : public GADAdDelegate {
public:
    virtual bool adViewDidReceiveAd(const std::shared_ptr<GADBannerView>&) { return false; }
    virtual bool adViewDidFailToReceiveAdWithError(const std::shared_ptr<GADBannerView>&, const GADRequestError&) {
        return false;
    }
    virtual bool adViewWillPresentScreen(const std::shared_ptr<GADBannerView>&) { return false; }
    virtual bool adViewWillDismissScreen(const std::shared_ptr<GADBannerView>&) { return false; }
    virtual bool adViewDidDismissScreen(const std::shared_ptr<GADBannerView>&) { return false; }
    virtual bool adViewWillLeaveApplication(const std::shared_ptr<GADBannerView>&) { return false; }
};

class GADNativeExpressAdViewDelegate {
public:
    virtual ~GADNativeExpressAdViewDelegate() = default;
    virtual bool nativeExpressAdViewDidReceiveAd(const std::shared_ptr<GADNativeExpressAdView>&) { return false; }
    virtual bool nativeExpressAdViewDidFailToReceiveAdWithError(const std::shared_ptr<GADNativeExpressAdView>&,
                                                                const GADRequestError&) {
        return false;
    }
    virtual bool nativeExpressAdViewWillPresentScreen(const std::shared_ptr<GADNativeExpressAdView>&) { return false; }
    virtual bool nativeExpressAdViewWillDismissScreen(const std::shared_ptr<GADNativeExpressAdView>&) { return false; }
    virtual bool nativeExpressAdViewDidDismissScreen(const std::shared_ptr<GADNativeExpressAdView>&) { return false; }
    virtual bool nativeExpressAdViewWillLeaveApplication(const std::shared_ptr<GADNativeExpressAdView>&) {
        return false;
    }
};

// Told before the banner takes a size the server asked for.
class GADAdSizeDelegate {
public:
    virtual ~GADAdSizeDelegate() = default;
    virtual void adViewWillChangeAdSizeTo(const std::shared_ptr<GADBannerView>&, GADAdSize size) = 0;
};

// Events the creative sends to the publisher's code.
class GADAppEventDelegate {
public:
    virtual ~GADAppEventDelegate() = default;
    virtual bool adViewDidReceiveAppEventWithInfo(const std::shared_ptr<GADBannerView>&, const std::string& /*name*/,
                                                  const std::optional<std::string>& /*info*/) {
        return false;
    }
    virtual bool interstitialDidReceiveAppEventWithInfo(const std::shared_ptr<GADInterstitial>&,
                                                        const std::string& /*name*/,
                                                        const std::optional<std::string>& /*info*/) {
        return false;
    }
};

// A publisher that renders its banners' ads itself.
class ZUDCustomRenderedBannerViewDelegate {
public:
    virtual ~ZUDCustomRenderedBannerViewDelegate() = default;
    virtual void bannerViewDidReceiveCustomRenderedAd(const std::shared_ptr<GADBannerView>&,
                                                      const std::shared_ptr<ZUDCustomRenderedAd>&) = 0;
};
