#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/coregraphics/CGContext.h"
#include "platform/coregraphics/CGGeometry.h"
#include "platform/coregraphics/CGImage.h"
#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

// How the bitmap is to be turned to show the picture upright. Values come from
// other devices as plain numbers, so an image keeps whatever number it was
// given; one outside 0...7 is treated as Up.
enum class UIImageOrientation : int {
    Up = 0,            // as stored
    Down = 1,          // turned half round
    Left = 2,          // the bitmap turned a quarter counter-clockwise shows it upright
    Right = 3,         // ... a quarter clockwise (a photo taken holding the phone upright)
    UpMirrored = 4,    // mirrored left to right
    DownMirrored = 5,  // mirrored top to bottom
    LeftMirrored = 6,  // mirrored along the top-left to bottom-right diagonal
    RightMirrored = 7, // mirrored along the other diagonal
};

// An immutable picture: a bitmap, the scale of its pixels to points and the
// orientation in which to show it.
class UIImage : public NSObject {
public:
    std::string className() const override { return "UIImage"; }
    std::string description() const override;

    // A bundle image of the running device: "name", "name.png" or
    // "name.jpg"; on a device whose screen scale is 2 or more the "@2x" file
    // is preferred. The scale comes from the file name.
    static std::shared_ptr<UIImage> imageNamed(const std::string& name);
    // Scale from an "@2x" / "@3x" file name, else 1.
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
    // PNG or JPEG data; nullptr when it is neither, damaged, or too large
    // (kCGImageDecodeMaxPixels).
    static std::shared_ptr<UIImage> imageWithData(const Data& data);
    static std::shared_ptr<UIImage> imageWithDataScale(const Data& data, CGFloat scale);
    static std::shared_ptr<UIImage> imageWithCGImage(const CGImageRef& image);
    static std::shared_ptr<UIImage> imageWithCGImageScaleOrientation(const CGImageRef& image, CGFloat scale,
                                                                     UIImageOrientation orientation);

    // The bitmap as stored, not turned.
    CGImageRef CGImage() const { return bitmap_; }
    CGFloat scale() const { return scale_; }
    UIImageOrientation imageOrientation() const { return orientation_; }
    // In points, as shown: width and height trade places for the four
    // quarter-turned orientations.
    CGSize size() const;
    // The bitmap's size in pixels, not turned.
    CGSize pixelSize() const;

    // Into the current UIKit context (UIGraphics.h), upright, filling the
    // rectangle; nothing without a current context. drawInRect and
    // drawAtPoint draw opaquely in the normal blend mode.
    void drawInRect(CGRect rect) const;
    void drawInRectBlendModeAlpha(CGRect rect, CGBlendMode blendMode, CGFloat alpha) const;
    void drawAtPoint(CGPoint point) const;
    void drawAtPointBlendModeAlpha(CGPoint point, CGBlendMode blendMode, CGFloat alpha) const;

private:
    UIImage(CGImageRef bitmap, CGFloat scale, UIImageOrientation orientation);

    CGImageRef bitmap_;
    CGFloat scale_;
    UIImageOrientation orientation_;
};

// The stored bitmap encoded, without applying the orientation (which travels
// apart from it); nullopt for no image.
std::optional<Data> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image);
// Quality 0.0 (smallest) to 1.0 (best).
std::optional<Data> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat compressionQuality);
