/*
 * Builds the attribution badge of a native ad from its response object and loads the badge's
 * icons. Parsing replaces missing or unusable numbers and colours with defaults, so a poor
 * response still gives a badge. Loading starts every image at once and collects the results;
 * icons_ is set only when all have arrived, while the first failure ends the wait. Both outcomes
 * go through completeLater, which gives the completion handler its single call.
 */
#include "ads/formats/GADNativeAdAttribution.h"

#include <cmath>

#include "platform/dispatch/DispatchQueue.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIFont.h"

namespace {
constexpr double kAttributionDefaultAnimationSeconds = 1.0;
constexpr double kAttributionDefaultPresentationSeconds = 4.0;
// Shorter durations than this would make the badge flicker.
constexpr double kAttributionShortestDurationSeconds = 0.05;
constexpr double kAttributionDefaultTextSize = 12.0;

// A finite number, else nothing.
std::optional<double> attributionNumber(const Value& value) {
    // Text holding digits is not a number here; it gives nothing, and the caller's default
    // applies.
    if (!value.isNumber()) return std::nullopt;
    double number = value.doubleValue();
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

double attributionSeconds(const Value& milliseconds, double fallback) {
    auto number = attributionNumber(milliseconds);
    if (!number) return fallback;
    double seconds = *number / 1000.0;
    // Too short a time gives the fallback, not the shortest duration. 2000 ms gives 2 s and 50 ms
    // is kept as 0.05 s, but 30 ms, zero or a negative value gives the default. There is no upper
    // limit.
    return seconds < kAttributionShortestDurationSeconds ? fallback : seconds;
}

}  // namespace

std::shared_ptr<UIColor> GADColorFromDictionary(const Value& colorObject) {
    auto red = attributionNumber(colorObject["r"]);
    auto green = attributionNumber(colorObject["g"]);
    auto blue = attributionNumber(colorObject["b"]);
    // All three colour components are needed; otherwise null tells the caller to use its own
    // default.
    if (!red || !green || !blue) return nullptr;
    // Alpha is on a 0 to 1 scale, unlike the others, and defaults to opaque. For example, r 255, g
    // 0, b 51 without "a" gives 1.0, 0, 0.2 and alpha 1.
    double alpha = attributionNumber(colorObject["a"]).value_or(1.0);
    // The colour clamps each component into 0...1; a component that is not
    // finite never gets this far, as no clamp makes sense of it.
    return UIColor::colorWithRedGreenBlueAlpha(*red / 255.0, *green / 255.0, *blue / 255.0, alpha);
}

std::shared_ptr<GADNativeAdAttribution> GADNativeAdAttribution::initWithDictionary(const Value& attributionObject) {
    auto attribution = std::make_shared<GADNativeAdAttribution>();
    if (const std::string* text = attributionObject["text"].string()) attribution->text_ = *text;
    attribution->iconAnimationDuration_ =
        attributionSeconds(attributionObject["animation_ms"], kAttributionDefaultAnimationSeconds);
    attribution->iconPresentationDuration_ =
        attributionSeconds(attributionObject["presentation_ms"], kAttributionDefaultPresentationSeconds);

    const Value& images = attributionObject["images"];
    // A list under "images" wins even when it is empty; the single "image" is looked at only when
    // there is no such list, and is wrapped into a list of one.
    if (images.isArray()) {
        attribution->loadingImages_ = GADNativeAdImage::nativeAdImagesFromImageConfigurationArray(images, true);
    } else if (const Value& image = attributionObject["image"]; image.isDictionary()) {
        attribution->loadingImages_ = GADNativeAdImage::nativeAdImagesFromImageConfigurationArray(Array{image}, true);
    }

    auto textSize = attributionNumber(attributionObject["text_size"]);
    // Zero and negative sizes fall back to the default, as a missing one does.
    attribution->font_ =
        UIFont::systemFontOfSize(textSize && *textSize > 0 ? *textSize : kAttributionDefaultTextSize);

    attribution->textColor_ = GADColorFromDictionary(attributionObject["text_color"]);
    if (!attribution->textColor_)
        attribution->textColor_ = UIColor::colorWithRedGreenBlueAlpha(12 / 255.0, 174 / 255.0, 206 / 255.0, 1);
    attribution->backgroundColor_ = GADColorFromDictionary(attributionObject["bg_color"]);
    if (!attribution->backgroundColor_) attribution->backgroundColor_ = UIColor::colorWithRedGreenBlueAlpha(0.8, 0.8, 0.8, 1);
    return attribution;
}

void GADNativeAdAttribution::completeLater(std::optional<NSError> error) {
    // The handler leaves the member before anything is queued, so later results find none and it
    // is called once. The explicit null is needed because a moved-from std::function has no
    // specified state.
    auto handler = std::move(assetCompletionHandler_);
    assetCompletionHandler_ = nullptr;
    // Queued even when the outcome is already known, so the completion does not run inside the
    // call that started the load. The block owns the handler and does not need the badge to live
    // on.
    dispatch_async(dispatch_get_main_queue(), [handler = std::move(handler), error = std::move(error)] {
        if (handler) handler(error);
    });
}

void GADNativeAdAttribution::loadAssetsWithCompletionHandler(GADNativeAdImage::CompletionHandler completion,
                                                             std::shared_ptr<GADNativeAdImageBudget> budget) {
    // Without an ad's budget the badge's icons share one of their own.
    if (!budget) budget = std::make_shared<GADNativeAdImageBudget>();
    if (loadingImages_.empty()) {
        assetCompletionHandler_ = std::move(completion);
        return completeLater(std::nullopt);
    }
    // Results of an earlier load are dropped, or the count compared in
    // finishedLoadingNativeAdImage would be off. This and the handler are set before the loop, so
    // that they are ready even if an image reports at once.
    availableImages_.clear();
    assetCompletionHandler_ = std::move(completion);
    auto weak = weakSelf<GADNativeAdAttribution>();
    for (const auto& image : loadingImages_) {
        image->loadImageWithCompletionHandler(
            [weak, image](std::optional<NSError> error) {
                auto self = weak.lock();
                if (!self) return;
                if (error) self->failedLoadingNativeAdImageWithError(*error);
                else self->finishedLoadingNativeAdImage(image);
            },
            budget, kGADNativeAdIconDecodedBytesMax);
    }
}

void GADNativeAdAttribution::finishedLoadingNativeAdImage(const std::shared_ptr<GADNativeAdImage>& image) {
    availableImages_.push_back(image);
    // With three images, the first two results return here and the third publishes the icons.
    // After a failure the count cannot reach the total, so icons_ keeps what it held before.
    if (availableImages_.size() != loadingImages_.size()) return;
    icons_ = availableImages_;
    if (assetCompletionHandler_) completeLater(std::nullopt);
}

void GADNativeAdAttribution::failedLoadingNativeAdImageWithError(const NSError& error) {
    // Only the first failure is told; later results change nothing anyone waits for.
    if (assetCompletionHandler_) completeLater(error);
}
