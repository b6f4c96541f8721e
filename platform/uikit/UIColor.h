#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

// A colour as red, green, blue and alpha components from 0 to 1.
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

    double red() const { return red_; }
    double green() const { return green_; }
    double blue() const { return blue_; }
    double alpha() const { return alpha_; }
    std::shared_ptr<UIColor> colorWithAlphaComponent(double alpha) const;

    bool isEqual(const UIColor& other) const;
    friend bool operator==(const UIColor& a, const UIColor& b) { return a.isEqual(b); }

private:
    double red_, green_, blue_, alpha_;
};
