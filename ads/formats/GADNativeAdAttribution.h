#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/formats/GADNativeAdImage.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class UIColor;
class UIFont;

// The colour of a colour object: "r", "g", "b" from 0 to 255 (all three
// finite numbers) and "a" from 0 to 1 (default 1); each component is
// clamped into range. nullptr when a component is missing.
std::shared_ptr<UIColor> GADColorFromDictionary(const Value& colorObject);

// The model of a native ad's attribution badge: its text, font, colours and
// the icons it cycles through. Main thread only.
class GADNativeAdAttribution : public NSObject {
public:
    std::string className() const override { return "GADNativeAdAttribution"; }

    // Every value of another kind than expected (or not finite) counts as
    // absent and takes its default; an absent object gives all defaults, no
    // text and no images.
    static std::shared_ptr<GADNativeAdAttribution> initWithDictionary(const Value& attributionObject);

    // Loads the icons once: the completion runs on a later turn of the main
    // queue, with no error once every icon is there or with the first
    // failure. Each icon decodes to at most an icon's bound, charged to the
    // budget of the ad it belongs to (a budget of its own without one).
    void loadAssetsWithCompletionHandler(GADNativeAdImage::CompletionHandler completion,
                                         std::shared_ptr<GADNativeAdImageBudget> budget = nullptr);
    void finishedLoadingNativeAdImage(const std::shared_ptr<GADNativeAdImage>& image);
    void failedLoadingNativeAdImageWithError(const NSError& error);

    // The loaded icons in the order their loads finished; empty until all are.
    const std::vector<std::shared_ptr<GADNativeAdImage>>& icons() const { return icons_; }
    const std::optional<std::string>& text() const { return text_; }
    const std::shared_ptr<UIFont>& font() const { return font_; }
    const std::shared_ptr<UIColor>& textColor() const { return textColor_; }
    const std::shared_ptr<UIColor>& backgroundColor() const { return backgroundColor_; }
    double iconPresentationDuration() const { return iconPresentationDuration_; }
    double iconAnimationDuration() const { return iconAnimationDuration_; }
    const std::vector<std::shared_ptr<GADNativeAdImage>>& loadingImages() const { return loadingImages_; }

    GADNativeAdAttribution() = default;

private:
    void completeLater(std::optional<NSError> error);

    std::vector<std::shared_ptr<GADNativeAdImage>> loadingImages_;
    std::vector<std::shared_ptr<GADNativeAdImage>> availableImages_;
    GADNativeAdImage::CompletionHandler assetCompletionHandler_;
    std::vector<std::shared_ptr<GADNativeAdImage>> icons_;
    std::optional<std::string> text_;
    std::shared_ptr<UIFont> font_;
    std::shared_ptr<UIColor> textColor_;
    std::shared_ptr<UIColor> backgroundColor_;
    double iconPresentationDuration_ = 4.0;
    double iconAnimationDuration_ = 1.0;
};
