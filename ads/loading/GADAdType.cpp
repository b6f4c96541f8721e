#include "ads/loading/GADAdType.h"

#include <functional>

#include "platform/foundation/NSStringFormat.h"

std::shared_ptr<GADAdType> GADAdType::initWithAdSize(GADAdSize size) {
    return std::make_shared<GADAdType>(false, false, size);
}

std::shared_ptr<GADAdType> GADAdType::initForInterstitial() {
    return std::make_shared<GADAdType>(true, false, kGADAdSizeInvalid);
}

std::shared_ptr<GADAdType> GADAdType::initForRewardBasedVideoAd() {
    return std::make_shared<GADAdType>(false, true, kGADAdSizeInvalid);
}

std::string GADAdType::description() const {
    if (isInterstitial_) return stringWithFormat("%@ interstitial type", className());
    return stringWithFormat("%@ banner with size: %@", className(), GADAdSizeDescription(adSize_));
}

bool GADAdType::isEqual(const std::shared_ptr<NSObject>& other) const {
    if (other.get() == this) return true;
    auto type = std::dynamic_pointer_cast<GADAdType>(other);
    if (!type) return false;
    if (isInterstitial_ && type->isInterstitial_) return true;
    return GADAdSizeIsEqual(adSize_, type->adSize_);
}

std::size_t GADAdSizeHash(GADAdSize size) {
    // Adding +0 turns -0 into 0, which compares equal to it.
    const float width = static_cast<float>(size.size.width) + 0.0f;
    const float height = static_cast<float>(size.size.height) + 0.0f;
    std::size_t h = std::hash<float>{}(width);
    h = h * 31 + std::hash<float>{}(height);
    return h * 31 + size.flags;
}

std::size_t GADAdType::hash() const {
    // An interstitial equals every interstitial and, by size, every type of
    // the invalid size it carries (reward-based video, a banner of that
    // size): all of them hash to 1.
    if (isInterstitial_ || GADAdSizeIsEqual(adSize_, kGADAdSizeInvalid)) return 1;
    return GADAdSizeHash(adSize_);
}

bool GADAdType::isValid() const { return isInterstitial_ || GADAdSizeIsValid(adSize_); }
