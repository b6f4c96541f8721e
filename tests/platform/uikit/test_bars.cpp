#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/Simulator.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIToolbar.h"
#include "platform/uikit/UIWindow.h"

namespace {

class Target : public NSObject {
public:
    void plain() { log.push_back("plain"); }
    void withSender(const std::shared_ptr<NSObject>& sender) { senders.push_back(sender); }
    std::vector<std::string> log;
    std::vector<std::shared_ptr<NSObject>> senders;
};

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
        target.reset();
        EXPECT_TRUE(weak.expired());
        EXPECT_FALSE(send->simulateTap());

        // Without a target the action is always sent.
        int sent = 0;
        auto untargeted = UIBarButtonItem::createWithTitle("Free", UIBarButtonItemStyle::Plain);
        untargeted->setTargetAction(nullptr, [&](const std::shared_ptr<NSObject>&) { ++sent; });
        EXPECT_TRUE(untargeted->simulateTap());
        EXPECT_EQ(sent, 1);
    });
}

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
        nav->setToolbarHidden(false, true);
        EXPECT_FALSE(nav->isToolbarHidden());
        auto bar = nav->toolbar();
        EXPECT_EQ(bar->superview(), nav->view());
        EXPECT_FALSE(bar->isHidden());
        CGRect b = nav->view()->bounds();
        EXPECT_EQ(bar->frame(), CGRectMake(0, b.size.height - UIToolbarHeight, b.size.width, UIToolbarHeight));
        nav->setToolbarHidden(true, false);
        EXPECT_TRUE(bar->isHidden());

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
