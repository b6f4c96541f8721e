#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class GADCorrelator;

// The base of the ad loader's option objects. A copy is a fresh object of
// the receiver's own class; subclasses copy their fields on top.
class GADAdLoaderOptions : public NSObject {
public:
    std::string className() const override { return "GADAdLoaderOptions"; }
    virtual std::shared_ptr<GADAdLoaderOptions> copy() const { return std::make_shared<GADAdLoaderOptions>(); }
    // Request parameters these options ask for; none in the base.
    virtual std::optional<Dictionary> requestParameters() const { return std::nullopt; }
};

// How a native ad treats its images.
class GADNativeAdImageAdLoaderOptions : public GADAdLoaderOptions {
public:
    static constexpr std::int32_t kNoOrientationPreference = 0;
    static constexpr std::int32_t kPortrait = 1;
    static constexpr std::int32_t kLandscape = 2;

    std::string className() const override { return "GADNativeAdImageAdLoaderOptions"; }
    std::shared_ptr<GADAdLoaderOptions> copy() const override;
    // {"native_image_orientation": "portrait" or "landscape"}; none without a
    // preference (or for a value that names none).
    std::optional<Dictionary> requestParameters() const override;

    bool disableImageLoading = false;
    bool shouldRequestMultipleImages = false;
    std::int32_t preferredImageOrientation = kNoOrientationPreference;
};

// Ties the loader's requests to those of other ads of the page. Copies share
// the correlator.
class GADCorrelatorAdLoaderOptions : public GADAdLoaderOptions {
public:
    std::string className() const override { return "GADCorrelatorAdLoaderOptions"; }
    std::shared_ptr<GADAdLoaderOptions> copy() const override;

    std::shared_ptr<GADCorrelator> correlator;
};

// The options object of a class in a loader's options dictionary (keyed by
// class name), or null.
template <class T>
std::shared_ptr<T> GADAdLoaderOptionsOfClass(const Dictionary& options) {
    auto it = options.find(T().className());
    return it == options.end() ? nullptr : it->second.template objectAs<T>();
}
