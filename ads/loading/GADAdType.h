#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "ads/loading/GADAdSize.h"
#include "platform/foundation/NSObject.h"

// What a slot loads: a banner of one size, an interstitial or a reward-based
// video ad (the last two carry kGADAdSizeInvalid). There is no plain
// initialiser: a type is always one of the three.
class GADAdType : public NSObject {
public:
    static std::shared_ptr<GADAdType> initWithAdSize(GADAdSize size);
    static std::shared_ptr<GADAdType> initForInterstitial();
    static std::shared_ptr<GADAdType> initForRewardBasedVideoAd();
    static std::shared_ptr<GADAdType> bannerAdTypeForSize(GADAdSize size) { return initWithAdSize(size); }
    static std::shared_ptr<GADAdType> interstitialAdType() { return initForInterstitial(); }

    std::string className() const override { return "GADAdType"; }
    std::string description() const override;

    bool isInterstitial() const { return isInterstitial_; }
    bool isRewardBasedVideoAd() const { return isRewardBasedVideoAd_; }
    GADAdSize adSize() const { return adSize_; }
    void setAdSize(GADAdSize size) { adSize_ = size; }

    // Two interstitials are equal; otherwise the sizes decide (the
    // reward-based video flag does not count).
    bool isEqual(const std::shared_ptr<NSObject>& other) const;
    // Equal types hash alike; interstitials and types of the invalid size hash to 1.
    std::size_t hash() const;
    bool isValid() const;

    GADAdType(bool interstitial, bool rewardBasedVideo, GADAdSize size)
        : isRewardBasedVideoAd_(rewardBasedVideo), isInterstitial_(interstitial), adSize_(size) {}

private:
    bool isRewardBasedVideoAd_;
    bool isInterstitial_;
    GADAdSize adSize_;
};

// The hash of a size that agrees with GADAdSizeIsEqual (-0 and 0 alike).
std::size_t GADAdSizeHash(GADAdSize size);
