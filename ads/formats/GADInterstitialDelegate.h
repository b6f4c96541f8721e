#pragma once

#include <memory>

#include "ads/formats/GADBannerViewDelegate.h"
#include "ads/foundation/GADRequestError.h"

class GADAdReward;
class GADInterstitial;
class ZUDCustomRenderedAd;

// What a publisher hears from its interstitial, on the main thread. As for
// the banner, an operation's default body answers "not implemented" and is
// never sent.
class GADInterstitialDelegate : public GADAdDelegate {
public:
    virtual bool interstitialDidReceiveAd(const std::shared_ptr<GADInterstitial>&) { return false; }
    virtual bool interstitialDidFailToReceiveAdWithError(const std::shared_ptr<GADInterstitial>&,
                                                         const GADRequestError&) {
        return false;
    }
    virtual bool interstitialWillPresentScreen(const std::shared_ptr<GADInterstitial>&) { return false; }
    virtual bool interstitialWillDismissScreen(const std::shared_ptr<GADInterstitial>&) { return false; }
    virtual bool interstitialDidDismissScreen(const std::shared_ptr<GADInterstitial>&) { return false; }
    virtual bool interstitialWillLeaveApplication(const std::shared_ptr<GADInterstitial>&) { return false; }
};

// A delegate that also wants to hear of clicks adopts this beside
// GADInterstitialDelegate; the interstitial finds it on the same object.
class GADInterstitialAdClickDelegate {
public:
    virtual ~GADInterstitialAdClickDelegate() = default;
    virtual bool interstitialDidReceiveAdClick(const std::shared_ptr<GADInterstitial>&) { return false; }
};

// Rewards reach only a delegate that declares this interface (adopting it on
// the delegate object), however its operations are named elsewhere.
class GADInterstitialRewardBasedVideoAdDelegate {
public:
    virtual ~GADInterstitialRewardBasedVideoAdDelegate() = default;
    virtual void interstitialDidStartPlayingRewardBasedVideoAd(const std::shared_ptr<GADInterstitial>&) = 0;
    virtual void interstitialDidRewardUserWithReward(const std::shared_ptr<GADInterstitial>&,
                                                     const std::shared_ptr<GADAdReward>& reward) = 0;
};

// A publisher that renders its interstitials' ads itself.
class ZUDCustomRenderedInterstitialDelegate {
public:
    virtual ~ZUDCustomRenderedInterstitialDelegate() = default;
    virtual void interstitialDidReceiveCustomRenderedAd(const std::shared_ptr<GADInterstitial>&,
                                                        const std::shared_ptr<ZUDCustomRenderedAd>&) = 0;
};
