/*
 * Answers questions about one stored photo or video by deriving pictures, sizes and properties
 * from its shared record. An asset and its representation point to the same record, so a
 * thumbnail, screen-sized copy or JPEG worked out through one object is found by every other view
 * of that item. The derived pictures go through one drawing helper, and the getters fill the
 * record on first use even though they are const.
 */
#include "platform/assetslibrary/ALAsset.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/NSURL.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"

namespace {

constexpr CGFloat kThumbnailSide = 75;

// The upright picture drawn into a new opaque context of `size` points at the
// screen's scale, placed at `rect`; the context clips what falls outside.
CGImageRef renderUpright(const UIImage& image, CGSize size, CGRect rect, CGFloat scale) {
    // Begin makes this context the current one, which drawInRect and the image getter both use.
    // The result must be taken before End, which removes the context; each Begin needs its End or
    // later drawing would land here.
    UIGraphicsBeginImageContextWithOptions(size, true, scale);
    image.drawInRect(rect);
    auto result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result ? result->CGImage() : nullptr;
}

CGFloat screenScale() { return Device::require("the photo library").facts().screenScale; }

}  // namespace

// ---- ALAsset ----

CGImageRef ALAsset::thumbnail() const {
    auto& r = *record_;
    // Without a picture, or with one that has an empty side, nothing is stored and the result
    // stays null. The size check also keeps the divisions below from dividing by zero.
    if (!r.thumbnail && r.image) {
        CGSize s = r.image->size();
        if (s.width > 0 && s.height > 0) {
            // Fill the square and keep the middle.
            CGFloat k = std::max(kThumbnailSide / s.width, kThumbnailSide / s.height);
            // The larger ratio fills the square. A picture of 300 by 200 points gives k =
            // max(0.25, 0.375) = 0.375, so it is drawn 112.5 by 75 at x = -18.75, losing 18.75
            // points on the left and on the right.
            CGSize fitted{s.width * k, s.height * k};
            CGRect rect{{(kThumbnailSide - fitted.width) / 2, (kThumbnailSide - fitted.height) / 2}, fitted};
            r.thumbnail = renderUpright(*r.image, {kThumbnailSide, kThumbnailSide}, rect, screenScale());
        }
    }
    return r.thumbnail;
}

std::shared_ptr<ALAssetRepresentation> ALAsset::defaultRepresentation() const {
    return std::make_shared<ALAssetRepresentation>(record_);
}

Value ALAsset::valueForProperty(const std::string& property) const {
    const auto& r = *record_;
    if (property == ALAssetPropertyType) return r.isVideo ? ALAssetTypeVideo : ALAssetTypePhoto;
    if (property == ALAssetPropertyAssetURL) return NSURL::URLWithString(r.url);
    if (property == ALAssetPropertyDate) return r.date;
    if (property == ALAssetPropertyOrientation) {
        return r.image ? static_cast<long>(r.image->imageOrientation()) : 0L;
    }
    if (property == ALAssetPropertyDuration && r.isVideo) return r.duration;
    return {};
}

// ---- ALAssetRepresentation ----

CGImageRef ALAssetRepresentation::fullResolutionImage() const {
    return record_->image ? record_->image->CGImage() : nullptr;
}

CGImageRef ALAssetRepresentation::fullScreenImage() const {
    auto& r = *record_;
    if (!r.fullScreenImage && r.image) {
        Device& device = Device::require("the photo library");
        CGFloat scale = device.facts().screenScale;
        // The screen in pixels; an upright copy at scale 1 fitted into it.
        CGSize screen{device.facts().screenWidth * scale, device.facts().screenHeight * scale};
        CGSize s = r.image->size();
        // size() is in points, so multiplying by the image's own scale gives pixels, the unit of
        // the screen size above.
        s.width *= r.image->scale();
        s.height *= r.image->scale();
        if (s.width > 0 && s.height > 0) {
            // The 1 in the minimum prevents enlargement. On a 640 by 960 pixel screen, 3000 by
            // 2000 pixels gives k = 0.2133 and a result of 640 by 427. The floor of 1 below keeps
            // a very thin picture from rounding to a side of zero.
            CGFloat k = std::min({CGFloat(1), screen.width / s.width, screen.height / s.height});
            CGSize fitted{std::max<CGFloat>(1, std::round(s.width * k)),
                          std::max<CGFloat>(1, std::round(s.height * k))};
            r.fullScreenImage = renderUpright(*r.image, fitted, CGRect{{0, 0}, fitted}, 1.0);
        }
    }
    return r.fullScreenImage;
}

ALAssetOrientation ALAssetRepresentation::orientation() const {
    if (!record_->image) return ALAssetOrientation::Up;
    int o = static_cast<int>(record_->image->imageOrientation());
    return o >= 0 && o <= 7 ? static_cast<ALAssetOrientation>(o) : ALAssetOrientation::Up;
}

CGSize ALAssetRepresentation::dimensions() const { return record_->image ? record_->image->pixelSize() : CGSize{0, 0}; }

long long ALAssetRepresentation::size() const {
    auto& r = *record_;
    // Bytes already on the record, such as a movie's, are counted as they are; otherwise the
    // picture is encoded once and the result kept.
    if (!r.fileData && r.image) r.fileData = UIImageJPEGRepresentation(r.image, 0.9);
    return r.fileData ? static_cast<long long>(r.fileData->size()) : 0;
}

std::string ALAssetRepresentation::filename() const {
    // Identifier 7 gives IMG_1007.JPG for a photo and IMG_1007.MOV for a video.
    return "IMG_" + std::to_string(1000 + record_->identifier) + (record_->isVideo ? ".MOV" : ".JPG");
}
