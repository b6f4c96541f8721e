#pragma once

#include <memory>
#include <string>

#include <vector>

#include "platform/coregraphics/CGContext.h"
#include "platform/foundation/NSObject.h"

class UIImage;

// A colour as red, green, blue and alpha components from 0 to 1, in the
// colour space it was made in, as the platform keeps it: white-and-alpha
// colours (colorWithWhiteAlpha and the black, white, clear and grey
// constants) are grey (2 components: white, alpha), colours made of red,
// green and blue are RGB (4), a pattern colour is neither (1: alpha; its
// red, green and blue read 0).
class UIColor : public NSObject {
public:
    UIColor(double red, double green, double blue, double alpha);
    std::string className() const override { return "UIColor"; }
    std::string description() const override;

    static std::shared_ptr<UIColor> colorWithRedGreenBlueAlpha(double red, double green, double blue, double alpha);
    static std::shared_ptr<UIColor> colorWithWhiteAlpha(double white, double alpha);
    static std::shared_ptr<UIColor> blackColor();
    static std::shared_ptr<UIColor> whiteColor();
    static std::shared_ptr<UIColor> clearColor();
    static std::shared_ptr<UIColor> grayColor();
    static std::shared_ptr<UIColor> redColor();
    static std::shared_ptr<UIColor> greenColor();
    static std::shared_ptr<UIColor> blueColor();
    static std::shared_ptr<UIColor> colorWithPatternImage(std::shared_ptr<UIImage> image);

    CGColorSpace::Model colorSpaceModel() const { return space_; }
    std::size_t numberOfComponents() const { return components().size(); }
    std::vector<double> components() const;
    const std::shared_ptr<UIImage>& patternImage() const { return pattern_; }

    double red() const { return red_; }
    double green() const { return green_; }
    double blue() const { return blue_; }
    double alpha() const { return alpha_; }
    std::shared_ptr<UIColor> colorWithAlphaComponent(double alpha) const;

    bool isEqual(const UIColor& other) const;
    friend bool operator==(const UIColor& a, const UIColor& b) { return a.isEqual(b); }

private:
    double red_, green_, blue_, alpha_;
    CGColorSpace::Model space_ = CGColorSpace::Model::RGB;
    std::shared_ptr<UIImage> pattern_;
};
