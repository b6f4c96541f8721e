/*
 * Pins down rectangle, orientation-mask and view helpers by running them on simulated devices and
 * comparing exact results. The geometry tests need a device only where the system version decides
 * the answer. The view tests share a fixture that builds one small tree, a window holding a
 * container holding a view, and then change frames, hidden flags, clipping and application state
 * step by step. Each step starts from what the previous one left, so the order of statements
 * inside a test matters. Calls that depend on the current device, screen or application are made
 * inside device.run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ads/foundation/GADDevice.h"
#include "ads/foundation/GADGeometry.h"
#include "ads/foundation/GADViewUtilities.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/NSLayoutConstraint.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Adds a 320 by 480 device and fills its shared GADDevice before handing it out. The caching runs
// inside device.run so that it reads the version of this device and not of another one in the same
// simulator.
Device& deviceOnSystem(Simulator& sim, const char* version) {
    Device& device = sim.addDevice(DeviceFacts{.systemVersion = version, .screenWidth = 320, .screenHeight = 480});
    device.run([] { GADDevice::sharedInstance()->cacheStaticParameters(); });
    return device;
}

TEST(Geometry, RectanglesTurnWithTheInterfaceOnlyBeforeSystemEight) {
    Simulator sim;
    Device& seven = deviceOnSystem(sim, "7.1");
    Device& eight = deviceOnSystem(sim, "8.0");
    const CGRect r = CGRectMake(10, 20, 100, 50), screen = CGRectMake(0, 0, 320, 480);
    // Wanted frames for system 7, worked out on the 320 by 480 screen. Orientation 2 mirrors both
    // axes: x is 320-10-100=210 and y is 480-20-50=410. Orientation 3 swaps the sides and takes x
    // from the old y, with y=320-10-100=210. Orientation 4 swaps them too, with x=480-20-50=410
    // and y from the old x. Values outside 1 to 4 leave the rectangle as it was.
    const std::vector<std::pair<long, CGRect>> cases{
        {1, r},
        {2, CGRectMake(210, 410, 100, 50)},
        {3, CGRectMake(20, 210, 50, 100)},
        {4, CGRectMake(410, 10, 50, 100)},
        {0, r},
        {-3, r},
    };
    seven.run([&] {
        for (const auto& [orientation, want] : cases) EXPECT_EQ(GADRectForOrientation(r, orientation, screen), want) << orientation;
    });
    // The same inputs go in, but the comparison is with r and not with want: from system 8 the
    // rectangle comes back unturned for every row.
    eight.run([&] {
        for (const auto& [orientation, want] : cases) EXPECT_EQ(GADRectForOrientation(r, orientation, screen), r) << orientation;
    });
    // GADRectInInterfaceOrientation takes neither orientation nor screen, so the status bar has to
    // be turned first. LandscapeRight is 3, which is why system 7 gives the frame of row 3 above.
    for (Device* d : {&seven, &eight}) UIDeviceDriver::setStatusBarOrientation(*d, UIInterfaceOrientation::LandscapeRight);
    seven.run([&] { EXPECT_EQ(GADRectInInterfaceOrientation(r), CGRectMake(20, 210, 50, 100)); });
    eight.run([&] { EXPECT_EQ(GADRectInInterfaceOrientation(r), r); });
}

TEST(Geometry, RectDictionariesAndOrientationMasks) {
    // A negative width is normalised: starting at 10 and running -4 gives x=6 and w=4. The height
    // is already positive, so y and h pass through unchanged.
    EXPECT_EQ(GADDictionaryFromRect(CGRectMake(10, 20, -4, 5.5)),
              (Dictionary{{"x", Value(6.0)}, {"y", Value(20.0)}, {"w", Value(4.0)}, {"h", Value(5.5)}}));
    // Each orientation n owns bit 1<<n, so portrait is 2+4=6, landscape is 8+16=24 and any is
    // their sum, 30. Matching is case sensitive, and an unknown or empty word yields 0, a mask
    // that holds no orientation.
    const std::vector<std::pair<std::string, unsigned>> words{
        {"any", 30}, {"portrait", 6}, {"landscape", 24}, {"Portrait", 0}, {"", 0}, {"sideways", 0}};
    for (const auto& [word, mask] : words) EXPECT_EQ(GADOrientationMaskFromString(word), mask) << word;
    struct Case {
        unsigned mask;
        long orientation;
        bool contains;
    };
    // The orientation is a bit index that must lie in 0 to 31. With all bits set, 31 is contained
    // but 32 and negatives are not. The last two rows catch careless arithmetic: -33 cut to its
    // low five bits would become 31, and 1L<<40 cut to 32 bits would become 0, and both would then
    // wrongly match.
    const std::vector<Case> cases{{6, 1, true},  {6, 2, true},        {6, 3, false},         {24, 4, true},
                                  {30, 0, false}, {~0u, 31, true},    {~0u, 32, false},      {~0u, -1, false},
                                  {~0u, -33, false}, {~0u, 1L << 40, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(GADOrientationMaskContainsOrientation(c.mask, c.orientation), c.contains) << c.orientation;
    }
}

// The simulator is declared first because device is a reference obtained from it, and because
// members are destroyed in reverse order, so the views go before the simulator.
class ViewUtilitiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        device.run([&] {
            window = std::make_shared<UIWindow>();
            window->makeKeyAndVisible();
            container = std::make_shared<UIView>(CGRectMake(0, 100, 320, 200));
            window->addSubview(container);
            // Inside the container at y=100 this frame lands at (10, 120) in the window, the
            // origin that the tests below expect.
            view = std::make_shared<UIView>(CGRectMake(10, 20, 100, 50));
            container->addSubview(view);
            auto app = UIApplication::sharedApplication();
            // The trip to the background and back leaves the application in the foreground, which
            // the visible-bounds test relies on: in the background those bounds are empty.
            app->simulateEnterBackground();
            app->simulateEnterForeground();
        });
    }

    Simulator sim;
    Device& device = sim.addDevice(DeviceFacts{.screenWidth = 320, .screenHeight = 480});
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIView> container, view;
};

TEST_F(ViewUtilitiesTest, PositionOnScreenAndVisibility) {
    device.run([&] {
        auto screen = UIScreen::mainScreen();
        EXPECT_EQ(GADViewUtilities::positionOfView(view, screen),
                  (Dictionary{{"x", Value(10.0)}, {"y", Value(120.0)}, {"width", Value(100.0)},
                              {"height", Value(50.0)}, {"visible", Value(true)}}));
        // A hidden ancestor does not count; the view's own flag and the screen's edges do.
        container->setHidden(true);
        EXPECT_EQ((*GADViewUtilities::positionOfView(view, screen))["visible"], Value(true));
        container->setHidden(false);
        struct Case {
            CGRect frame;
            bool visible;
        };
        // Frames are relative to the container, so 100 is added to y. Ending exactly at x=0 is not
        // visible, while one point further in is. The second row of frames ends at y=-100+50+...
        // above the screen's top edge or starts past its right or bottom edge. A view starting
        // exactly at x=320 still counts as visible.
        const std::vector<Case> cases{{CGRectMake(-100, 0, 100, 10), false}, {CGRectMake(-99, 0, 100, 10), true},
                                      {CGRectMake(0, -150, 10, 50), false},  {CGRectMake(321, 0, 10, 10), false},
                                      {CGRectMake(0, 400, 10, 10), false},   {CGRectMake(320, 360, 10, 10), true}};
        for (const auto& c : cases) {
            view->setFrame(c.frame);
            EXPECT_EQ((*GADViewUtilities::positionOfView(view, screen))["visible"], Value(c.visible))
                << c.frame.origin.x << "," << c.frame.origin.y;
        }
        // The last frame in the table was visible, so the hidden flag alone turns the answer to
        // false here.
        view->setHidden(true);
        EXPECT_EQ((*GADViewUtilities::positionOfView(view, screen))["visible"], Value(false));
        EXPECT_EQ(GADViewUtilities::positionOfView(std::make_shared<UIView>(), screen), std::nullopt);
        // The parent is a temporary that is released at the end of the statement. Having been
        // added to a superview is therefore not enough to get a position.
        auto detached = std::make_shared<UIView>();
        std::make_shared<UIView>()->addSubview(detached);
        EXPECT_EQ(GADViewUtilities::positionOfView(detached, screen), std::nullopt);
    });
}

TEST_F(ViewUtilitiesTest, VisibleBoundsFollowClippingHiddenViewsAndTheApplicationState) {
    device.run([&] {
        EXPECT_EQ(gad_visibleBounds(*view), window->bounds());  // nothing clips
        container->setClipsToBounds(true);
        EXPECT_EQ(gad_visibleBounds(*view), CGRectMake(0, 100, 320, 200));
        view->setClipsToBounds(true);
        EXPECT_EQ(gad_visibleBounds(*view), CGRectMake(10, 120, 100, 50));
        // The view now spans 400 to 450 in window coordinates, while the container ends at 300, so
        // the intersection is empty.
        view->setFrame(CGRectMake(10, 300, 100, 50));  // scrolled out of the clipping container
        EXPECT_EQ(gad_visibleBounds(*view), CGRectZero);
        view->setFrame(CGRectMake(10, 20, 100, 50));
        container->setHidden(true);
        EXPECT_EQ(gad_visibleBounds(*view), CGRectZero);
        container->setHidden(false);
        UIApplication::sharedApplication()->simulateEnterBackground();
        EXPECT_EQ(gad_visibleBounds(*view), CGRectZero);
        UIApplication::sharedApplication()->simulateEnterForeground();
        EXPECT_EQ(gad_visibleBounds(*view), CGRectMake(10, 120, 100, 50));
        window->setHidden(true);
        EXPECT_EQ(gad_visibleBounds(*view), CGRectZero);
    });
}

TEST_F(ViewUtilitiesTest, RenderingAndPinning) {
    device.run([&] {
        view->setBackgroundColor(UIColor::redColor());
        auto half = std::make_shared<UIView>(CGRectMake(50, 0, 50, 50));
        half->setBackgroundColor(UIColor::blueColor());
        half->setAlpha(0.5);
        view->addSubview(half);
        auto hidden = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
        hidden->setBackgroundColor(UIColor::greenColor());
        hidden->setHidden(true);
        view->addSubview(hidden);

        // The view is 100 by 50 points, so pixel (10, 10) is point (5, 5). That lies under the
        // hidden green square, and pure red shows that hidden subviews are skipped. Pixel (150,
        // 50) is point (75, 25), inside the half-transparent blue, where red and blue each come to
        // about half of 255; the tolerance absorbs rounding.
        auto image = gad_render(*view);
        ASSERT_NE(image, nullptr);
        auto bitmap = image->CGImage();
        EXPECT_EQ(bitmap->width(), 200u);  // the screen's scale of 2
        EXPECT_EQ(bitmap->height(), 100u);
        EXPECT_EQ(bitmap->pixelAt(10, 10), (CGImage::Pixel{255, 0, 0, 255}));
        auto blended = bitmap->pixelAt(150, 50);
        EXPECT_NEAR(blended.r, 128, 2);
        EXPECT_NEAR(blended.b, 127, 2);

        // The constraints are installed on the superview, one per edge with equal attributes on
        // both sides. A view without a superview gets none, as the loose view shows.
        gad_fillSuperview(view);
        const auto& constraints = container->constraints();
        ASSERT_EQ(constraints.size(), 4u);
        const NSLayoutAttribute order[] = {NSLayoutAttribute::Top, NSLayoutAttribute::Right, NSLayoutAttribute::Bottom,
                                           NSLayoutAttribute::Left};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(constraints[i]->firstItem(), view);
            EXPECT_EQ(constraints[i]->secondItem(), container);
            EXPECT_EQ(constraints[i]->firstAttribute(), order[i]);
            EXPECT_EQ(constraints[i]->secondAttribute(), order[i]);
            EXPECT_EQ(constraints[i]->multiplier(), 1);
            EXPECT_EQ(constraints[i]->constant(), 0);
        }
        auto loose = std::make_shared<UIView>();
        gad_fillSuperview(loose);
        EXPECT_TRUE(loose->constraints().empty());

        // A phone supports all but upside down unless told otherwise.
        EXPECT_TRUE(gad_supportsOrientations(*view, GADOrientationMaskFromString("landscape")));
        EXPECT_FALSE(gad_supportsOrientations(*view, 1u << 2));
        EXPECT_FALSE(gad_supportsOrientations(*view, 0));
    });
}

}  // namespace
