#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSError.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class NSURL;
class UIImage;

// Decoded bytes (4 a pixel) that a native ad's images may take together:
// room for about three pictures the size of the largest phone screen
// (1242 x 2208 px, some 11 MB each). A response is untrusted, and a few KB of
// compressed image can claim hundreds of megabytes of pixels.
inline constexpr std::size_t kGADNativeAdImagesDecodedBytesMax = 32u << 20;
// What one icon (an app icon, a logo, an icon of the attribution badge) may
// decode to: 512 x 512 px, well above any icon drawn on a phone screen.
inline constexpr std::size_t kGADNativeAdIconDecodedBytesMax = 1u << 20;

// What is left of one ad's decoded-bytes bound, shared by its image loads.
struct GADNativeAdImageBudget {
    std::size_t bytesLeft = kGADNativeAdImagesDecodedBytesMax;
};

// One image asset of a native ad: where it comes from, the scale its pixels
// are decoded at, and whether the response requires it. Loads itself.
// Main thread only.
class GADNativeAdImage : public NSObject {
public:
    using CompletionHandler = std::function<void(std::optional<NSError>)>;

    std::string className() const override { return "GADNativeAdImage"; }
    // "<GADNativeAdImage: 0x… scale: 1.000000 URL: https://…>"
    std::string description() const override;

    // An image object of a response: nullptr unless "url" is text that makes
    // a URL. Values of another kind than expected count as absent, so
    // "require" defaults to true and "scale" to 1.0 (also for a scale that is
    // not finite and positive, which no image can be decoded at).
    static std::shared_ptr<GADNativeAdImage> initWithDictionary(const Value& imageObject);
    // A ready image (an adapter's): its scale, not required.
    static std::shared_ptr<GADNativeAdImage> initWithImage(const std::shared_ptr<UIImage>& image);
    static std::shared_ptr<GADNativeAdImage> initWithURLScale(const std::shared_ptr<NSURL>& url, float scale);

    // With multiple images, one image per entry that makes one, in order;
    // otherwise the first entry's only. Empty when none is made (also for a
    // value that is no array).
    static std::vector<std::shared_ptr<GADNativeAdImage>> nativeAdImagesFromImageConfigurationArray(
        const Value& imageObjects, bool shouldRequestMultipleImages);

    // The completion runs on a later turn of the main queue: no error once
    // the image is there, else the transport's error or an internal one.
    // The decoded image takes at most imageBytesMax and what the budget has
    // left, which it is charged; a larger one fails as undecodable data does,
    // before its pixels are allocated. Without a budget the image is held to
    // one ad's bound on its own.
    void loadImageWithCompletionHandler(CompletionHandler completion,
                                        std::shared_ptr<GADNativeAdImageBudget> budget = nullptr,
                                        std::size_t imageBytesMax = kGADNativeAdImagesDecodedBytesMax);

    const std::shared_ptr<UIImage>& image() const { return image_; }
    const std::shared_ptr<NSURL>& imageURL() const { return imageURL_; }
    float scale() const { return scale_; }
    bool isRequired() const { return required_; }

    GADNativeAdImage() = default;

private:
    std::shared_ptr<UIImage> image_;
    std::shared_ptr<NSURL> imageURL_;
    float scale_ = 1.0f;
    bool required_ = false;
};
