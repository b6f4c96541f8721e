/*
 * Drives an ad view on a simulated device with touches, finger paths and rendered pages, and
 * checks what it reports. The fixture routes each recorded touch into a list as text, loads an
 * empty page and moves the clock off zero before a test body starts. Views are handled inside
 * run(), and idle() between two runs lets pending work finish before results are read. The debug
 * gesture is tested with finger paths and its dialog by direct calls, while the render check
 * builds a small view of its own for each page.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ads/display/GADInteractionChecks.h"
#include "ads/loading/GADOpaqueSignals.h"
#include "platform/coregraphics/CGContext.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UITouchDriver.h"
#include "tests/ads/display/AdViewFixture.h"

using namespace adstest;

namespace {

class InteractionTest : public AdViewTest {
protected:
    InteractionTest() {
        run([&] {
            GADOpaqueSignals().recordTouch = [this](long x, long y, long d) {
                touches.push_back(std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(d));
            };
        });
        load("<html><body></body></html>");
        // Touch times are the device's uptime, never 0.
        host.sim.advance(1);
    }
    std::vector<std::string> touches;
};

TEST_F(InteractionTest, TouchesAreMeasuredAndMarkTheAdViewTouched) {
    run([&] {
        EXPECT_FALSE(adView->touched());
        UITouchDriver fingers(window);
        fingers.setStepInterval(0.12);
        // The tap is given in window coordinates and the view's top lies at y 100, so window y 110
        // is recorded as 10. The step interval of 0.12 s becomes the duration of 120, in
        // milliseconds.
        fingers.tap(CGPointMake(10, 110));
        EXPECT_TRUE(adView->touched());
        EXPECT_TRUE(adView->hasRecentGesture());
    });
    idle();
    EXPECT_EQ(touches, (std::vector<std::string>{"10,10 120"}));
    // A gesture is recent for a second after it ended.
    host.sim.advance(0.9);
    run([&] { EXPECT_TRUE(adView->hasRecentGesture()); });
    // 0.9 s and 0.2 s make 1.1 s since the tap, past the limit of one second. touched() has no
    // such limit and stays true.
    host.sim.advance(0.2);
    run([&] {
        EXPECT_FALSE(adView->hasRecentGesture());
        EXPECT_TRUE(adView->touched());
    });
}

TEST_F(InteractionTest, DebugGestureIsAZigZagOfOneFinger) {
    struct Case {
        const char* name;
        std::vector<CGPoint> path;  // from (100, 120), root coordinates
        bool recognized;
    };
    auto P = [](double x, double y) { return CGPointMake(x, y); };
    // Strokes of 20 points count, one of 10 is too short, and the fourth stroke needs only 1 point
    // to the left. A drift of 1 point down at a time passes even when it adds up to 4, but a
    // single step of 6 does not. The fifth stroke case shows that the start of a fourth stroke
    // does not settle the matter, as later movement can still spoil the gesture.
    const std::vector<Case> cases = {
        {"right 20, left 20, right 20, left 1", {P(120, 120), P(100, 120), P(120, 120), P(119, 120)}, true},
        {"strokes in small steps", {P(110, 121), P(120, 122), P(110, 122), P(100, 123), P(110, 123), P(120, 124), P(119, 124)}, true},
        {"right 10 then left", {P(110, 120), P(90, 120), P(110, 120), P(100, 120)}, false},
        {"first move left", {P(80, 120), P(100, 120), P(80, 120), P(79, 120)}, false},
        {"vertical step of 6", {P(120, 126), P(100, 126), P(120, 126), P(119, 126)}, false},
        {"only three strokes", {P(120, 120), P(100, 120), P(120, 120)}, false},
        {"a fifth stroke", {P(120, 120), P(100, 120), P(120, 120), P(100, 120), P(120, 120)}, false},
    };
    int shown = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run([&] {
            UITouchDriver fingers(window);
            fingers.drag(P(100, 120), c.path);
            // An earlier case may have left a dismissed dialog behind, so the pointer alone would
            // not prove that this path opened one.
            bool dialog = adView->alertView() && adView->alertView()->isVisible();
            EXPECT_EQ(dialog, c.recognized);
            if (dialog) {
                ++shown;
                EXPECT_EQ(adView->alertView()->message(), "Creative information is not available");
                EXPECT_EQ(adView->alertView()->numberOfButtons(), 1);
                // A dialog left open would be seen by the next case and counted as its own.
                adView->alertView()->dismissWithClickedButtonIndex(0, false);
            }
        });
    }
    EXPECT_EQ(shown, 2);
    // Two fingers never make the gesture.
    run([&] {
        auto before = adView->alertView();
        // Pages take several fingers (pinches).
        adView->webView()->setMultipleTouchEnabled(true);
        // UIKit gives a view only the first finger unless this is set. Without it the test could
        // see a one-finger zigzag, which is a valid gesture.
        adView->scrollView()->setMultipleTouchEnabled(true);
        UITouchDriver fingers(window);
        // Each finger by itself follows the path that is recognized above: right 20, left 20,
        // right 20, left 1. Only the second finger makes the difference.
        fingers.touchesDown({P(100, 120), P(200, 120)});
        fingers.touchesMove({P(120, 120), P(220, 120)});
        fingers.touchesMove({P(100, 120), P(200, 120)});
        fingers.touchesMove({P(120, 120), P(220, 120)});
        fingers.touchesMove({P(119, 120), P(219, 120)});
        fingers.touchesUp();
        EXPECT_EQ(adView->alertView(), before);
    });
}

TEST_F(InteractionTest, DebugDialogCopiesTheCreativeText) {
    run([&] {
        adView->setAdDebugDialog("creative 42");
        // Opens the dialog directly, with no recognizer and no finger path.
        adView->handleGesture(nullptr);
        // A failed ASSERT returns from this lambda only, which is enough to keep the lines below
        // from using a null dialog.
        ASSERT_TRUE(adView->alertView());
        EXPECT_EQ(adView->alertView()->buttonTitles(), (std::vector<std::string>{"OK", "Copy", "Report"}));
        // Index 1 is "Copy" in the titles checked above. The call stands in for the button press
        // and does not rely on the dialog closing, hence the explicit dismissal after it.
        adView->alertViewClickedButtonAtIndex(adView->alertView(), 1);
        EXPECT_EQ(UIPasteboard::generalPasteboard()->string(), "creative 42");
        adView->alertView()->dismissWithClickedButtonIndex(0, false);
        adView->setShowDebug(false);
        auto before = adView->alertView();
        adView->handleGesture(nullptr);
        EXPECT_EQ(adView->alertView(), before);
    });
}

// A renderable ad page: a body colour and boxes over part of a 100×10 view.
std::string page(int boxWidth) {
    // The box spans the full height of a view 100 points wide, so boxWidth is also the covered
    // share in percent.
    return "<html><body style=\"margin:0\"><div style=\"position:absolute;left:0px;top:0px;width:" +
           std::to_string(boxWidth) + "px;height:10px;background-color:#ff0000\"></div></body></html>";
}

class RecordingRenderDelegate : public GADAdViewRenderedCheckerDelegate {
public:
    std::vector<std::string> calls;
    void adViewDidRenderContent(const std::shared_ptr<GADAdView>&) override { calls.push_back("rendered"); }
    void adViewDidFailToRenderContent(const std::shared_ptr<GADAdView>&) override { calls.push_back("blank"); }
};

TEST_F(InteractionTest, RenderCheckCountsBackgroundPixels) {
    struct Case {
        int box;
        const char* answer;
    };
    // A box of 5 leaves 95% of the view as background and counts as blank; a box of 50 leaves 50%
    // and counts as rendered. The limit lies somewhere between the two.
    for (const auto& c : std::vector<Case>{{5, "blank"}, {50, "rendered"}, {0, "blank"}, {100, "rendered"}}) {
        SCOPED_TRACE(c.box);
        // Declared outside the runs so that the view outlives the first one and its page can load
        // during idle().
        std::shared_ptr<GADAdView> small;
        run([&] {
            small = GADAdView::create(CGRectMake(0, 300, 100, 10));
            window->addSubview(small);
            small->loadHTMLStringBaseURL(page(c.box), nullptr);
        });
        idle();
        run([&] {
            auto checker = std::make_shared<GADAdViewRenderedChecker>();
            auto delegate = std::make_shared<RecordingRenderDelegate>();
            checker->setAdView(small);
            checker->setDelegate(delegate);
            checker->checkIsContentRenderedInAdView();
            // Read straight after the check, so the delegate must have been called exactly once
            // before the check returned.
            EXPECT_EQ(delegate->calls, std::vector<std::string>{c.answer});
            small->removeFromSuperview();
            small.reset();
        });
        idle();
    }
    run([&] {
        // A colour that is neither grey nor RGB counts as drawn over; an empty image as blank.
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(4, 4), false, 1);
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        EXPECT_EQ(GADAdViewRenderedChecker::percentOfImageOfColor(image, UIColor::clearColor()), 1.0f);
        EXPECT_EQ(GADAdViewRenderedChecker::percentOfImageOfColor(image, UIColor::colorWithPatternImage(image)), 0.0f);
        // With no image there is no share to give, and the result is NaN. NaN is unequal even to
        // itself, so EXPECT_EQ could not test it.
        EXPECT_TRUE(std::isnan(GADAdViewRenderedChecker::percentOfImageOfColor(nullptr, UIColor::clearColor())));
    });
}

}  // namespace
