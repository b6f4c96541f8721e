#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"

class UIImage;

// The close button of the ad network adapter's full-screen ads, made once per
// process from PNG artwork kept as standard Base64 text: 25 x 25 pixels for
// screens of scale 1, 50 x 50 for any other, drawn at the screen's scale.
class GADMAdapterIAdIntrinsicImages : public NSObject {
public:
    std::string className() const override { return "GADMAdapterIAdIntrinsicImages"; }
    static std::shared_ptr<GADMAdapterIAdIntrinsicImages> sharedInstance();

    std::shared_ptr<UIImage> closeButton();
    // The first on a screen of scale exactly 1.0, else the second.
    const char* chooseImageOrDoubleDensityImage(const char* single, const char* doubleDensity);
    // Decoded PNG data at the screen's scale, upright; nullptr for text that
    // is not Base64 or bytes that are no image.
    std::shared_ptr<UIImage> imageWithBase64EncodedString(const std::string& text);

private:
    std::shared_ptr<UIImage> closeButton_;
};
