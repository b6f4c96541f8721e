#include <gtest/gtest.h>

#include "platform/coregraphics/CGContext.h"
#include "platform/quartzcore/CALayer.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "tests/platform/coregraphics/ImageTestSupport.h"

namespace {

using imagetest::kGreen;
using imagetest::kRed;
using imagetest::kWhite;

TEST(CALayer, RendersColoursImagesSubviewsHiddenAndAlpha) {
    Simulator sim;
    Device& device = sim.addDevice();
    device.run([] {
        auto root = std::make_shared<UIView>(CGRectMake(0, 0, 40, 20));
        root->setBounds(CGRectMake(5, 5, 40, 20));  // drawn from its bounds' origin
        root->setBackgroundColor(UIColor::whiteColor());
        // A 2x1 image (red, green) stretched over 20x20.
        auto image = UIImage::imageWithCGImage(
            imagetest::makeImage(2, 1, [](std::size_t x, std::size_t) { return x == 0 ? kRed : kGreen; }));
        auto imageView = std::make_shared<UIImageView>(image);
        imageView->setFrame(CGRectMake(5, 5, 20, 20));
        root->addSubview(imageView);
        auto faded = std::make_shared<UIView>(CGRectMake(25, 5, 20, 20));
        faded->setAlpha(0.5);
        auto inner = std::make_shared<UIView>(CGRectMake(0, 0, 20, 10));
        inner->setBackgroundColor(UIColor::blueColor());
        inner->setAlpha(0.5);
        faded->addSubview(inner);
        root->addSubview(faded);
        auto hidden = std::make_shared<UIView>(CGRectMake(25, 15, 20, 10));
        hidden->setBackgroundColor(UIColor::redColor());
        hidden->setHidden(true);
        root->addSubview(hidden);

        UIGraphicsBeginImageContext(CGSizeMake(40, 20));
        root->layer()->renderInContext(UIGraphicsGetCurrentContext());
        auto out = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
        UIGraphicsEndImageContext();
        EXPECT_EQ(out->pixelAt(2, 2), kRed);
        EXPECT_EQ(out->pixelAt(17, 2), kGreen);
        auto quarterBlue = out->pixelAt(30, 2);  // blue at 0.25 over white
        EXPECT_NEAR(quarterBlue.r, 191, 2);
        EXPECT_EQ(quarterBlue.b, 255);
        EXPECT_EQ(out->pixelAt(30, 15), kWhite);  // the hidden view left nothing
        EXPECT_EQ(root->contentScaleFactor(), 2);
        root->setContentScaleFactor(3);
        EXPECT_EQ(root->contentScaleFactor(), 3);
    });
}

}  // namespace
