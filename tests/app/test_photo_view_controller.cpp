/*
 * Drives the photo viewer inside a simulated phone and checks which view shows the photo, how
 * taps, pinches and drags change its transform, and which animations are committed on the way.
 * Each test first calls show or showPhoto, which builds the window, picker and viewer and lets the
 * push finish; the other fixture helpers depend on that state. A position in the container becomes
 * a window point through onScreen, and a touch driver sends it as a finger. The outcome is read
 * back from the photo's frame and transform, and from the animations added since an index the test
 * noted beforehand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/ImageManipulator.h"
#include "app/PhotoViewController.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/sim/Simulator.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIWindow.h"
#include "tests/platform/coregraphics/ImageTestSupport.h"

namespace {

// Absolute slack, in points. Frames are the product of several chained transforms, so rounding can
// keep them from being exactly equal to the expected number.
constexpr CGFloat kTolerance = 1e-6;

::testing::AssertionResult nearPoint(CGPoint actual, CGPoint expected) {
    // Both axes must match. A NaN coordinate fails as well, because a comparison with NaN is
    // false.
    if (std::fabs(actual.x - expected.x) < kTolerance && std::fabs(actual.y - expected.y) < kTolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not (" << expected.x << ", "
                                         << expected.y << ")";
}

::testing::AssertionResult nearRect(CGRect actual, CGRect expected) {
    // The size goes through nearPoint as if it were a point, so all four numbers get the same
    // tolerance.
    if (nearPoint(actual.origin, expected.origin) &&
        nearPoint({actual.size.width, actual.size.height}, {expected.size.width, expected.size.height})) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.origin.x << ", " << actual.origin.y << ", "
                                         << actual.size.width << ", " << actual.size.height << ") is not ("
                                         << expected.origin.x << ", " << expected.origin.y << ", "
                                         << expected.size.width << ", " << expected.size.height << ")";
}

// The photo leaves no part of the container uncovered.
::testing::AssertionResult covers(CGRect photo, CGRect area) {
    // Each edge may fall short by the tolerance but may reach out as far as it likes: a photo from
    // −400 to 720 covers a container from 0 to 320.
    if (CGRectGetMinX(photo) <= CGRectGetMinX(area) + kTolerance &&
        CGRectGetMinY(photo) <= CGRectGetMinY(area) + kTolerance &&
        CGRectGetMaxX(photo) >= CGRectGetMaxX(area) - kTolerance &&
        CGRectGetMaxY(photo) >= CGRectGetMaxY(area) - kTolerance) {
        return ::testing::AssertionSuccess();
    }
    // nearRect is called here for its text, which lists both rectangles by origin and size.
    return ::testing::AssertionFailure() << "a gap remains: " << nearRect(photo, area).message();
}

// The pointer is tested first, so a view without a background colour gives false instead of a null
// dereference.
bool isBlack(const std::shared_ptr<UIColor>& color) { return color && *color == *UIColor::blackColor(); }

// The viewer pushed onto a picker shown full screen on a 320 × 568 phone, as
// the main screen does in photo-view mode. The picker's bar is hidden so the
// photo fills the container, which is what the zoom limits assume.
class PhotoViewerTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& phone = sim.addDevice();
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> picker;
    std::shared_ptr<PhotoViewController> viewer;

    // The viewer is made by a callback so that its construction happens inside phone.run, after
    // the window and picker exist. The picker has a plain root controller beneath, so the viewer
    // arrives by a real push.
    void show(const std::function<std::shared_ptr<PhotoViewController>()>& make) {
        phone.run([&] {
            window = std::make_shared<UIWindow>();
            auto main = std::make_shared<UIViewController>();
            window->setRootViewController(main);
            window->makeKeyAndVisible();
            picker = UINavigationController::createWithRootViewController(std::make_shared<UIViewController>());
            picker->setNavigationBarHidden(true, false);
            main->presentViewController(picker, false);
            viewer = make();
            picker->pushViewController(viewer, true);
        });
        // The push is animated. Waiting out the transition here lets the tests measure a settled
        // view hierarchy.
        sim.advance(UIKitTransitionDuration);
    }

    // The widths in the tests are those of the view, not of the 1024 × 768 picture drawn in it: at
    // the identity transform the view fills the container, so the whole photo counts as 320 wide.
    void showPhoto() {
        show([] {
            return PhotoViewController::createWithImage(
                UIImage::imageWithCGImage(imagetest::makeQuadrants(1024, 768)));
        });
    }

    // Looked up anew on each call, because handing over a photo replaces the viewer's view; a
    // pointer kept from before would be the old one.
    std::shared_ptr<UIView> photo() { return viewer->view(); }
    std::shared_ptr<UIView> container() { return photo()->superview(); }
    // Gives a new driver each time. A gesture spread over several calls has to keep one driver in
    // a variable, as the tests do with hand.
    UITouchDriver fingers() { return UITouchDriver(window); }
    // A point of the container, where the fingers touch the window.
    CGPoint onScreen(CGPoint p) { return container()->convertPointToView(p, nullptr); }

    // Take the size of committedAnimations before a gesture and pass it as first: the result holds
    // only what the gesture added, in order, and is empty if nothing was.
    std::vector<std::string> animationsSince(std::size_t first) {
        std::vector<std::string> out;
        auto all = UIView::committedAnimations();
        for (std::size_t i = first; i < all.size(); ++i) {
            // The duration is rounded to hundredths of a second, so 0.4 s reads as "40" and a
            // product just under a whole number is not cut down by the cast.
            out.push_back(all[i].name + " " + std::to_string(static_cast<int>(std::lround(all[i].duration * 100))));
        }
        return out;
    }
};

TEST_F(PhotoViewerTest, AWaitingViewerShowsThePhotoHandedOverFromTheScaleImageQueue) {
    show([] { return PhotoViewController::create(); });
    std::shared_ptr<UIView> waiting;
    phone.run([&] {
        EXPECT_TRUE(viewer->wantsFullScreenLayout());
        auto spinner = viewer->activityIndicatorView();
        // An ASSERT inside this lambda leaves only the lambda; the test goes on after phone.run.
        ASSERT_TRUE(spinner);
        EXPECT_EQ(spinner->activityIndicatorViewStyle(), UIActivityIndicatorViewStyle::WhiteLarge);
        EXPECT_TRUE(spinner->isAnimating());
        EXPECT_FALSE(spinner->isHidden());
        EXPECT_EQ(spinner->superview(), photo());
        EXPECT_EQ(spinner->center(), CGPointMake(160, 274)) << "the middle of the view as loaded (320 × 548)";
        EXPECT_TRUE(isBlack(container()->backgroundColor())) << "set as the viewer appears";
        waiting = photo();

        // What the main screen does with a picked photo.
        auto picked = UIImage::imageWithCGImageScaleOrientation(imagetest::makeQuadrants(3000, 4000), 1,
                                                                UIImageOrientation::Right);
        auto scaler = dispatch_queue_create("Scale Image", DispatchQueueAttr::Concurrent);
        // The blocks copy this shared pointer, which keeps the viewer alive until the photo has
        // been delivered.
        auto target = viewer;
        // Scaling runs on the background queue, then hops to the main queue for setImage, since
        // UIKit views may be changed only there.
        dispatch_async(scaler, [target, picked] {
            auto upright = ImageManipulator::scaleAndRotateImage(picked);
            dispatch_async(dispatch_get_main_queue(), [target, upright] { target->setImage(upright); });
        });
        EXPECT_EQ(viewer->image(), nullptr) << "the photo comes later, from the queue";
    });
    // Runs both hops, the scaling and the delivery it queues on the main queue.
    sim.runUntilIdle();
    phone.run([&] {
        ASSERT_TRUE(viewer->image());
        // The picture is stored as 3000 × 4000 but turned a quarter by its orientation, so upright
        // it is 4000 × 3000. Dividing both sides by 3.90625 gives 1024 × 768.
        EXPECT_EQ(viewer->image()->size(), CGSizeMake(1024, 768));
        auto view = std::dynamic_pointer_cast<UIImageView>(photo());
        ASSERT_TRUE(view);
        EXPECT_EQ(view->image(), viewer->image());
        EXPECT_TRUE(view->isUserInteractionEnabled());
        EXPECT_TRUE(view->isMultipleTouchEnabled());
        EXPECT_EQ(view->contentMode(), UIViewContentMode::ScaleAspectFit);
        EXPECT_TRUE(isBlack(view->backgroundColor()));
        EXPECT_FALSE(viewer->activityIndicatorView()->isAnimating());
        EXPECT_TRUE(viewer->activityIndicatorView()->isHidden());

        // The photo took the waiting view's place on screen, so it is what a finger reaches.
        EXPECT_EQ(waiting->superview(), nullptr);
        EXPECT_EQ(view->superview(), picker->view());
        EXPECT_EQ(view->frame(), CGRectMake(0, 0, 320, 568));
        EXPECT_EQ(window->hitTestWithEvent(CGPointMake(100, 100), nullptr), view);
        EXPECT_EQ(view->nextResponder(), viewer) << "touches on the photo reach the viewer";
    });
}

TEST_F(PhotoViewerTest, ADoubleTapZoomsTowardsThePointAndASecondReturnsToTheWholePhoto) {
    showPhoto();
    struct Case {
        CGPoint tap;         // in the container
        CGPoint tappedLands; // where the tapped point of the photo ends up
    };
    // At 3.5 times the photo is 1120 × 1988. Centring (200, 300) puts its left edge at −540 and
    // its right at 580, so no gap shows. Centring (10, 20) would put the top left corner at (125,
    // 214); it is held at (0, 0) instead, and the point lands at 3.5 × (10, 20) = (35, 70).
    const Case cases[] = {
        {{200, 300}, {160, 284}},  // to the middle of the screen
        {{10, 20}, {35, 70}},      // near a corner: pulled back so the corner stays in place
    };
    for (const auto& c : cases) {
        phone.run([&] {
            auto before = UIView::committedAnimations().size();
            // Remembers the spot in the photo's own coordinates, which zooming leaves unchanged,
            // so it can be found again on screen afterwards.
            CGPoint tapped = photo()->convertPointFromView(c.tap, container());
            fingers().tap(onScreen(c.tap), 2);
            // No simulated time has passed since the taps: the transform already holds its final
            // value while the animation is still to run.
            CGAffineTransform t = photo()->transform();
            EXPECT_DOUBLE_EQ(t.a, 3.5);
            EXPECT_DOUBLE_EQ(t.d, 3.5);
            EXPECT_TRUE(nearPoint(photo()->convertPointToView(tapped, container()), c.tappedLands));
            EXPECT_TRUE(covers(photo()->frame(), container()->bounds()));
            EXPECT_EQ(animationsSince(before),
                      (std::vector<std::string>{"snapField 15", "Zoom in and Pan 40", "snapField 15"}));

            before = UIView::committedAnimations().size();
            // The same point is used, but while zoomed its position no longer matters: the result
            // is the plain identity.
            fingers().tap(onScreen(c.tap), 2);
            EXPECT_EQ(photo()->transform(), CGAffineTransformIdentity);
            EXPECT_EQ(animationsSince(before),
                      (std::vector<std::string>{"snapField 15", "reset Zoom and Pan 40", "snapField 15"}));
        });
        // Puts the double tap's duration between one case and the next.
        sim.advance(PhotoViewController::kDoubleTapDuration);
    }
}

TEST_F(PhotoViewerTest, PinchesSnapBackBetweenTheWholePhotoAndSixTimesTheScreenWidth) {
    showPhoto();
    struct Case {
        std::vector<CGFloat> scales;  // finger distance over the start distance, step by step
        CGFloat widthWhileHeld;
        CGFloat widthAfter;
    };
    // Successive distances give the factor of each move. In {2, 4, 8, 16} the move to 8 starts at
    // 1280, inside the limit of 6 × 320 = 1920, and counts in full: 2560. The move to 16 starts
    // beyond it, so × 2 becomes × 1.5: 3840. In the last case the second halving starts at 160 and
    // shrinks the photo only to about 158.5.
    const Case cases[] = {
        {{2}, 640, 640},                  // within the limits: stays
        {{2, 4, 5.5}, 1760, 1760},        // 5.5 times: still within, no snap
        {{2, 4, 8}, 2560, 1920},          // past 6 times: snaps back to 6 times
        {{2, 4, 8, 16}, 3840, 1920},      // ...and past it each step is damped (× 1.5 for × 2)
        {{0.5}, 160, 320},                // smaller than the screen: back to the whole photo
        {{0.5, 0.25}, 160 * 51.5 / 52, 320},  // ...damped: (f + 101 − 100 r) ÷ (102 − 100 r), r = 0.5
    };
    for (const auto& c : cases) {
        phone.run([&] {
            // Each case starts from the whole photo, whatever zoom the previous one ended with.
            photo()->setTransform(CGAffineTransformIdentity);
            auto hand = fingers();
            CGPoint middle = onScreen({160, 284});
            // The fingers stay level and symmetric about the middle, so the pinch zooms without
            // panning.
            auto at = [&](CGFloat distance) {
                return std::vector<CGPoint>{{middle.x - distance / 2, middle.y}, {middle.x + distance / 2, middle.y}};
            };
            hand.touchesDown(at(100));
            for (CGFloat s : c.scales) hand.touchesMove(at(100 * s));
            EXPECT_NEAR(photo()->frame().size.width, c.widthWhileHeld, kTolerance) << c.scales.back();
            // Noted after the moves, so only what the release commits is compared.
            auto before = UIView::committedAnimations().size();
            hand.touchesUp();
            EXPECT_NEAR(photo()->frame().size.width, c.widthAfter, kTolerance) << c.scales.back();
            EXPECT_TRUE(covers(photo()->frame(), container()->bounds()));
            // Letting go commits one snap for both fingers together, even when the photo is within
            // the limits and its width stays the same.
            EXPECT_EQ(animationsSince(before), (std::vector<std::string>{"snapField 15"}));
        });
    }
}

TEST_F(PhotoViewerTest, APinchKeepsThePointBetweenTheFingersUnderThemWhenZoomed) {
    showPhoto();
    phone.run([&] {
        // Being zoomed first matters: at 640 wide there is room on all sides, so the next pinch
        // can hold an off-centre point without uncovering an edge.
        fingers().pinch(onScreen({160, 284}), 100, {2});  // zoomed 2 times about the middle
        ASSERT_NEAR(photo()->frame().size.width, 640, kTolerance);
        CGPoint between{100, 200};
        // The photo's top left is at (−160, −284) and its scale is 2, so the held spot is (130,
        // 242) in its own coordinates.
        CGPoint held = photo()->convertPointFromView(between, container());
        auto hand = fingers();
        CGPoint m = onScreen(between);
        hand.touchesDown({{m.x - 40, m.y}, {m.x + 40, m.y}});
        // The distance grows from 80 to 120, a factor of 1.5, so 640 becomes 960. The left edge
        // moves to −290, and −290 + 3 × 130 is again 100. The fingers are still down, so no snap
        // has taken part.
        hand.touchesMove({{m.x - 60, m.y}, {m.x + 60, m.y}});
        EXPECT_NEAR(photo()->frame().size.width, 960, kTolerance);
        EXPECT_TRUE(nearPoint(photo()->convertPointToView(held, container()), between));
    });
}

TEST_F(PhotoViewerTest, DraggingPastAnEdgeGoesAtHalfSpeedAndSnapsBackWithoutAGap) {
    showPhoto();
    phone.run([&] {
        fingers().tap(onScreen({160, 284}), 2);  // 3.5 times: the photo's left edge at −400
        ASSERT_NEAR(photo()->frame().origin.x, -400, kTolerance);
        auto hand = fingers();
        CGPoint p = onScreen({100, 284});
        hand.touchesDown({p});
        std::vector<CGFloat> edges;
        // Speed depends on where the photo was before the move. Eight moves of 50 bring the edge
        // from −400 to 0; the ninth starts without a gap and counts in full, 50; the last two
        // count half, 75 and 100.
        for (int step = 1; step <= 11; ++step) {
            hand.touchesMove({{p.x + 50 * step, p.y}});
            edges.push_back(photo()->frame().origin.x);
        }
        // Full speed while the photo covers the screen (an edge on the
        // screen's edge still covers it), half speed once a gap shows.
        EXPECT_NEAR(edges[7], 0, kTolerance);
        EXPECT_NEAR(edges[8], 50, kTolerance);
        EXPECT_NEAR(edges[9], 75, kTolerance);
        EXPECT_NEAR(edges[10], 100, kTolerance);
        hand.touchesUp();
        EXPECT_NEAR(photo()->frame().origin.x, 0, kTolerance);
        EXPECT_TRUE(covers(photo()->frame(), container()->bounds()));

        // The whole photo can be dragged too, but only at half speed, and it snaps back.
        photo()->setTransform(CGAffineTransformIdentity);
        hand.touchesDown({p});
        hand.touchesMove({{p.x + 40, p.y + 40}});
        hand.touchesMove({{p.x + 80, p.y + 80}});
        // The first move starts with the screen exactly covered and counts in full, the second
        // starts with a gap and counts half: 40 + 20 = 60 on each axis.
        EXPECT_TRUE(nearPoint(photo()->frame().origin, {60, 60}));
        hand.touchesUp();
        EXPECT_EQ(photo()->transform(), CGAffineTransformIdentity);
    });
}

TEST_F(PhotoViewerTest, ThreeFingersNeitherPanNorZoomNorSnap) {
    showPhoto();
    phone.run([&] {
        auto hand = fingers();
        hand.touchesDown({{100, 100}, {200, 100}, {150, 300}});
        // All three fingers move by the same 20 points, which would show up as a pan if the
        // touches were handled as one.
        hand.touchesMove({{120, 100}, {220, 100}, {170, 300}});
        EXPECT_EQ(photo()->transform(), CGAffineTransformIdentity);
        auto before = UIView::committedAnimations().size();
        hand.touchesUp();
        // The release commits nothing at all, unlike the one after a pinch, which commits a snap.
        EXPECT_TRUE(animationsSince(before).empty());
    });
}

}  // namespace
