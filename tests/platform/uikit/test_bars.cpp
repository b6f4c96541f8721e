/*
 * Checks bar button items, the toolbar that lays them out, the navigation controller's toolbar and
 * back button, and the image an image view displays. Items are tried in two ways: `simulateTap`
 * asks the item directly, while `UITouchDriver` puts a finger on the window, so the item's view
 * must be in the right place to be hit. Toolbar layout waits for a turn of the run loop, so that
 * test leaves its `run` block and calls `runUntilIdle` before it looks at item views.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/Simulator.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UIControl.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UITouchDriver.h"
#include "platform/uikit/UIWindow.h"

namespace {

// Records calls in two forms, one action without arguments and one taking the sender, so both
// kinds of member function are tried as an item's action.
class Target : public NSObject {
public:
    void plain() { log.push_back("plain"); }
    void withSender(const std::shared_ptr<NSObject>& sender) { senders.push_back(sender); }
    std::vector<std::string> log;
    std::vector<std::shared_ptr<NSObject>> senders;
};

// The result of `simulateTap` tells whether the action was sent: false without an action, when
// disabled, or once the target is gone.
TEST(UIBarButtonItemTest, ATapSendsTheActionToALivingTargetOfAnEnabledItem) {
    Simulator sim;
    sim.addDevice().run([] {
        auto target = std::make_shared<Target>();
        auto done = UIBarButtonItem::createWithBarButtonSystemItem(UIBarButtonSystemItem::Done);
        EXPECT_EQ(done->style(), UIBarButtonItemStyle::Done);
        EXPECT_EQ(done->systemItem(), UIBarButtonSystemItem::Done);
        EXPECT_FALSE(done->simulateTap()) << "no action yet";

        done->setTargetAction(target, &Target::plain);
        EXPECT_TRUE(done->simulateTap());
        done->setEnabled(false);
        EXPECT_FALSE(done->simulateTap());
        EXPECT_EQ(target->log, std::vector<std::string>{"plain"});

        auto send = UIBarButtonItem::createWithTitle("Send", UIBarButtonItemStyle::Bordered);
        send->setTargetAction(target, &Target::withSender);
        EXPECT_TRUE(send->simulateTap());
        ASSERT_EQ(target->senders.size(), 1u);
        EXPECT_EQ(target->senders[0], send) << "the item is the sender";
        EXPECT_EQ(send->target(), target);

        // The target is not kept alive by its button.
        std::weak_ptr<Target> weak = target;
        // The local pointer was the last owner, since the items hold the target weakly. The tap
        // that follows must find it gone and report false instead of calling into it.
        target.reset();
        EXPECT_TRUE(weak.expired());
        EXPECT_FALSE(send->simulateTap());

        // Without a target the action is always sent.
        int sent = 0;
        auto untargeted = UIBarButtonItem::createWithTitle("Free", UIBarButtonItemStyle::Plain);
        // A null target given on purpose differs from a target that has died: here the callable
        // stands alone and is sent, while above the dead target stops the action.
        untargeted->setTargetAction(nullptr, [&](const std::shared_ptr<NSObject>&) { ++sent; });
        EXPECT_TRUE(untargeted->simulateTap());
        EXPECT_EQ(sent, 1);
    });
}

// The toolbar puts its items on the bar as views a finger lands on: from the
// edges in, flexible spaces sharing the rest; a finger on an enabled item
// sends its action, once, and on a disabled one or between items nothing.
TEST(UIToolbarTest, AFingerOnAnItemOfTheBarSendsItsAction) {
    Simulator sim;
    Device& phone = sim.addDevice();
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIToolbar> bar;
    std::vector<std::string> sent;
    // The name is captured by value because the action runs long after this helper has returned;
    // `sent` is captured by reference and outlives the items' taps.
    auto item = [&](std::shared_ptr<UIBarButtonItem> i, const std::string& name) {
        i->setTargetAction(nullptr, [&sent, name](const std::shared_ptr<NSObject>&) { sent.push_back(name); });
        return i;
    };
    // Declared outside the `run` blocks because the later blocks, after layout, look at the same
    // items.
    std::shared_ptr<UIBarButtonItem> back, done, spinner, gap;
    phone.run([&] {
        window = std::make_shared<UIWindow>();
        window->makeKeyAndVisible();
        bar = std::make_shared<UIToolbar>(CGRectMake(0, 436, 320, UIToolbarHeight));
        window->addSubview(bar);
        back = item(UIBarButtonItem::createWithTitle("Back", UIBarButtonItemStyle::Plain), "back");
        back->setWidth(27);
        back->setEnabled(false);
        done = item(UIBarButtonItem::createWithBarButtonSystemItem(UIBarButtonSystemItem::Done), "done");
        spinner = UIBarButtonItem::createWithCustomView(
            std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::White));
        gap = UIBarButtonItem::createWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace);
        // The same flexible space appears twice, so the free width is split on both sides of the
        // spinner. One item may stand at several places because a space gets no view of its own.
        bar->setItems({back, gap, spinner, gap, done});
        EXPECT_EQ(done->view(), nullptr) << "laid out on the next turn of the run loop";
    });
    sim.runUntilIdle();
    // Gives the middle of an item's view in window coordinates, which the finger needs. An item
    // without a view gives (-1, -1), a point outside the window.
    auto middleOf = [&](const std::shared_ptr<UIBarButtonItem>& i) {
        auto v = i->view();
        return v ? v->convertPointToView(CGPointMake(CGRectGetMidX(v->bounds()), CGRectGetMidY(v->bounds())), nullptr)
                 : CGPointMake(-1, -1);
    };
    // The check is carried out of the block because a failed `ASSERT` inside a lambda only leaves
    // the lambda. Asserting in the test body stops the test before the next block uses views that
    // may be null.
    bool laidOut = false;
    phone.run([&] { laidOut = back->view() && done->view() && spinner->view(); });
    ASSERT_TRUE(laidOut) << "the bar's items are on it";
    phone.run([&] {
        EXPECT_EQ(gap->view(), nullptr);
        EXPECT_EQ(spinner->view(), spinner->customView());
        // The width of 27 set on the item replaces the default width, and the first item starts at
        // the edge inset.
        EXPECT_EQ(back->view()->frame(), CGRectMake(UIToolbar::kEdgeInset, 0, 27, UIToolbarHeight));
        EXPECT_EQ(done->view()->frame(),
                  CGRectMake(320 - UIToolbar::kEdgeInset - UIToolbar::kDefaultItemWidth, 0,
                             UIToolbar::kDefaultItemWidth, UIToolbarHeight));
        // A custom view keeps its own 20 by 20 size and is centred in the bar's height, whereas
        // title and system items fill that height.
        EXPECT_EQ(spinner->view()->frame().size, CGSizeMake(20, 20));
        EXPECT_EQ(CGRectGetMidY(spinner->view()->frame()), UIToolbarHeight / 2);
        for (const auto& i : {back, done, spinner}) EXPECT_EQ(i->view()->superview(), bar);

        UITouchDriver finger(window);
        finger.tap(middleOf(done));
        finger.tap(middleOf(back));
        // Aims halfway between the right edge of "back" and the left edge of the spinner, on the
        // flexible space. Bar and window share the same x because the bar starts at 0; y 458 is 22
        // points below the bar's top at 436.
        finger.tap({(CGRectGetMaxX(back->view()->frame()) + CGRectGetMinX(spinner->view()->frame())) / 2, 458});
        EXPECT_EQ(sent, std::vector<std::string>{"done"});
        back->setEnabled(true);
        finger.tap(middleOf(back));
        EXPECT_EQ(sent, (std::vector<std::string>{"done", "back"}));

        // An item taken off the bar takes its view with it.
        bar->setItems({gap, done});
    });
    sim.runUntilIdle();
    phone.run([&] {
        // The items still hold their views after removal; what ends is the views' place in the
        // bar.
        EXPECT_EQ(back->view()->superview(), nullptr);
        EXPECT_EQ(spinner->view()->superview(), nullptr);
        EXPECT_EQ(CGRectGetMaxX(done->view()->frame()), 320 - UIToolbar::kEdgeInset);
        UITouchDriver finger(window);
        // Lands where "back" used to be, 10 points into its 27. That item is enabled by now, so
        // its silence comes from its removal alone.
        finger.tap({UIToolbar::kEdgeInset + 10, 458});
        finger.tap(middleOf(done));
    });
    EXPECT_EQ(sent, (std::vector<std::string>{"done", "back", "done"}));
}

// The toolbar exists from the start and is merely hidden; showing and hiding act on that same
// object.
TEST(UINavigationControllerBarsTest, TheToolbarShowsAlongTheBottomAndTheBackButtonFollowsTheTopItem) {
    Simulator sim;
    Device& phone = sim.addDevice();
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> nav;
    auto first = std::make_shared<UIViewController>();
    auto second = std::make_shared<UIViewController>();
    phone.run([&] {
        window = std::make_shared<UIWindow>();
        nav = UINavigationController::createWithRootViewController(first);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();

        EXPECT_TRUE(nav->isToolbarHidden());
        EXPECT_TRUE(nav->toolbar()->isHidden());
        // Even when animated, the new state and the final frame can be read at once, without a
        // turn of the run loop.
        nav->setToolbarHidden(false, true);
        EXPECT_FALSE(nav->isToolbarHidden());
        auto bar = nav->toolbar();
        EXPECT_EQ(bar->superview(), nav->view());
        EXPECT_FALSE(bar->isHidden());
        CGRect b = nav->view()->bounds();
        EXPECT_EQ(bar->frame(), CGRectMake(0, b.size.height - UIToolbarHeight, b.size.width, UIToolbarHeight));
        nav->setToolbarHidden(true, false);
        EXPECT_TRUE(bar->isHidden());

        // With the root alone the tap reports false. After the push it depends on the top
        // controller's own navigation item, and a successful tap pops back to `first`.
        EXPECT_FALSE(nav->simulateTapBackButton()) << "nothing to go back to";
        nav->pushViewController(second, false);
        second->navigationItem()->setHidesBackButton(true);
        EXPECT_FALSE(nav->simulateTapBackButton());
        second->navigationItem()->setHidesBackButton(false);
        EXPECT_TRUE(nav->simulateTapBackButton());
        EXPECT_EQ(nav->topViewController(), first);
        EXPECT_EQ(first->navigationItem(), first->navigationItem()) << "one item per controller";
    });
}

// Being highlighted is not enough to change the picture: until a highlighted image is set, the
// normal one stays. Setting it while already highlighted takes effect at once, and clearing the
// flag restores the normal image.
TEST(UIImageViewTest, AHighlightedImageViewShowsItsHighlightedImageWhenItHasOne) {
    Simulator sim;
    sim.addDevice().run([] {
        auto plain = UIImage::imageWithCGImage(CGImage::createWithRGBA(1, 1, {1, 2, 3, 255}));
        auto lit = UIImage::imageWithCGImage(CGImage::createWithRGBA(1, 1, {9, 9, 9, 255}));
        UIImageView view(plain);
        EXPECT_EQ(view.displayedImage(), plain);
        view.setHighlighted(true);
        EXPECT_EQ(view.displayedImage(), plain) << "no highlighted image yet";
        view.setHighlightedImage(lit);
        EXPECT_EQ(view.displayedImage(), lit);
        view.setHighlighted(false);
        EXPECT_EQ(view.displayedImage(), plain);
    });
}

}  // namespace
