/*
 * Turns image descriptions into image objects and loads their pixels within a memory bound. A load
 * either finds the image already there or requests its URL, decodes the response on the main queue
 * and stores the result before reporting it. Loads of one ad share a budget object, and since the
 * responses are handled on the main queue, it is read and charged there without a lock. The
 * factories return null for input that makes no image, and the array version leaves such entries
 * out.
 */
#include "ads/formats/GADNativeAdImage.h"

#include <algorithm>
#include <cmath>

#include "ads/foundation/NSError+GADInternalErrorAdditions.h"
#include "platform/coregraphics/CGImageCodec.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSOperationQueue.h"
#include "platform/foundation/NSStringFormat.h"
#include "platform/foundation/NSURL.h"
#include "platform/foundation/NSURLConnection.h"
#include "platform/foundation/NSURLRequest.h"
#include "platform/uikit/UIImage.h"

namespace {
// In seconds, as the URL request takes it.
constexpr double kNativeAdImageLoadTimeout = 60.0;

// Decodes at most `allowed` bytes of pixels (the codec's 4 a pixel) and
// charges the budget what the image takes; nullptr past the bound.
std::shared_ptr<UIImage> decodeNativeAdImageWithin(const Data& data, float scale, GADNativeAdImageBudget& budget,
                                                  std::size_t imageBytesMax) {
    // The tighter of the two bounds wins: an icon bound of 1048576 bytes with 400000 left in the
    // budget allows 400000 bytes, which is 100000 pixels for the codec.
    const std::size_t allowed = std::min(imageBytesMax, budget.bytesLeft);
    auto bitmap = CGImageCreateWithEncodedData(data, std::min<std::uint64_t>(allowed / 4, kCGImageDecodeMaxPixels));
    if (!bitmap) return nullptr;
    // Rows may be padded beyond 4 bytes a pixel, so the real size is checked again after the pixel
    // limit has passed.
    const std::size_t bytes = CGImageGetBytesPerRow(bitmap) * CGImageGetHeight(bitmap);
    if (bytes > allowed) return nullptr;
    // Cannot wrap below zero, as bytes is at most allowed and allowed at most bytesLeft. Failed
    // decodes return earlier and cost nothing.
    budget.bytesLeft -= bytes;
    return UIImage::imageWithCGImageScaleOrientation(bitmap, scale, UIImageOrientation::Up);
}

// Outcomes known at once also go through the queue, so a caller's completion does not run inside
// its own call to load.
void completeNativeAdImageLoadLater(GADNativeAdImage::CompletionHandler completion, std::optional<NSError> error) {
    dispatch_async(dispatch_get_main_queue(), [completion = std::move(completion), error = std::move(error)] {
        if (completion) completion(error);
    });
}
}  // namespace

std::string GADNativeAdImage::description() const {
    return stringWithFormat("<%@: %p scale: %f URL: %@>", className(), static_cast<const void*>(this),
                            static_cast<double>(scale_), imageURL_ ? imageURL_->absoluteString() : std::string());
}

std::shared_ptr<GADNativeAdImage> GADNativeAdImage::initWithDictionary(const Value& imageObject) {
    const Value& urlValue = imageObject["url"];
    if (!urlValue.isString()) return nullptr;
    auto url = NSURL::URLWithString(*urlValue.string());
    if (!url) return nullptr;
    auto image = std::make_shared<GADNativeAdImage>();
    image->imageURL_ = url;
    const Value& require = imageObject["require"];
    image->required_ = require.isNumber() ? require.boolValue() : true;
    const Value& scale = imageObject["scale"];
    float value = scale.isNumber() ? scale.floatValue() : 1.0f;
    // Zero, negative, infinite and NaN scales all become 1; the comparison alone would let
    // infinity through.
    image->scale_ = std::isfinite(value) && value > 0 ? value : 1.0f;
    return image;
}

std::shared_ptr<GADNativeAdImage> GADNativeAdImage::initWithImage(const std::shared_ptr<UIImage>& image) {
    if (!image) return nullptr;
    auto made = std::make_shared<GADNativeAdImage>();
    made->image_ = image;
    // The URL stays null; loading still succeeds, because an image that is already there is
    // reported before the URL is looked at.
    made->scale_ = static_cast<float>(image->scale());
    return made;
}

std::shared_ptr<GADNativeAdImage> GADNativeAdImage::initWithURLScale(const std::shared_ptr<NSURL>& url, float scale) {
    auto made = std::make_shared<GADNativeAdImage>();
    made->imageURL_ = url;  // URLs do not change, so sharing is copying
    made->scale_ = scale;
    return made;
}

std::vector<std::shared_ptr<GADNativeAdImage>> GADNativeAdImage::nativeAdImagesFromImageConfigurationArray(
    const Value& imageObjects, bool shouldRequestMultipleImages) {
    std::vector<std::shared_ptr<GADNativeAdImage>> images;
    const Array* entries = imageObjects.array();
    if (!entries || entries->empty()) return images;
    if (!shouldRequestMultipleImages) {
        // If the first entry makes no image the result is empty; later entries are not tried in
        // its place.
        if (auto image = initWithDictionary(entries->front())) images.push_back(image);
        return images;
    }
    for (const auto& entry : *entries)
        if (auto image = initWithDictionary(entry)) images.push_back(image);
    return images;
}

void GADNativeAdImage::loadImageWithCompletionHandler(CompletionHandler completion,
                                                      std::shared_ptr<GADNativeAdImageBudget> budget,
                                                      std::size_t imageBytesMax) {
    if (!budget) budget = std::make_shared<GADNativeAdImageBudget>();
    // Finishes without a request and without charging the budget, so loading again after a success
    // is cheap.
    if (image_) return completeNativeAdImageLoadLater(std::move(completion), std::nullopt);
    auto request = imageURL_ ? NSURLRequest::requestWithURL(imageURL_, NSURLRequestUseProtocolCachePolicy,
                                                            kNativeAdImageLoadTimeout)
                             : nullptr;
    if (!request) {
        auto urlText = imageURL_ ? imageURL_->absoluteString() : std::string();
        return completeNativeAdImageLoadLater(
            std::move(completion),
            gad_errorWithCode(GADInternalErrorCodeInternal,
                              stringWithFormat("Couldn't create URL request for %@.", urlText)));
    }
    // The handler holds the image object and the budget, so both live until the response arrives
    // even if the caller drops them.
    auto self = this->self<GADNativeAdImage>();
    NSURLConnection::sendAsynchronousRequest(
        request, NSOperationQueue::mainQueue(),
        [self, completion = std::move(completion), budget = std::move(budget), imageBytesMax](
            std::shared_ptr<NSURLResponse>, std::optional<Data> data, std::optional<NSError> error) {
            // The transport's error is passed on unchanged, and any data that came with it is
            // ignored.
            if (error) {
                if (completion) completion(error);
                return;
            }
            // Absent and empty data both count as length 0 and skip decoding.
            std::size_t length = data ? data->size() : 0;
            if (length > 0) self->image_ = decodeNativeAdImageWithin(*data, self->scale_, *budget, imageBytesMax);
            if (self->image_) {
                if (completion) completion(std::nullopt);
                return;
            }
            // The byte count tells the causes apart: 0 means an empty response, a larger number
            // means data that did not decode or exceeded the bound.
            if (completion)
                completion(gad_errorWithCode(
                    GADInternalErrorCodeInternal,
                    stringWithFormat("Failed to load %@. Received %lu bytes.", self->description(),
                                     static_cast<unsigned long>(length))));
        });
}
