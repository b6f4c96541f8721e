#pragma once

#include <memory>
#include <string>

#include "platform/foundation/NSObject.h"
#include "platform/foundation/Value.h"

class UIImage;

// The library's built-in images (the browser's arrows, the close button of
// full-screen ads, a transparent image), each made once per process. The
// artwork is kept as PNG files in Base64 text, at single and double density.
class GADIntrinsicImages : public NSObject {
public:
    std::string className() const override { return "GADIntrinsicImages"; }
    static std::shared_ptr<GADIntrinsicImages> sharedInstance();

    std::shared_ptr<UIImage> browserBackButton();
    std::shared_ptr<UIImage> browserForwardButton();
    std::shared_ptr<UIImage> closeButton();
    // A fully transparent 10 by 10 point image at the screen's scale.
    std::shared_ptr<UIImage> transparentImage();

    // The first for a screen of density 1, else the second.
    std::shared_ptr<UIImage> chooseImageOrDoubleDensityImage(const char* single, const char* doubleDensity);
    // At the main screen's density; nothing for text that is not Base64.
    std::shared_ptr<UIImage> imageWithBase64EncodedString(const std::string& text);

private:
    std::shared_ptr<UIImage> back_, forward_, close_, transparent_;
};
