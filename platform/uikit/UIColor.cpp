/*
 * Builds colours and reports them in the terms of their colour space. The factories share one
 * constructor, which limits each component and leaves the space at RGB; the white and pattern
 * factories then change the space on the new object. That space decides which numbers components()
 * and description() give, while the four channels are stored whatever the space is.
 */
#include "platform/uikit/UIColor.h"

#include <algorithm>
#include <cstdio>

namespace {
// An out-of-range component is pulled to the nearer end instead of being refused: 1.5 becomes 1
// and -0.2 becomes 0.
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
}  // namespace

UIColor::UIColor(double red, double green, double blue, double alpha)
    : red_(clamp01(red)), green_(clamp01(green)), blue_(clamp01(blue)), alpha_(clamp01(alpha)) {}

std::string UIColor::description() const {
    char buf[96];
    // A grey prints one channel and alpha, so colorWithWhiteAlpha(0.5, 1) gives
    // "UIDeviceWhiteColorSpace 0.5 1". %g keeps six significant digits, so the text can be
    // rounded.
    if (space_ == CGColorSpace::Model::Monochrome)
        std::snprintf(buf, sizeof buf, "UIDeviceWhiteColorSpace %g %g", red_, alpha_);
    else if (space_ == CGColorSpace::Model::Pattern)
        std::snprintf(buf, sizeof buf, "UIPatternColor %g", alpha_);
    else
        std::snprintf(buf, sizeof buf, "UIDeviceRGBColorSpace %g %g %g %g", red_, green_, blue_, alpha_);
    return buf;
}

std::shared_ptr<UIColor> UIColor::colorWithRedGreenBlueAlpha(double red, double green, double blue, double alpha) {
    return std::make_shared<UIColor>(red, green, blue, alpha);
}
std::shared_ptr<UIColor> UIColor::colorWithWhiteAlpha(double white, double alpha) {
    // White goes into all three channels, so red_ alone can stand for it later and red(), green()
    // and blue() still agree.
    auto c = std::make_shared<UIColor>(white, white, white, alpha);
    c->space_ = CGColorSpace::Model::Monochrome;
    return c;
}
std::shared_ptr<UIColor> UIColor::colorWithPatternImage(std::shared_ptr<UIImage> image) {
    auto c = std::make_shared<UIColor>(0, 0, 0, 1);
    c->space_ = CGColorSpace::Model::Pattern;
    c->pattern_ = std::move(image);
    return c;
}

std::vector<double> UIColor::components() const {
    switch (space_) {
        case CGColorSpace::Model::Monochrome: return {red_, alpha_};
        case CGColorSpace::Model::Pattern: return {alpha_};
        case CGColorSpace::Model::RGB: break;
    }
    return {red_, green_, blue_, alpha_};
}
std::shared_ptr<UIColor> UIColor::blackColor() { return colorWithWhiteAlpha(0, 1); }
std::shared_ptr<UIColor> UIColor::whiteColor() { return colorWithWhiteAlpha(1, 1); }
std::shared_ptr<UIColor> UIColor::clearColor() { return colorWithWhiteAlpha(0, 0); }
std::shared_ptr<UIColor> UIColor::grayColor() { return colorWithWhiteAlpha(0.5, 1); }
std::shared_ptr<UIColor> UIColor::redColor() { return colorWithRedGreenBlueAlpha(1, 0, 0, 1); }
std::shared_ptr<UIColor> UIColor::greenColor() { return colorWithRedGreenBlueAlpha(0, 1, 0, 1); }
std::shared_ptr<UIColor> UIColor::blueColor() { return colorWithRedGreenBlueAlpha(0, 0, 1, 1); }

std::shared_ptr<UIColor> UIColor::colorWithAlphaComponent(double alpha) const {
    // The constructor starts every colour as RGB, so the space and the pattern have to be copied
    // over; without that a grey would come back with four components instead of two. This colour
    // is left unchanged.
    auto c = std::make_shared<UIColor>(red_, green_, blue_, alpha);
    c->space_ = space_;
    c->pattern_ = pattern_;
    return c;
}

bool UIColor::isEqual(const UIColor& other) const {
    // The comparison is exact, with no tolerance, on the values left after limiting: a red made
    // from 1.5 equals one made from 1.
    return red_ == other.red_ && green_ == other.green_ && blue_ == other.blue_ && alpha_ == other.alpha_;
}
