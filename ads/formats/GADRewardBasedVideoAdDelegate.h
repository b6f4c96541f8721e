#pragma once

#include <memory>

#include "platform/foundation/NSError.h"

class GADAdReward;
class GADRewardBasedVideoAd;

// What a publisher hears from the reward-based video ad, on the main thread.
// Every operation is optional: a default body answers "not implemented" and
// is never sent.
class GADRewardBasedVideoAdDelegate {
public:
    virtual ~GADRewardBasedVideoAdDelegate() = default;
    virtual bool rewardBasedVideoAdDidReceiveAd(const std::shared_ptr<GADRewardBasedVideoAd>&) { return false; }
    virtual bool rewardBasedVideoAdDidOpen(const std::shared_ptr<GADRewardBasedVideoAd>&) { return false; }
    virtual bool rewardBasedVideoAdDidStartPlaying(const std::shared_ptr<GADRewardBasedVideoAd>&) { return false; }
    virtual bool rewardBasedVideoAdDidClose(const std::shared_ptr<GADRewardBasedVideoAd>&) { return false; }
    virtual bool rewardBasedVideoAdWillLeaveApplication(const std::shared_ptr<GADRewardBasedVideoAd>&) {
        return false;
    }
    virtual bool rewardBasedVideoAdDidRewardUserWithReward(const std::shared_ptr<GADRewardBasedVideoAd>&,
                                                           const std::shared_ptr<GADAdReward>&) {
        return false;
    }
    virtual bool rewardBasedVideoAdDidFailToLoadWithError(const std::shared_ptr<GADRewardBasedVideoAd>&,
                                                          const NSError&) {
        return false;
    }
};

// Clicks reach only a delegate that also adopts this (on the same object).
class GADRewardBasedVideoAdClickDelegate {
public:
    virtual ~GADRewardBasedVideoAdClickDelegate() = default;
    virtual bool rewardBasedVideoAdDidReceiveAdClick(const std::shared_ptr<GADRewardBasedVideoAd>&) { return false; }
};
