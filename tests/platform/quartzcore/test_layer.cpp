/*
 * Checks layers and views together: drawing into an image, the layer tree, transactions,
 * transforms and animations kept by key. A view's layer is tested as another face of the view, so
 * a change made through one is read back through the other, while layers made on their own hold
 * their own values. Changes pick up the duration of the transaction that is current when they are
 * made. Nearly all of the work runs inside a simulated device, whose clock also stamps the
 * animations added to a layer.
 */
#include <gtest/gtest.h>

#include "platform/coregraphics/CGContext.h"
#include <cmath>
#include <vector>

#include "platform/quartzcore/CAAnimation.h"
#include "platform/quartzcore/CALayer.h"
#include "platform/quartzcore/CATransaction.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIView.h"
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
        // The bounds origin (5, 5) becomes the image's top left corner, so a subview at (5, 5) is
        // drawn from (0, 0) and one at (25, 5) from (20, 0).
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
        // Alpha multiplies down the tree: 0.5 on faded times 0.5 on inner gives 0.25. The inner
        // view covers just the upper 10 points, so the lower half of faded stays clear.
        faded->addSubview(inner);
        root->addSubview(faded);
        // Lies over the empty lower half of faded, drawn at (20, 10) to (40, 20) if it were
        // visible; any red at (30, 15) would therefore come from here.
        auto hidden = std::make_shared<UIView>(CGRectMake(25, 15, 20, 10));
        hidden->setBackgroundColor(UIColor::redColor());
        hidden->setHidden(true);
        root->addSubview(hidden);

        // This kind of context has a scale of 1, so the pixel positions below equal points. The
        // image has to be fetched before the context is ended.
        UIGraphicsBeginImageContext(CGSizeMake(40, 20));
        root->layer()->renderInContext(UIGraphicsGetCurrentContext());
        auto out = UIGraphicsGetImageFromCurrentImageContext()->CGImage();
        UIGraphicsEndImageContext();
        EXPECT_EQ(out->pixelAt(2, 2), kRed);
        EXPECT_EQ(out->pixelAt(17, 2), kGreen);
        auto quarterBlue = out->pixelAt(30, 2);  // blue at 0.25 over white
        // Red keeps three quarters of white's 255, about 191, while blue is 255 in both colours
        // and so stays full.
        EXPECT_NEAR(quarterBlue.r, 191, 2);
        EXPECT_EQ(quarterBlue.b, 255);
        EXPECT_EQ(out->pixelAt(30, 15), kWhite);  // the hidden view left nothing
        EXPECT_EQ(root->contentScaleFactor(), 2);
        root->setContentScaleFactor(3);
        EXPECT_EQ(root->contentScaleFactor(), 3);
    });
}

}  // namespace

namespace {

TEST(CALayer, SublayersGoAtTheirIndexAndLeaveTheirOldSuperlayer) {
    Simulator sim;
    sim.addDevice().run([] {
        auto view = std::make_shared<UIView>(CGRectMake(0, 0, 40, 20));
        auto root = view->layer();
        auto a = CALayer::layer(), b = CALayer::layer(), c = CALayer::layer();
        root->addSublayer(a);
        root->addSublayer(b);
        root->insertSublayerAtIndex(c, 0);
        EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<CALayer>>{c, a, b}));
        EXPECT_EQ(c->superlayer(), root);

        // The layer is taken out of its old place first: c, a, b becomes c, b and then c, b, a.
        root->insertSublayerAtIndex(a, 99);  // past the end: appended, not duplicated
        EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<CALayer>>{c, b, a}));
        a->addSublayer(b);
        EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<CALayer>>{c, a}));
        EXPECT_EQ(b->superlayer(), a);

        // The chain is root, a, b at this point, so putting root under b would close a loop. Both
        // this and adding b to itself are ignored, and root keeps having no superlayer.
        b->addSublayer(root);  // would make a cycle
        b->addSublayer(b);
        EXPECT_TRUE(b->sublayers().empty());
        EXPECT_EQ(root->superlayer(), nullptr);

        a->removeFromSuperlayer();
        EXPECT_EQ(root->sublayers(), (std::vector<std::shared_ptr<CALayer>>{c}));
        EXPECT_EQ(a->superlayer(), nullptr);
        EXPECT_EQ(b->superlayer(), a) << "a removed layer keeps its own sublayers";
    });
}

TEST(CALayer, AViewsLayerIsTheViewsFrameAndHiddenFlag) {
    Simulator sim;
    sim.addDevice().run([] {
        auto view = std::make_shared<UIView>(CGRectMake(10, 20, 40, 30));
        // Moving the bounds origin shifts the content, not the view: the size is unchanged, so the
        // frame stays at (10, 20, 40, 30).
        view->setBounds(CGRectMake(5, 5, 40, 30));
        auto layer = view->layer();
        EXPECT_EQ(layer->frame(), CGRectMake(10, 20, 40, 30));
        EXPECT_EQ(layer->bounds(), CGRectMake(5, 5, 40, 30));
        layer->setFrame(CGRectMake(1, 2, 3, 4));
        EXPECT_EQ(view->frame(), CGRectMake(1, 2, 3, 4));
        layer->setHidden(true);
        EXPECT_TRUE(view->isHidden());
        view->setHidden(false);
        EXPECT_FALSE(layer->isHidden());

        auto own = CALayer::layer();
        own->setFrame(CGRectMake(7, 8, 9, 10));
        // For a layer without a view, setting the frame gives bounds of the same size with their
        // origin at zero; the position 7, 8 does not show up there.
        EXPECT_EQ(own->bounds(), CGRectMake(0, 0, 9, 10));
    });
}

TEST(CALayer, ChangesRecordTheirTransactionsAnimationDuration) {
    Simulator sim;
    sim.addDevice().run([] {
        auto layer = CALayer::layer();
        EXPECT_EQ(layer->lastChangeAnimationDuration(), 0);
        // No transaction is open here, so the change takes the default duration. The zero before
        // it is simply the value of a layer that has not been changed yet.
        layer->setHidden(true);
        EXPECT_EQ(layer->lastChangeAnimationDuration(), kCATransactionDefaultAnimationDuration) << "implicit";

        CATransaction::begin();
        CATransaction::setAnimationDuration(0);
        layer->setFrame(CGRectMake(0, 0, 5, 5));
        EXPECT_EQ(layer->lastChangeAnimationDuration(), 0);
        CATransaction::begin();  // a nested one starts from the outer one's duration
        EXPECT_EQ(CATransaction::animationDuration(), 0);
        // The new duration belongs to the inner transaction alone: the transform records 1.5, and
        // after the inner commit the outer duration of 0 is back.
        CATransaction::setAnimationDuration(1.5);
        layer->setTransform(CATransform3DMakeRotation(M_PI / 2, 0, 0, 1));
        EXPECT_EQ(layer->lastChangeAnimationDuration(), 1.5);
        CATransaction::commit();
        EXPECT_EQ(CATransaction::animationDuration(), 0);
        CATransaction::commit();
        // The depth must stop at zero rather than go negative, otherwise the next begin would not
        // open a proper transaction.
        CATransaction::commit();  // unbalanced: nothing
        EXPECT_EQ(CATransaction::depth(), 0);
        EXPECT_EQ(CATransaction::animationDuration(), kCATransactionDefaultAnimationDuration);

        CATransaction::begin();
        // A duration that is not a number is stored as 0, so it cannot spread into the durations
        // that layers record.
        CATransaction::setAnimationDuration(std::nan(""));
        EXPECT_EQ(CATransaction::animationDuration(), 0);
        CATransaction::commit();
    });
}

// Points are row vectors here: (1, 0) picks out m11 and m12, and (0, 1) picks out m21 and m22,
// landing on (-1, 0). The tolerance is needed because the cosine of a rounded pi/2 is not exactly
// zero.
TEST(CATransform3D, RotationAboutTheZAxisTurnsTheUnitVectors) {
    const CATransform3D quarter = CATransform3DMakeRotation(M_PI / 2, 0, 0, 1);
    // A point (1, 0) times the matrix lands on (0, 1).
    EXPECT_NEAR(quarter.m11, 0, 1e-12);
    EXPECT_NEAR(quarter.m12, 1, 1e-12);
    EXPECT_NEAR(quarter.m21, -1, 1e-12);
    EXPECT_NEAR(quarter.m22, 0, 1e-12);
    EXPECT_EQ(quarter.m33, 1);
    // An axis of zero length, or one containing NaN, has no direction to turn about, so the result
    // is the identity matrix instead of one filled with NaN.
    EXPECT_TRUE(CATransform3DIsIdentity(CATransform3DMakeRotation(1, 0, 0, 0)));
    EXPECT_TRUE(CATransform3DIsIdentity(CATransform3DMakeRotation(1, std::nan(""), 0, 1)));
    EXPECT_FALSE(CATransform3DIsIdentity(quarter));
}

TEST(CALayer, CornerRadiusAndMaskingFollowTheViewForAViewsLayer) {
    Simulator sim;
    sim.addDevice().run([] {
        auto view = std::make_shared<UIView>(CGRectMake(0, 0, 40, 20));
        // Masking is one setting with two names for a view's layer, so it is written from either
        // side and read from the other.
        view->layer()->setMasksToBounds(true);
        EXPECT_TRUE(view->clipsToBounds());
        view->setClipsToBounds(false);
        EXPECT_FALSE(view->layer()->masksToBounds());

        auto loose = CALayer::layer();
        loose->setMasksToBounds(true);
        EXPECT_TRUE(loose->masksToBounds());
        // Negative, NaN and infinite radii are kept as 0; the last two would otherwise poison
        // later geometry.
        for (const auto& [given, kept] : std::vector<std::pair<CGFloat, CGFloat>>{
                 {3, 3}, {-1, 0}, {std::nan(""), 0}, {INFINITY, 0}}) {
            loose->setCornerRadius(given);
            EXPECT_EQ(loose->cornerRadius(), kept) << given;
        }
    });
}

TEST(CALayer, AnimationsAreKeptByKeyAsStampedCopies) {
    Simulator sim;
    Device& device = sim.addDevice();
    // Moves the clock off zero, so that a begin time stamped on adding (2) can be told from one
    // never set (0).
    sim.advance(2);
    device.run([&] {
        auto layer = CALayer::layer();
        auto push = CATransition::animation();
        push->setType(kCATransitionPush);
        push->setSubtype(kCATransitionFromTop);
        push->setDuration(1.5);
        push->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
        layer->addAnimationForKey(push, "slide");
        push->setDuration(9);  // the layer's copy does not follow

        auto kept = std::dynamic_pointer_cast<CATransition>(layer->animationForKey("slide"));
        ASSERT_TRUE(kept);
        // The kept animation is a separate object of the same class, which is why the cast to
        // CATransition works and why the stamp does not reach push.
        EXPECT_NE(kept, push);
        EXPECT_EQ(kept->type(), kCATransitionPush);
        EXPECT_EQ(kept->subtype(), kCATransitionFromTop);
        EXPECT_EQ(kept->duration(), 1.5);
        EXPECT_EQ(kept->timingFunction()->name(), kCAMediaTimingFunctionEaseInEaseOut);
        EXPECT_EQ(kept->beginTime(), 2);
        EXPECT_EQ(push->beginTime(), 0);

        layer->addAnimationForKey(CAAnimation::animation(), "fade");
        layer->addAnimationForKey(CAAnimation::animation(), "");  // unnamed: kept, found by no key
        layer->addAnimationForKey(push, "slide");                 // replaces in place
        // Replacing "slide" leaves it ahead of "fade", and the unnamed animation is not listed.
        // The replacement is a new copy of push, now with its duration of 9.
        EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"slide", "fade"}));
        EXPECT_EQ(layer->animationForKey("slide")->duration(), 9);
        EXPECT_EQ(layer->animationForKey(""), nullptr);

        layer->removeAnimationForKey("slide");
        EXPECT_EQ(layer->animationForKey("slide"), nullptr);
        EXPECT_EQ(layer->animationKeys(), (std::vector<std::string>{"fade"}));
        layer->removeAllAnimations();
        EXPECT_TRUE(layer->animationKeys().empty());
    });
}

}  // namespace
