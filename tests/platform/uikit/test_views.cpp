/*
 * Checks the view tree and its geometry: parents and stacking order, window changes, frames under
 * transforms, conversion between coordinate systems, deferred layout, and the screen and device
 * values behind them. A tracing view records window moves and layout passes in the fixture's log,
 * which the tests clear between steps so that a comparison covers one step. Layout needs a turn of
 * the run loop, so its test leaves phone.run and calls sim.runUntilIdle before looking. Expected
 * rectangles can be worked out by hand from the numbers in the tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/sim/Simulator.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Logs its window moves and layout passes.
class TracingView : public UIView {
public:
    TracingView(std::string name, std::vector<std::string>& log, CGRect frame = CGRectZero)
        : UIView(frame), name_(std::move(name)), log_(log) {}
    // The window is read during the callback, so the view must already have its new window, or
    // none, when it is called.
    void didMoveToWindow() override { log_.push_back(name_ + (window() ? ".inWindow" : ".outOfWindow")); }
    void layoutSubviews() override { log_.push_back(name_ + ".layout"); }

private:
    std::string name_;
    std::vector<std::string>& log_;
};

// Allows for rounding in results that went through transforms or conversions; values that are
// merely stored or halved are compared exactly elsewhere.
void expectRect(CGRect actual, CGRect expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-9);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-9);
}

class UIViewTest : public ::testing::Test {
protected:
    Simulator sim;
    Device& phone = sim.addDevice();
    std::vector<std::string> log;
};

TEST_F(UIViewTest, SubviewsMoveBetweenParentsKeepOrderAndFollowTheirWindow) {
    phone.run([&] {
        auto window = std::make_shared<UIWindow>();
        auto a = std::make_shared<UIView>();
        auto b = std::make_shared<UIView>();
        auto child = std::make_shared<TracingView>("child", log);
        auto grandchild = std::make_shared<TracingView>("grandchild", log);
        // The subtree is built before it has a window, so that attaching it later must notify both
        // levels.
        child->addSubview(grandchild);
        grandchild->setTag(7);
        EXPECT_TRUE(log.empty()) << "no window yet";

        window->addSubview(a);
        window->addSubview(b);
        a->addSubview(child);
        // Attaching child reports for the whole subtree, a parent before its children.
        EXPECT_EQ(log, (std::vector<std::string>{"child.inWindow", "grandchild.inWindow"}));
        EXPECT_EQ(grandchild->window(), window);
        EXPECT_EQ(window->viewWithTag(7), grandchild);
        EXPECT_TRUE(grandchild->isDescendantOfView(a.get()));

        // Moving to another parent in the same window is not a window change.
        log.clear();
        // addSubview takes the view away from its old parent by itself; no separate removal is
        // needed.
        b->addSubview(child);
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(a->subviews().empty());
        EXPECT_EQ(child->superview(), b);

        window->bringSubviewToFront(a);
        // The list runs from back to front, so the view brought forward comes last.
        EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<UIView>>{b, a}));
        window->sendSubviewToBack(a);
        EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<UIView>>{a, b}));

        // A view cannot become a subview of its own descendant.
        grandchild->addSubview(b);
        EXPECT_EQ(b->superview(), window);

        b->removeFromSuperview();
        // The log was empty since the move to b, so both entries stem from removing b, an ancestor
        // two levels above grandchild.
        EXPECT_EQ(log, (std::vector<std::string>{"child.outOfWindow", "grandchild.outOfWindow"}));
        EXPECT_EQ(grandchild->window(), nullptr);
        EXPECT_EQ(window->subviews(), (std::vector<std::shared_ptr<UIView>>{a}));
    });
}

TEST_F(UIViewTest, FrameFollowsCenterBoundsAndTransform) {
    auto v = std::make_shared<UIView>(CGRectMake(10, 20, 100, 50));
    // Half the size added to the origin: 10 + 50 = 60 and 20 + 25 = 45.
    EXPECT_EQ(v->center(), CGPointMake(60, 45));
    EXPECT_EQ(v->bounds(), CGRectMake(0, 0, 100, 50));

    v->setTransform(CGAffineTransformMakeScale(2, 2));
    // Scaling works about the centre (60, 45): a size of 200 by 100 starts at 60 - 100 = -40 and
    // 45 - 50 = -5.
    expectRect(v->frame(), CGRectMake(-40, -5, 200, 100));
    EXPECT_EQ(v->bounds().size, CGSizeMake(100, 50)) << "a transform leaves the bounds alone";

    // A flipped view (scale 1, -1) keeps the frame it is given.
    v->setTransform(CGAffineTransformMakeScale(1, -1));
    v->setFrame(CGRectMake(0, 0, 300, 40));
    expectRect(v->frame(), CGRectMake(0, 0, 300, 40));
    EXPECT_EQ(v->bounds().size, CGSizeMake(300, 40));

    v->setTransform(CGAffineTransformIdentity);
    v->setCenter(CGPointMake(0, 0));
    // The size set while flipped has stayed, so the frame starts half of 300 and half of 40 before
    // the new centre.
    expectRect(v->frame(), CGRectMake(-150, -20, 300, 40));
}

TEST_F(UIViewTest, RectanglesConvertThroughOffsetsScrolledBoundsAndTransforms) {
    phone.run([&] {
        auto window = std::make_shared<UIWindow>();
        auto outer = std::make_shared<UIView>(CGRectMake(10, 20, 200, 200));
        auto inner = std::make_shared<UIView>(CGRectMake(5, 5, 50, 50));
        window->addSubview(outer);
        outer->addSubview(inner);
        // A null target means window coordinates: 10 + 5 = 15 across and 20 + 5 = 25 down.
        expectRect(inner->convertRectToView(CGRectMake(0, 0, 10, 10), nullptr), CGRectMake(15, 25, 10, 10));
        expectRect(outer->convertRectFromView(CGRectMake(0, 0, 10, 10), inner), CGRectMake(5, 5, 10, 10));

        // Scrolling the outer view's bounds moves what it contains.
        outer->setBounds(CGRectMake(0, 30, 200, 200));
        // The bounds origin is subtracted on the way out: 20 + 5 - 30 = -5.
        expectRect(inner->convertRectToView(CGRectMake(0, 0, 10, 10), nullptr), CGRectMake(15, -5, 10, 10));

        // A flipped view mirrors about its centre.
        outer->setBounds(CGRectMake(0, 0, 200, 200));
        outer->setTransform(CGAffineTransformMakeScale(1, -1));
        // The outer view's centre lies at y = 120 in the window. Unflipped, the rectangle spans 25
        // to 35; mirrored about 120 it spans 205 to 215, and its origin is the smaller value.
        expectRect(inner->convertRectToView(CGRectMake(0, 0, 10, 10), nullptr), CGRectMake(15, 205, 10, 10));
        // And back: to and from are inverses.
        CGRect there = inner->convertRectToView(CGRectMake(1, 2, 3, 4), outer);
        expectRect(inner->convertRectFromView(there, outer), CGRectMake(1, 2, 3, 4));
    });
}

TEST_F(UIViewTest, LayoutRunsOnTheNextTurnOnlyForViewsInAWindow) {
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<TracingView> shown, offscreen;
    phone.run([&] {
        window = std::make_shared<UIWindow>();
        shown = std::make_shared<TracingView>("shown", log, CGRectMake(0, 0, 10, 10));
        offscreen = std::make_shared<TracingView>("offscreen", log, CGRectMake(0, 0, 10, 10));
        window->addSubview(shown);
        EXPECT_EQ(log, (std::vector<std::string>{"shown.inWindow"})) << "layout waits for the run loop";
        log.clear();
        // The request stays pending for a view without a window: the idle run below skips it, and
        // the explicit layoutIfNeeded later carries it out.
        offscreen->setNeedsLayout();
    });
    sim.runUntilIdle();
    EXPECT_EQ(log, (std::vector<std::string>{"shown.layout"}));

    log.clear();
    phone.run([&] {
        // Two requests before a pass merge into one, as the single log entry shows.
        shown->setNeedsLayout();
        shown->setNeedsLayout();
        shown->layoutIfNeeded();
        EXPECT_EQ(log, (std::vector<std::string>{"shown.layout"})) << "layoutIfNeeded lays out at once";
        offscreen->layoutIfNeeded();
        // Changing the size asks for layout; moving does not.
        shown->setCenter(CGPointMake(50, 50));
        EXPECT_FALSE(shown->needsLayout());
        shown->setBounds(CGRectMake(0, 0, 20, 20));
        EXPECT_TRUE(shown->needsLayout());
    });
    sim.runUntilIdle();
    // The first entry is the forced pass, the second the offscreen view's explicit one, and the
    // third the pass asked for by the change from 10 to 20 points.
    EXPECT_EQ(log, (std::vector<std::string>{"shown.layout", "offscreen.layout", "shown.layout"}));
}

TEST_F(UIViewTest, ScreenAndDeviceComeFromTheDeviceFacts) {
    DeviceFacts facts;
    facts.idiom = UIUserInterfaceIdiom::Pad;
    facts.model = "iPad";
    facts.name = "Tablet";
    facts.systemVersion = "6.0";
    facts.screenWidth = 768;
    facts.screenHeight = 1024;
    facts.screenScale = 1;
    // A second device in the same simulator. The shared screen and device objects answer for the
    // device whose run is active, so the phone keeps its own values afterwards.
    Device& pad = sim.addDevice(facts);
    pad.run([&] {
        EXPECT_EQ(UIScreen::mainScreen()->bounds(), CGRectMake(0, 0, 768, 1024));
        EXPECT_EQ(UIScreen::mainScreen()->applicationFrame(), CGRectMake(0, 20, 768, 1004));
        EXPECT_EQ(UIScreen::mainScreen()->scale(), 1);
        EXPECT_EQ(UIDevice::currentDevice()->model(), "iPad");
        EXPECT_EQ(UIDevice::currentDevice()->name(), "Tablet");
        EXPECT_EQ(UIDevice::currentDevice()->systemVersion(), "6.0");
        EXPECT_EQ(UI_USER_INTERFACE_IDIOM(), UIUserInterfaceIdiomPad);
        // A window made without a frame covers the full screen, not the application frame of 1004
        // points.
        EXPECT_EQ(std::make_shared<UIWindow>()->frame(), CGRectMake(0, 0, 768, 1024));
    });
    phone.run([&] {
        EXPECT_EQ(UI_USER_INTERFACE_IDIOM(), UIUserInterfaceIdiomPhone);
        EXPECT_EQ(UIScreen::mainScreen()->scale(), 2);
    });
}

}  // namespace
