/*
 * Drives UIScrollView through offsets, insets, drags and zooms and checks both the resulting
 * geometry and the order of the delegate calls. The delegate turns callbacks into short strings in
 * a log owned by the fixture, so a test can compare a whole sequence at once. View code runs
 * inside phone.run(), while animation ends are reached by moving the simulator on from outside.
 * Tests clear the log between steps so that a comparison covers one action.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/Simulator.h"
#include "platform/uikit/UIScrollView.h"

namespace {

using Log = std::vector<std::string>;

class LoggingScrollDelegate : public UIScrollViewDelegate {
public:
    explicit LoggingScrollDelegate(Log& log) : log_(log) {}
    std::shared_ptr<UIView> zoomView;

    // The offset is read from the view during the callback, so the log shows what a delegate would
    // see at that moment, not the value after the gesture settles.
    bool scrollViewDidScroll(const std::shared_ptr<UIScrollView>& s) override {
        return note("scroll " + point(s->contentOffset()));
    }
    bool scrollViewWillBeginDragging(const std::shared_ptr<UIScrollView>&) override { return note("beginDrag"); }
    bool scrollViewDidEndDraggingWillDecelerate(const std::shared_ptr<UIScrollView>& s, bool) override {
        return note("endDrag " + point(s->contentOffset()));
    }
    bool scrollViewDidEndScrollingAnimation(const std::shared_ptr<UIScrollView>&) override {
        return note("endAnimation");
    }
    std::shared_ptr<UIView> viewForZoomingInScrollView(const std::shared_ptr<UIScrollView>&) override {
        return zoomView;
    }
    // Scales are logged as whole percentages, cut and not rounded: 2 gives "zoom 200".
    bool scrollViewDidZoom(const std::shared_ptr<UIScrollView>& s) override {
        return note("zoom " + std::to_string(static_cast<int>(s->zoomScale() * 100)));
    }
    // The suffix " other" appears when the reported view is not the one handed out for zooming, so
    // a plain "endZoom 400" also proves the right view was passed.
    bool scrollViewDidEndZoomingWithViewAtScale(const std::shared_ptr<UIScrollView>&, const std::shared_ptr<UIView>& v,
                                                CGFloat scale) override {
        return note("endZoom " + std::to_string(static_cast<int>(scale * 100)) + (v == zoomView ? "" : " other"));
    }

private:
    static std::string point(CGPoint p) {
        return std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y));
    }
    bool note(std::string s) {
        log_.push_back(std::move(s));
        return true;
    }
    // Held by reference, so the log must outlive the delegate.
    Log& log_;
};

class ScrollViewTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& phone = sim.addDevice();
    // Declared before the delegate, which is built with a reference to it and is destroyed first.
    Log log;
    std::shared_ptr<LoggingScrollDelegate> delegate = std::make_shared<LoggingScrollDelegate>(log);
};

TEST_F(ScrollViewTest, OffsetIsTheBoundsOriginAndMovesSubviewsOnScreen) {
    std::shared_ptr<UIScrollView> scroll;
    phone.run([&] {
        scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 200));
        auto screen = std::make_shared<UIView>(CGRectMake(0, 0, 100, 200));
        screen->addSubview(scroll);
        auto row = std::make_shared<UIView>(CGRectMake(0, 300, 100, 40));
        scroll->addSubview(row);
        scroll->setContentSize(CGSizeMake(100, 1000));
        scroll->setDelegate(delegate);
        // Clears the pending layout, so that needsLayout() below can be true solely because of the
        // offset change.
        scroll->layoutIfNeeded();
        scroll->setContentOffset(CGPointMake(0, 250));
        EXPECT_EQ(scroll->bounds().origin, CGPointMake(0, 250));
        EXPECT_TRUE(scroll->needsLayout()) << "rows coming into sight are laid out";
        // The row sits at 300 in the content and the bounds start at 250, which puts it at 50 on
        // screen.
        EXPECT_EQ(row->convertPointToView(CGPointZero, screen), CGPointMake(0, 50));
        scroll->setContentOffset(CGPointMake(0, 250));
        EXPECT_EQ(log, (Log{"scroll 0,250"})) << "an unchanged offset is not reported";

        scroll->setContentOffset(CGPointMake(0, 400), true);
        EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 400)) << "animations take their end state at once";
    });
    // Runs what is due now. The last entry is still the scroll, as the end of the animation waits
    // for the clock to pass the transition's duration.
    sim.runUntilIdle();
    EXPECT_EQ(log.back(), "scroll 0,400");
    sim.advance(UIKitTransitionDuration);
    EXPECT_EQ(log.back(), "endAnimation");
}

TEST_F(ScrollViewTest, RestingRangeFollowsContentSizeAndInsets) {
    phone.run([&] {
        UIScrollView scroll(CGRectMake(0, 0, 100, 200));
        scroll.setContentSize(CGSizeMake(100, 500));
        scroll.setContentInset(UIEdgeInsetsMake(10, 0, 30, 0));
        EXPECT_EQ(scroll.minimumContentOffset(), CGPointMake(0, -10));
        // Content height plus bottom inset minus view height: 500 + 30 - 200 = 330.
        EXPECT_EQ(scroll.maximumContentOffset(), CGPointMake(0, 330));
        scroll.setContentSize(CGSizeMake(50, 20));
        // 20 + 30 - 200 would be -150, below the minimum of -10, so the maximum is raised to the
        // minimum and the range never turns inside out.
        EXPECT_EQ(scroll.maximumContentOffset(), CGPointMake(0, -10)) << "small content rests at its start";
    });
}

TEST_F(ScrollViewTest, ScrollRectToVisibleMovesTheLeastDistanceWithinTheRange) {
    struct Case {
        CGPoint from;
        CGRect rect;
        CGPoint to;
    };
    // The view shows 200 points, so the offset may run from 0 to 800. In the second case the rect
    // ends at 340, and 340 - 200 = 140.
    const Case cases[] = {
        {{0, 0}, CGRectMake(0, 50, 100, 40), {0, 0}},        // already in sight
        {{0, 0}, CGRectMake(0, 300, 100, 40), {0, 140}},     // below: its bottom meets the view's
        {{0, 400}, CGRectMake(0, 100, 100, 40), {0, 100}},   // above: its top meets the view's
        {{0, 0}, CGRectMake(0, 300, 100, 400), {0, 300}},    // taller than the view: its top shows
        {{0, 0}, CGRectMake(0, 950, 100, 100), {0, 800}},    // past the end: stops at the end
    };
    phone.run([&] {
        for (const auto& c : cases) {
            auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 200));
            scroll->setContentSize(CGSizeMake(100, 1000));
            scroll->setContentOffset(c.from);
            scroll->scrollRectToVisible(c.rect, false);
            EXPECT_EQ(scroll->contentOffset(), c.to) << c.rect.origin.y << "+" << c.rect.size.height;
        }
    });
}

TEST_F(ScrollViewTest, DragOvershootsOnlyWhenBouncingAndIsRefusedWhenScrollingIsOff) {
    phone.run([&] {
        auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 200));
        scroll->setContentSize(CGSizeMake(100, 300));
        scroll->setDelegate(delegate);
        EXPECT_TRUE(scroll->simulateDrag(CGPointMake(0, -150)));  // finger up: content scrolls down
        // The range ends at 300 - 200 = 100. The finger carries the offset to 150, endDrag is
        // reported while it is still outside, and the bounce back to 100 comes as one more scroll.
        EXPECT_EQ(log, (Log{"beginDrag", "scroll 0,150", "endDrag 0,150", "scroll 0,100"}));
        EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 100));

        log.clear();
        scroll->setBounces(false);
        scroll->simulateDrag(CGPointMake(0, 500));
        // From 100 the drag would reach -400. Without bouncing it is held at 0 while the finger is
        // down, so no settling scroll follows endDrag.
        EXPECT_EQ(log, (Log{"beginDrag", "scroll 0,0", "endDrag 0,0"}));

        log.clear();
        scroll->setScrollEnabled(false);
        // A refused drag returns false and makes no delegate calls, not even beginDrag.
        EXPECT_FALSE(scroll->simulateDrag(CGPointMake(0, -50)));
        EXPECT_TRUE(log.empty());
    });
}

TEST_F(ScrollViewTest, ZoomScalesTheDelegatesViewWithinTheLimits) {
    phone.run([&] {
        auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 100));
        auto content = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
        scroll->addSubview(content);
        scroll->setDelegate(delegate);
        // The delegate's zoomView is still null here, so the scale must stay at 1.
        scroll->setZoomScale(2);
        EXPECT_EQ(scroll->zoomScale(), 1) << "no zoomed view, no zoom";

        delegate->zoomView = content;
        scroll->setMaximumZoomScale(4);
        scroll->setZoomScale(2);
        EXPECT_EQ(content->frame(), CGRectMake(0, 0, 200, 200));
        EXPECT_EQ(scroll->contentSize(), CGSizeMake(200, 200));
        // The middle was at 50 in the content and lies at 100 after doubling; minus half the view,
        // 50, that gives 50.
        EXPECT_EQ(scroll->contentOffset(), CGPointMake(50, 50)) << "the middle stays in the middle";
        scroll->setZoomScale(9);
        EXPECT_EQ(scroll->zoomScale(), 4);
        scroll->setZoomScale(0.1);
        // 0.1 is below the lower limit, which this test leaves at its initial value, and is raised
        // to 1.
        EXPECT_EQ(scroll->zoomScale(), 1);
        EXPECT_EQ(scroll->contentOffset(), CGPointMake(0, 0));

        log.clear();
        EXPECT_TRUE(scroll->simulatePinchToScale(6));  // overshoots while pinching, settles at the limit
        // Middle kept at both steps: 50 x 6 - 50 = 250 while pinching, then 300 / 6 x 4 - 50 = 150
        // at the limit. The scroll is reported before the zoom, and endZoom comes once, with the
        // settled scale.
        EXPECT_EQ(log, (Log{"scroll 250,250", "zoom 600", "scroll 150,150", "zoom 400", "endZoom 400"}));
        scroll->setMaximumZoomScale(1);
        // With both limits at 1 there is no range to zoom in, so the pinch is refused.
        EXPECT_FALSE(scroll->simulatePinchToScale(2));
    });
}

}  // namespace
