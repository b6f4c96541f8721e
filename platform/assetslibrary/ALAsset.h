#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/coregraphics/CGGeometry.h"
#include "platform/coregraphics/CGImage.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class UIImage;
class ALAssetRepresentation;

// Keys of ALAsset::valueForProperty.
inline const std::string ALAssetPropertyType = "ALAssetPropertyType";
inline const std::string ALAssetPropertyAssetURL = "ALAssetPropertyAssetURL";
inline const std::string ALAssetPropertyDate = "ALAssetPropertyDate";
inline const std::string ALAssetPropertyOrientation = "ALAssetPropertyOrientation";
inline const std::string ALAssetPropertyDuration = "ALAssetPropertyDuration";
// Values of ALAssetPropertyType.
inline const std::string ALAssetTypePhoto = "ALAssetTypePhoto";
inline const std::string ALAssetTypeVideo = "ALAssetTypeVideo";

// The same numbers as UIImageOrientation.
enum class ALAssetOrientation : int {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// One item as the photo library stores it. Assets and representations are
// views onto a record; the record keeps what has been worked out from the
// picture (thumbnail, screen-sized copy, file bytes) so that asking twice
// costs nothing.
struct ALAssetRecord {
    std::uint64_t identifier = 0;
    bool isVideo = false;
    double duration = 0;  // seconds, videos only
    // The picture as it was saved: its bitmap (as stored, not turned), its
    // scale and its orientation. For a video, its poster frame.
    std::shared_ptr<UIImage> image;
    Date date;
    std::string url;  // "assets-library://asset/asset.JPG?id=...&ext=JPG"

    CGImageRef thumbnail;
    CGImageRef fullScreenImage;
    std::optional<Data> fileData;
};

// One photo or video of the library.
class ALAsset : public NSObject {
public:
    explicit ALAsset(std::shared_ptr<ALAssetRecord> record) : record_(std::move(record)) {}
    std::string className() const override { return "ALAsset"; }

    // A square crop of the upright picture, 75 points on a side at the
    // screen's scale (the middle of the picture, filling the square).
    CGImageRef thumbnail() const;
    // The platform's thumbnail that keeps the photo's proportions; here the
    // square one.
    CGImageRef aspectRatioThumbnail() const { return thumbnail(); }
    // The photo's (or the video's poster frame's) one representation.
    std::shared_ptr<ALAssetRepresentation> defaultRepresentation() const;

    // ALAssetPropertyType (string), ALAssetPropertyAssetURL (NSURL object),
    // ALAssetPropertyDate (date), ALAssetPropertyOrientation (number),
    // ALAssetPropertyDuration (number, videos only). Null for anything else.
    Value valueForProperty(const std::string& property) const;

    // Two assets made for the same item are the same photo.
    bool isSameAsset(const ALAsset& other) const { return record_ == other.record_; }
    const std::shared_ptr<ALAssetRecord>& record() const { return record_; }

private:
    std::shared_ptr<ALAssetRecord> record_;
};

// The file behind an asset.
class ALAssetRepresentation : public NSObject {
public:
    explicit ALAssetRepresentation(std::shared_ptr<ALAssetRecord> record) : record_(std::move(record)) {}
    std::string className() const override { return "ALAssetRepresentation"; }

    // The bitmap as stored, not turned; orientation() says how to show it.
    CGImageRef fullResolutionImage() const;
    // Upright, fitted into the screen (its size in pixels), never enlarged.
    CGImageRef fullScreenImage() const;
    ALAssetOrientation orientation() const;
    // Scale of the full-resolution image (always 1 for photos of a library).
    CGFloat scale() const { return 1.0; }
    // The full-resolution image's size in pixels, not turned.
    CGSize dimensions() const;
    // The size in bytes of the representation's file (a JPEG).
    long long size() const;
    std::string UTI() const { return "public.jpeg"; }
    std::string filename() const;
    std::string url() const { return record_->url; }

private:
    std::shared_ptr<ALAssetRecord> record_;
};
