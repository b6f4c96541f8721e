/*
 * Makes images from bitmaps, encoded data, files and bundle resources, and draws or encodes them.
 * The loaders all end in imageWithCGImageScaleOrientation, which gives nullptr for a null bitmap,
 * so images made through it have one and the size and drawing code uses it unchecked. The drawing
 * methods all end in drawInRectBlendModeAlpha, which draws into the current UIKit context and does
 * nothing when there is none.
 */
#include "platform/uikit/UIImage.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/coregraphics/CGImageCodec.h"
#include "platform/foundation/NSBundle.h"
#include "platform/sim/Device.h"
#include "platform/uikit/UIGraphics.h"

namespace {

bool isKnown(UIImageOrientation o) {
    auto v = static_cast<int>(o);
    // An enum can hold a number outside its named values after a cast, hence the range check.
    return v >= 0 && v <= 7;
}

bool isQuarterTurned(UIImageOrientation o) {
    switch (o) {
        case UIImageOrientation::Left:
        case UIImageOrientation::Right:
        case UIImageOrientation::LeftMirrored:
        case UIImageOrientation::RightMirrored: return true;
        default: return false;
    }
}

// Takes the bitmap's pixel space (origin top left, y down, w × h) to the
// upright picture's (the same, with w and h traded for quarter turns).
CGAffineTransform uprightTransform(UIImageOrientation o, CGFloat w, CGFloat h) {
    // The six numbers are a, b, c, d, tx, ty, giving x' = a*x + c*y + tx and y' = b*x + d*y + ty.
    // For Right, x' = h - y and y' = x: in a 40 × 30 bitmap the top left corner goes to (30, 0),
    // the top right of the upright 30 × 40 picture.
    switch (o) {
        case UIImageOrientation::Down: return {-1, 0, 0, -1, w, h};
        case UIImageOrientation::Left: return {0, -1, 1, 0, 0, w};
        case UIImageOrientation::Right: return {0, 1, -1, 0, h, 0};
        case UIImageOrientation::UpMirrored: return {-1, 0, 0, 1, w, 0};
        case UIImageOrientation::DownMirrored: return {1, 0, 0, -1, 0, h};
        case UIImageOrientation::LeftMirrored: return {0, 1, 1, 0, 0, 0};
        case UIImageOrientation::RightMirrored: return {0, -1, -1, 0, h, w};
        default: return CGAffineTransformIdentity;
    }
}

// size() divides by the scale, so zero, negative and non-finite values become 1.
CGFloat validScale(CGFloat s) { return std::isfinite(s) && s > 0 ? s : 1.0; }

// "icon@2x" -> 2; anything else -> 1.
CGFloat scaleFromBaseName(const std::string& base) {
    // The length is tested first to keep the indexes in range. Only one digit is read, so
    // "icon@10x" counts as scale 1.
    if (base.size() >= 3 && base[base.size() - 1] == 'x' && base[base.size() - 3] == '@' &&
        base[base.size() - 2] >= '1' && base[base.size() - 2] <= '9')
        return base[base.size() - 2] - '0';
    return 1.0;
}

std::optional<Data> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reaching the end of the file does not set bad(); only a real read error does. An empty file
    // gives empty data, not nullopt.
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

UIImage::UIImage(CGImageRef bitmap, CGFloat scale, UIImageOrientation orientation)
    : bitmap_(std::move(bitmap)), scale_(validScale(scale)), orientation_(orientation) {}

std::string UIImage::description() const {
    char buf[160];
    CGSize s = size();
    std::snprintf(buf, sizeof buf, "<UIImage: %p> size {%g, %g} orientation %d scale %g", static_cast<const void*>(this),
                  s.width, s.height, static_cast<int>(orientation_), scale_);
    return buf;
}

std::shared_ptr<UIImage> UIImage::imageWithCGImageScaleOrientation(const CGImageRef& image, CGFloat scale,
                                                                   UIImageOrientation orientation) {
    if (!image) return nullptr;
    return std::shared_ptr<UIImage>(new UIImage(image, scale, orientation));
}

std::shared_ptr<UIImage> UIImage::imageWithCGImage(const CGImageRef& image) {
    return imageWithCGImageScaleOrientation(image, 1.0, UIImageOrientation::Up);
}

std::shared_ptr<UIImage> UIImage::imageWithDataScale(const Data& data, CGFloat scale) {
    return imageWithCGImageScaleOrientation(CGImageCreateWithEncodedData(data), scale, UIImageOrientation::Up);
}

std::shared_ptr<UIImage> UIImage::imageWithData(const Data& data) { return imageWithDataScale(data, 1.0); }

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes) return nullptr;
    return imageWithDataScale(*bytes, scaleFromBaseName(std::filesystem::path(path).stem().string()));
}

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) {
    if (name.empty()) return nullptr;
    Device& device = Device::require("UIImage imageNamed");
    NSBundle& bundle = device.mainBundle();

    std::string base = name, type;
    auto dot = name.rfind('.');
    // The dot needs text on both sides, so ".png" and "icon." stay whole as base names.
    if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
        base = name.substr(0, dot);
        type = name.substr(dot + 1);
    }
    std::vector<std::string> bases;
    // On a screen of scale 3, "icon" is tried as "icon@3x", "icon@2x" and then "icon". A name that
    // already asks for a scale of 2 or more is looked up only as it stands.
    if (scaleFromBaseName(base) == 1.0) {
        // Sharper variants first, down to the screen's own scale.
        for (int s = static_cast<int>(std::floor(device.facts().screenScale)); s >= 2; --s)
            bases.push_back(base + "@" + std::to_string(s) + "x");
    }
    bases.push_back(base);
    const std::vector<std::string> types = type.empty() ? std::vector<std::string>{"png", "jpg", "jpeg"}
                                                        : std::vector<std::string>{type};
    // Types are the inner loop, so a sharper jpg wins over a plain png.
    for (const auto& b : bases) {
        for (const auto& t : types) {
            if (auto path = bundle.pathForResource(b, t)) {
                auto bytes = readFile(*path);
                // A file that is found but cannot be read ends the search; no other variant is
                // tried.
                if (!bytes) return nullptr;
                // The scale comes from the variant found, so an 80 pixel wide "icon@2x" is 40
                // points wide.
                return imageWithDataScale(*bytes, scaleFromBaseName(b));
            }
        }
    }
    return nullptr;
}

CGSize UIImage::size() const {
    CGSize px = pixelSize();
    // Swapped before scaling: 80 × 60 pixels turned a quarter at scale 2 are 30 × 40 points.
    if (isQuarterTurned(orientation_)) std::swap(px.width, px.height);
    return {px.width / scale_, px.height / scale_};
}

CGSize UIImage::pixelSize() const {
    return {static_cast<CGFloat>(bitmap_->width()), static_cast<CGFloat>(bitmap_->height())};
}

void UIImage::drawInRectBlendModeAlpha(CGRect rect, CGBlendMode blendMode, CGFloat alpha) const {
    CGContextRef c = UIGraphicsGetCurrentContext();
    if (!c) return;
    const CGFloat w = static_cast<CGFloat>(bitmap_->width()), h = static_cast<CGFloat>(bitmap_->height());
    // An unknown orientation is drawn as Up, since the transform falls back to the identity for
    // it.
    const UIImageOrientation o = isKnown(orientation_) ? orientation_ : UIImageOrientation::Up;
    const CGFloat uprightW = isQuarterTurned(o) ? h : w, uprightH = isQuarterTurned(o) ? w : h;

    // Paired with the restore at the end, so blend mode, alpha and transform do not leak into the
    // caller's later drawing.
    CGContextSaveGState(c);
    CGContextSetBlendMode(c, blendMode);
    CGContextSetAlpha(c, alpha);
    // Each call applies to points before the ones above it, so read upwards: the bitmap is
    // flipped, turned upright, stretched to the rectangle and moved into place. Changing the order
    // changes the result.
    CGContextTranslateCTM(c, rect.origin.x, rect.origin.y);
    CGContextScaleCTM(c, rect.size.width / uprightW, rect.size.height / uprightH);
    CGContextConcatCTM(c, uprightTransform(o, w, h));
    // The bitmap's own space has y down; CGContextDrawImage draws upright
    // where y goes up.
    CGContextTranslateCTM(c, 0, h);
    CGContextScaleCTM(c, 1, -1);
    CGContextDrawImage(c, CGRectMake(0, 0, w, h), bitmap_);
    CGContextRestoreGState(c);
}

void UIImage::drawInRect(CGRect rect) const { drawInRectBlendModeAlpha(rect, kCGBlendModeNormal, 1.0); }

void UIImage::drawAtPointBlendModeAlpha(CGPoint point, CGBlendMode blendMode, CGFloat alpha) const {
    // size() is in points, so the image keeps its natural size whatever its scale.
    drawInRectBlendModeAlpha(CGRect{point, size()}, blendMode, alpha);
}

void UIImage::drawAtPoint(CGPoint point) const { drawInRect(CGRect{point, size()}); }

std::optional<Data> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image) {
    if (!image) return std::nullopt;
    // The encoder gets the bitmap alone; scale and orientation are not passed on.
    return CGImageCreatePNGData(image->CGImage());
}

std::optional<Data> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat compressionQuality) {
    if (!image) return std::nullopt;
    // The quality is handed on as given, with no range check here.
    return CGImageCreateJPEGData(image->CGImage(), compressionQuality);
}
