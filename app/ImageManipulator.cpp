/*
 * Produces upright and resized copies of images. Thumbnails go through the image's own drawing,
 * which already respects its orientation, while viewing copies and full-size rotation fixes draw
 * the raw bitmap through drawUpright, which applies the orientation itself. For that second route
 * the caller first makes a context of the upright size, with width and height swapped for quarter
 * turns, and drawUpright then maps the bitmap's corners onto it.
 */
#include "app/ImageManipulator.h"

#include <cmath>
#include <numbers>

#include "platform/coregraphics/CGContext.h"
#include "platform/uikit/UIGraphics.h"

namespace {

// Both callers of drawUpright size their context by this test, so it has to name the same four
// orientations that drawUpright turns by 90 degrees; otherwise the picture would be clipped.
bool isQuarterTurn(UIImageOrientation o) {
    return o == UIImageOrientation::Left || o == UIImageOrientation::Right || o == UIImageOrientation::LeftMirrored ||
           o == UIImageOrientation::RightMirrored;
}

// Draws the bitmap upright, scaled by `s`, into a flipped (image-context)
// coordinate space whose size is the upright picture's.
void drawUpright(const CGContextRef& context, const CGImageRef& bitmap, UIImageOrientation orientation, CGFloat s) {
    const auto w = static_cast<CGFloat>(CGImageGetWidth(bitmap));
    const auto h = static_cast<CGFloat>(CGImageGetHeight(bitmap));
    constexpr CGFloat pi = std::numbers::pi;
    CGAffineTransform transform = CGAffineTransformIdentity;
    bool quarterTurn = false;
    // Each CGAffineTransform call puts its step in front of the earlier ones, so the last one
    // written acts on a point first. For Right, (x, y) is rotated to (-y, x) and then shifted to
    // (h - y, x), which brings it back into positive coordinates.
    switch (orientation) {
        case UIImageOrientation::UpMirrored:
            transform = CGAffineTransformMakeTranslation(w, 0);
            transform = CGAffineTransformScale(transform, -1, 1);
            break;
        case UIImageOrientation::Down:
            transform = CGAffineTransformMakeTranslation(w, h);
            transform = CGAffineTransformRotate(transform, pi);
            break;
        case UIImageOrientation::DownMirrored:
            transform = CGAffineTransformMakeTranslation(0, h);
            transform = CGAffineTransformScale(transform, 1, -1);
            break;
        case UIImageOrientation::LeftMirrored:
            // The rotation gives (y, -x) and the mirroring (-y, -x), so both axes need a shift,
            // ending at (h - y, w - x).
            transform = CGAffineTransformMakeTranslation(h, w);
            transform = CGAffineTransformScale(transform, -1, 1);
            transform = CGAffineTransformRotate(transform, 3 * pi / 2);
            quarterTurn = true;
            break;
        case UIImageOrientation::Left:
            transform = CGAffineTransformMakeTranslation(0, w);
            transform = CGAffineTransformRotate(transform, 3 * pi / 2);
            quarterTurn = true;
            break;
        case UIImageOrientation::RightMirrored:
            // No shift is needed here: the rotation gives (-y, x) and the mirroring (y, x), which
            // already lies within h by w.
            transform = CGAffineTransformMakeScale(-1, 1);
            transform = CGAffineTransformRotate(transform, pi / 2);
            quarterTurn = true;
            break;
        case UIImageOrientation::Right:
            transform = CGAffineTransformMakeTranslation(h, 0);
            transform = CGAffineTransformRotate(transform, pi / 2);
            quarterTurn = true;
            break;
        default:  // up, and values the platform does not define
            break;
    }
    if (orientation == UIImageOrientation::Left || orientation == UIImageOrientation::Right) {
        // Continuing the Right example, (h - y, x) becomes (-y, x) after the shift and (s * y, s *
        // x) after the scale. The bitmap's top left corner (0, h) thus lands at (s * h, 0), the
        // top right of the upright picture.
        CGContextScaleCTM(context, -s, s);
        CGContextTranslateCTM(context, -h, 0);
    } else {
        // The transform above leaves the picture standing on the line that is
        // as far down as the upright picture is tall, which for the mirrored
        // quarter turns is the bitmap's width, not its height.
        CGContextScaleCTM(context, s, -s);
        CGContextTranslateCTM(context, 0, quarterTurn ? -w : -h);
    }
    // Concatenated last, so it acts on points before the scale and shift above; that is why its
    // offsets are in unscaled bitmap pixels.
    CGContextConcatCTM(context, transform);
    CGContextDrawImage(context, CGRectMake(0, 0, w, h), bitmap);
}

}  // namespace

std::shared_ptr<UIImage> ImageManipulator::rescaleImageToSize(const std::shared_ptr<UIImage>& image, CGSize size) {
    if (!image) return nullptr;
    const CGSize imageSize = image->size();
    CGFloat width = size.width, height = size.height;
    // The image's longer side takes the matching side of the box and the other follows from the
    // ratio: 600 × 800 into 160 × 160 gives a width of 160 * 600 / 800 = 120.
    if (imageSize.height > imageSize.width)
        width = height * imageSize.width / imageSize.height;
    else
        height = width * imageSize.height / imageSize.width;
    // Written as a negated comparison so that it also catches NaN, which a 0 × 0 image produces
    // through 0 / 0.
    if (!(width > 0) || !(height > 0)) return nullptr;

    UIGraphicsBeginImageContextWithOptions(CGSizeMake(width, height), false, 2.0);
    image->drawInRect(CGRectMake(0, 0, width, height));
    auto result = UIGraphicsGetImageFromCurrentImageContext();
    // Ends the context begun above, and must come after the image is taken, since the current
    // context is gone afterwards.
    UIGraphicsEndImageContext();
    return result;
}

std::shared_ptr<UIImage> ImageManipulator::scaleAndRotateImage(const std::shared_ptr<UIImage>& image) {
    if (!image) return nullptr;
    const CGImageRef bitmap = image->CGImage();
    const auto w = static_cast<CGFloat>(CGImageGetWidth(bitmap));
    const auto h = static_cast<CGFloat>(CGImageGetHeight(bitmap));

    CGRect bounds = CGRectMake(0, 0, w, h);
    // A 3264 × 2448 bitmap has ratio 1.33 and becomes 1024 × 768. A square one takes the else
    // branch and gets 1024 on both sides.
    if (w > kMaxViewingSide || h > kMaxViewingSide) {
        const CGFloat ratio = w / h;
        if (ratio > 1) {
            bounds.size.width = kMaxViewingSide;
            bounds.size.height = kMaxViewingSide / ratio;
        } else {
            bounds.size.height = kMaxViewingSide;
            bounds.size.width = kMaxViewingSide * ratio;
        }
    }
    // Taken before the swap below, while bounds and w still describe the same side of the bitmap;
    // here 1024 / 3264, about 0.31.
    const CGFloat s = bounds.size.width / w;

    const UIImageOrientation orientation = image->imageOrientation();
    if (isQuarterTurn(orientation)) std::swap(bounds.size.width, bounds.size.height);

    // Scale 1 makes a point equal a pixel, so the limit holds for the pixels of the result.
    UIGraphicsBeginImageContextWithOptions(bounds.size, false, 1.0);
    drawUpright(UIGraphicsGetCurrentContext(), bitmap, orientation, s);
    auto result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result;
}

std::shared_ptr<UIImage> ImageManipulator::fixRotationOfImageRefWithOrientation(const CGImageRef& bitmap,
                                                                               UIImageOrientation orientation) {
    if (!bitmap) return nullptr;
    std::size_t width = CGImageGetWidth(bitmap), height = CGImageGetHeight(bitmap);
    // The context takes the upright size, so a quarter turn is neither
    // stretched nor clipped.
    if (isQuarterTurn(orientation)) std::swap(width, height);
    CGContextRef context = createBitmapContext(width, height);
    if (!context) return nullptr;
    // drawUpright works in the flipped coordinates of an image context.
    CGContextTranslateCTM(context, 0, static_cast<CGFloat>(height));
    // A plain bitmap context has its origin at the bottom left. With the shift by the already
    // swapped height, y = 0 now means the top edge and y = height the bottom.
    CGContextScaleCTM(context, 1, -1);
    drawUpright(context, bitmap, orientation, 1.0);
    return UIImage::imageWithCGImage(CGBitmapContextCreateImage(context));
}

std::shared_ptr<UIImage> ImageManipulator::fixRotationOfImage(const std::shared_ptr<UIImage>& image) {
    if (!image) return nullptr;
    return fixRotationOfImageRefWithOrientation(image->CGImage(), image->imageOrientation());
}

CGContextRef createBitmapContext(std::size_t width, std::size_t height) {
    if (width == 0 || height == 0) return nullptr;
    // Passing no buffer lets Core Graphics allocate the memory itself. A row takes four bytes per
    // pixel, so 1024 pixels need 4096 bytes.
    return CGBitmapContextCreate(nullptr, width, height, 8, width * 4, CGColorSpaceCreateDeviceRGB(),
                                 kCGImageAlphaPremultipliedFirst);
}
