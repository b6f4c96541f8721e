#pragma once

#include <memory>
#include <string>

#include "platform/coregraphics/CGContext.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/foundation/NSObject.h"
#include "platform/uikit/UIImage.h"

// The application's image operations: thumbnails for the transfer panels and
// packets, and the upright, size-limited copy a photo is viewed in.
class ImageManipulator : public NSObject {
public:
    std::string className() const override { return "ImageManipulator"; }

    // The longest side, in pixels, of a viewing copy.
    static constexpr CGFloat kMaxViewingSide = 1024;

    // The image fitted into `size` points with its aspect ratio kept, drawn
    // upright at scale 2 (a 160 × 160 fit of a 4:3 photo is 160 × 120
    // points, 320 × 240 pixels). nullptr for no image or an empty size.
    static std::shared_ptr<UIImage> rescaleImageToSize(const std::shared_ptr<UIImage>& image, CGSize size);

    // An upright copy (orientation up, scale 1) whose longer side is at most
    // kMaxViewingSide pixels; smaller photos keep their size.
    static std::shared_ptr<UIImage> scaleAndRotateImage(const std::shared_ptr<UIImage>& image);

    // The bitmap drawn upright for the given orientation, at full size (the
    // size swaps for the quarter turns); nullptr for no bitmap.
    static std::shared_ptr<UIImage> fixRotationOfImageRefWithOrientation(const CGImageRef& bitmap,
                                                                         UIImageOrientation orientation);
    static std::shared_ptr<UIImage> fixRotationOfImage(const std::shared_ptr<UIImage>& image);
};

// A bitmap context in device RGB, 8 bits per component, 4 bytes per pixel,
// premultiplied alpha first; nullptr for an empty size.
CGContextRef createBitmapContext(std::size_t width, std::size_t height);
